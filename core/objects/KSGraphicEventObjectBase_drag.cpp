/*
 * Runs the move half of an item's pointer handling: each move goes first to the receivers on the
 * signals object, then to an armed drag's start test, a running drag's move step, or the object's
 * "onMouseMove" script. dragFlags and the Touch record carry the drag between calls. startDrag
 * records the press point and start position and grabs the pointer for unarmed drags, and dragMove
 * reads them to place the object on each move. endDrag releases the grab, clears the flags and
 * lets the object return to the parent that startDrag lifted it out of. Snap-backs and flings are
 * handed to KSReleaseMotion.
 */
#include "KSGraphicEventObjectBase.h"

#include "KSGraphicEventObjectBase_p.h"
#include "KSItemEventSignals.h"
#include "KSObject.h"
#include "KSObjectTransformation.h"
#include "KSReleaseMotion.h"
#include "RenderEngine.h"

#include <QCursor>
#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPolygonF>

// ---------------------------------------------------------------------------------------
// Moves and drags.

// Bounding-mode bit without a name: keeps the pointer inside the visible area of the view,
// which the drag start takes as the drag bounds.
static const int KeepInVisibleArea = 16;

bool KSGraphicEventObjectBase::mouseMove(QGraphicsSceneMouseEvent *e)
{
    // The event starts ignored, so a receiver takes it only by accepting it; the snap-back then
    // runs with the current flags, and the object's scripts never see the move.
    e->ignore();
    if (signalsObject)
        emit signalsObject->onMouseMoveEvent(e);
    if (e->isAccepted()) {
        snapBackOrFling(dragFlags, false);
        return true;
    }
    // From here on the event counts as taken by this item, whatever the branch below returns.
    e->accept();
    if (dragFlags & DragPending)
        return dragStartTest(e);
    if (dragFlags != 0)
        return dragMove(e);
    // hasOnMouseMove is only set by startDrag, so before any drag has started this is false and
    // Qt's default handling runs.
    if (!touch().hasOnMouseMove)
        return false;
    return handled(call(object, QStringLiteral("onMouseMove"), mouseEventObject(e)));
}

// An armed drag starts once the finger has gone farther than the drag-start distance
// along an axis the drag may use.
bool KSGraphicEventObjectBase::dragStartTest(QGraphicsSceneMouseEvent *e)
{
    const Touch &t = touch();
    RenderEngine *ri = RenderEngine::getInstance();
    // Without an engine the threshold is 5 pixels.
    const double distance = ri ? ri->dragStartPixels() : 5;
    const QPointF s = e->scenePos();
    const bool horizontal = (dragFlags & (KSObject::X | KSObject::All)) != 0;
    const bool vertical = (dragFlags & (KSObject::Y | KSObject::All)) != 0;
    // Only axes the flags allow count. Example: distance 5, press at (100,100), finger at
    // (104,108): with Y flags the 8 pixels start the drag; with X flags only, 4 is not more than 5
    // and the drag stays armed.
    const bool starts = (qAbs(t.pressScenePos.x() - s.x()) > distance && horizontal)
        || (qAbs(t.pressScenePos.y() - s.y()) > distance && vertical);
    // A drag still armed counts as handled, so the move never reaches Qt's default handling.
    if (!starts)
        return true;

    // The QPointer reads null once the source object is gone, and then no source is told.
    KSObject *source = t.dragSource;
    if (source && source != object) {
        // A press on another object armed this drag: that object hears of the start.
        // Called without looking for the function first: a missing one is no error.
        call(source, QStringLiteral("onTargetDragStart"), mouseEventObject(e));
    }
    // CenterOnDrag both moves the object to the finger and centres it there.
    const bool center = (dragFlags & KSObject::CenterOnDrag) != 0;
    return startDrag(t.dragSource, s, center, center, e->button() == Qt::LeftButton, e->button() == Qt::RightButton,
                     dragFlags);
}

