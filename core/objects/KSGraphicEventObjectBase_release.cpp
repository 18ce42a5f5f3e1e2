#include "KSGraphicEventObjectBase.h"

#include "KSGraphicEventObjectBase_p.h"
#include "KSItemEventSignals.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QPolygonF>

// ---------------------------------------------------------------------------------------
// Release.

bool KSGraphicEventObjectBase::mouseRelease(QGraphicsSceneMouseEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onMouseReleaseEvent(e);
    if (e->isAccepted()) {
        snapBackOrFling(dragFlags, false);
        return true;
    }
    e->accept();
    KSObject *o = object;

    if (dragFlags != 0 && !(dragFlags & DragPending)) {
        // The end of a drag.
        if (!(dragFlags & KSObject::KineticDrag) && !o->rare().dropKey.isEmpty()) {
            if (dropSearch(e))
                return true;
        }
        QList<QScriptValue> arguments;
        if (hasFunction(o, "onDragEnd"))
            arguments << mouseEventObject(e);
        if (snapBackOrFling(dragFlags, (dragFlags & KSObject::KineticDrag) != 0))
            return true;
        dragFlags = 0;
        releaseGrab();
        if (hasFunction(o, "onDragEnd")) {
            if (RenderEngine *ri = engine())
                ri->CallFunction(o, QStringLiteral("onDragEnd"), arguments);
        }
        o->emitDragged();
        return true;
    }

    // A tap, or a drag that a press armed and that never started.
    if (dragFlags & DragPending) {
        dragFlags = 0;
        releaseGrab();
    }
    if (!swipe(e)) {
        bool result = false;
        if (tap(e, &result))
            return result;
    }
    touch().dragSource = nullptr;
    return false;
}

// Is `candidate` the object itself or one of its descendants?
static bool isSelfOrBelow(KSObject *candidate, KSObject *o)
{
    for (KSObject *p = candidate; p; p = p->parent) {
        if (p == o)
            return true;
    }
    return false;
}

// Where a drag's end drops: the release point, or, for a finger let go outside the view
// (over the Today screen's header or soft keys, past the screen's edge), the nearest point
// inside it. Dropped out there the object would stand where the person cannot reach it.
QPointF KSGraphicEventObjectBase::dropPoint(QGraphicsSceneMouseEvent *e) const
{
    const QPointF p = e->scenePos();
    const QRectF inside = visibleArea();
    if (inside.isEmpty() || inside.contains(p))
        return p;
    // The last whole pixel inside on the right and at the bottom.
    return QPointF(qBound(inside.left(), p.x(), inside.right() - 1), qBound(inside.top(), p.y(), inside.bottom() - 1));
}

// Offers the dragged object to the marked drop targets under the drop point, topmost
// first. True when the release has ended (dropped, or handed back to its source).
bool KSGraphicEventObjectBase::dropSearch(QGraphicsSceneMouseEvent *e)
{
    KSObject *o = object;
    RenderEngine *ri = engine();
    if (!ri)
        return false;
    bool refused = false;
    KSObject *bestCandidate = nullptr;
    const QPointF at = dropPoint(e);
    const QList<QGraphicsItem *> items = ri->scene.items(at);
    for (QGraphicsItem *candidate : items) {
        if (candidate->data(0).isNull() || !candidate->isVisible())
            continue;
        KSGraphicEventObjectBase *base = fromItem(candidate);
        KSObject *t = base ? base->object : nullptr;
        if (!t || !t->acceptsDrop || t == o->parent || t == touch().parentBeforeDrag.data())
            continue;
        // The dragged object and its descendants are never its target: taking it in
        // would put it under itself.
        if (isSelfOrBelow(t, o))
            continue;
        if (t->AcceptsDrop(o)) {
            dropOnto(t, at);
            return true;
        }
        // Let go over the target it was dragged out of, which would not take it as a drop
        // (a generator's icon over the widgets bar): it goes back there, and what lies
        // below does not get it.
        if (t == touch().dragSource.data() && o->invokeDropFailed) {
            handBack(e, t);
            return true;
        }
        refused = true;
        bestCandidate = t;
    }
    if (o->invokeDropFailed && touch().dragSource && refused) {
        handBack(e, bestCandidate);
        return true;
    }
    KSObject *oldParent = touch().parentBeforeDrag;
    if (oldParent && oldParent->reparentOnDrag) {
        ri->Reparent(o, oldParent);
        ri->BringToFront(o);
    }
    return false;
}

// The drop point that the drop handlers see: the item's position taken as a point of the
// item and mapped to the scene.
static void addDropPoint(QScriptValue &ev, QGraphicsItem *item)
{
    const QPointF p = item ? item->mapToScene(item->pos()) : QPointF();
    ev.setProperty(QStringLiteral("x"), number(p.x()));
    ev.setProperty(QStringLiteral("y"), number(p.y()));
}

