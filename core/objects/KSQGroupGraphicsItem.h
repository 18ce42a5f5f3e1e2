#pragma once

#include <QGraphicsItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The item of a group (and of the layout strip and the carousel): a rectangle that
// draws nothing and holds the children's items.
class KESTROCORE_EXPORT KSQGroupGraphicsItem : public KSGraphicEventObjectBase, public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    KSQGroupGraphicsItem(KSObject *owner, QRectF rect, QGraphicsItem *parentItem);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }
    // Announces a geometry change and takes the new rectangle.
    void setRect(const QRectF &r);

    QRectF rect; // in the item's own coordinates

    KS_FORWARD_ITEM_EVENTS(QGraphicsItem)
};
