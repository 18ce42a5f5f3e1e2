#include "KSLayoutGroup.h"

#include "KSGraphicEventObjectBase.h"
#include "KSGraphicEventObjectBase_p.h"
#include "KSItemEventSignals.h"
#include "KSItemLifetime_p.h"
#include "KSQGroupGraphicsItem.h"
#include "RenderEngine.h"
#include "TransformationParam.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMetaType>
#include <QScriptEngine>
#include <QSize>
#include <QStringList>
#include "OutsideXmlAttributes.h"

#include <cmath>

// A strip scrolled by this many pixels or more between press and release took no tap.
static const double TapScrollLimit = 10.0;
// centerClosestOn: the move it prepares, and the distance no child can win with.
static const int CenterDuration = 600;
static const int CenterFps = 15;
static const int NoCandidate = 100000;

// Numbers of a ";"-separated list, empty parts skipped; a part that is no integer is 0.
static QList<int> intList(const QString &value)
{
    QList<int> numbers;
    const QStringList parts = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        numbers << part.toInt();
    return numbers;
}

// Is `candidate` the object `o` itself or one of its ancestors?
static bool isSelfOrAncestor(KSObject *candidate, KSObject *o)
{
    for (KSObject *p = o; p; p = p->parent) {
        if (p == candidate)
            return true;
    }
    return false;
}

KSLayoutGroup::KSLayoutGroup(RenderEngine *engine) : KSObject(engine)
{
    // centerClosestOn hands scripts the object it chose.
    qRegisterMetaType<KSObject *>("KSObject*");
}

KSLayoutGroup::~KSLayoutGroup()
{
    if (groupItem) {
        ksReleaseChildItems(groupItem);
        delete groupItem;
        groupItem = nullptr;
        item = nullptr;
    }
    items.clear();
}

QGraphicsItem *KSLayoutGroup::GetItem()
{
    return groupItem;
}

void KSLayoutGroup::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    layoutMode = Vertical;
    QRectF rect(0, 0, 1, 1);
    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        const QString &value = attributes.value(i);
        if (name == QLatin1String("Rect")) {
            const QList<int> c = intList(value);
            // A rectangle needs both corners; fewer numbers keep the default.
            if (c.size() >= 4)
                rect = QRectF(QPointF(c.at(0), c.at(1)), QPointF(c.at(2), c.at(3)));
        } else if (name == QLatin1String("MinimumSize")) {
            const QList<int> c = intList(value);
            if (c.size() >= 2)
                minimumSize = QSizeF(c.at(0), c.at(1));
        } else if (name == QLatin1String("Layout")) {
            layoutMode = value == QLatin1String("Vertical") ? Vertical : Horizontal;
        } else if (name == QLatin1String("FixedItemSize")) {
            fixedItemSize = value.toInt();
        } else if (name == QLatin1String("ItemMargin")) {
            edgeMargin = value.toInt();
        } else if (name == QLatin1String("ItemDistance")) {
            distance = value.toInt();
        } else if (name == QLatin1String("MarginMode")) {
            marginMode = value == QLatin1String("LeftOrBottom") ? LeftOrBottom : RightOrTop;
        } else if (name == QLatin1String("CenterChildren")) {
            centerChildren = value == QLatin1String("true");
        } else if (name == QLatin1String("CanDragOut")) {
            canDragOut = value == QLatin1String("true");
        } else if (name == QLatin1String("StartMargin")) {
            startMargin = value.toInt();
        } else if (name == QLatin1String("EndMargin")) {
            endMargin = value.toInt();
        }
    }

    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    groupItem = new KSQGroupGraphicsItem(this, rect, parentItem);
    if (!parent && engine)
        engine->scene.addItem(groupItem);
    // Presses, moves and releases on any child arrive at the strip's item.
    groupItem->setHandlesChildEvents(true);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMouseMoveEvent, this, &KSLayoutGroup::onMouseMove);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMousePressEvent, this, &KSLayoutGroup::onMousePress);
    connect(groupItem->eventSignals(), &KSItemEventSignals::onMouseReleaseEvent, this, &KSLayoutGroup::onMouseRelease);
    // A strip is always a drop target, whatever its AcceptsDrop attribute said.
    acceptsDrop = true;
    item = groupItem;
}

void KSLayoutGroup::scheduleForRemoval()
{
    ksTakeOutOfScene(groupItem);
    KSObject::scheduleForRemoval();
}

// ---------------------------------------------------------------------------------------
// Placement.

int KSLayoutGroup::mainPosition(KSObject *o) const
{
    return vertical() ? o->y() : o->x();
}

