#pragma once

#include <QFont>
#include <QGraphicsItem>
#include <QObject>
#include <QRectF>
#include <QString>

#include "ksmainprovider_export.h"

class FLWidgetItem;
class QGraphicsScene;

// The first panel under an open widget row of the widget selector: the Enabled switch,
// "Uninstall Widget.." and, when the widget has a description, "About". One row height
// per line. A tap on the switch flips it at once and says so; the selector decides
// whether the change is made.
class KSMAINPROVIDER_EXPORT StandardPanel : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    // Placed under `parentItem`, or into `scene` when there is no parent item. The
    // QObject has no parent: the row deletes the panel.
    StandardPanel(float width, bool enabled, FLWidgetItem *row, QGraphicsItem *parentItem, QGraphicsScene *scene,
                  int rowHeight, QString description);
    ~StandardPanel() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width);
    // Shows the switch in that state without saying so: the selector puts it back when a
    // change could not be made.
    void setSwitch(bool on);
    bool switchState() const;

signals:
    void enabled(bool enabled, FLWidgetItem *itm);
    void uninstall(FLWidgetItem *itm);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    int rowHeight;       // height of one line
    QRectF rect;         // (0, 0, width, 2 or 3 line heights)
    QFont font;          // the lines' font
    float width;         // the row's width
    bool switchOn;       // the switch: the widget is enabled
    QString description; // the widget's About text; no "About" line when empty
    FLWidgetItem *row;   // the row the panel belongs to
};
