#include "PanelText.h"

#include "KSMessageBox.h"
#include "KSQGraphicsTextItem.h"
#include "PanelBaseGI.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <cmath>

PanelText::PanelText(const QString &label, float width, int rowHeight, int kind, QGraphicsItem *parent)
    : QGraphicsItem(parent), SimplePanelItem(label, width, rowHeight), kind(kind), field(new PanelBaseGI(this)),
      editor(new KSQGraphicsTextItem(this, field))
{
    field->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    editor->setFont(font);
    editor->setPos(0, rowHeight / 3 - 5);
    editor->setFlag(QGraphicsItem::ItemIsSelectable);
    editor->setTextInteractionFlags(Qt::TextEditorInteraction);
    placeField();
}

qreal PanelText::fieldWidth() const
{
    return field->rect().width();
}

void PanelText::placeField()
{
    // From the label's end (with a gap), at least half the row, to 10 pixels before the
    // row's end; a label too long for that leaves the value a row's height at least.
    const int end = static_cast<int>(width) - 10;
    const int start = qMax(0, qMin(qMax(QFontMetrics(font).horizontalAdvance(label) + 30, static_cast<int>(width) / 2),
                                   end - rowHeight));
    field->setPos(start, 0);
    field->setRect(QRectF(0, 0, qMax(0, end - start), rowHeight));
    editor->place();
}

QRectF PanelText::boundingRect() const
{
    return rect;
}

void PanelText::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The label ends where the value's field begins.
    paintCommon(painter, qMax(0, static_cast<int>(field->x()) - 20));
}

void PanelText::setWidth(float width)
{
    prepareGeometryChange();
    resize(width);
    placeField();
}

QVariant PanelText::converted(const QString &text) const
{
    bool ok = false;
    if (kind == 1) {
        const int number = text.toInt(&ok, 10);
        return ok ? QVariant(number) : QVariant();
    }
    if (kind == 2) {
        // Qt reads "nan" and "inf" as numbers: a setting holds none of them.
        const double number = text.toDouble(&ok);
        return ok && std::isfinite(number) ? QVariant(number) : QVariant();
    }
    return text;
}

bool PanelText::differs(const QVariant &convertedText) const
{
    // Qt's comparison converts between the types: 12 and "12" are the same.
    return convertedText != QVariant(value.toString());
}

void PanelText::edited()
{
    const QString text = editor->toPlainText();
    // A text left as it was is no edit, even one the kind cannot hold (a value a script
    // stored as a text, say).
    if (text == takenText)
        return;
    const QVariant number = converted(text);
    if (!number.isValid()) {
        refuse(text);
        return;
    }
    takenText = text;
    if (differs(number))
        changed = true;
}

void PanelText::refuse(const QString &text)
{
    editor->setPlainText(takenText);
    editor->place();
    const char *why = kind == 1
        ? QT_TRANSLATE_NOOP("KSConfigurators",
                            "\"%1\" is not a whole number from -2147483648 to 2147483647: the setting keeps its value.")
        : QT_TRANSLATE_NOOP("KSConfigurators",
                            "\"%1\" is not a finite number written with a point, such as 2.5: the setting keeps "
                            "its value.");
    KSMessageBox::information(nullptr, QStringLiteral("Error"), QCoreApplication::translate("KSConfigurators", why).arg(text));
}

void PanelText::save()
{
    QString text = editor->toPlainText();
    QVariant number = converted(text);
    if (!number.isValid() && text != takenText) {
        refuse(text);
        text = takenText;
        number = converted(text);
    }
    if (number.isValid() && differs(number))
        store(number);
}

void PanelText::updateDisplay()
{
    takenText = value.toString();
    editor->setPlainText(takenText);
    editor->place();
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
