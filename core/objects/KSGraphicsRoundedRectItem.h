#pragma once

#include <QBrush>
#include <QGraphicsItem>
#include <QPen>
#include <QRect>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The rounded-rectangle item of a shape object: an integer rectangle whose corners are
// rounded with `radius` pixels (Qt keeps the radius within half the rectangle's sides).
class KESTROCORE_EXPORT KSGraphicsRoundedRectItem : public KSGraphicEventObjectBase, public QGraphicsItem
{
public:
    enum { Type = UserType + 8 };

    KSGraphicsRoundedRectItem(KSObject *owner, const QRect &rect, int radius, QGraphicsItem *parentItem);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    QRect rect;   // the figure, in the item's own coordinates
    int radius;   // corner radius in pixels
    QBrush brush; // fill; none by default
    QPen pen;     // outline

    KS_FORWARD_ITEM_EVENTS(QGraphicsItem)
};
