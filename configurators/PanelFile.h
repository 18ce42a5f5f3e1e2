#pragma once

#include "SimplePanelItem.h"

#include <QGraphicsItem>
#include <QStringList>

// A settings row whose value, a file or a folder path, is picked in the file picker.
class PanelFile : public QGraphicsItem, public SimplePanelItem
{
public:
    PanelFile(const QString &label, float width, int rowHeight, QGraphicsItem *parent);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width) override;
    // Stores the path; a cleared value leaves the settings store.
    void save() override;
    void updateDisplay() override;

    QString displayText;     // the file name shown
    float valueX;            // where that name starts
    QStringList filters;     // file name filters of the picker
    bool folderMode = false; // a folder is picked
    bool allowBlank = false; // the picker offers "None", which clears the value

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};
