/*
 * Turns plain values into script values on the GUI thread, and delivers a callback call or a
 * script event from any thread. `call` and `raiseEvent` compare the current thread with the
 * application's. On that thread they convert and deliver at once; elsewhere they capture the plain
 * values in a lambda and post it to the application object, so conversion and delivery both happen
 * on the GUI thread. `toScriptValue` recurses through lists and maps, building arrays and objects
 * through the application. Without an application instance nothing is delivered.
 */
#include "ScriptCallback.h"

#include "IApplication.h"
#include "PlainValue.h"
#include "ScriptHandle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace {

bool onGuiThread(const IApplication *app)
{
    return QThread::currentThread() == app->thread();
}

QList<QScriptValue> toScriptValues(IApplication *app, const QVariantList &values)
{
    QList<QScriptValue> args;
    args.reserve(values.size());
    for (const QVariant &value : values)
        args << ScriptCallback::toScriptValue(app, value);
    return args;
}

} // namespace

QScriptValue ScriptCallback::toScriptValue(IApplication *app, const QVariant &value)
{
    // This is checked before the switch: an invalid QVariant means undefined, not an unknown type.
    if (!value.isValid())
        return QScriptValue(QScriptValue::UndefinedValue);
    switch (static_cast<int>(value.userType())) {
    case QMetaType::Nullptr:
        return app->nullValue();
    case QMetaType::Bool:
        return QScriptValue(value.toBool());
    case QMetaType::QString:
        return QScriptValue(value.toString());
    // Every integer and floating kind reaches the script as a number (a double).
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return QScriptValue(value.toDouble());
    case QMetaType::QDateTime:
        return app->newDate(value.toDateTime());
    case QMetaType::QVariantList:
    // A QStringList goes through toList. For example, ["a","b"] becomes an array of length 2 with
    // string properties 0 and 1.
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QScriptValue array = app->newArray(list.size());
        for (int i = 0; i < list.size(); ++i)
            array.setProperty(quint32(i), toScriptValue(app, list.at(i)));
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QScriptValue object = app->newObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.setProperty(it.key(), toScriptValue(app, it.value()));
        return object;
    }
    default:
        // A held value is handed back as it is; any other type falls through to its text.
        if (value.userType() == qMetaTypeId<ScriptHandle>())
            return value.value<ScriptHandle>().value();
        break;
    }
    // Anything else reaches the script as its text.
    return QScriptValue(value.toString());
}

void ScriptCallback::call(const QScriptValue &thisObject, const QScriptValue &callback, const QVariantList &values)
{
    IApplication *app = IApplication::instance();
    if (!app)
        return;
    if (onGuiThread(app)) {
        app->CallFunction(thisObject, callback, toScriptValues(app, values), true);
        return;
    }
    // The script values this task holds are released by the posted call on the GUI
    // thread, where the engine lives; the call is dropped with the application.
    QMetaObject::invokeMethod(
        app,
        [app, thisObject, callback, values] {
            // The script values are built inside the lambda, so they are only made on the GUI
            // thread.
            app->CallFunction(thisObject, callback, toScriptValues(app, values), true);
        },
        Qt::QueuedConnection);
}

void ScriptCallback::callPlain(const QVariant &thisObject, const QVariant &callback, const QVariantList &values)
{
    // A list or map given as `this` or as the callback becomes an invalid script value here.
    call(PlainValue::scriptValue(thisObject), PlainValue::scriptValue(callback), values);
}

void ScriptCallback::raiseEvent(const QString &event, const QVariantList &values)
{
    IApplication *app = IApplication::instance();
    if (!app)
        return;
    if (onGuiThread(app)) {
        QString name = event;
        app->RaiseEvent(name, toScriptValues(app, values));
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [app, event, values] {
            QString name = event;
            // The event name and values were copied into the lambda, so the caller's arguments may
            // go before the posted call runs.
            app->RaiseEvent(name, toScriptValues(app, values));
        },
        Qt::QueuedConnection);
}
