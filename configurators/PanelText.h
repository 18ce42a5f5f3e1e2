#pragma once

#include "SimplePanelItem.h"

#include <QGraphicsItem>

class KSQGraphicsTextItem;

// A settings row edited in place: a text, an integer or a decimal number in a text
// editor on the right half of the row.
class PanelText : public QGraphicsItem, public SimplePanelItem
{
public:
    // `kind`: 0 text, 1 integer, 2 decimal.
    PanelText(const QString &label, float width, int rowHeight, int kind, QGraphicsItem *parent);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width) override;
    // Stores the editor's text, converted by the kind, when it differs from the value;
    // the row's own value stays as it was.
    void save() override;
    void updateDisplay() override;

    // A text converted by the kind; a text that is no number gives 0.
    QVariant converted(const QString &text) const;
    // Whether a converted text differs from the row's value.
    bool differs(const QVariant &convertedText) const;

    int kind;                    // 0 text, 1 integer, 2 decimal
    KSQGraphicsTextItem *editor; // the in-place editor, a child item

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};
