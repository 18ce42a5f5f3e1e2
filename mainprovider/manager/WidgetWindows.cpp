/*
 * Holds guarded pointers, so each getter returns null once the object tree deletes that object.
 * setContainer needs setCount to have made room for the window number first, while container
 * checks its range itself.
 */
#include "WidgetWindows.h"

#include "KSObject.h"

void WidgetWindows::setCount(int count)
{
    containers = QVector<QPointer<KSObject>>(count);
}

void WidgetWindows::setContainer(int window, KSObject *container)
{
    containers[window] = container;
}

KSObject *WidgetWindows::container(int window) const
{
    if (window < 0 || window >= containers.size())
        return nullptr;
    return containers.at(window).data();
}

bool WidgetWindows::isHidden(KSObject *object) const
{
    // Compares the direct parent only, so an object nested deeper inside a hidden widget does not
    // count.
    return object && hiddenWidgets && object->parent == hiddenWidgets.data();
}

void WidgetWindows::setHiddenParent(KSObject *parent)
{
    hiddenWidgets = parent;
}

KSObject *WidgetWindows::hiddenParent() const
{
    return hiddenWidgets.data();
}

void WidgetWindows::setWidgetsCache(KSObject *cache)
{
    cachedWidgets = cache;
}

KSObject *WidgetWindows::widgetsCache() const
{
    return cachedWidgets.data();
}
