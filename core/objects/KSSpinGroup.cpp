#include "KSSpinGroup.h"

#include "KSGraphicEventObjectBase.h"
#include "KSItemEventSignals.h"
#include "KSItemLifetime_p.h"
#include "KSQGroupGraphicsItem.h"
#include "RenderEngine.h"
#include "SpinItem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <QTimerEvent>
#include "OutsideXmlAttributes.h"

#include <cmath>

// One turn of the ring, and half of one, as the carousel computes them.
static const double FullTurn = 6.28318531;
static const double HalfTurn = 3.14159265;
// The ranges of the ring's angles: the front is at startAngle (the bottom of a horizontal
// ring, the right of a vertical one).
static const float HorizontalStart = 1.5707964f;
static const float HorizontalEnd = 7.8539815f;
static const float VerticalStart = 0.0f;
static const float VerticalEnd = 6.2831855f;
// The spin's clock and limits.
static const int SpinInterval = 50;
static const double MinSpinSpeed = 0.05;
static const float MaxSpinSpeed = 0.4f;
static const double SnapTolerance = 0.01;
// A finger farther than this from the front row pulls the selected child out, as long as
// the ring has turned less than DragOutTurn since the press.
static const float DragOutDistance = 15.0f;
static const float DragOutTurn = 0.5f;
// Items must stand above this stacking value to be hit by a press.
static const qreal LowestHit = -10000;

// Is `candidate` the object `o` itself or one of its ancestors?
static bool isSelfOrAncestor(KSObject *candidate, KSObject *o)
{
    for (KSObject *p = o; p; p = p->parent) {
        if (p == candidate)
            return true;
    }
    return false;
}

KSSpinGroup::KSSpinGroup(RenderEngine *engine) : KSObject(engine)
{
    // itemSelected and clicked hand scripts the object.
    qRegisterMetaType<KSObject *>("KSObject*");
}

KSSpinGroup::~KSSpinGroup()
{
    stopSpin();
    qDeleteAll(items);
    items.clear();
    selected = nullptr;
    if (groupItem) {
        ksReleaseChildItems(groupItem);
        delete groupItem;
        groupItem = nullptr;
        item = nullptr;
    }
}

QGraphicsItem *KSSpinGroup::GetItem()
{
    return groupItem;
}

void KSSpinGroup::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    QRectF rect(0, 0, 1, 1);
    bool sized = false;
    layoutMode = KSLayoutGroup::Horizontal;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        const QString &value = attributes.value(i);
        // The angles and positions divide by the ellipse's axes: an axis below 1 reads as 1.
        if (name == QLatin1String("Width")) {
            ellipseWidth = qMax(1, value.toInt());
            radiusX = ellipseWidth >> 1;
            centerX = ellipseWidth >> 1;
        } else if (name == QLatin1String("Height")) {
            ellipseHeight = qMax(1, value.toInt());
            radiusY = ellipseHeight >> 1;
            centerY = ellipseHeight >> 1;
        } else if (name == QLatin1String("Size")) {
            const QStringList parts = value.split(QLatin1Char(';'));
            rect = QRectF(0, 0, parts.value(0).toInt(), parts.value(1).toInt());
            sized = true;
        } else if (name == QLatin1String("Layout")) {
            layoutMode = value == QLatin1String("Vertical") ? KSLayoutGroup::Vertical : KSLayoutGroup::Horizontal;
        }
    }

    if (horizontal()) {
        scaleStep = (1.0f - minScale) / static_cast<float>(ellipseHeight);
        startAngle = HorizontalStart;
        endAngle = HorizontalEnd;
    } else {
        scaleStep = (1.0f - minScale) / static_cast<float>(ellipseWidth);
        startAngle = VerticalStart;
        endAngle = VerticalEnd;
    }
    if (!sized) {
        rect = QRectF(0, 0, ellipseWidth, ellipseHeight);
    } else {
        centerX = static_cast<int>(static_cast<float>(rect.width()) / 2.0f);
        centerY = static_cast<int>(static_cast<float>(rect.height()) / 2.0f);
    }

    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    groupItem = new KSQGroupGraphicsItem(this, rect, parentItem);
    if (!parent && engine)
        engine->scene.addItem(groupItem);
    // Presses, moves and releases on any child arrive at the carousel's item.
    groupItem->setHandlesChildEvents(true);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMousePressEvent, this, &KSSpinGroup::onMousePress);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMouseReleaseEvent, this, &KSSpinGroup::onMouseRelease);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMouseMoveEvent, this, &KSSpinGroup::MouseMove);
    // A carousel is always a drop target.
    acceptsDrop = true;
    item = groupItem;
}

