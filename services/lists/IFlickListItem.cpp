/*
 * Implements the row base. It keeps the pixmaps and positions a style assigns, draws the matching
 * pixmap under the content in paint, and leaves the content to paintItem. setSelected switches
 * which pixmap paint uses.
 */
#include "IFlickListItem.h"

#include <QPainter>
#include <QPixmap>

IFlickListItem::IFlickListItem() = default;

IFlickListItem::~IFlickListItem() = default;

int IFlickListItem::type()
{
    return 0;
}

void IFlickListItem::styleSet() {}

void IFlickListItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // A selected row with no selected background draws no pixmap, even when it has a normal one.
    QPixmap *pixmap = selected ? selectedBackground : background;
    const QPoint &pos = selected ? selectedBackgroundPos : backgroundPos;
    if (pixmap)
        painter->drawPixmap(pos, *pixmap);
    paintItem(painter, option, widget, pixmap != nullptr);
}

bool IFlickListItem::isSelected() const
{
    return selected;
}

void IFlickListItem::setSelected(bool selected)
{
    this->selected = selected;
    // The repaint request makes the background change show without waiting for another redraw.
    update(boundingRect());
}

void IFlickListItem::setBg(QPixmap *pixmap)
{
    background = pixmap;
}

void IFlickListItem::setBgPos(const QPoint &pos)
{
    backgroundPos = pos;
}

void IFlickListItem::setSelBg(QPixmap *pixmap)
{
    selectedBackground = pixmap;
}

void IFlickListItem::setSelBgPos(const QPoint &pos)
{
    selectedBackgroundPos = pos;
}

QColor IFlickListItem::selColor() const
{
    return selectedColor;
}

void IFlickListItem::setSelColor(const QColor &color)
{
    selectedColor = color;
}

QColor IFlickListItem::color() const
{
    return normalColor;
}

void IFlickListItem::setColor(const QColor &color)
{
    normalColor = color;
}
