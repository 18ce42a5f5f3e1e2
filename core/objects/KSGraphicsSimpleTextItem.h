#pragma once

#include <QFont>
#include <QGraphicsItem>
#include <QPen>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

class KSText;
class QGraphicsScene;

// The item of a text object: one string drawn with a font, a pen and Qt alignment and
// text flags, in a box that either fits the text as one line or keeps a fixed size.
class KESTROCORE_EXPORT KSGraphicsSimpleTextItem : public KSGraphicEventObjectBase, public QGraphicsItem
{
public:
    enum { Type = UserType + 5 };

    // The box fits the text drawn with this font until a fixed size is set.
    KSGraphicsSimpleTextItem(KSText *owner, const QString &text, const QFont &font, const QPen &pen,
                             QGraphicsItem *parentItem, QGraphicsScene *scene);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void setText(const QString &t);
    QString getText() const { return text; }
    void setFont(const QFont &f);
    QFont getFont() const { return font; }
    void setPen(const QPen &p);
    // Makes the box keep this size instead of following the text.
    void setFixedSize(const QSizeF &s);
    // The drawing flags; named apart from QGraphicsItem's own item flags.
    void setTextFlags(int f);
    int getTextFlags() const { return textFlags; }

    QFont font;             // the text's font
    QPen pen;               // its colour is the text colour
    QRectF textRect;        // the box, also the bounding rectangle
    QString text;
    int textFlags = 0;      // Qt alignment and text flags for drawing
    bool fixedSize = false; // the box keeps a size set explicitly

private:
    QRectF measuredFree(const QString &t) const;
    QRectF measuredInBox(const QString &t) const;

    KS_FORWARD_ITEM_EVENTS(QGraphicsItem)
};
