/*
 * A root item that paints nothing and reports as its bounds whatever setRect last set; setRect
 * announces the change to the scene first.
 */
#include "PanelBaseGI.h"

PanelBaseGI::PanelBaseGI(QGraphicsItem *parent) : QGraphicsItem(parent), area(0, 0, 1, 1) {}

QRectF PanelBaseGI::boundingRect() const
{
    return area;
}

void PanelBaseGI::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) {}

QRectF PanelBaseGI::rect() const
{
    return area;
}

void PanelBaseGI::setRect(const QRectF &rect)
{
    prepareGeometryChange();
    area = rect;
}