bool KSGraphicEventObjectBase::startDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer,
                                         bool lbutton, bool rbutton, int flags)
{
    KSObject *o = object;
    // Without an object or an item nothing changes, not even dragFlags.
    if (!o || !item)
        return false;
    RenderEngine *e = engine();
    const int m = o->dragBoundingMode;

    // Mode 0 and the visible-area bit both replace the bounds with the visible area of the view.
    if (m == 0 || (m & KeepInVisibleArea))
        o->dragBounds = visibleArea();
    // Without ApplyToObject the bounds hold the pointer, not the object; modes 0 and
    // KeepInVisibleArea keep it in.
    if (!(m & KSObject::ApplyToObject))
        clampToDragBounds(&scenePos, (m & KSObject::KeepIn) || (m & KeepInVisibleArea) || m == 0, flags);

    const QPointF localPress = item->mapFromScene(scenePos);
    o->dragStarted(localPress);
    touch().dragSource = source;

    if (moveToPointer) {
        // The press point in the parent's coordinates, the space setPos uses.
        QPointF p = item->mapToParent(localPress);
        if (centerOnPointer) {
            p.rx() -= o->cmiddleX();
            p.ry() -= o->cmiddleY();
        }
        if (m & KSObject::ApplyToObject)
            clampToDragBoundsElastic(&p, (m & KSObject::KeepIn) != 0, flags);
        o->setPos(static_cast<int>(p.x()), static_cast<int>(p.y()));
    }

    touch().hasOnDrag = hasFunction(o, "onDrag");
    touch().hasOnMouseMove = hasFunction(o, "onMouseMove");

    // onDragStart is only asked when the object has a drag target as well as the function.
    if (hasFunction(o, "onDragStart") && o->dragTarget) {
        QScriptValue ev = newScriptObject();
        ev.setProperty(QStringLiteral("xlbuttondown"), number(localPress.x()));
        ev.setProperty(QStringLiteral("ylbuttondown"), number(localPress.y()));
        ev.setProperty(QStringLiteral("xmouse"), number(localPress.x()));
        ev.setProperty(QStringLiteral("ymouse"), number(localPress.y()));
        ev.setProperty(QStringLiteral("xmouse_scene"), number(scenePos.x()));
        ev.setProperty(QStringLiteral("ymouse_scene"), number(scenePos.y()));
        ev.setProperty(QStringLiteral("oxmouse"), number(localPress.x()));
        ev.setProperty(QStringLiteral("oymouse"), number(localPress.y()));
        ev.setProperty(QStringLiteral("oxmouse_scene"), number(scenePos.x()));
        ev.setProperty(QStringLiteral("oymouse_scene"), number(scenePos.y()));
        ev.setProperty(QStringLiteral("lbutton"), QScriptValue(lbutton));
        ev.setProperty(QStringLiteral("rbutton"), QScriptValue(rbutton));
        const QScriptValue result = call(o, QStringLiteral("onDragStart"), ev);
        // Only a plain false refuses; errors and other answers let the drag go on.
        if (result.isValid() && !result.isError() && result.isBool() && !result.toBool()) {
            // A refused drag leaves the item idle and without the grab; nothing below runs.
            dragFlags = 0;
            releaseGrab();
            return false;
        }
    }

    // With a reparentOnDrag parent the object is lifted out of it for the drag and endDrag puts it
    // back; with any other parent the remembered parent is cleared.
    if (KSObject *oldParent = o->parent) {
        if (oldParent->reparentOnDrag) {
            touch().parentBeforeDrag = oldParent;
            if (e)
                e->Reparent(o, nullptr);
        } else {
            touch().parentBeforeDrag = nullptr;
        }
    }
    if (o->toFrontOnDrag && e)
        e->BringToFront(o);
    // Stopped before the start position is read below, so the drag starts from where the
    // transformation left the object.
    stopPositionTransformation();

    // DragPending is removed from the stored flags, so from here on mouseMove runs dragMove
    // instead of the start test.
    const bool armed = (flags & DragPending) != 0;
    dragFlags = flags & ~DragPending;
    if (!armed)
        grab();

    // An armed drag keeps the start of its press, so that the object follows the finger
    // from the press point instead of jumping by the drag-start distance.
    if ((o->dragType & KSObject::KineticDrag) && !(o->dragType & KSObject::All)) {
        // The tick count is taken even for an armed drag, so a kinetic drag is timed from its real
        // start.
        touch().dragStartTicks = tickSource();
        if (!armed) {
            touch().dragStartPos = item->pos();
            touch().pressScenePos = scenePos;
        }
    } else if (!armed) {
        touch().pressScenePos = scenePos;
        touch().dragStartPos = item->pos();
    }
    return true;
}

// A new drag takes the object's position from a running transformation: only the part
// of it that moves the object on an axis of the object's drag type stops.
void KSGraphicEventObjectBase::stopPositionTransformation()
{
    KSObject *o = object;
    KSObjectTransformation *t = o ? o->transform() : nullptr;
    if (!t)
        return;
    const int a = t->getAffected();
    const int type = o->dragType;
    // Example: drag type X with a transformation that moves only Y leaves it running; one that
    // moves X stops both X and Y.
    const bool moves = ((type & KSObject::X) && (a & KSObjectTransformation::X))
        || ((type & KSObject::Y) && (a & KSObjectTransformation::Y))
        || ((type & KSObject::All) && (a & (KSObjectTransformation::X | KSObjectTransformation::Y)));
    if (moves)
        o->stopTransformation(
            static_cast<KSObjectTransformation::AffectedProperties>(KSObjectTransformation::X | KSObjectTransformation::Y));
}

