/*
 * Declares the line item: the event base comes first, then QGraphicsLineItem, which supplies the
 * geometry and default drawing.
 */
#pragma once

#include <QGraphicsLineItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The line item of a shape object, drawn antialiased.
class KESTROCORE_EXPORT KSGraphicsLineItem : public KSGraphicEventObjectBase, public QGraphicsLineItem
{
public:
    // Returned by type() so qgraphicsitem_cast can recognise this class among scene items.
    enum { Type = UserType + 6 };

    KSGraphicsLineItem(KSObject *owner, QGraphicsItem *parentItem);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    KS_FORWARD_ITEM_EVENTS(QGraphicsLineItem)
};