int KSLayoutGroup::farEdge(KSObject *o) const
{
    return vertical() ? o->y() + o->cpheight() : o->x() + o->cpwidth();
}

void KSLayoutGroup::setMainPosition(KSObject *o, int value)
{
    if (vertical())
        o->setY(value);
    else
        o->setX(value);
}

int KSLayoutGroup::crossPosition(KSObject *o) const
{
    const QRectF r = groupItem ? groupItem->rect : QRectF();
    const float breadth = static_cast<float>(vertical() ? r.width() : r.height());
    if (centerChildren)
        return static_cast<int>(static_cast<double>(breadth) * 0.5) - (vertical() ? o->cmiddleX() : o->cmiddleY());
    if (marginMode == LeftOrBottom)
        return edgeMargin;
    // Against the opposite long edge: the right edge of a vertical strip, the bottom edge
    // of a horizontal one.
    const int extent = vertical() ? o->cpwidth() : o->cpheight();
    return static_cast<int>(breadth - static_cast<float>(extent) - static_cast<float>(edgeMargin));
}

void KSLayoutGroup::setCrossPosition(KSObject *o)
{
    const int cross = crossPosition(o);
    if (vertical())
        o->setX(cross);
    else
        o->setY(cross);
}

void KSLayoutGroup::ChildInserted(KSObject *child)
{
    if (relayoutSuspended || !child)
        return;
    setCrossPosition(child);
    int main;
    if (fixedItemSize == 0) {
        KSObject *last = nullptr;
        for (int i = items.size() - 1; i >= 0 && !last; --i)
            last = items.at(i).data();
        main = last ? farEdge(last) + distance : startMargin + distance;
        setMainPosition(child, main);
        items.append(child);
    } else {
        // The slot after those of the children that joined before this one.
        const int n = children.size();
        main = startMargin + distance + (fixedItemSize + distance) * (n - 1);
        setMainPosition(child, main);
    }
    SetArea();
}

void KSLayoutGroup::ChildRemoved(KSObject *child)
{
    // Another child removed while the strip is busy (an "onUnload" or an icon's "onLoad"
    // during a drop) closes its gap like any other.
    if (!child || child == leavingChild)
        return;
    Layout(QPointF(child->x(), child->y()), child, false);
    SetArea();
    // A strip scrolled so far that its end now lies inside its bounds slides back.
    if (eventItem)
        eventItem->snapBack(vertical() ? KSObject::Y : KSObject::X);
}

int KSLayoutGroup::Layout(QPointF point, KSObject *obj, bool insert)
{
    const qreal at = vertical() ? point.y() : point.x();
    if (fixedItemSize == 0) {
        // Entries of deleted objects take no room.
        items.removeAll(QPointer<KSObject>());
        const int size = vertical() ? obj->cpheight() : obj->cpwidth();
        const int shift = insert ? size + distance : -(size + distance);
        KSObject *previous = nullptr;
        int index = 0;
        const QList<QPointer<KSObject>> entries = items;
        for (const QPointer<KSObject> &entry : entries) {
            KSObject *e = entry.data();
            if (!e)
                continue;
            if (static_cast<float>(farEdge(e)) <= at) {
                if (e != obj) {
                    previous = e;
                    ++index;
                }
            } else {
                // Everything beyond the point moves on (or back), the object itself too
                // when it is still listed there.
                setMainPosition(e, mainPosition(e) + shift);
            }
        }
        const int result = previous ? farEdge(previous) + distance : startMargin + distance;
        if (insert) {
            items.insert(index, obj);
        } else {
            // The object's own entry goes, wherever the point fell.
            for (int i = 0; i < items.size(); ++i) {
                if (items.at(i).data() == obj) {
                    items.removeAt(i);
                    break;
                }
            }
        }
        return result;
    }

    // Fixed slots: the children at or beyond the point move on (or back) by one pitch.
    // An inserted object takes the slot after those of the children that stay, which is
    // the slot the first child that moved on left, or the slot after the last child.
    const int pitch = fixedItemSize + distance;
    int staying = 0;
    const QList<KSObject *> current = children;
    for (KSObject *c : current) {
        if (c == obj)
            continue;
        if (static_cast<float>(mainPosition(c) + fixedItemSize) >= at)
            setMainPosition(c, mainPosition(c) + (insert ? pitch : -pitch));
        else
            ++staying;
    }
    return startMargin + distance + pitch * staying;
}

