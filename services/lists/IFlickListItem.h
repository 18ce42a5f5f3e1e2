#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QPoint>

#include "kestroservices_export.h"

class FlickList;
class QPainter;
class QPixmap;
class QStyleOptionGraphicsItem;
class QWidget;

// Base of every row shown by a FlickList. A row is a QObject, so that list styles can
// set its look through named properties, and a graphics item in the list's scene. The
// base draws the row's background pixmap (the selected one while the row is selected)
// and leaves the content to the subclass.
//
// The background pixmaps belong to the list style that set them; a row only points at
// them. Plug-ins subclass this class: the order of its virtuals never changes.
class KESTROSERVICES_EXPORT IFlickListItem : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
    Q_PROPERTY(QColor SelectedColor READ selColor WRITE setSelColor)
    Q_PROPERTY(QColor Color READ color WRITE setColor)

public:
    IFlickListItem();
    ~IFlickListItem() override;

    // The row's height in pixels; the list stacks its rows by it.
    virtual float height() = 0;
    // The list passes its width when the row is added and whenever the list is resized.
    virtual void setWidth(float width) = 0;
    // Draws the content over the background; pixmapDrawn tells whether a background
    // pixmap was drawn first.
    virtual void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                           bool pixmapDrawn) = 0;
    // The row kind that list styles match (their ApplyToType); 0 unless a row class says
    // otherwise. Not QGraphicsItem::type().
    virtual int type();
    // Called by a list style after it has set the row's pixmaps and properties.
    virtual void styleSet();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    bool isSelected() const;
    // Set and cleared by the list only.
    void setSelected(bool selected);
    void setBg(QPixmap *pixmap);
    void setBgPos(const QPoint &pos);
    void setSelBg(QPixmap *pixmap);
    void setSelBgPos(const QPoint &pos);
    QColor selColor() const;
    void setSelColor(const QColor &color);
    QColor color() const;
    void setColor(const QColor &color);

    int index = -1;                 // position in the list (0 = first); -1 while in no list
    FlickList *flickList = nullptr; // the list that holds the row; null while in none

private:
    bool selected = false;                // the row is the list's selection
    QPixmap *background = nullptr;        // drawn under an unselected row; owned by a style
    QPoint backgroundPos;                 // where the background is drawn, in row coordinates
    QPixmap *selectedBackground = nullptr; // drawn under the selected row; owned by a style
    QPoint selectedBackgroundPos;         // where the selected background is drawn
    QColor selectedColor = Qt::white;     // property SelectedColor
    QColor normalColor = Qt::black;       // property Color
};
