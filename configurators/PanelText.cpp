#include "PanelText.h"

#include "KSQGraphicsTextItem.h"

#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

PanelText::PanelText(const QString &label, float width, int rowHeight, int kind, QGraphicsItem *parent)
    : QGraphicsItem(parent), SimplePanelItem(label, width, rowHeight), kind(kind),
      editor(new KSQGraphicsTextItem(this, this))
{
    editor->setFont(font);
    editor->setPos(qMax(QFontMetrics(font).horizontalAdvance(label) + 30, static_cast<int>(width) / 2),
                   rowHeight / 3 - 5);
    editor->setFlag(QGraphicsItem::ItemIsSelectable);
    editor->setTextInteractionFlags(Qt::TextEditorInteraction);
}

QRectF PanelText::boundingRect() const
{
    return rect;
}

void PanelText::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintCommon(painter, static_cast<int>(width));
}

void PanelText::setWidth(float width)
{
    prepareGeometryChange();
    resize(width);
    editor->setPos(width / 2, rowHeight / 3 - 5);
}

QVariant PanelText::converted(const QString &text) const
{
    if (kind == 1)
        return text.toInt(nullptr, 10);
    if (kind == 2)
        return text.toDouble();
    return text;
}

bool PanelText::differs(const QVariant &convertedText) const
{
    // Qt's comparison converts between the types: 12 and "12" are the same.
    return convertedText != QVariant(value.toString());
}

void PanelText::save()
{
    const QVariant text = converted(editor->toPlainText());
    if (differs(text))
        store(text);
}

void PanelText::updateDisplay()
{
    editor->setPlainText(value.toString());
}

void PanelText::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->pos().x() > width / 2) {
        event->accept();
        ungrabMouse();
        editor->setFocus(Qt::OtherFocusReason);
    } else {
        // The left half belongs to the list under the panel.
        editor->clearFocus();
        event->ignore();
    }
}
