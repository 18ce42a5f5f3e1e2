/*
 * Keeps the object tree consistent when objects are stacked or moved between parents. Reparent
 * takes an object from its old parent or the top-level table and attaches it to the new one. It
 * then rewrites the object's path and its descendants' paths in objectsByPath, moves its graphics
 * item and resets the script properties parent, root and main. UpdateParents then carries the new
 * root and main down the subtree. NextHighestDepth gives a z value just above every sibling, and
 * BringToFront applies it.
 */
#include "RenderEngine.h"

#include "KSObject.h"
#include "RenderEngine_p.h"

#include <QGraphicsItem>
#include <QTimeLine>

// ---------------------------------------------------------------------------------------
// Tree operations: stacking and moving objects between parents.

float RenderEngine::NextHighestDepth(KSObject *object)
{
    if (!object)
        return -1.0f;
    // Siblings are the parent's children, or every top-level object for an object without a
    // parent; siblings without a graphics item do not count.
    const QList<KSObject *> siblings = object->parent ? object->parent->children : topLevelObjects.values();
    qreal highest = 0.0;
    for (KSObject *sibling : siblings) {
        if (sibling == object || !sibling->GetItem())
            continue;
        const qreal z = sibling->GetItem()->zValue();
        if (z > highest)
            highest = z;
    }
    // The result is 0.1 above the highest sibling, and never under 0.1: siblings at z 0.5 and 2.0
    // give 2.1, and no siblings or only negative ones give 0.1.
    return static_cast<float>(highest + 0.1);
}

void RenderEngine::BringToFront(KSObject *object)
{
    if (object)
        object->setZValue(NextHighestDepth(object));
}

void RenderEngine::bringToFront(QScriptValue o)
{
    if (KSObject *object = widgetObject(o))
        BringToFront(object);
}

qreal RenderEngine::nextHighestDepth(QScriptValue o)
{
    KSObject *object = widgetObject(o);
    return object ? NextHighestDepth(object) : -1;
}

static bool isSelfOrDescendant(KSObject *candidate, KSObject *object)
{
    // Walks up from candidate through its parents; it is also true when candidate is object
    // itself.
    for (KSObject *o = candidate; o; o = o->parent) {
        if (o == object)
            return true;
    }
    return false;
}

// Paths of a moved object's descendants follow it, with their registry entries.
void RenderEngine::RepathChildren(KSObject *object)
{
    for (KSObject *child : qAsConst(object->children)) {
        // An entry is removed only while it still maps to this child, so another object under the
        // same path keeps its entry.
        if (objectsByPath.value(child->path) == child)
            objectsByPath.remove(child->path);
        child->path = object->path + QLatin1Char('.') + child->id;
        objectsByPath.insert(child->path, child);
        RepathChildren(child);
    }
}

void RenderEngine::Reparent(KSObject *object, KSObject *newParent)
{
    if (!object || object->parent == newParent)
        return;
    // An object cannot move under itself or one of its descendants.
    if (newParent && isSelfOrDescendant(newParent, object))
        return;

    KSObject *oldParent = object->parent;
    // The old links are cleared before the tree changes. Root is cleared only when it is another
    // object.
    values.unnameInParent(object, oldParent);
    if (object->scriptObjectMade) {
        if (oldParent)
            host.setPlainProperty(object, QStringLiteral("parent"), QScriptValue());
        if (object->root && object->root.data() != object)
            host.setPlainProperty(object, QStringLiteral("root"), QScriptValue());
        if (object->main)
            host.setPlainProperty(object, QStringLiteral("main"), QScriptValue());
    }

    if (!oldParent) {
        // The top-level entry is removed only when the entry under the id is this object.
        if (topLevelObjects.value(object->id) == object)
            topLevelObjects.remove(object->id);
    } else if (oldParent->children.removeOne(object)) {
        oldParent->ChildRemoved(object);
        oldParent->InvalidateSizeCache();
    }

    if (!newParent) {
        topLevelObjects.insert(object->id, object);
    } else {
        // The moved object becomes the first of the new parent's children.
        newParent->children.prepend(object);
        newParent->ChildInserted(object);
        host.scriptsMayHaveRun();
        newParent->InvalidateParentSizeCache();
    }

    object->parent = newParent;
    // A top-level object is its own main. An object that is its own root stays so; any other takes
    // the new parent's root, or itself at top level.
    object->main = newParent ? newParent->main : object;
    KSObject *oldRoot = object->root.data();
    if (oldRoot != object)
        object->root = newParent ? newParent->root.data() : object;

    if (objectsByPath.value(object->path) == object)
        objectsByPath.remove(object->path);
    // For example, parent path "main.panel" and id "clock" give "main.panel.clock".
    object->path = newParent ? newParent->path + QLatin1Char('.') + object->id : object->id;
    objectsByPath.insert(object->path, object);
    RepathChildren(object);

    if (QGraphicsItem *item = object->GetItem())
        item->setParentItem(newParent ? newParent->GetItem() : nullptr);
    // An item that becomes top-level and is in no scene is added to the engine's scene.
    if (!newParent && object->GetItem() && !object->GetItem()->scene())
        scene.addItem(object->GetItem());

    object->scriptLinksDropped = false;
    values.nameInParent(object);
    if (object->scriptObjectMade) {
        if (newParent)
            host.setPlainProperty(object, QStringLiteral("parent"), scriptValue(newParent));
        if (object->root && object->root.data() != object)
            host.setPlainProperty(object, QStringLiteral("root"), scriptValue(object->root.data()));
        if (object->main)
            host.setPlainProperty(object, QStringLiteral("main"), scriptValue(object->main));
    }

    // The loop walks a copy of the children list, so a change to it during the calls does not
    // disturb the loop.
    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, object->root.data(), object->main, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::UpdateParents(KSObject *object, KSObject *newRoot, KSObject *newMain, KSObject *oldRoot)
{
    // Only descendants whose root was the old root take the new one; a descendant with a root of
    // its own keeps it. Main is set on every descendant.
    if (object->root.data() == oldRoot) {
        object->root = newRoot;
        if (newRoot && object->scriptObjectMade)
            host.setPlainProperty(object, QStringLiteral("root"), scriptValue(newRoot));
    }
    object->main = newMain;
    if (newMain && object->scriptObjectMade)
        host.setPlainProperty(object, QStringLiteral("main"), scriptValue(newMain));
    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, newRoot, newMain, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::TimeLineCreated(QTimeLine *timeLine)
{
    keyFrames.created(timeLine);
}

void RenderEngine::TimeLineDeleted(QTimeLine *timeLine)
{
    keyFrames.deleted(timeLine);
}
