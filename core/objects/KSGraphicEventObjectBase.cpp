#include "KSGraphicEventObjectBase.h"

#include "KSAnimationGraphicsItem.h"
#include "KSGraphicsEllipseItem.h"
#include "KSGraphicsLineItem.h"
#include "KSGraphicsPixmapItem.h"
#include "KSGraphicsPolygonItem.h"
#include "KSGraphicsRectItem.h"
#include "KSGraphicsRoundedRectItem.h"
#include "KSGraphicsSimpleTextItem.h"
#include "KSItemEventSignals.h"
#include "KSObject.h"
#include "KSObjectTransformation.h"
#include "KSQGroupGraphicsItem.h"
#include "KSRectMaskGraphicsItem.h"
#include "KSReleaseMotion.h"
#include "RenderEngine.h"
#include "ResourceManager.h"
#include "Sound.h"
#include "TickCount.h"

#include <QCursor>
#include <QGraphicsItem>
#include <QHash>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPolygonF>
#include <QScriptEngine>

// The event base of an item of a class that the item types below do not name. The item
// classes of the engine are found by their type, as qgraphicsitem_cast finds them, so that
// an item carries no entry of its own anywhere. Items live on the GUI thread only. The
// table is never destroyed, so that items that outlive the program's static objects can
// still leave it.
static QHash<const QGraphicsItem *, KSGraphicEventObjectBase *> &otherEventBases()
{
    static auto *bases = new QHash<const QGraphicsItem *, KSGraphicEventObjectBase *>;
    return *bases;
}

// The event base of an item of one of the engine's item classes; null for other items.
static KSGraphicEventObjectBase *ownEventBase(QGraphicsItem *item)
{
    switch (item->type()) {
    case KSQGroupGraphicsItem::Type:
        return static_cast<KSQGroupGraphicsItem *>(item);
    case KSRectMaskGraphicsItem::Type:
        return static_cast<KSRectMaskGraphicsItem *>(item);
    case KSGraphicsPixmapItem::Type:
        return static_cast<KSGraphicsPixmapItem *>(item);
    case KSAnimationGraphicsItem::Type:
        return static_cast<KSAnimationGraphicsItem *>(item);
    case KSGraphicsSimpleTextItem::Type:
        return static_cast<KSGraphicsSimpleTextItem *>(item);
    case KSGraphicsLineItem::Type:
        return static_cast<KSGraphicsLineItem *>(item);
    case KSGraphicsRectItem::Type:
        return static_cast<KSGraphicsRectItem *>(item);
    case KSGraphicsRoundedRectItem::Type:
        return static_cast<KSGraphicsRoundedRectItem *>(item);
    case KSGraphicsEllipseItem::Type:
        return static_cast<KSGraphicsEllipseItem *>(item);
    case KSGraphicsPolygonItem::Type:
        return static_cast<KSGraphicsPolygonItem *>(item);
    default:
        return nullptr;
    }
}

// Bounding-mode bit without a name: keeps the pointer inside the visible area of the view,
// which the drag start takes as the drag bounds.
static const int KeepInVisibleArea = 16;

KSGraphicEventObjectBase::TickSource KSGraphicEventObjectBase::tickSource = &TickCount::now;

KSGraphicEventObjectBase::KSGraphicEventObjectBase() = default;

// The item part is already gone when this base is destroyed (it is the later base of
// the item classes): only forget it.
KSGraphicEventObjectBase::~KSGraphicEventObjectBase()
{
    if (item && !otherEventBases().isEmpty())
        otherEventBases().remove(item);
    item = nullptr;
}

void KSGraphicEventObjectBase::attach(KSObject *owner, QGraphicsItem *graphicsItem)
{
    object = owner;
    item = graphicsItem;
    // Called from the item class's own constructor, so the type is that class's.
    if (ownEventBase(item) != this)
        otherEventBases().insert(item, this);
}

KSItemEventSignals *KSGraphicEventObjectBase::eventSignals()
{
    if (!signalsObject)
        signalsObject = std::make_unique<KSItemEventSignals>();
    return signalsObject.get();
}

KSGraphicEventObjectBase::Touch &KSGraphicEventObjectBase::touch()
{
    if (!touchState)
        touchState = std::make_unique<Touch>();
    return *touchState;
}

