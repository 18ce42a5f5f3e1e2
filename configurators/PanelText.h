#pragma once

#include "SimplePanelItem.h"

#include <QGraphicsItem>

class KSQGraphicsTextItem;
class PanelBaseGI;

// A settings row edited in place: a text, an integer or a decimal number in a text
// editor in the row's value field, from the label's end (at least half the row) to 10
// pixels before the row's end, which clips it.
class PanelText : public QGraphicsItem, public SimplePanelItem
{
public:
    // `kind`: 0 text, 1 integer, 2 decimal.
    PanelText(const QString &label, float width, int rowHeight, int kind, QGraphicsItem *parent);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width) override;
    // Stores the editor's text, converted by the kind, when it differs from the value;
    // the row's own value stays as it was. A text the kind cannot hold is refused as
    // edited() refuses it, and the last text taken is stored in its place.
    void save() override;
    void updateDisplay() override;

    // A text converted by the kind: an integer or a decimal number is read whole, in
    // base 10 with a point; invalid when the kind cannot hold the text as typed (no
    // number, outside an int's range, not finite).
    QVariant converted(const QString &text) const;
    // Whether a converted text differs from the row's value.
    bool differs(const QVariant &convertedText) const;
    // Takes the editor's text as the person left it: a text the kind cannot hold is
    // refused (the editor shows the last text taken again, and a box says why);
    // otherwise the row is changed when the text differs from its value.
    void edited();

    // The value field's width.
    qreal fieldWidth() const;

    int kind;                    // 0 text, 1 integer, 2 decimal
    PanelBaseGI *field;          // the value field, a child item that clips the editor
    KSQGraphicsTextItem *editor; // the in-place editor, the field's child
    QString takenText;           // the editor's last text taken: the value's, then each edit taken

private:
    // Puts the last text taken back into the editor and tells why `text` was refused.
    void refuse(const QString &text);
    // Lays the field out for the row's width.
    void placeField();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};