void KSLayoutGroup::SetArea()
{
    if (!groupItem)
        return;
    QRectF r = groupItem->rect;
    int content;
    if (fixedItemSize == 0) {
        KSObject *last = nullptr;
        for (int i = items.size() - 1; i >= 0 && !last; --i)
            last = items.at(i).data();
        content = (last ? farEdge(last) : startMargin) + distance + endMargin;
    } else {
        // Every occupied slot, then the gap and the end margin after the last one.
        content = startMargin + distance + (fixedItemSize + distance) * children.size() + endMargin;
    }
    const qreal minimum = vertical() ? minimumSize.height() : minimumSize.width();
    const qreal length = static_cast<float>(content) < minimum ? minimum : content;
    if (vertical())
        r.setHeight(length);
    else
        r.setWidth(length);
    groupItem->setRect(r);
    InvalidateSizeCache();
}

void KSLayoutGroup::setLayout(ChildLayoutMode mode)
{
    layoutMode = mode;
    int pos = startMargin + distance;
    const QList<QPointer<KSObject>> entries = items;
    for (const QPointer<KSObject> &entry : entries) {
        KSObject *e = entry.data();
        if (!e)
            continue;
        setCrossPosition(e);
        setMainPosition(e, pos);
        pos += (fixedItemSize == 0 ? (vertical() ? e->cpheight() : e->cpwidth()) : fixedItemSize) + distance;
    }
}

void KSLayoutGroup::setMinimumSize(QSize &size)
{
    minimumSize = QSizeF(size);
    if (groupItem)
        groupItem->setRect(QRectF(0, 0, size.width(), size.height()));
    SetArea();
    if (centerChildren) {
        const QList<KSObject *> current = children;
        for (KSObject *c : current) {
            if (vertical())
                c->setX(static_cast<int>(size.width() * 0.5 - c->cmiddleX()));
            else
                c->setY(static_cast<int>(size.height() * 0.5 - c->cmiddleY()));
        }
    }
}

void KSLayoutGroup::setMinimumSize(int w, int h)
{
    QSize size(w, h);
    setMinimumSize(size);
}

// ---------------------------------------------------------------------------------------
// Drops.

bool KSLayoutGroup::AcceptsDrop(KSObject *object)
{
    // The reverse of the base test: the dropped object's key must contain the strip's list.
    return object && object->rare().dropKey.contains(rare().droppableItems);
}

void KSLayoutGroup::ObjectDropped(KSObject *object, QPointF point)
{
    if (!object || object->parent == this || children.contains(object))
        return;
    // The strip itself or one of its ancestors cannot stand inside it.
    if (isSelfOrAncestor(object, this))
        return;
    // The object joins as its icon; the strip places it below, not ChildInserted.
    relayoutSuspended = true;
    KSObject *standIn = object->Iconize(true, this);
    relayoutSuspended = false;
    // The icon could not be loaded: nothing joined, so nothing moves.
    if (!standIn)
        return;
    const int main = Layout(point, standIn, true);
    setCrossPosition(standIn);
    setMainPosition(standIn, main);
    SetArea();
}

void KSLayoutGroup::AddItem(KSObject *object, QPointF point)
{
    ObjectDropped(object, point);
}

bool KSLayoutGroup::DropFailed(KSObject *object)
{
    AddItem(object, pressPos);
    return true;
}

