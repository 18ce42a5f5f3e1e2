#include "KSGraphicEventObjectBase.h"

#include "KSAnimationGraphicsItem.h"
#include "KSGraphicEventObjectBase_p.h"
#include "KSGraphicsEllipseItem.h"
#include "KSGraphicsLineItem.h"
#include "KSGraphicsPixmapItem.h"
#include "KSGraphicsPolygonItem.h"
#include "KSGraphicsRectItem.h"
#include "KSGraphicsRoundedRectItem.h"
#include "KSGraphicsSimpleTextItem.h"
#include "KSItemEventSignals.h"
#include "KSObject.h"
#include "KSQGroupGraphicsItem.h"
#include "KSRectMaskGraphicsItem.h"
#include "RenderEngine.h"
#include "ResourceManager.h"
#include "Sound.h"
#include "TickCount.h"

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

