#pragma once

#include <QFont>
#include <QGraphicsItem>
#include <QObject>
#include <QRectF>

#include "ksmainprovider_export.h"

class FLWidgetItem;
class QGraphicsScene;

// The line under a widget's settings panel in the widget selector: "Save" on the left
// half, "Cancel" on the right.
class KSMAINPROVIDER_EXPORT OKCancelPanel : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    // Placed under `parentItem`, or into `scene` when there is no parent item. The
    // QObject has no parent: the row deletes the panel.
    OKCancelPanel(float width, FLWidgetItem *row, QGraphicsItem *parentItem, QGraphicsScene *scene, int rowHeight);
    ~OKCancelPanel() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width);

signals:
    // "Save" (commit true) or "Cancel" was tapped.
    void click(bool commit, FLWidgetItem *itm);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    int rowHeight;     // the line's height
    QRectF rect;       // (0, 0, width, rowHeight)
    QFont font;        // the texts' font
    float width;       // the row's width
    FLWidgetItem *row; // the row the panel belongs to
};