void KSSpinGroup::scheduleForRemoval()
{
    ksTakeOutOfScene(groupItem);
    stopSpin();
    KSObject::scheduleForRemoval();
}

KSObject *KSSpinGroup::SelectedItem() const
{
    return selected ? selected->object : nullptr;
}

// ---------------------------------------------------------------------------------------
// Placement.

void KSSpinGroup::placeItem(SpinItem *spinItem)
{
    KSObject *o = spinItem->object;
    const double a = spinItem->angle;
    const int s = static_cast<int>(radiusY * std::sin(a));
    const int c = static_cast<int>(radiusX * std::cos(a));
    // 0.7 at the back of the ring, 1.0 at the front.
    const float scale = horizontal() ? minScale + static_cast<float>(s + radiusY) * scaleStep
                                     : minScale + static_cast<float>(c + radiusX) * scaleStep;
    o->scale(scale, scale);
    o->setPos(c + centerX - o->cpwidth() / 2, s + centerY - o->cpheight() / 2);
}

void KSSpinGroup::stack(SpinItem *spinItem, bool byX)
{
    KSObject *o = spinItem->object;
    o->setZValue(static_cast<float>(byX ? o->x() : o->y()));
}

void KSSpinGroup::Layout()
{
    if (items.isEmpty())
        return;
    const float step = static_cast<float>(FullTurn / items.size());
    float a = startAngle;
    for (SpinItem *spinItem : qAsConst(items)) {
        spinItem->angle = a;
        a += step;
        placeItem(spinItem);
        stack(spinItem);
    }
}

SpinItem *KSSpinGroup::itemOf(KSObject *object) const
{
    for (SpinItem *spinItem : items) {
        if (spinItem->object == object)
            return spinItem;
    }
    return nullptr;
}

void KSSpinGroup::reorder(bool growing)
{
    // At most one full rotation of the list; the order is circular, so this ends earlier.
    for (int guard = items.size(); guard > 0; --guard) {
        if (growing) {
            if (!(items.last()->angle < items.first()->angle))
                break;
            items.prepend(items.takeLast());
        } else {
            if (!(items.first()->angle > items.last()->angle))
                break;
            items.append(items.takeFirst());
        }
    }
}

void KSSpinGroup::addItem(KSObject *object)
{
    // The ring cannot hold the carousel itself or one of its ancestors (the tree would
    // become a cycle), nor an object twice.
    if (!object || isSelfOrAncestor(object, this) || itemOf(object))
        return;
    if (object->parent != this && !children.contains(object)) {
        relayoutSuspended = true;
        if (engine)
            engine->Reparent(object, this);
        relayoutSuspended = false;
    }
    auto *spinItem = new SpinItem; // owned by `items`
    spinItem->object = object;
    spinItem->group = this;
    spinItem->angle = items.isEmpty() ? startAngle : items.first()->angle;
    // The new item takes the front; the others move on round the ring.
    const float step = static_cast<float>(FullTurn / (items.size() + 1));
    float a = spinItem->angle;
    for (SpinItem *other : qAsConst(items)) {
        a += step;
        other->angle = a;
        placeItem(other);
        stack(other);
    }
    placeItem(spinItem);
    stack(spinItem);
    items.prepend(spinItem);
}