void KSGraphicEventObjectBase::dropOnto(KSObject *target, const QPointF &at)
{
    KSObject *o = object;
    if (hasFunction(o, "onDropped")) {
        QScriptValue ev = newScriptObject();
        ev.setProperty(QStringLiteral("item"), target->scriptThis());
        addDropPoint(ev, item);
        call(o, QStringLiteral("onDropped"), ev);
    }
    const QPolygonF before = item->mapToScene(o->fullBoundingRect());
    QGraphicsItem *targetItem = target->GetItem();
    target->ObjectDropped(o, targetItem ? targetItem->mapFromScene(at) : at);

    if (!o->markedForDeletion) {
        if (hasFunction(target, "onDrop")) {
            QScriptValue ev = newScriptObject();
            ev.setProperty(QStringLiteral("item"), o->scriptThis());
            ev.setProperty(QStringLiteral("dropKey"), QScriptValue(o->rare().dropKey));
            addDropPoint(ev, item);
            call(target, QStringLiteral("onDrop"), ev);
        }
    } else {
        // The target swapped the object for another: clear its old picture at once.
        repaintNow(before.united(item->mapToScene(o->fullBoundingRect())));
        if (hasFunction(target, "onDrop")) {
            QScriptValue ev = newScriptObject();
            ev.setProperty(QStringLiteral("path"), QScriptValue(o->path));
            ev.setProperty(QStringLiteral("dropKey"), QScriptValue(o->rare().dropKey));
            addDropPoint(ev, item);
            call(target, QStringLiteral("onDrop"), ev);
        }
    }
    dragFlags = 0;
    releaseGrab();
}

void KSGraphicEventObjectBase::handBack(QGraphicsSceneMouseEvent *e, KSObject *bestCandidate)
{
    KSObject *o = object;
    const QPolygonF before = item->mapToScene(o->fullBoundingRect());
    QPointF scenePos = e->scenePos();
    o->emitDragFailed(scenePos, bestCandidate);
    dragFlags = 0;
    if (KSObject *source = touch().dragSource)
        source->DropFailed(o);
    repaintNow(before.united(item->mapToScene(o->fullBoundingRect())));
    touch().dragSource = nullptr;
    releaseGrab();
}

// A touch that travelled far enough from its press is a swipe: 1 down, 2 up, 3 right,
// 4 left. The object handles the swipes of a direction it gives its own distance for;
// the others go to the engine. True when the release was a swipe.
bool KSGraphicEventObjectBase::swipe(QGraphicsSceneMouseEvent *e)
{
    const Touch &t = touch();
    KSObject *o = object;
    RenderEngine *ri = RenderEngine::getInstance();
    if (!ri)
        return false;
    const float dx = static_cast<float>(e->scenePos().x()) - static_cast<float>(t.pressScenePos.x());
    const float dy = static_cast<float>(e->scenePos().y()) - static_cast<float>(t.pressScenePos.y());
    const float tw = o->rare().gestureOnWidth != 0 ? static_cast<float>(o->rare().gestureOnWidth)
                                            : static_cast<float>(ri->scene.width()) * RenderEngine::gestureModifier;
    const float th = o->rare().gestureOnHeight != 0 ? static_cast<float>(o->rare().gestureOnHeight)
                                             : static_cast<float>(ri->scene.height()) * RenderEngine::gestureModifier;
    int g = 0;
    if (dx > 0 && dx >= tw)
        g = RenderEngine::GestureRight;
    else if (dx < 0 && dx <= -tw)
        g = RenderEngine::GestureLeft;
    else if (dy > 0 && dy >= th)
        g = RenderEngine::GestureDown;
    else if (dy < 0 && dy <= -th)
        g = RenderEngine::GestureUp;
    if (g == 0)
        return false;

    const bool horizontal = g == RenderEngine::GestureRight || g == RenderEngine::GestureLeft;
    const bool own = horizontal ? o->rare().gestureOnWidth != 0 : o->rare().gestureOnHeight != 0;
    if (own) {
        if (hasFunction(o, "onGesture"))
            call(o, QStringLiteral("onGesture"), QScriptValue(g));
    } else {
        ri->DoGesture(static_cast<RenderEngine::Gestures>(g));
    }
    return true;
}

// A release that is no drag end and no swipe: "onMouseUp" of the released object, or of
// the object whose press armed this item's drag, when the release point lies inside it.
// True when the release ends with *result.
bool KSGraphicEventObjectBase::tap(QGraphicsSceneMouseEvent *e, bool *result)
{
    KSObject *o = object;
    const QPointF sp = e->scenePos();
    KSObject *handler = nullptr;
    bool feedbackGiven = touch().pressFeedbackGiven;
    if (hasFunction(o, "onMouseUp") && item->contains(item->mapFromScene(sp)))
        handler = o;
    KSObject *source = touch().dragSource;
    if (source && source != o && hasFunction(source, "onMouseUp")) {
        QGraphicsItem *sourceItem = source->GetItem();
        if (sourceItem && sourceItem->contains(sourceItem->mapFromScene(sp))) {
            handler = source;
            feedbackGiven = source->eventItem && source->eventItem->touch().pressFeedbackGiven;
        }
    }
    if (!handler)
        return false;

    const QScriptValue ev = mouseEventObject(e);
    if (!feedbackGiven)
        clickFeedback(handler);
    const QScriptValue r = call(handler, QStringLiteral("onMouseUp"), ev);
    if (!r.isValid() || r.isError()) {
        *result = false;
        return true;
    }
    if (r.isBool()) {
        *result = r.toBool();
        return true;
    }
    return false;
}
