/*
 * Paints picker rows and keeps their size for the list: a style writes Height through setHeight,
 * where a subclass may round the value in heightValue and the owning list is told so the rows
 * below move, while paintItem draws the state's background and then the text within the kept size.
 */
#include "FLPickerItem.h"

#include "FlickList.h"

#include <QPainter>
#include <QRect>

FLPickerItem::FLPickerItem(const QString &text, const QFont &font) : text(text), font(font) {}

FLPickerItem::~FLPickerItem() = default;

QFont FLPickerItem::defaultFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPixelSize(15);
    return f;
}

float FLPickerItem::height()
{
    return rowHeight;
}

void FLPickerItem::setWidth(float w)
{
    // An exact comparison: an unchanged width skips prepareGeometryChange, so the scene is not
    // told of a change.
    if (w == width)
        return;
    prepareGeometryChange();
    width = w;
}

void FLPickerItem::setHeight(qreal h)
{
    prepareGeometryChange();
    rowHeight = heightValue(h);
    // flickList can be null before the row joins a list; the height is kept all the same.
    if (flickList)
        flickList->itemHeightChanged(this);
}

float FLPickerItem::heightValue(qreal h) const
{
    return static_cast<float>(h);
}

QRectF FLPickerItem::boundingRect() const
{
    return QRectF(0, 0, width, rowHeight);
}

void FLPickerItem::paintBackground(QPainter *painter, bool pixmapDrawn)
{
    const QRectF rect = boundingRect();
    if (isSelected()) {
        // With a style pixmap already drawn only the pen changes, so the text still takes the
        // state's colour.
        if (!pixmapDrawn)
            painter->fillRect(rect, selectedFillColor);
        painter->setPen(selectedColor);
        return;
    }
    if (!pixmapDrawn) {
        painter->setPen(QColor(192, 192, 192));
        painter->fillRect(rect, fillColor);
        painter->drawRect(rect);
    }
    painter->setPen(colour);
}

void FLPickerItem::paintText(QPainter *painter, const QRect &rect)
{
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignVCenter, text);
}

void FLPickerItem::paintItem(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *, bool pixmapDrawn)
{
    paintBackground(painter, pixmapDrawn);
    paintText(painter, QRect(10, 0, static_cast<int>(width), static_cast<int>(rowHeight)));
}