void KSSpinGroup::addItem(QScriptValue o)
{
    if (o.isQObject()) {
        if (auto *object = qobject_cast<KSObject *>(o.toQObject()))
            addItem(object);
    }
}

void KSSpinGroup::ChildInserted(KSObject *child)
{
    if (relayoutSuspended || !child)
        return;
    addItem(child);
    // A child that can turn into an icon stands on the ring as that icon. The engine tells
    // the carousel about a new child while it is still linking it in (registering it
    // during a file load, or recording a move), so swapping it now would leave the engine
    // holding the replaced object: the swap waits until control returns to the event loop.
    if (!child->isIconized && !child->rare().iconizeObjectFile.isEmpty()) {
        const QPointer<KSObject> guarded(child);
        QMetaObject::invokeMethod(
            this, [this, guarded] { iconizeChild(guarded.data()); }, Qt::QueuedConnection);
    }
}

void KSSpinGroup::iconizeChild(KSObject *child)
{
    if (markedForDeletion || !child || child->markedForDeletion || child->isIconized
        || child->rare().iconizeObjectFile.isEmpty())
        return;
    SpinItem *spinItem = itemOf(child);
    // The child left the ring meanwhile.
    if (!spinItem)
        return;
    // Handlers run during the swap ("onUnload" of the child, "onLoad" of the icon) may
    // remove other children of the ring: their entries go at once (ChildRemoved), so the
    // child's place is remembered by position, not by its entry.
    const int place = items.indexOf(spinItem);
    const float angle = spinItem->angle;
    const int countBefore = items.size();
    relayoutSuspended = true;
    leavingChild = child;
    KSObject *icon = child->Iconize(true, this);
    leavingChild = nullptr;
    relayoutSuspended = false;
    if (!child->markedForDeletion) {
        // The widget manager kept the child and loaded another object beside it.
        if (icon && icon != child)
            addItem(icon);
        return;
    }
    // The child's own entry went with it.
    if (icon && icon->parent == this && !icon->markedForDeletion && !itemOf(icon)) {
        // The icon takes the child's place on the ring.
        auto *iconItem = new SpinItem; // owned by `items`
        iconItem->object = icon;
        iconItem->group = this;
        iconItem->angle = angle;
        items.insert(qBound(0, place, items.size()), iconItem);
        if (items.size() == countBefore) {
            placeItem(iconItem);
            stack(iconItem);
            return;
        }
    }
    // No icon could be loaded, or other children left meanwhile: spread what is left.
    Layout();
}

void KSSpinGroup::dropEntry(SpinItem *spinItem)
{
    if (selected == spinItem)
        selected = nullptr;
    items.removeOne(spinItem);
    delete spinItem;
}

void KSSpinGroup::pruneGone()
{
    const QList<SpinItem *> current = items;
    for (SpinItem *spinItem : current) {
        KSObject *o = spinItem->object.data();
        if (!o || o->markedForDeletion)
            dropEntry(spinItem);
    }
}

void KSSpinGroup::ChildRemoved(KSObject *child)
{
    if (!child)
        return;
    // The entry goes by identity whatever runs: a ring entry must never outlive its child.
    if (SpinItem *spinItem = itemOf(child))
        dropEntry(spinItem);
    // The operation that moves this child out places the ring itself.
    if (child == leavingChild)
        return;
    Layout();
    if (eventItem)
        eventItem->snapBack();
}

bool KSSpinGroup::AcceptsDrop(KSObject *object)
{
    return object && object->rare().dropKey.contains(rare().droppableItems);
}

void KSSpinGroup::ObjectDropped(KSObject *object, QPointF)
{
    if (!object || isSelfOrAncestor(object, this))
        return;
    KSObject *standIn = object;
    if (!object->isIconized && !object->rare().iconizeObjectFile.isEmpty()) {
        relayoutSuspended = true;
        leavingChild = object;
        standIn = object->Iconize(true, this);
        leavingChild = nullptr;
        relayoutSuspended = false;
    }
    if (standIn && !standIn->markedForDeletion)
        addItem(standIn);
}

