/*
 * Copies a TransformationParam's fields into a new LinearTransformationItem that the caller owns.
 */
#include "TransformationParam.h"

#include "LinearTransformationItem.h"

TransformationParam::TransformationParam() : QObject(nullptr) {}

// The parent is ignored; the object always has none.
TransformationParam::TransformationParam(QObject *) : QObject(nullptr) {}

TransformationParam::~TransformationParam() = default;

LinearTransformationItem *TransformationParam::getItem() const
{
    auto *item = new LinearTransformationItem;
    if (rotate) {
        item->angle = angle;
        item->rotate = true;
    }
    if (scale) {
        item->xscale = xscale;
        item->yscale = yscale;
        item->scale = true;
    }
    if (translate) {
        item->x = static_cast<float>(x);
        item->y = static_cast<float>(y);
        item->translate = true;
    }
    if (shear) {
        item->hshear = hshear;
        item->vshear = vshear;
        item->shear = true;
    }
    item->fixedMode = fixedMode;
    // A centre counts as none only when both coordinates are 0: (0, 5) still rotates around an
    // axis.
    item->hasAxis = axisX != 0 || axisY != 0;
    item->axisX = static_cast<float>(axisX);
    item->axisY = static_cast<float>(axisY);
    return item;
}
