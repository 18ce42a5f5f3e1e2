#include "KSGraphicsSimpleTextItem.h"

#include "KSText.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>

KSGraphicsSimpleTextItem::KSGraphicsSimpleTextItem(KSText *owner, const QString &t, const QFont &f, const QPen &p,
                                                   QGraphicsItem *parentItem, QGraphicsScene *scene)
    : KSGraphicEventObjectBase(), QGraphicsItem(parentItem), font(f), pen(p), text(t)
{
    attach(owner, this);
    textRect = measuredFree(text);
    if (!parentItem && scene)
        scene->addItem(this);
}

// A free box is exactly as wide as the text set on one line and one line high.
QRectF KSGraphicsSimpleTextItem::measuredFree(const QString &t) const
{
    const QFontMetrics metrics(font);
    return QRectF(0, 0, metrics.horizontalAdvance(t), metrics.height());
}

// A fixed box whose text may overflow (TextDontClip) grows to the laid-out text's height;
// it never shrinks.
QRectF KSGraphicsSimpleTextItem::measuredInBox(const QString &t) const
{
    QPixmap scratch(1, 1);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.setPen(pen);
    const QRectF laidOut = painter.boundingRect(textRect, textFlags, t);
    return laidOut.height() > textRect.height() ? laidOut : textRect;
}

QRectF KSGraphicsSimpleTextItem::boundingRect() const
{
    return textRect;
}

void KSGraphicsSimpleTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(font);
    painter->setPen(pen);
    painter->drawText(textRect, textFlags, text);
    painter->restore();
}

void KSGraphicsSimpleTextItem::setText(const QString &t)
{
    prepareGeometryChange();
    if (!fixedSize)
        textRect = measuredFree(t);
    else if (textFlags & Qt::TextDontClip)
        textRect = measuredInBox(t);
    text = t;
    update(textRect);
}

void KSGraphicsSimpleTextItem::setFont(const QFont &f)
{
    font = f;
    if (!fixedSize) {
        prepareGeometryChange();
        textRect = measuredFree(text);
    } else if (textFlags & Qt::TextDontClip) {
        const QRectF grown = measuredInBox(text);
        if (grown != textRect) {
            prepareGeometryChange();
            textRect = grown;
        }
    }
    update(textRect);
}

void KSGraphicsSimpleTextItem::setPen(const QPen &p)
{
    pen = p;
    update(textRect);
}

void KSGraphicsSimpleTextItem::setFixedSize(const QSizeF &s)
{
    prepareGeometryChange();
    fixedSize = true;
    textRect = QRectF(0, 0, s.width(), s.height());
    update(textRect);
}

void KSGraphicsSimpleTextItem::setTextFlags(int f)
{
    textFlags = f;
    update(textRect);
}
