#pragma once

// Helpers shared by the source files of RenderEngine; not exported.

#include "KSObject.h"

#include <QLoggingCategory>
#include <QScriptEngine>
#include <QScriptValue>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcScript)

// Scripts may not delete core objects behind the engine's back.
constexpr QScriptEngine::QObjectWrapOptions coreWrapOptions = QScriptEngine::ExcludeDeleteLater;
// The script objects of widget objects: a child is reached by its id, not as a QObject child.
constexpr QScriptEngine::QObjectWrapOptions objectWrapOptions = QScriptEngine::ExcludeChildObjects | coreWrapOptions;

// Objects that script values wrap, when they are widget objects.
inline KSObject *widgetObject(const QScriptValue &value)
{
    return value.isQObject() ? qobject_cast<KSObject *>(value.toQObject()) : nullptr;
}

// A script value that wrapped a QObject which has been deleted since.
inline bool wrapsDeletedObject(const QScriptValue &value)
{
    return value.isQObject() && !value.toQObject();
}