bool KSGraphicEventObjectBase::dragMove(QGraphicsSceneMouseEvent *e)
{
    const Touch &t = touch();
    KSObject *o = object;
    const QPointF s = e->scenePos();
    const int m = o->dragBoundingMode;
    const int f = dragFlags;

    QScriptValue ev;
    // The event object is built before the move, so its pointer fields belong to this move while x
    // and y are set after it.
    if (t.hasOnDrag)
        ev = mouseEventObject(e);

    QPointF p;
    if (m & KSObject::ApplyToObject) {
        // The finger's travel since the press is cut to whole pixels: start (20,30), press
        // (100,100), finger (112.7,95.2) give (32,26).
        p = QPointF(t.dragStartPos.x() + static_cast<int>(s.x() - t.pressScenePos.x()),
                    t.dragStartPos.y() + static_cast<int>(s.y() - t.pressScenePos.y()));
    } else {
        // Without ApplyToObject the pointer itself is held to the bounds and the object offset
        // follows below.
        p = s;
    }
    if (m != 0) {
        if (m & KSObject::ApplyToObject)
            clampToDragBoundsElastic(&p, (m & KSObject::KeepIn) != 0, f);
        else
            clampToDragBounds(&p, (m & KSObject::KeepIn) != 0, f);
    } else {
        // No bounding mode: the pointer stays on the visible area taken at the drag start.
        if (p.x() < 0)
            p.setX(0);
        // The left and top edges here are 0, not the bounds' own left and top.
        if (p.x() > o->dragBounds.right())
            p.setX(o->dragBounds.right());
        if (p.y() < 0)
            p.setY(0);
        if (p.y() > o->dragBounds.bottom())
            p.setY(o->dragBounds.bottom());
    }

    int x;
    int y;
    if (m & KSObject::ApplyToObject) {
        x = static_cast<int>(p.x());
        y = static_cast<int>(p.y());
    } else {
        // Example: start x 20, press x 100, held pointer x 112.7 give x = 32.
        x = static_cast<int>(t.dragStartPos.x() + p.x() - t.pressScenePos.x());
        y = static_cast<int>(t.dragStartPos.y() + p.y() - t.pressScenePos.y());
    }

    // Old and new scene rectangles are joined and repainted at once, so both the vacated and the
    // new area redraw during the drag.
    const QRectF oldRect = item->mapToScene(o->fullBoundingRect()).boundingRect();
    // All moves both axes; otherwise only the first of X and Y that is set moves.
    if (f & KSObject::All)
        o->setPos(x, y);
    else if (f & KSObject::X)
        o->setX(x);
    else if (f & KSObject::Y)
        o->setY(y);
    o->emitDrag();
    const QRectF newRect = item->mapToScene(o->fullBoundingRect()).boundingRect();
    repaintNow(QPolygonF(oldRect.united(newRect)));

    if (t.hasOnDrag) {
        ev.setProperty(QStringLiteral("x"), QScriptValue(o->x()));
        ev.setProperty(QStringLiteral("y"), QScriptValue(o->y()));
        call(o, QStringLiteral("onDrag"), ev);
    }
    // The C++ hook runs after the script handler, on every move, with or without "onDrag".
    o->onDrag();
    return true;
}

void KSGraphicEventObjectBase::clampToDragBounds(QPointF *p, bool keepIn, int flags)
{
    // The bounds are in the same space as the point: scene coordinates for pointer positions.
    const QRectF &b = object->dragBounds;
    const bool horizontal = (flags & (KSObject::X | KSObject::All)) != 0;
    const bool vertical = (flags & (KSObject::Y | KSObject::All)) != 0;
    if (keepIn) {
        if (horizontal) {
            if (p->x() < b.left())
                p->setX(b.left());
            if (p->x() > b.right())
                p->setX(b.right());
        }
        if (vertical) {
            if (p->y() < b.top())
                p->setY(b.top());
            if (p->y() > b.bottom())
                p->setY(b.bottom());
        }
    } else {
        // Keep-out turns each comparison around against the same edges.
        if (horizontal) {
            if (p->x() > b.left())
                p->setX(b.left());
            if (p->x() < b.right())
                p->setX(b.right());
        }
        if (vertical) {
            if (p->y() > b.top())
                p->setY(b.top());
            if (p->y() < b.bottom())
                p->setY(b.bottom());
        }
    }
}

