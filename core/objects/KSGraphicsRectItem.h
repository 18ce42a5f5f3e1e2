/*
 * Declares the rectangle item: the event base comes first, then QGraphicsRectItem, which supplies
 * the geometry and default drawing.
 */
#pragma once

#include <QGraphicsRectItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The rectangle item of a shape object, drawn antialiased.
class KESTROCORE_EXPORT KSGraphicsRectItem : public KSGraphicEventObjectBase, public QGraphicsRectItem
{
public:
    // Returned by type() so qgraphicsitem_cast can recognise this class among scene items.
    enum { Type = UserType + 7 };

    KSGraphicsRectItem(KSObject *owner, QGraphicsItem *parentItem);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    KS_FORWARD_ITEM_EVENTS(QGraphicsRectItem)
};
