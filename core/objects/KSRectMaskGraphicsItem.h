#pragma once

#include <QGraphicsItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The item of a mask: a rectangle that draws nothing and clips the children's items.
class KESTROCORE_EXPORT KSRectMaskGraphicsItem : public KSGraphicEventObjectBase, public QGraphicsItem
{
public:
    enum { Type = UserType + 2 };

    KSRectMaskGraphicsItem(KSObject *owner, QGraphicsItem *parentItem, QRect rect);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }
    // Announces a geometry change and takes the new rectangle.
    void setRect(const QRectF &r);

    QRectF rect; // in the item's own coordinates

    KS_FORWARD_ITEM_EVENTS(QGraphicsItem)
};
