#pragma once

#include "kestrocore_export.h"

#include <QScriptValue>
#include <QString>
#include <QVariant>
#include <QVariantList>

class IApplication;

// Hands the results of a provider task to scripts without waiting, from any thread. The
// results are plain values: strings, numbers, booleans, null (a QVariant holding
// nullptr), undefined (an invalid QVariant), dates, lists (QVariantList) and maps
// (QVariantMap) of them, and held script values (ScriptHandle). The script values are
// made on the GUI thread, right before the callback runs or the event is raised; off the
// GUI thread the values travel there by a posted call and the caller goes on at once.
// Nothing runs once the application is gone.
class KESTROCORE_EXPORT ScriptCallback
{
public:
    // Calls `callback` with `thisObject` as this and the values as its arguments.
    static void call(const QScriptValue &thisObject, const QScriptValue &callback, const QVariantList &values);
    // The same with `this` and the callback in their plain form (see PlainValue), as a
    // command of the command thread has them.
    static void callPlain(const QVariant &thisObject, const QVariant &callback, const QVariantList &values);
    // Raises the script event with the values as its arguments.
    static void raiseEvent(const QString &event, const QVariantList &values);

    // The script value of a plain value; call on the GUI thread only.
    static QScriptValue toScriptValue(IApplication *app, const QVariant &value);
    // The plain value that stands for null.
    static QVariant null() { return QVariant::fromValue(nullptr); }
};
