#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "IFlickListItem.h"

// A plain one-line text row with its own fill colours: the widget selector's
// "Install new Widgets" row.
class FLTextItem : public IFlickListItem
{
public:
    explicit FLTextItem(QString text);
    ~FLTextItem() override;

    float height() override;
    void setWidth(float width) override;
    void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                   bool pixmapDrawn) override;
    QRectF boundingRect() const override;

    QColor normalFillColor = QColor(0, 128, 240);   // fill while not selected
    QColor selectedFillColor = QColor(Qt::lightGray); // fill while selected
    QFont font;                                     // Tahoma, bold, a third of the row height
    QString text;                                   // the text shown
    float width = 200.0f;                           // the list's width

private:
    int rowHeight; // 80 on VGA screens, else 40
};
