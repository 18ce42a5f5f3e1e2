#pragma once

#include <QGraphicsItem>
#include <QRectF>

// The root item of a settings panel: it only holds a rectangle, which grows by one row
// height with every row, and paints nothing. The rows are its children.
class PanelBaseGI : public QGraphicsItem
{
public:
    explicit PanelBaseGI(QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QRectF rect() const;
    void setRect(const QRectF &rect);

private:
    QRectF area; // (0, 0, 1, 1) at first
};
