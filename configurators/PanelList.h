#pragma once

#include "SimplePanelItem.h"

#include <QGraphicsItem>
#include <QStringList>

// A settings row whose value is picked in the list editor: from fixed entries (or pairs
// of shown text and stored value), or from a list the user can extend and shorten.
class PanelList : public QGraphicsItem, public SimplePanelItem
{
public:
    PanelList(const QString &label, float width, int rowHeight, QGraphicsItem *parent);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void setWidth(float width) override;
    // Stores the value and, for an editable list, its entries.
    void save() override;
    void updateDisplay() override;

    QString itemsKey;        // editable lists: the key of the entries in the widget's group
    QString widgetId;        // the widget's id, whose group holds an editable list's entries
    QString displayText;     // the text shown for the value
    float valueX;            // where that text starts
    QStringList items;       // the entries (pairs with valuesOnOdd)
    int selectedIndex = -1;  // the value's row in the list editor; -1 until known
    bool editable = false;   // entries can be added and removed
    bool valuesOnOdd = false; // entries alternate shown text and stored value

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};