KSObject *KSLayoutGroup::centerClosestOn(qreal x, qreal y)
{
    if (fixedItemSize == 0)
        return nullptr;
    KSObject *best = nullptr;
    int bestDistance = NoCandidate;
    const QList<KSObject *> current = children;
    for (KSObject *c : current) {
        const float centre = static_cast<float>(vertical() ? c->y() + c->cmiddleY() : c->x() + c->cmiddleX());
        const int d = static_cast<int>(std::fabs(centre - (vertical() ? y : x)));
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    if (!best)
        return nullptr;
    TransformationParam param;
    param.translate = true;
    if (vertical()) {
        param.x = this->x();
        param.y = static_cast<int>(y - best->cmiddleY());
    } else {
        param.x = static_cast<int>(x - best->cmiddleX());
        param.y = this->y();
    }
    // Prepared only: the script starts it with playTransformation.
    createTransformation(&param, CenterDuration, CenterFps, QStringLiteral("EaseOutCurve"), true);
    return best;
}

// ---------------------------------------------------------------------------------------
// Touch.

void KSLayoutGroup::onMousePress(QGraphicsSceneMouseEvent *e)
{
    if (!dragTarget) {
        // Taken, so the strip's item receives the moves and the release.
        e->accept();
        return;
    }
    // Left unaccepted: the item's own press arms the drag of the drag target.
    pressPos = groupItem->mapFromScene(e->scenePos());
    pressItemPos = groupItem->pos();
}

void KSLayoutGroup::onMouseMove(QGraphicsSceneMouseEvent *e)
{
    RenderEngine *ri = engine.data();
    if (!ri || ri->getDragLock() || !canDragOut)
        return;
    // Only a finger that leaves the strip sideways drags a child out; moves within the
    // strip's breadth scroll it.
    const QPointF p = groupItem->mapFromScene(e->scenePos());
    const QRectF r = groupItem->rect;
    if (vertical() ? !(p.x() < 0 || p.x() > r.width()) : !(p.y() < 0 || p.y() > r.height()))
        return;

    const qreal pressed = vertical() ? pressPos.y() : pressPos.x();
    KSObject *child = nullptr;
    const QList<KSObject *> current = children;
    for (KSObject *c : current) {
        const int nearEdge = vertical() ? c->y() + c->cdy() : c->x() + c->cdx();
        if (static_cast<float>(nearEdge) < pressed && pressed <= static_cast<float>(farEdge(c))) {
            child = c;
            break;
        }
    }
    if (!child || !child->GetItem())
        return;

    const QPointF oldPos = child->GetItem()->pos();
    relayoutSuspended = true;
    leavingChild = child;
    ri->Reparent(child, nullptr);
    leavingChild = nullptr;
    relayoutSuspended = false;
    Layout(pressPos, child, false);
    // A drop that fails puts the child back here.
    pressPos = oldPos;
    SetArea();
    if (groupItem->scene() && groupItem->scene()->mouseGrabberItem() == groupItem)
        groupItem->ungrabMouse();
    child->BeginDrag(this, e->scenePos(), true, true, true, false, KSObject::All);
    e->accept();
}

void KSLayoutGroup::onMouseRelease(QGraphicsSceneMouseEvent *e)
{
    if (canDragOut) {
        const QPointF now = groupItem->pos();
        if (std::fabs(static_cast<float>(pressItemPos.y() - now.y())) >= TapScrollLimit
            || std::fabs(static_cast<float>(pressItemPos.x() - now.x())) >= TapScrollLimit)
            return;
    }
    RenderEngine *ri = engine.data();
    QGraphicsScene *scene = groupItem->scene();
    if (!ri || !scene)
        return;

    // The topmost object under the finger from a file loaded into the strip as a direct
    // child (a widget or an icon) takes the tap.
    KSObject *target = nullptr;
    const QList<QGraphicsItem *> hits = scene->items(e->scenePos());
    for (QGraphicsItem *hit : hits) {
        KSGraphicEventObjectBase *base = KSGraphicEventObjectBase::fromItem(hit);
        KSObject *o = base ? base->object : nullptr;
        KSObject *root = o ? o->root.data() : nullptr;
        QGraphicsItem *rootItem = root ? root->GetItem() : nullptr;
        if (rootItem && rootItem->parentItem() == groupItem) {
            target = o;
            break;
        }
    }
    if (!target)
        return;

    QGraphicsItem *targetItem = target->GetItem();
    const QPointF local = targetItem->mapFromScene(e->scenePos());
    const QPointF lastLocal = targetItem->mapFromScene(e->lastScenePos());
    QScriptValue ev = ri->getScriptEngine()->newObject();
    ev.setProperty(QStringLiteral("xmouse"), number(local.x()));
    ev.setProperty(QStringLiteral("ymouse"), number(local.y()));
    ev.setProperty(QStringLiteral("xmouse_scene"), number(e->scenePos().x()));
    ev.setProperty(QStringLiteral("ymouse_scene"), number(e->scenePos().y()));
    ev.setProperty(QStringLiteral("oxmouse"), number(lastLocal.x()));
    ev.setProperty(QStringLiteral("oymouse"), number(lastLocal.y()));
    ev.setProperty(QStringLiteral("oxmouse_scene"), number(e->lastScenePos().x()));
    ev.setProperty(QStringLiteral("oymouse_scene"), number(e->lastScenePos().y()));
    ev.setProperty(QStringLiteral("lbutton"), QScriptValue((e->button() & 1) != 0));
    ev.setProperty(QStringLiteral("rbutton"), QScriptValue((e->button() & 2) != 0));
    // Left unaccepted: the item's own release (drops, fling, snap-back) runs afterwards.
    ri->CallFunction(target, QStringLiteral("onMouseUp"), QList<QScriptValue>() << ev);
}
