#pragma once

// Helpers shared by the source files of KSMainProvider; not exported.

#include "IApplication.h"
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

// Calls the object's script function through the core; without waiting unless `wait`.
// Nothing for a gone or unloaded object.
inline void callScript(IApplication *app, KSObject *object, const QString &function, bool wait = false)
{
    if (gone(object))
        return;
    app->CallFunction(object, function, QList<QScriptValue>(), !wait);
}

// Unloads an object through the core, with its "onUnload" when `callOnUnload`; nothing
// for a gone one.
inline void unload(IApplication *app, KSObject *object, bool callOnUnload)
{
    if (gone(object))
        return;
    app->UnLoad(object, callOnUnload);
}

// The object at a path of the core's tree ("MAIN.Background"); null without a core.
inline KSObject *findObject(IApplication *app, const QString &path)
{
    QString copy = path;
    return app ? app->FindObject(copy) : nullptr;
}
