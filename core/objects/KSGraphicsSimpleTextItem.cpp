#include "KSGraphicsSimpleTextItem.h"

#include "KSText.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QTextLayout>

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

// The painter's font is a fresh copy of the font set on it at every paint, which looks its
// font engines up again when text is laid out with it. Laid out with an equal font of the
// same resolution kept here instead, the engines stay loaded across paints. The cache lives
// on the GUI thread, where items paint, and forgets everything once it holds many fonts.
static QFont keptPaintFont(const QFont &painterFont, int dpi)
{
    static QHash<QPair<int, QFont>, QFont> fonts;
    const QPair<int, QFont> key(dpi, painterFont);
    const auto found = fonts.constFind(key);
    if (found != fonts.constEnd())
        return found.value();
    if (fonts.size() >= 64)
        fonts.clear();
    fonts.insert(key, painterFont);
    return painterFont;
}

// Draws a text of one line as QPainter::drawText(box, flags, text) draws it with the
// painter's font, pen and hints: laid out on one line from the top left, placed in the box
// by the alignment, clipped to the box unless TextDontClip when it does not fit (the clip
// is left on the painter, whose state the caller saved before and restores after). Returns
// false, having drawn nothing, for what this leaves to drawText: wrapping, justification,
// mnemonics, tabs, breaks, decorated fonts and texts laid out from the right.
static bool drawOneLine(QPainter *painter, const QRectF &box, int flags, const QString &text)
{
    constexpr int Handled = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute | Qt::AlignTop
        | Qt::AlignBottom | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | Qt::TextExpandTabs
        | Qt::TextForceLeftToRight;
    const Qt::LayoutDirection direction =
        (flags & Qt::TextForceLeftToRight) ? Qt::LeftToRight : painter->layoutDirection();
    if ((flags & ~Handled) || text.isEmpty() || direction == Qt::RightToLeft
        || (direction == Qt::LayoutDirectionAuto && text.isRightToLeft()))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == '\t' || u == 0x9c || u == QChar::LineSeparator
            || u == QChar::ParagraphSeparator)
            return false;
    }
    const QFont font = keptPaintFont(painter->font(), painter->device()->logicalDpiY());
    if (font.underline() || font.overline() || font.strikeOut())
        return false;

    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true); // the glyphs of the layout are drawn, not shaped again
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const qreal height = line.ascent() + line.descent();
    const qreal width = line.naturalTextWidth();

    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = box.height() - height;
    else if (flags & Qt::AlignVCenter)
        yoff = (box.height() - height) / 2;
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = box.width() - width;
    else if (flags & Qt::AlignHCenter)
        xoff = (box.width() - width) / 2;
    // The caller restores the painter's clip.
    if (!(flags & Qt::TextDontClip) && !box.contains(QRectF(box.x() + xoff, box.y() + yoff, width, height)))
        painter->setClipRect(box, Qt::IntersectClip);
    // The line is placed again by its advance, as drawText places each line.
    const qreal advance = line.horizontalAdvance();
    xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = box.width() - advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (box.width() - advance) / 2;
    line.draw(painter, QPointF(box.x() + xoff, box.y() + yoff));
    return true;
}

void KSGraphicsSimpleTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(font);
    painter->setPen(pen);
    if (!drawOneLine(painter, textRect, textFlags, text))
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
