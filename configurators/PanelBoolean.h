#pragma once

#include "SimplePanelItem.h"

#include <QGraphicsItem>

// A settings row with an on/off switch; a tap anywhere on the row flips it.
class PanelBoolean : public QGraphicsItem, public SimplePanelItem
{
public:
    PanelBoolean(const QString &label, float width, int rowHeight, QGraphicsItem *parent);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width) override;
    void save() override;
    void updateDisplay() override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};
