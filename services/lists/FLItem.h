#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "IFlickListItem.h"
#include "kestroservices_export.h"

// A list row showing one line of text, with colours for the normal, selected and
// current-value states; list styles set them through the properties below.
class KESTROSERVICES_EXPORT FLItem : public IFlickListItem
{
    Q_OBJECT
    Q_PROPERTY(QColor SelectedFillColor READ getSelectedColorFill WRITE setSelectedColorFill)
    // Hides the base class's SelectedColor: styles set the selected row's text colour.
    Q_PROPERTY(QColor SelectedColor READ getSelectedColor WRITE setSelectedColor)
    Q_PROPERTY(QColor NonSelectedFillColor READ getNonSelectedColorFill WRITE setNonSelectedColorFill)
    Q_PROPERTY(QColor NonSelectedColor READ getNonSelectedColor WRITE setNonSelectedColor)
    Q_PROPERTY(QColor CurrentSelectionFillColor READ getCurrentSelectionColorFill WRITE setCurrentSelectionColorFill)
    Q_PROPERTY(QColor CurrentSelectionColor READ getCurrentSelectionColor WRITE setCurrentSelectionColor)
    Q_PROPERTY(QFont Font READ getFont WRITE setFont)
    Q_PROPERTY(qreal Height READ height WRITE setHeight)

public:
    explicit FLItem(const QString &text);
    ~FLItem() override;

    float height() override;
    void setWidth(float width) override;
    void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                   bool pixmapDrawn) override;
    QRectF boundingRect() const override;

    QString text() const;
    // Tells the row's list, which moves the rows below.
    void setHeight(float height);

    QColor getSelectedColorFill() const;
    void setSelectedColorFill(const QColor &color);
    QColor getSelectedColor() const;
    void setSelectedColor(const QColor &color);
    QColor getNonSelectedColorFill() const;
    void setNonSelectedColorFill(const QColor &color);
    QColor getNonSelectedColor() const;
    void setNonSelectedColor(const QColor &color);
    QColor getCurrentSelectionColorFill() const;
    void setCurrentSelectionColorFill(const QColor &color);
    QColor getCurrentSelectionColor() const;
    void setCurrentSelectionColor(const QColor &color);
    QFont getFont() const;
    void setFont(const QFont &font);

    QString value;        // what the list editor reports when the row is picked
    bool current = false; // the row stands for the value current when the list opened

private:
    QFont font;                                         // the text's font
    QString itemText;                                   // the text shown
    float itemWidth = 240.0f;                           // row width
    QColor selectedTextColor = Qt::white;               // text of the selected row
    QColor selectedFillColor = QColor(0, 128, 240, 255); // fill of the selected row
    QColor normalTextColor = Qt::black;                 // text of other rows
    QColor normalFillColor = Qt::white;                 // fill of other rows
    QColor currentTextColor = Qt::white;                // text of the current row
    QColor currentFillColor = Qt::gray;                 // fill of the current row
    float itemHeight = 30.0f;                           // row height
};
