/*
 * Paints one text row of a flick list and holds its per-state colours and font. The constructor
 * sets a bold 15-pixel font. setHeight keeps the height non-negative and tells the owning
 * FlickList, which moves the rows below. paintItem picks its colours by state: selected first,
 * then current, then normal. When pixmapDrawn is true it skips the fill and border and draws only
 * the text.
 */
#include "FLItem.h"

#include "FlickList.h"
#include "Lists_p.h"

#include <QPainter>

#include <algorithm>

FLItem::FLItem(const QString &text) : itemText(text)
{
    font.setFamily(QStringLiteral("Tahoma"));
    font.setBold(true);
    font.setPixelSize(15);
}

FLItem::~FLItem() = default;

float FLItem::height()
{
    return itemHeight;
}

void FLItem::setWidth(float width)
{
    // An unchanged width returns before prepareGeometryChange, so the scene is told of no geometry
    // change.
    if (width == itemWidth)
        return;
    prepareGeometryChange();
    itemWidth = width;
}

void FLItem::setHeight(float height)
{
    // Called before the height changes so the scene can update its index for the old bounding
    // rectangle.
    prepareGeometryChange();
    // Painting turns the height into whole pixels: keep it a number that fits.
    itemHeight = static_cast<float>(std::max(0.0, listsBoundedNumber(height)));
    // flickList is null while the row is in no list; FlickList sets it on add and clears it on
    // removal.
    if (flickList)
        flickList->itemHeightChanged(this);
}

QRectF FLItem::boundingRect() const
{
    return QRectF(0, 0, itemWidth, itemHeight);
}

void FLItem::paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget, bool pixmapDrawn)
{
    const QRectF rect = boundingRect();
    // Selection wins over current: a row that is both gets the selected colours.
    if (isSelected()) {
        if (!pixmapDrawn)
            painter->fillRect(rect, selectedFillColor);
        painter->setPen(selectedTextColor);
    } else if (current) {
        if (!pixmapDrawn)
            painter->fillRect(rect, currentFillColor);
        painter->setPen(currentTextColor);
    } else {
        // Only normal rows get the light grey border.
        if (!pixmapDrawn) {
            painter->fillRect(rect, normalFillColor);
            painter->setPen(Qt::lightGray);
            painter->drawRect(rect);
        }
        painter->setPen(normalTextColor);
    }
    painter->setFont(font);
    // The text starts 10 pixels in and is centred vertically; the sizes are truncated, so a height
    // of 30.6 gives a 30-pixel box.
    painter->drawText(QRect(10, 0, static_cast<int>(itemWidth), static_cast<int>(itemHeight)),
                      Qt::AlignLeft | Qt::AlignVCenter, itemText);
}

QString FLItem::text() const
{
    return itemText;
}

QColor FLItem::getSelectedColorFill() const
{
    return selectedFillColor;
}

void FLItem::setSelectedColorFill(const QColor &color)
{
    selectedFillColor = color;
}

QColor FLItem::getSelectedColor() const
{
    return selectedTextColor;
}

void FLItem::setSelectedColor(const QColor &color)
{
    selectedTextColor = color;
}

QColor FLItem::getNonSelectedColorFill() const
{
    return normalFillColor;
}

void FLItem::setNonSelectedColorFill(const QColor &color)
{
    normalFillColor = color;
}

QColor FLItem::getNonSelectedColor() const
{
    return normalTextColor;
}

void FLItem::setNonSelectedColor(const QColor &color)
{
    normalTextColor = color;
}

QColor FLItem::getCurrentSelectionColorFill() const
{
    return currentFillColor;
}

void FLItem::setCurrentSelectionColorFill(const QColor &color)
{
    currentFillColor = color;
}

QColor FLItem::getCurrentSelectionColor() const
{
    return currentTextColor;
}

void FLItem::setCurrentSelectionColor(const QColor &color)
{
    currentTextColor = color;
}

QFont FLItem::getFont() const
{
    return font;
}

void FLItem::setFont(const QFont &font)
{
    this->font = font;
}
