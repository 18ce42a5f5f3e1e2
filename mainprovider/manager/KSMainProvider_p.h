#pragma once

// Helpers shared by the source files of KSMainProvider; not exported.

#include "KSObject.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <QPointer>

class QSettings;
class QString;
class QVariant;

// Stores a text, number or truth value in the settings unless they hold it already, as
// the same text: QSettings rewrites its file (two flushes to disk) for every value set,
// even one that changes nothing, and the start-up sets several values it read a moment
// before. A value in another form (a list, say) is always set. A write that does not reach
// the file is said.
void storeSetting(QSettings &settings, const QString &key, const QVariant &value);

// An object that a script unloaded (or that was never loaded).
inline bool gone(KSObject *object)
{
    return !object || object->isMarkedForDeletion();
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