KSGraphicEventObjectBase *KSGraphicEventObjectBase::fromItem(QGraphicsItem *item)
{
    if (!item)
        return nullptr;
    if (KSGraphicEventObjectBase *base = ownEventBase(item))
        return base;
    return otherEventBases().isEmpty() ? nullptr : otherEventBases().value(item, nullptr);
}

// ---------------------------------------------------------------------------------------
// Helpers.

RenderEngine *KSGraphicEventObjectBase::engine() const
{
    if (object && object->engine)
        return object->engine.data();
    return RenderEngine::getInstance();
}

// The first view of the item's scene, or of the engine's scene for an item that a swap
// took out of it; null when no view shows the scene.
QGraphicsView *KSGraphicEventObjectBase::firstView() const
{
    QGraphicsScene *scene = item ? item->scene() : nullptr;
    if (!scene) {
        RenderEngine *e = engine();
        scene = e ? &e->scene : nullptr;
    }
    if (!scene)
        return nullptr;
    const QList<QGraphicsView *> views = scene->views();
    return views.isEmpty() ? nullptr : views.first();
}

bool KSGraphicEventObjectBase::hasFunction(KSObject *o, const char *name) const
{
    RenderEngine *e = engine();
    return o && e && e->hasScriptFunction(o, QLatin1String(name));
}

QScriptValue KSGraphicEventObjectBase::call(KSObject *o, const QString &name, const QScriptValue &argument)
{
    RenderEngine *e = engine();
    if (!e || !o)
        return QScriptValue();
    return e->CallFunction(o, name, QList<QScriptValue>() << argument);
}

QScriptValue KSGraphicEventObjectBase::newScriptObject() const
{
    RenderEngine *e = engine();
    return e ? e->getScriptEngine()->newObject() : QScriptValue();
}

// Coordinates reach scripts as numbers from single-precision values, like every real
// number of the core.
static QScriptValue number(qreal v)
{
    return QScriptValue(static_cast<qsreal>(static_cast<float>(v)));
}

QScriptValue KSGraphicEventObjectBase::mouseEventObject(QGraphicsSceneMouseEvent *e) const
{
    QScriptValue ev = newScriptObject();
    ev.setProperty(QStringLiteral("xmouse"), number(e->pos().x()));
    ev.setProperty(QStringLiteral("ymouse"), number(e->pos().y()));
    ev.setProperty(QStringLiteral("xmouse_scene"), number(e->scenePos().x()));
    ev.setProperty(QStringLiteral("ymouse_scene"), number(e->scenePos().y()));
    ev.setProperty(QStringLiteral("oxmouse"), number(e->lastPos().x()));
    ev.setProperty(QStringLiteral("oymouse"), number(e->lastPos().y()));
    ev.setProperty(QStringLiteral("oxmouse_scene"), number(e->lastScenePos().x()));
    ev.setProperty(QStringLiteral("oymouse_scene"), number(e->lastScenePos().y()));
    ev.setProperty(QStringLiteral("lbutton"), QScriptValue(e->button() == Qt::LeftButton));
    ev.setProperty(QStringLiteral("rbutton"), QScriptValue(e->button() == Qt::RightButton));
    return ev;
}

QScriptValue KSGraphicEventObjectBase::hoverEventObject(QGraphicsSceneHoverEvent *e) const
{
    QScriptValue ev = newScriptObject();
    ev.setProperty(QStringLiteral("xmouse"), number(e->pos().x()));
    ev.setProperty(QStringLiteral("ymouse"), number(e->pos().y()));
    ev.setProperty(QStringLiteral("xmouse_scene"), number(e->scenePos().x()));
    ev.setProperty(QStringLiteral("ymouse_scene"), number(e->scenePos().y()));
    return ev;
}

QScriptValue KSGraphicEventObjectBase::keyEventObject(QKeyEvent *e) const
{
    QScriptValue ev = newScriptObject();
    ev.setProperty(QStringLiteral("key"), QScriptValue(e->key()));
    ev.setProperty(QStringLiteral("text"), QScriptValue(e->text()));
    ev.setProperty(QStringLiteral("alt"), QScriptValue(bool(e->modifiers() & Qt::AltModifier)));
    ev.setProperty(QStringLiteral("ctrl"), QScriptValue(bool(e->modifiers() & Qt::ControlModifier)));
    ev.setProperty(QStringLiteral("shift"), QScriptValue(bool(e->modifiers() & Qt::ShiftModifier)));
    return ev;
}

