/*
 * Draws the Save/Cancel line as two equal boxes and turns a press into click(commit, row), with
 * commit true for the left half; the row pointer goes out with the signal so the receiver knows
 * whose settings to keep or drop.
 */
#include "OKCancelPanel.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

OKCancelPanel::OKCancelPanel(float width, FLWidgetItem *row, QGraphicsItem *parentItem, QGraphicsScene *scene,
                             int rowHeight)
    : QGraphicsItem(parentItem), rowHeight(rowHeight), rect(0, 0, width, rowHeight), width(width), row(row)
{
    font.setFamily(QStringLiteral("Tahoma"));
    // The text is a third of the line height, e.g. 12 pixels for a 36-pixel line.
    font.setPixelSize(rowHeight / 3);
    if (!parentItem && scene)
        scene->addItem(this);
}

OKCancelPanel::~OKCancelPanel() = default;

QRectF OKCancelPanel::boundingRect() const
{
    return rect;
}

void OKCancelPanel::setWidth(float width)
{
    // This must come before rect changes so the scene drops the old bounding rect.
    prepareGeometryChange();
    this->width = width;
    rect.setWidth(width);
}

void OKCancelPanel::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const int half = static_cast<int>(width / 2);
    const QRect left(0, 0, half, rowHeight);
    const QRect right(half, 0, half, rowHeight);
    painter->setFont(font);
    painter->setPen(Qt::lightGray);
    painter->drawRect(left);
    painter->drawRect(right);
    painter->setPen(Qt::black);
    painter->drawText(left, Qt::AlignCenter, QStringLiteral("Save"));
    painter->drawText(right, Qt::AlignCenter, QStringLiteral("Cancel"));
}

void OKCancelPanel::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    // Releases the grab the accepted press gave this item, so later move and release events do not
    // come here.
    ungrabMouse();
    // The test is strict, so a press exactly at the middle counts as Cancel.
    emit click(event->pos().x() < width / 2, row);
}