void KSGraphicEventObjectBase::clampToDragBoundsElastic(QPointF *p, bool keepIn, int flags)
{
    KSObject *o = object;
    const QRectF &b = o->dragBounds;
    // The slack lets the object pass each edge by that many pixels before it is held.
    const qreal slack = static_cast<float>(o->rare().elasticDragThreshold);
    const qreal w = o->width();
    const qreal h = o->height();
    const bool horizontal = (flags & (KSObject::X | KSObject::All)) != 0;
    const bool vertical = (flags & (KSObject::Y | KSObject::All)) != 0;
    if (keepIn) {
        if (horizontal) {
            if (p->x() < b.left() - slack)
                p->setX(b.left() - slack);
            // The right edge holds the object's right side: bounds 0 to 200, slack 10, width 50
            // turn x 170 into 160.
            if (p->x() + w > b.right() + slack)
                p->setX(b.right() + slack - w);
        }
        if (vertical) {
            if (p->y() < b.top() - slack)
                p->setY(b.top() - slack);
            if (p->y() + h > b.bottom() + slack)
                p->setY(b.bottom() + slack - h);
        }
    } else {
        // Keep out: an object larger than the bounds keeps covering them.
        if (horizontal) {
            // Example: bounds 0 to 200, slack 10, width 300: x 40 becomes 10, and x -150 becomes
            // -110, so the object still spans the bounds.
            if (p->x() > b.left() + slack)
                p->setX(b.left() + slack);
            if (p->x() + w < b.right() - slack)
                p->setX(b.right() - slack - w);
        }
        if (vertical) {
            if (p->y() > b.top() + slack)
                p->setY(b.top() + slack);
            if (p->y() + h < b.bottom() - slack)
                p->setY(b.bottom() - slack - h);
        }
    }
}

void KSGraphicEventObjectBase::endDrag()
{
    // The grab is released even when no drag is armed or running.
    releaseGrab();
    if (dragFlags == 0)
        return;
    dragFlags = 0;
    KSObject *o = object;
    // Without "onDragEnd" the call returns here, before the object goes back to its old parent
    // below.
    if (!o || !hasFunction(o, "onDragEnd"))
        return;

    // The finger's position is the cursor's, seen through the view; without a view the
    // object's own position stands in for it.
    QPointF sp;
    if (QGraphicsView *view = firstView())
        sp = view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
    else if (item)
        sp = item->scenePos();
    const QPointF lp = item ? item->mapFromScene(sp) : sp;
    QScriptValue ev = newScriptObject();
    ev.setProperty(QStringLiteral("xmouse"), number(lp.x()));
    ev.setProperty(QStringLiteral("ymouse"), number(lp.y()));
    ev.setProperty(QStringLiteral("xmouse_scene"), number(sp.x()));
    ev.setProperty(QStringLiteral("ymouse_scene"), number(sp.y()));
    ev.setProperty(QStringLiteral("oxmouse"), number(lp.x()));
    ev.setProperty(QStringLiteral("oymouse"), number(lp.y()));
    ev.setProperty(QStringLiteral("oxmouse_scene"), number(sp.x()));
    ev.setProperty(QStringLiteral("oymouse_scene"), number(sp.y()));
    // No button is reported down, since no release event brought this end.
    ev.setProperty(QStringLiteral("lbutton"), QScriptValue(false));
    ev.setProperty(QStringLiteral("rbutton"), QScriptValue(false));
    call(o, QStringLiteral("onDragEnd"), ev);

    KSObject *oldParent = touch().parentBeforeDrag;
    RenderEngine *e = engine();
    // The object returns to its old parent only if it is still alive and still reparents on drags,
    // and comes out on top there.
    if (oldParent && oldParent->reparentOnDrag && e) {
        e->Reparent(o, oldParent);
        e->BringToFront(o);
    }
}

bool KSGraphicEventObjectBase::snapBack(int flags)
{
    return KSReleaseMotion::snapBack(this, flags);
}

bool KSGraphicEventObjectBase::snapBack()
{
    // Uses the flags of the drag in progress; with dragFlags 0 KSReleaseMotion gets no axis.
    return snapBack(dragFlags);
}

bool KSGraphicEventObjectBase::snapBackOrFling(int flags, bool fling)
{
    if (snapBack(flags))
        return true;
    // A fling is timed with the tick count of the release, against dragStartTicks taken at the
    // drag start.
    if (fling)
        KSReleaseMotion::fling(this, tickSource());
    return false;
}

