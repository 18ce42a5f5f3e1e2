/*
 * Declares the ellipse item: the event base comes first, then QGraphicsEllipseItem, which supplies
 * the geometry and default drawing.
 */
#pragma once

#include <QGraphicsEllipseItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The ellipse item of a shape object, drawn antialiased.
class KESTROCORE_EXPORT KSGraphicsEllipseItem : public KSGraphicEventObjectBase, public QGraphicsEllipseItem
{
public:
    // Returned by type() so qgraphicsitem_cast can recognise this class among scene items.
    enum { Type = UserType + 9 };

    KSGraphicsEllipseItem(KSObject *owner, QGraphicsItem *parentItem);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    KS_FORWARD_ITEM_EVENTS(QGraphicsEllipseItem)
};
