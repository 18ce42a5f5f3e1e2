/*
 * A switch row that draws the on or off picture according to the value's truth and flips the value
 * on any press, marking it changed so that save stores it.
 */
#include "PanelBoolean.h"

#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>

PanelBoolean::PanelBoolean(const QString &label, float width, int rowHeight, QGraphicsItem *parent)
    : QGraphicsItem(parent), SimplePanelItem(label, width, rowHeight)
{
}

QRectF PanelBoolean::boundingRect() const
{
    return rect;
}

void PanelBoolean::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QImage &picture = image(value.toBool() ? "on-switch.png" : "off-switch.png");
    if (!picture.isNull())
        painter->drawImage(static_cast<int>(width - picture.width() - 10), (rowHeight - picture.height()) / 2, picture);
    paintCommon(painter, static_cast<int>(width));
}

void PanelBoolean::setWidth(float width)
{
    prepareGeometryChange();
    resize(width);
}

void PanelBoolean::save()
{
    store(value);
}

// Nothing to refresh: paint reads the value directly.
void PanelBoolean::updateDisplay() {}

void PanelBoolean::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    value = !value.toBool();
    changed = true;
    update();
    event->accept();
    ungrabMouse();
}