bool KSSpinGroup::DropFailed(KSObject *object)
{
    if (!object || isSelfOrAncestor(object, this))
        return true;
    if (object->parent != this && !children.contains(object)) {
        relayoutSuspended = true;
        if (engine)
            engine->Reparent(object, this);
        relayoutSuspended = false;
    }
    if (!itemOf(object)) {
        auto *spinItem = new SpinItem; // owned by `items`
        spinItem->object = object;
        spinItem->group = this;
        spinItem->angle = 0;
        items.insert(qBound(0, dragOutIndex, items.size()), spinItem);
    }
    Layout();
    return true;
}

// ---------------------------------------------------------------------------------------
// Touch and spin.

void KSSpinGroup::stopSpin()
{
    if (timerId != 0)
        killTimer(timerId);
    timerId = 0;
}

void KSSpinGroup::onMousePress(QGraphicsSceneMouseEvent *e)
{
    pruneGone();
    // The topmost item under the finger.
    SpinItem *found = nullptr;
    qreal bestZ = LowestHit;
    for (SpinItem *spinItem : qAsConst(items)) {
        QGraphicsItem *childItem = spinItem->object->GetItem();
        if (!childItem || !childItem->contains(childItem->mapFromScene(e->scenePos())))
            continue;
        const qreal z = spinItem->object->zValue();
        if (z > bestZ) {
            found = spinItem;
            bestZ = z;
        }
    }
    pressOnSelected = found == selected;
    selected = found;
    pressTicks = KSGraphicEventObjectBase::tickSource();
    // A press stops a spin or snap where it is.
    stopSpin();
    pressScenePos = e->scenePos();
    movingForward = true;
    relayoutSuspended = false;
    if (found) {
        pressAngle = found->angle;
        emit itemSelected(found->object);
    }
    // Taken: no click feedback, no "onMouseDown", no drag; the moves and the release come
    // to the carousel's item.
    e->accept();
}

void KSSpinGroup::MouseMove(QGraphicsSceneMouseEvent *e)
{
    pruneGone();
    if (items.isEmpty())
        return;
    RenderEngine *ri = engine.data();

    if (selected) {
        const QPointF p = groupItem->mapFromScene(e->scenePos());
        const float offFront = horizontal() ? std::fabs(static_cast<float>(centerY + radiusY) - p.y())
                                            : std::fabs(static_cast<float>(centerX + radiusX) - p.x());
        if (offFront > DragOutDistance && std::fabs(pressAngle - selected->angle) < DragOutTurn) {
            SpinItem *spinItem = selected;
            KSObject *o = spinItem->object;
            // The entry leaves the ring before the child leaves the carousel.
            dragOutIndex = items.indexOf(spinItem);
            dropEntry(spinItem);
            relayoutSuspended = true;
            leavingChild = o;
            if (ri)
                ri->Reparent(o, nullptr);
            leavingChild = nullptr;
            relayoutSuspended = false;
            Layout();
            if (groupItem->scene() && groupItem->scene()->mouseGrabberItem() == groupItem)
                groupItem->ungrabMouse();
            o->BeginDrag(this, e->scenePos(), true, true, true, false, KSObject::All);
            e->accept();
            return;
        }
    }

    // A drag to the left (or up) makes the angles grow.
    const qreal last = horizontal() ? e->lastScenePos().x() : e->lastScenePos().y();
    const qreal current = horizontal() ? e->scenePos().x() : e->scenePos().y();
    const float delta = static_cast<float>((last - current) * HalfTurn / ellipseWidth);
    bool wrapped = false;
    if (delta >= 0) {
        if (!movingForward) {
            pressScenePos = e->scenePos();
            pressTicks = KSGraphicEventObjectBase::tickSource();
        }
        movingForward = true;
    } else {
        if (movingForward) {
            pressScenePos = e->scenePos();
            pressTicks = KSGraphicEventObjectBase::tickSource();
        }
        movingForward = false;
    }
    for (SpinItem *spinItem : qAsConst(items)) {
        spinItem->angle += delta;
        // Growing angles come back from below the range, shrinking ones from above it.
        if (delta >= 0 && spinItem->angle < startAngle) {
            spinItem->angle = static_cast<float>(spinItem->angle + FullTurn);
            wrapped = true;
        } else if (delta < 0 && spinItem->angle > endAngle) {
            spinItem->angle = static_cast<float>(spinItem->angle - FullTurn);
            wrapped = true;
        }
        placeItem(spinItem);
        stack(spinItem, !horizontal());
    }
    if (wrapped)
        reorder(delta > 0);
    e->accept();
}

