#include "KSObject.h"

#include "KSGraphicEventObjectBase.h"
#include "KSObject_p.h"
#include "RenderEngine.h"

#include <QGraphicsItem>

// ---------------------------------------------------------------------------------------
// Drag, drop and iconize. The item's event base runs the drag itself; these are the
// object's side of it.

void KSObject::BeginDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer, bool lbutton,
                         bool rbutton, KSObject::TargetDragType flags)
{
    // An item that is no event base cannot be dragged.
    if (eventItem)
        eventItem->startDrag(source, scenePos, moveToPointer, centerOnPointer, lbutton, rbutton, flags);
}

void KSObject::setDragBounds(QRect &rect, KSObject::BoundingRectMode mode)
{
    dragBounds = rect;
    dragBoundingMode = mode;
}

void KSObject::setDragBounds(QRect &rect)
{
    dragBounds = rect;
}

float KSObject::getElasticThreshold() const
{
    return static_cast<float>(rare().elasticDragThreshold);
}

void KSObject::setElasticThreshold(float threshold)
{
    rareToSet().elasticDragThreshold = static_cast<int>(threshold);
}

void KSObject::stopDrag(bool emitFailed)
{
    KSGraphicEventObjectBase *base = KSGraphicEventObjectBase::fromItem(GetItem());
    if (!base)
        return;
    const bool running = base->dragFlags != 0;
    base->endDrag();
    if (running && emitFailed) {
        QPointF p = GetItem()->pos();
        emit dragFailed(this, p, nullptr);
        if (KSObject *source = base->touch().dragSource.data())
            source->DropFailed(this);
    }
}

// A target takes an object whose drop key occurs anywhere in its list of droppable items.
bool KSObject::AcceptsDrop(KSObject *object)
{
    return object && rare().droppableItems.indexOf(object->rare().dropKey) != -1;
}

void KSObject::ObjectDropped(KSObject *object, QPointF pos)
{
    RenderEngine *e = engine.data();
    KSObject *result = object;
    if (deIconizeDrops)
        result = object->Iconize(false, this);
    else if (iconizeDrops)
        result = object->Iconize(true, this);
    else if (reparentOnDrop && e)
        e->Reparent(object, this);
    // The swap could not load its replacement: there is nothing to place or announce.
    if (!result)
        return;
    // The middle of the object and its children lands on the drop point.
    result->setPos(static_cast<int>(pos.x()) - result->cmiddleX(), static_cast<int>(pos.y()) - result->cmiddleY());
    if (dropBringToFront && e)
        e->BringToFront(result);
    emit dropped(result, pos);
}

KSObject *KSObject::Iconize(bool toIcon, KSObject *newParent)
{
    RenderEngine *e = engine.data();
    if (isIconized == toIcon || rare().iconizeObjectFile.isEmpty() || !e) {
        if (newParent && newParent != parent && e)
            e->Reparent(this, newParent);
        return this;
    }

    // The widget manager may give the replacement's id, user data and load flag, or a
    // ready object.
    void *newUserData = nullptr;
    bool raiseOnLoad = true;
    QString newId;
    KSObject *newObj = nullptr;
    emit iconizing(toIcon, this, &newUserData, &raiseOnLoad, &newId, &newObj);

    if (newId.isEmpty()) {
        if (e->hasScriptFunction(this, QStringLiteral("onIconizing"))) {
            QScriptValue ev = e->getScriptEngine()->newObject();
            ev.setProperty(QStringLiteral("item"), scriptThis());
            e->CallFunction(this, QStringLiteral("onIconizing"), QList<QScriptValue>() << ev);
        }
        e->Remove(this, true);
        e->getScriptEngine()->collectGarbage();
    } else {
        // This object stays where it is; its drag ends and it goes back to its source.
        stopDrag(true);
    }

    if (newObj)
        e->Reparent(newObj, newParent);
    else
        newObj = e->Load(rare().iconizeObjectFile, newParent, newId.isEmpty() ? id : newId, raiseOnLoad, newUserData);
    if (newObj)
        newObj->isIconized = toIcon;
    emit iconized(toIcon, newObj);
    return newObj;
}

void KSObject::emitDragFailed(QPointF &scenePos, KSObject *bestCandidate)
{
    emit dragFailed(this, scenePos, bestCandidate);
}
