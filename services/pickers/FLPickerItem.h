#pragma once

#include "IFlickListItem.h"
#include "kestroservices_export.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QRect;

// A row of the pickers' lists (files, contacts, programs): one line of text on a filled
// row, with the colours, font and height that list styles set through the properties
// below. A selected row is filled with the selected fill colour; any other row with its
// fill colour inside a light grey outline (unless the style drew a background pixmap).
class KESTROSERVICES_EXPORT FLPickerItem : public IFlickListItem
{
    Q_OBJECT
    Q_PROPERTY(QColor SelectedFillColor READ getSelectedFillColor WRITE setSelectedFillColor)
    // Hides the base class's SelectedColor: styles set the selected row's text colour.
    Q_PROPERTY(QColor SelectedColor READ getSelectedColor WRITE setSelectedColor)
    Q_PROPERTY(QColor NonSelectedFillColor READ getFillColor WRITE setFillColor)
    Q_PROPERTY(QColor NonSelectedColor READ getColor WRITE setColor)
    Q_PROPERTY(QFont Font READ getFont WRITE setFont)
    Q_PROPERTY(qreal Height READ height WRITE setHeight)

public:
    FLPickerItem(const QString &text, const QFont &font);
    ~FLPickerItem() override;

    float height() override;
    // Keeps the width only when it changed.
    void setWidth(float width) override;
    // The row's fill and the text from x = 10, vertically centred.
    void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                   bool pixmapDrawn) override;
    QRectF boundingRect() const override;

    // The new height (see heightValue) also moves the rows below in the row's list.
    void setHeight(qreal height);

    QColor getSelectedFillColor() const { return selectedFillColor; }
    void setSelectedFillColor(const QColor &color) { selectedFillColor = color; }
    QColor getSelectedColor() const { return selectedColor; }
    void setSelectedColor(const QColor &color) { selectedColor = color; }
    QColor getFillColor() const { return fillColor; }
    void setFillColor(const QColor &color) { fillColor = color; }
    QColor getColor() const { return colour; }
    void setColor(const QColor &color) { colour = color; }
    QFont getFont() const { return font; }
    void setFont(const QFont &f) { font = f; }

    QString text; // the line shown

    // The pickers' row font: Tahoma (or the system's sans-serif font), bold, 15 pixels.
    static QFont defaultFont();

protected:
    // The height a row keeps when `Height` is written; the value itself unless a row
    // class rounds it.
    virtual float heightValue(qreal height) const;
    // The fill, outline and pen of the row's state.
    void paintBackground(QPainter *painter, bool pixmapDrawn);
    // The text in `rect` with the row's font, vertically centred and left-aligned.
    void paintText(QPainter *painter, const QRect &rect);

    QFont font;                                          // property Font
    float width = 240.0f;                                // set by setWidth
    QColor selectedColor = Qt::white;                    // property SelectedColor
    QColor selectedFillColor = QColor(0, 128, 240, 255); // property SelectedFillColor
    QColor colour = Qt::black;                           // property NonSelectedColor
    QColor fillColor = Qt::white;                        // property NonSelectedFillColor
    float rowHeight = 30.0f;                             // property Height
};
