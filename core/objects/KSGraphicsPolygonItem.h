/*
 * Declares the polygon item: the event base comes first, then QGraphicsPolygonItem, which supplies
 * the geometry and default drawing.
 */
#pragma once

#include <QGraphicsPolygonItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The polygon item of a shape object, drawn antialiased.
class KESTROCORE_EXPORT KSGraphicsPolygonItem : public KSGraphicEventObjectBase, public QGraphicsPolygonItem
{
public:
    // Returned by type() so qgraphicsitem_cast can recognise this class among scene items.
    enum { Type = UserType + 10 };

    KSGraphicsPolygonItem(KSObject *owner, QGraphicsItem *parentItem);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    KS_FORWARD_ITEM_EVENTS(QGraphicsPolygonItem)
};
