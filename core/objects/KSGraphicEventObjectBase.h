#pragma once

#include <QPointF>
#include <QPointer>
#include <QScriptValue>

#include <memory>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class KSItemEventSignals;
class KSObject;
class QEvent;
class QGraphicsItem;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QGraphicsView;
class QKeyEvent;
class QPolygonF;
class RenderEngine;

// The event base of every graphics item of a widget object. It knows its owning object
// and the item's QGraphicsItem part, carries the drag state of the item, and offers the
// item's events as signals to the engine's own receivers (layout strip, carousel) before
// the object's script handlers see them. It is no QObject itself: the few items that have
// receivers get their signals object when the first receiver asks for it, and the drag
// state is made by the first press, so an item that is only drawn carries neither. Presses arm drags, moves run them, and
// the release drops the dragged object onto a target, hands it back to its source, or
// ends a tap with a swipe gesture or "onMouseUp".
class KESTROCORE_EXPORT KSGraphicEventObjectBase
{
public:
    // Drag-state bit of a drag that a press armed and that has not started yet.
    enum { DragPending = 32 };

    // The drag state of an item that a press or a drag reached.
    struct Touch
    {
        DWORD dragStartTicks = 0;            // tick count at the start of a timed kinetic drag
        QPointF dragStartPos;                // item position (parent coordinates) at the start
        QPointF pressScenePos;               // scene position of the press or the drag start
        QPointer<KSObject> dragSource;       // the object whose press armed the drag
        QPointer<KSObject> parentBeforeDrag; // the parent the drag lifted the object out of
        bool hasOnDrag = false;              // "onDrag" existed at the last drag start
        bool hasOnMouseMove = false;         // "onMouseMove" existed at the last drag start
        bool pressFeedbackGiven = false;     // the press clicked and vibrated already
    };

    KSGraphicEventObjectBase();
    virtual ~KSGraphicEventObjectBase();
    KSGraphicEventObjectBase(const KSGraphicEventObjectBase &) = delete;
    KSGraphicEventObjectBase &operator=(const KSGraphicEventObjectBase &) = delete;

    // The event base of an item, when the item is one of ours; null otherwise.
    static KSGraphicEventObjectBase *fromItem(QGraphicsItem *item);

    // The millisecond tick counter that kinetic drags are timed with. Tests replace it.
    using TickSource = DWORD (*)();
    static TickSource tickSource;

    // Event handlers the item classes forward to. True: the event was handled and the
    // Qt item's default handling is skipped.
    bool hoverEnter(QGraphicsSceneHoverEvent *e);
    bool hoverLeave(QGraphicsSceneHoverEvent *e);
    bool hoverMove(QGraphicsSceneHoverEvent *e);
    bool keyPress(QKeyEvent *e);
    bool keyRelease(QKeyEvent *e);
    bool mousePress(QGraphicsSceneMouseEvent *e);
    bool mouseMove(QGraphicsSceneMouseEvent *e);
    bool mouseRelease(QGraphicsSceneMouseEvent *e);
    bool mouseDoubleClick(QGraphicsSceneMouseEvent *e);

    // Starts dragging the item's object from scenePos (the finger); false when the
    // object's "onDragStart" refused. flags are the drag's TargetDragType flags.
    bool startDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer, bool lbutton,
                   bool rbutton, int flags);
    // Ends an armed or running drag without a release.
    void endDrag();
    // Springs the item's object back into its drag bounds when it lies outside them on an
    // axis of dragFlags; true when a snap-back started. Without flags, the item's own.
    bool snapBack(int dragFlags);
    bool snapBack();
    // Holds a pointer position to the object's drag bounds (keep in, or keep out).
    void clampToDragBounds(QPointF *p, bool keepIn, int flags);
    // Holds an object position to the drag bounds, with the elastic slack.
    void clampToDragBoundsElastic(QPointF *p, bool keepIn, int flags);

    // The item's event signals, made on the first call; the item owns them. Receivers
    // connected there see each event before the object's script handlers.
    KSItemEventSignals *eventSignals();
    // The drag state, made on the first call (everything idle: no drag, no handlers seen,
    // no feedback given).
    Touch &touch();

    KSObject *object = nullptr;     // the object that owns the item and deletes it before it goes
    QGraphicsItem *item = nullptr;  // the item's own QGraphicsItem part
    int dragFlags = 0;              // 0 idle; the drag's flags, DragPending while armed

