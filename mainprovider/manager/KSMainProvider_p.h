#pragma once

// Helpers shared by the source files of KSMainProvider; not exported.

#include "KSObject.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <QPointer>

// An object that a script unloaded (or that was never loaded).
inline bool gone(KSObject *object)
{
    return !object || object->isMarkedForDeletion();
}

// The unique id of an instance id: before the first "%" for a generator's instance ids
// (they end with "%"), else the id without its last character ("clockW", an icon's or an
// ordinary widget's).
inline QString uniqueIdOf(const QString &instanceId)
{
    if (instanceId.endsWith(QLatin1Char('%')))
        return instanceId.left(instanceId.indexOf(QLatin1Char('%')));
    return instanceId.left(instanceId.size() - 1);
}

// The first instance of a widget that is still open in one half.
inline WidgetInstance *firstInstance(Widget *widget, int half)
{
    for (const QPointer<WidgetInstance> &instance : qAsConst(widget->instances[half])) {
        if (instance)
            return instance;
    }
    return nullptr;
}
