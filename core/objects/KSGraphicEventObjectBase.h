#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class KSObject;
class QGraphicsItem;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QKeyEvent;

// The QObject base of every graphics item of a widget object. It knows its owning object
// and the item's QGraphicsItem part, carries the drag state of the item, and turns the
// item's events into signals for the engine's own receivers (layout strip, carousel)
// before the object's script handlers see them.
class KESTROCORE_EXPORT KSGraphicEventObjectBase : public QObject
{
    Q_OBJECT
public:
    KSGraphicEventObjectBase();
    ~KSGraphicEventObjectBase() override;

    // The event base of an item, when the item is one of ours; null otherwise.
    static KSGraphicEventObjectBase *fromItem(QGraphicsItem *item);

    QPointer<KSObject> object;      // the object that owns the item
    QGraphicsItem *item = nullptr;  // the item's own QGraphicsItem part

    // Drag state of the item.
    int dragFlags = 0;
    DWORD dragStartTicks = 0;
    QPointF dragStartPos;
    QPointF pressScenePos;
    QPointer<KSObject> dragSource;
    QPointer<KSObject> parentBeforeDrag;
    bool hasOnDrag = false;
    bool hasOnMouseMove = false;
    bool pressFeedbackGiven = false;

signals:
    void onHoverEnterEvent(QGraphicsSceneHoverEvent *e);
    void onHoverLeaveEvent(QGraphicsSceneHoverEvent *e);
    void onHoverMoveEvent(QGraphicsSceneHoverEvent *e);
    void onKeyPressEvent(QKeyEvent *e);
    void onKeyReleaseEvent(QKeyEvent *e);
    void onMouseDoubleClickEvent(QGraphicsSceneMouseEvent *e);
    void onMouseMoveEvent(QGraphicsSceneMouseEvent *e);
    void onMousePressEvent(QGraphicsSceneMouseEvent *e);
    void onMouseReleaseEvent(QGraphicsSceneMouseEvent *e);

protected:
    // Called by each item class's constructor once its QGraphicsItem part exists.
    void attach(KSObject *owner, QGraphicsItem *graphicsItem);
};