protected:
    // Called by each item class's constructor once its QGraphicsItem part exists.
    void attach(KSObject *owner, QGraphicsItem *graphicsItem);

private:
    RenderEngine *engine() const;
    QGraphicsView *firstView() const;
    bool hasFunction(KSObject *o, const char *name) const;
    QScriptValue call(KSObject *o, const QString &name, const QScriptValue &argument);
    QScriptValue newScriptObject() const;
    QScriptValue mouseEventObject(QGraphicsSceneMouseEvent *e) const;
    QScriptValue hoverEventObject(QGraphicsSceneHoverEvent *e) const;
    QScriptValue keyEventObject(QKeyEvent *e) const;
    bool scriptHandler(QEvent *e, const char *name, const QScriptValue &eventObject, bool acceptOnTrue);
    void clickFeedback(KSObject *o);
    void grab();
    void releaseGrab();
    QRectF visibleArea() const;
    void repaintNow(const QPolygonF &scenePolygon);

    bool dragStartTest(QGraphicsSceneMouseEvent *e);
    bool dragMove(QGraphicsSceneMouseEvent *e);
    void stopPositionTransformation();
    QPointF dropPoint(QGraphicsSceneMouseEvent *e) const;
    bool dropSearch(QGraphicsSceneMouseEvent *e);
    void dropOnto(KSObject *target, const QPointF &at);
    void handBack(QGraphicsSceneMouseEvent *e, KSObject *bestCandidate);
    bool swipe(QGraphicsSceneMouseEvent *e);
    bool tap(QGraphicsSceneMouseEvent *e, bool *result);

    // Where a drag's end lets the dragged object spring back into its bounds (a move or a
    // release that a receiver took, the end of a drag) or glide on (fling, for kinetic
    // drags). True when a snap-back started: the release then ends at once, keeping the
    // drag's flags. A fling, like no motion at all, lets the release go on to end the drag.
    bool snapBackOrFling(int flags, bool fling);

    std::unique_ptr<Touch> touchState;               // made by touch()
    std::unique_ptr<KSItemEventSignals> signalsObject; // made by eventSignals()
};

// The nine event overrides of an item class built on KSGraphicEventObjectBase and the Qt
// item class QtItem: each offers the event to the base first and lets Qt's default
// handling run only when the base did not handle it.
#define KS_FORWARD_ITEM_EVENTS(QtItem)                                                                        \
protected:                                                                                                    \
    void hoverEnterEvent(QGraphicsSceneHoverEvent *e) override                                                \
    {                                                                                                         \
        if (!hoverEnter(e))                                                                                   \
            QtItem::hoverEnterEvent(e);                                                                       \
    }                                                                                                         \
    void hoverMoveEvent(QGraphicsSceneHoverEvent *e) override                                                 \
    {                                                                                                         \
        if (!hoverMove(e))                                                                                    \
            QtItem::hoverMoveEvent(e);                                                                        \
    }                                                                                                         \
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *e) override                                                \
    {                                                                                                         \
        if (!hoverLeave(e))                                                                                   \
            QtItem::hoverLeaveEvent(e);                                                                       \
    }                                                                                                         \
    void keyPressEvent(QKeyEvent *e) override                                                                 \
    {                                                                                                         \
        if (!keyPress(e))                                                                                     \
            QtItem::keyPressEvent(e);                                                                         \
    }                                                                                                         \
    void keyReleaseEvent(QKeyEvent *e) override                                                               \
    {                                                                                                         \
        if (!keyRelease(e))                                                                                   \
            QtItem::keyReleaseEvent(e);                                                                       \
    }                                                                                                         \
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override                                                \
    {                                                                                                         \
        if (!mousePress(e))                                                                                   \
            QtItem::mousePressEvent(e);                                                                       \
    }                                                                                                         \
    void mouseMoveEvent(QGraphicsSceneMouseEvent *e) override                                                 \
    {                                                                                                         \
        if (!mouseMove(e))                                                                                    \
            QtItem::mouseMoveEvent(e);                                                                        \
    }                                                                                                         \
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override                                              \
    {                                                                                                         \
        if (!mouseRelease(e))                                                                                 \
            QtItem::mouseReleaseEvent(e);                                                                     \
    }                                                                                                         \
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *e) override                                          \
    {                                                                                                         \
        if (!mouseDoubleClick(e))                                                                             \
            QtItem::mouseDoubleClickEvent(e);                                                                 \
    }