void KSSpinGroup::onMouseRelease(QGraphicsSceneMouseEvent *e)
{
    pruneGone();
    if (items.isEmpty())
        return;
    if (pressOnSelected && selected && std::fabs(pressAngle - selected->angle) < DragOutTurn) {
        // A second tap on the selected child clicks it; the ring stays where it is.
        KSObject *o = selected->object;
        if (RenderEngine *ri = engine.data())
            ri->CallFunction(o, QStringLiteral("onClick"), QList<QScriptValue>());
        emit clicked(o);
        return;
    }

    const DWORD now = KSGraphicEventObjectBase::tickSource();
    // Unsigned arithmetic measures across a wrap of the tick counter, as the fling does.
    DWORD elapsed = now - pressTicks;
    if (elapsed == 0)
        elapsed = 1;
    const qreal d = std::fabs(horizontal() ? pressScenePos.x() - e->scenePos().x()
                                           : pressScenePos.y() - e->scenePos().y());
    speed = static_cast<float>(d * HalfTurn / elapsed);
    // A slow release only snaps; a fast one spins at a capped speed.
    if (speed < MinSpinSpeed)
        speed = 0;
    else if (speed > MaxSpinSpeed)
        speed = MaxSpinSpeed;
    spinForward = horizontal() ? e->scenePos().x() < pressScenePos.x() : e->scenePos().y() < pressScenePos.y();
    snapping = false;
    stopSpin();
    timerId = startTimer(SpinInterval);
    e->accept();
}

void KSSpinGroup::timerEvent(QTimerEvent *)
{
    pruneGone();
    if (items.isEmpty()) {
        stopSpin();
        return;
    }
    // While snapping, the step never passes the alignment.
    if (snapping) {
        if (!spinForward) {
            if (items.first()->angle - speed < startAngle)
                speed = items.first()->angle - startAngle;
        } else if (items.last()->angle + speed >= endAngle) {
            speed = endAngle - items.last()->angle;
        }
    }
    bool wrapped = false;
    for (SpinItem *spinItem : qAsConst(items)) {
        if (!spinForward) {
            spinItem->angle -= speed;
            if (spinItem->angle < startAngle) {
                spinItem->angle = static_cast<float>(spinItem->angle + FullTurn);
                wrapped = true;
            }
        } else {
            spinItem->angle += speed;
            if (spinItem->angle >= endAngle) {
                spinItem->angle = static_cast<float>(spinItem->angle - FullTurn);
                wrapped = true;
            }
        }
        placeItem(spinItem);
        stack(spinItem);
    }
    if (wrapped)
        reorder(spinForward);

    if (!snapping) {
        speed -= friction;
        if (speed < friction) {
            // Coasting is over: turn the shorter way to bring an item to the front (a tie
            // turns backwards), starting slowly.
            speed = friction;
            snapping = true;
            spinForward = (items.first()->angle - startAngle) > (endAngle - items.last()->angle);
        }
    } else {
        if (speed < 0.4)
            speed += friction;
        const double a = items.first()->angle;
        if (a - SnapTolerance <= startAngle && startAngle <= a + SnapTolerance) {
            stopSpin();
            Layout();
        }
    }
}
