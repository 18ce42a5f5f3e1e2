/*
 * Draws one fixed-height text row for the flick list; its height and font size follow the screen
 * check, and its colours follow the selection.
 */
#include "FLTextItem.h"

#include "ListScreen.h"

#include <QPainter>

FLTextItem::FLTextItem(QString text) : text(std::move(text)), rowHeight(listsIsVGA() ? 80 : 40)
{
    font.setFamily(QStringLiteral("Tahoma"));
    font.setBold(true);
    // Integer division sets the pixel size: an 80 row gives 26 px and a 40 row gives 13 px.
    font.setPixelSize(rowHeight / 3);
}

FLTextItem::~FLTextItem() = default;

float FLTextItem::height()
{
    return rowHeight;
}

void FLTextItem::setWidth(float width)
{
    // The bounding rect depends on the width, so Qt must hear of the change before it happens.
    prepareGeometryChange();
    this->width = width;
}

QRectF FLTextItem::boundingRect() const
{
    return QRectF(0, 0, width, rowHeight);
}

void FLTextItem::paintItem(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *, bool pixmapDrawn)
{
    if (isSelected()) {
        // With `pixmapDrawn` set, a selected row keeps what was already drawn and only switches
        // the pen.
        if (!pixmapDrawn)
            painter->fillRect(boundingRect(), selectedFillColor);
        painter->setPen(selColor());
    } else {
        painter->fillRect(boundingRect(), normalFillColor);
        painter->setPen(color());
    }
    painter->setFont(font);
    // The text starts 10 px in and is centred in the row height; the width is truncated to an int.
    painter->drawText(QRect(10, 0, static_cast<int>(width), rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
}