// A handler's answer: nothing, an error or anything but a boolean counts as not handled.
static bool handled(const QScriptValue &result)
{
    if (!result.isValid() || result.isError())
        return false;
    return result.isBool() && result.toBool();
}

// Hover, key and double-click events: runs the object's handler of that name (which the
// caller found) and reports whether it handled the event.
bool KSGraphicEventObjectBase::scriptHandler(QEvent *e, const char *name, const QScriptValue &eventObject,
                                             bool acceptOnTrue)
{
    const bool result = handled(call(object, QLatin1String(name), eventObject));
    if (result && acceptOnTrue)
        e->accept();
    return result;
}

// The vibration and click sound of a tap on `o`.
void KSGraphicEventObjectBase::clickFeedback(KSObject *o)
{
    RenderEngine *e = engine();
    if (!e)
        return;
    if (e->getHapticOnClick())
        e->vibrate(-1);
    if (e->playSounds()) {
        QString name = o && !o->rare().clickSound.isEmpty() ? o->rare().clickSound : QStringLiteral("sounds/click.wav");
        ResourceManager *resources = e->getResourceManager();
        if (Sound *sound = resources->GetSound(name))
            sound->playAsync();
        // The object's own reference, or the engine's click-sound cache, keeps it open.
        resources->RemoveSound(name);
    }
}

void KSGraphicEventObjectBase::grab()
{
    if (item && item->scene() && item->isVisible() && item->scene()->mouseGrabberItem() != item)
        item->grabMouse();
}

void KSGraphicEventObjectBase::releaseGrab()
{
    if (item && item->scene() && item->scene()->mouseGrabberItem() == item)
        item->ungrabMouse();
}

// The part of the scene the view shows; the scene rectangle when no view shows it.
QRectF KSGraphicEventObjectBase::visibleArea() const
{
    if (QGraphicsView *view = firstView())
        return QRectF(view->mapToScene(0, 0), view->mapToScene(view->width(), view->height()));
    if (item && item->scene())
        return item->scene()->sceneRect();
    RenderEngine *e = engine();
    return e ? e->scene.sceneRect() : QRectF();
}

// Repaints a part of the scene at once, so that the dragged object's old picture does not
// linger while scripts run. Without a view there is nothing to repaint.
void KSGraphicEventObjectBase::repaintNow(const QPolygonF &scenePolygon)
{
    RenderEngine::repaintNow(firstView(), scenePolygon);
}

// ---------------------------------------------------------------------------------------
// Hover, key and double-click events.

bool KSGraphicEventObjectBase::hoverEnter(QGraphicsSceneHoverEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onHoverEnterEvent(e);
    if (e->isAccepted())
        return true;
    return hasFunction(object, "onHoverEnter") && scriptHandler(e, "onHoverEnter", hoverEventObject(e), false);
}

bool KSGraphicEventObjectBase::hoverLeave(QGraphicsSceneHoverEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onHoverLeaveEvent(e);
    if (e->isAccepted())
        return true;
    return hasFunction(object, "onHoverLeave") && scriptHandler(e, "onHoverLeave", hoverEventObject(e), false);
}

bool KSGraphicEventObjectBase::hoverMove(QGraphicsSceneHoverEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onHoverMoveEvent(e);
    if (e->isAccepted())
        return true;
    return hasFunction(object, "onHoverMove") && scriptHandler(e, "onHoverMove", hoverEventObject(e), false);
}

bool KSGraphicEventObjectBase::keyPress(QKeyEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onKeyPressEvent(e);
    if (e->isAccepted())
        return true;
    if (e->key() == 0 || e->key() == Qt::Key_unknown)
        return false;
    return hasFunction(object, "onKeyDown") && scriptHandler(e, "onKeyDown", keyEventObject(e), true);
}

