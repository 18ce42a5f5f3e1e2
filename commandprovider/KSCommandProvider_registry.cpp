#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSCommandProvider_p.h"
#include "PlainValue.h"
#include "RegistryKey.h"
#include "RegistryMonitor.h"
#include "RegistrySubscription.h"
#include "ScriptCallback.h"

#include <QMutexLocker>

// ---------------------------------------------------------------------------------------
// The registry.

// Opens the key of a registry path as scripts write it: root name, "\", key path, "\",
// value name (with a single "\" the key is the root itself; with none the whole text is
// both root and value name). False for an unknown root or a missing key: none is created.
static bool openRegistryPath(const QString &text, RegistryKey &key, std::string &valueName)
{
    const int first = text.indexOf(QLatin1Char('\\'));
    const QString root = first < 0 ? text : text.left(first);
    const QString rest = first < 0 ? text : text.mid(first + 1);
    const int last = rest.lastIndexOf(QLatin1Char('\\'));
    valueName = (last < 0 ? rest : rest.mid(last + 1)).toStdString();
    const QString keyPath = last < 0 ? QString() : rest.left(last);
    Registry::Root r;
    return RegistryKey::rootFromName(root.toStdString(), r) && key.open(r, keyPath.toStdString());
}

void KSCommandProvider::readReg(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "readReg", 3, 3, {A::String, A::Any, A::Function}))
        return;
    const QString text = a.at(0).toString();
    if (text.isEmpty())
        return;
    RegistryKey key;
    std::string name;
    if (!openRegistryPath(text, key, name)) {
        ScriptCallback::callPlain(a.at(1), a.at(2), {QVariant()});
        return;
    }
    DWORD kind = 0;
    DWORD size = 0;
    if (!key.query(name, kind, size))
        return;
    QVariant result;
    if (kind == RegistryKey::KindString) {
        std::string data;
        if (size > 0 && !key.readString(name, data))
            return;
        result = QString::fromStdString(data);
    } else if (kind == RegistryKey::KindDWord) {
        DWORD number = 0;
        if (!key.readDWord(name, number))
            return;
        result = static_cast<qint32>(number);
    } else {
        return;
    }
    ScriptCallback::callPlain(a.at(1), a.at(2), {result});
}

void KSCommandProvider::writeReg(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "writeReg", 2, 2, {A::String}))
        return;
    const QVariant value = a.at(1);
    if (!PlainValue::isString(value) && !PlainValue::isNumber(value)) {
        A::showInvalid("writeReg");
        return;
    }
    const QString text = a.at(0).toString();
    if (text.isEmpty())
        return;
    RegistryKey key;
    std::string name;
    if (!openRegistryPath(text, key, name))
        return;
    const bool written = PlainValue::isNumber(value)
        ? key.writeDWord(name, static_cast<DWORD>(PlainValue::toInt32(value)))
        : key.writeString(name, value.toString().toStdString());
    // The command answers nothing; a value that could not be stored is said in the log.
    if (!written)
        qCWarning(lcCommands).noquote() << "writeReg: cannot store the registry value" << text;
}

// ---------------------------------------------------------------------------------------
// The registry monitor.

void KSCommandProvider::regEventUnSuscribe(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "regEventUnSuscribe", 2, 2, {A::QObject, A::String}))
        return;
    const QString path = args->at(1).toString();
    QMutexLocker lock(&subscriptionsLock);
    RegistrySubscription *subscription = subscriptions.value(path);
    if (!subscription)
        return;
    const bool last = --subscription->count == 0;
    if (last) {
        subscriptions.remove(path);
        disconnect(subscription->monitor, nullptr, this, nullptr);
        delete subscription->monitor;
        subscription->monitor = nullptr;
    }
    lock.unlock();
    application->unregisterEventHandler(args->at(0), subscription->eventName);
    if (last)
        delete subscription;
}

void KSCommandProvider::regEventSuscribe(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "regEventSuscribe", 3, 3, {A::QObject, A::Function, A::String}))
        return;
    const QString path = args->at(2).toString();
    QMutexLocker lock(&subscriptionsLock);
    RegistrySubscription *subscription = subscriptions.value(path);
    if (!subscription) {
        // Made outside the lock: a failing monitor shows a box, whose event loop may run
        // another subscription.
        lock.unlock();
        auto *monitor = new RegistryMonitor(path);
        lock.relock();
        subscription = subscriptions.value(path);
        if (subscription) {
            delete monitor;
        } else {
            // Queued changes carry the monitor's number, not its address, which a later
            // monitor may get once this one is gone.
            const quint64 serial = monitor->serial;
            connect(
                monitor, &RegistryMonitor::changed, this,
                [this, serial](RegistryMonitor *, const QVariant &oldValue, const QVariant &newValue) {
                    registryChanged(serial, oldValue, newValue);
                },
                Qt::QueuedConnection);
            subscription = new RegistrySubscription(monitor, RegistrySubscription::eventNameFor(path));
            monitor->subscription = subscription;
            subscriptions.insert(path, subscription);
        }
    }
    ++subscription->count;
    const QString eventName = subscription->eventName;
    lock.unlock();
    application->registerEventHandler(args->at(0), args->at(1), eventName);
}

void KSCommandProvider::registryChanged(quint64 serial, QVariant oldValue, QVariant newValue)
{
    QString eventName;
    QString path;
    {
        // The change may have been queued before its monitor went: it is raised only while
        // that very monitor is still subscribed.
        QMutexLocker lock(&subscriptionsLock);
        for (const RegistrySubscription *subscription : qAsConst(subscriptions)) {
            if (subscription->monitor->serial == serial) {
                eventName = subscription->eventName;
                path = subscription->monitor->path;
                break;
            }
        }
    }
    if (eventName.isEmpty())
        return;
    application->RaiseEvent(eventName, {QScriptValue(path), application->newVariant(oldValue),
                                        application->newVariant(newValue)});
}
