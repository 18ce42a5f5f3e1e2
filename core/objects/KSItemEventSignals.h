#pragma once

#include <QObject>

#include "kestrocore_export.h"

class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QKeyEvent;

// The events of one graphics item as signals, for the engine's own receivers (layout
// strip, carousel). An item's event base makes this object when the first receiver asks
// for it and emits each event here before the object's script handlers see it; a receiver
// that accepts the event takes it.
class KESTROCORE_EXPORT KSItemEventSignals : public QObject
{
    Q_OBJECT
public:
    KSItemEventSignals();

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
};