bool KSGraphicEventObjectBase::keyRelease(QKeyEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onKeyReleaseEvent(e);
    if (e->isAccepted())
        return true;
    if (e->key() == 0 || e->key() == Qt::Key_unknown)
        return false;
    return hasFunction(object, "onKeyUp") && scriptHandler(e, "onKeyUp", keyEventObject(e), true);
}

bool KSGraphicEventObjectBase::mouseDoubleClick(QGraphicsSceneMouseEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onMouseDoubleClickEvent(e);
    if (e->isAccepted())
        return true;
    return hasFunction(object, "onDoubleClick") && scriptHandler(e, "onDoubleClick", mouseEventObject(e), false);
}

// ---------------------------------------------------------------------------------------
// Press.

bool KSGraphicEventObjectBase::mousePress(QGraphicsSceneMouseEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onMousePressEvent(e);
    if (e->isAccepted())
        return true;
    e->accept();
    touch().pressFeedbackGiven = false;

    KSObject *o = object;
    RenderEngine *ri = RenderEngine::getInstance();
    KSObject *target = o->dragTarget;
    // A target whose item has no event base cannot be dragged: such a press is treated
    // like one whose target the drag lock holds.
    KSGraphicEventObjectBase *targetItem = target ? target->eventItem : nullptr;
    const bool armable = targetItem && targetItem->item
        && (!(ri && ri->getDragLock()) || target->ignoreDragLock);

    if (armable) {
        if (hasFunction(o, "onMouseDown")) {
            const QScriptValue ev = mouseEventObject(e);
            clickFeedback(o);
            touch().pressFeedbackGiven = true;
            call(o, QStringLiteral("onMouseDown"), ev);
        }
        // The drag state lives in the target's item; for DragTarget "self" that is this
        // item, so its feedback flag ends false.
        targetItem->touch().pressFeedbackGiven = false;
        targetItem->dragFlags = o->dragType | DragPending;
        targetItem->touch().pressScenePos = e->scenePos();
        targetItem->touch().dragStartPos = targetItem->item->pos();
        targetItem->touch().dragSource = o;
        // The moves and the release go to the target's item from now on.
        releaseGrab();
        targetItem->grab();
        return true;
    }

    if (!target && hasFunction(o, "onMouseDown")) {
        const QScriptValue ev = mouseEventObject(e);
        clickFeedback(o);
        touch().pressFeedbackGiven = true;
        const QScriptValue result = call(o, QStringLiteral("onMouseDown"), ev);
        touch().pressScenePos = e->scenePos();
        if (!result.isValid() || result.isError())
            return false;
        // A handler that returns anything but a boolean takes the press.
        return result.isBool() ? result.toBool() : true;
    }
    if (hasFunction(o, "onMouseUp")) {
        // Taken so that the release comes to this item.
        touch().pressScenePos = e->scenePos();
        return true;
    }
    if (o->checksGestures || o->rare().gestureOnHeight != 0 || o->rare().gestureOnWidth != 0) {
        // Taken so that the release can look for a swipe.
        touch().pressScenePos = e->scenePos();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Moves and drags.

bool KSGraphicEventObjectBase::mouseMove(QGraphicsSceneMouseEvent *e)
{
    e->ignore();
    if (signalsObject)
        emit signalsObject->onMouseMoveEvent(e);
    if (e->isAccepted()) {
        snapBackOrFling(dragFlags, false);
        return true;
    }
    e->accept();
    if (dragFlags & DragPending)
        return dragStartTest(e);
    if (dragFlags != 0)
        return dragMove(e);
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
    const double distance = ri ? ri->dragStartPixels() : 5;
    const QPointF s = e->scenePos();
    const bool horizontal = (dragFlags & (KSObject::X | KSObject::All)) != 0;
    const bool vertical = (dragFlags & (KSObject::Y | KSObject::All)) != 0;
    const bool starts = (qAbs(t.pressScenePos.x() - s.x()) > distance && horizontal)
        || (qAbs(t.pressScenePos.y() - s.y()) > distance && vertical);
    if (!starts)
        return true;

    KSObject *source = t.dragSource;
    if (source && source != object) {
        // A press on another object armed this drag: that object hears of the start.
        // Called without looking for the function first: a missing one is no error.
        call(source, QStringLiteral("onTargetDragStart"), mouseEventObject(e));
    }
    const bool center = (dragFlags & KSObject::CenterOnDrag) != 0;
    return startDrag(t.dragSource, s, center, center, e->button() == Qt::LeftButton, e->button() == Qt::RightButton,
                     dragFlags);
}

bool KSGraphicEventObjectBase::startDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer,
                                         bool lbutton, bool rbutton, int flags)
{
    KSObject *o = object;
    if (!o || !item)
        return false;
    RenderEngine *e = engine();
    const int m = o->dragBoundingMode;

    if (m == 0 || (m & KeepInVisibleArea))
        o->dragBounds = visibleArea();
    if (!(m & KSObject::ApplyToObject))
        clampToDragBounds(&scenePos, (m & KSObject::KeepIn) || (m & KeepInVisibleArea) || m == 0, flags);

    const QPointF localPress = item->mapFromScene(scenePos);
    o->dragStarted(localPress);
    touch().dragSource = source;

    if (moveToPointer) {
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
            dragFlags = 0;
            releaseGrab();
            return false;
        }
    }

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
    stopPositionTransformation();

    const bool armed = (flags & DragPending) != 0;
    dragFlags = flags & ~DragPending;
    if (!armed)
        grab();

    // An armed drag keeps the start of its press, so that the object follows the finger
    // from the press point instead of jumping by the drag-start distance.
    if ((o->dragType & KSObject::KineticDrag) && !(o->dragType & KSObject::All)) {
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
    if (t.hasOnDrag)
        ev = mouseEventObject(e);

    QPointF p;
    if (m & KSObject::ApplyToObject) {
        p = QPointF(t.dragStartPos.x() + static_cast<int>(s.x() - t.pressScenePos.x()),
                    t.dragStartPos.y() + static_cast<int>(s.y() - t.pressScenePos.y()));
    } else {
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
        x = static_cast<int>(t.dragStartPos.x() + p.x() - t.pressScenePos.x());
        y = static_cast<int>(t.dragStartPos.y() + p.y() - t.pressScenePos.y());
    }

    const QRectF oldRect = item->mapToScene(o->fullBoundingRect()).boundingRect();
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
    o->onDrag();
    return true;
}

void KSGraphicEventObjectBase::clampToDragBounds(QPointF *p, bool keepIn, int flags)
{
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
    const qreal slack = static_cast<float>(o->rare().elasticDragThreshold);
    const qreal w = o->width();
    const qreal h = o->height();
    const bool horizontal = (flags & (KSObject::X | KSObject::All)) != 0;
    const bool vertical = (flags & (KSObject::Y | KSObject::All)) != 0;
    if (keepIn) {
        if (horizontal) {
            if (p->x() < b.left() - slack)
                p->setX(b.left() - slack);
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
    releaseGrab();
    if (dragFlags == 0)
        return;
    dragFlags = 0;
    KSObject *o = object;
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
    ev.setProperty(QStringLiteral("lbutton"), QScriptValue(false));
    ev.setProperty(QStringLiteral("rbutton"), QScriptValue(false));
    call(o, QStringLiteral("onDragEnd"), ev);

    KSObject *oldParent = touch().parentBeforeDrag;
    RenderEngine *e = engine();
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
    return snapBack(dragFlags);
}

bool KSGraphicEventObjectBase::snapBackOrFling(int flags, bool fling)
{
    if (snapBack(flags))
        return true;
    if (fling)
        KSReleaseMotion::fling(this, tickSource());
    return false;
}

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

// Offers the dragged object to the marked drop targets under the release point, topmost
// first. True when the release has ended (dropped, or handed back to its source).
bool KSGraphicEventObjectBase::dropSearch(QGraphicsSceneMouseEvent *e)
{
    KSObject *o = object;
    RenderEngine *ri = engine();
    if (!ri)
        return false;
    bool refused = false;
    KSObject *bestCandidate = nullptr;
    const QList<QGraphicsItem *> items = ri->scene.items(e->scenePos());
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
            dropOnto(t, e);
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

void KSGraphicEventObjectBase::dropOnto(KSObject *target, QGraphicsSceneMouseEvent *e)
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
    const QPointF dropPoint = targetItem ? targetItem->mapFromScene(e->scenePos()) : e->scenePos();
    target->ObjectDropped(o, dropPoint);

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
