/*
 * Script provider "PhoneAPI": it registers nine commands, each by its index in a table of member
 * pointers, and invoke dispatches on that index. BeginInitialize logs on to a message session and
 * opens the store whose display name is "SMS"; every store command does nothing without it. The
 * message commands read a plain map with the message's entry id, which readArguments builds from
 * the script argument. Store events come from one shared advise sink per store key, guarded by
 * sinksLock and counted by users. The sink's events are queued to the GUI thread and raised there
 * by raise. Unload and the destructor set unloaded and delete the sinks, so work already queued
 * does nothing.
 */
#include "KSPhoneProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSMessageBox.h"
#include "MailScreens.h"
#include "MessageBoxes.h"
#include "MessageFile.h"
#include "MessageSession.h"
#include "MessageStore.h"
#include "POLENTRYID.h"
#include "PhoneCalls.h"
#include "PlainValue.h"
#include "ScriptCallback.h"
#include "SmsMessage.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

namespace {

const char *const Context = "KSPhoneProvider";
const QLatin1String SmsStore("SMS");
// The body goes into the properties only when this bit of the message's status is set.
const quint32 BodyStatusBit = 0x10000000;

// The mask of an events argument (each word found as a case-sensitive substring) and the
// script event suffixes of the words found.
DWORD eventsMask(const QString &events, QStringList &suffixes)
{
    // Example: "created deleted" gives the created and deleted bits and the suffixes Created and
    // Deleted. "Created" matches no word, and an empty string gives mask 0.
    DWORD mask = 0;
    for (const KSMAPIAdviseSink::EventWord &w : KSMAPIAdviseSink::eventWords) {
        if (events.contains(QLatin1String(w.word))) {
            mask |= w.bit;
            suffixes << QLatin1String(w.suffix);
        }
    }
    return mask;
}

QString tr(const char *text)
{
    return QCoreApplication::translate(Context, text);
}

void errorBox(const char *text)
{
    KSMessageBox::information(nullptr, tr("Error"), tr(text));
}

// The store argument of the event commands: absent, not a string, or "SMS" is accepted;
// any other store name is refused with a message.
bool storeAccepted(const QVariantList &args, int index)
{
    // An index past the end counts as absent: registerMAPIEvent with three arguments passes index
    // 3 and is accepted.
    if (args.size() <= index || !PlainValue::isString(args.at(index)) || args.at(index).toString() == SmsStore)
        return true;
    errorBox("Only SMS store is supported for now.");
    return false;
}

} // namespace

KSPhoneProvider::KSPhoneProvider() = default;

KSPhoneProvider::~KSPhoneProvider()
{
    // Without Unload (the core always calls it) the sinks and the store still end here.
    unloaded = true;
    endSinks();
}

QString KSPhoneProvider::name()
{
    return QStringLiteral("PhoneAPI");
}

void KSPhoneProvider::InitializeScript(IApplication *application)
{
    app = application;
    const struct
    {
        const char *name;
        Command command;
    } table[] = {{"openSMS", &KSPhoneProvider::openSMS},
                 {"firstUnreadSMS", &KSPhoneProvider::firstUnreadSMS},
                 {"call", &KSPhoneProvider::call},
                 {"composeSMS", &KSPhoneProvider::composeSMS},
                 {"openCallLog", &KSPhoneProvider::openCallLog},
                 {"registerMAPIEvent", &KSPhoneProvider::registerMAPIEvent},
                 {"unregisterMAPIEvent", &KSPhoneProvider::unregisterMAPIEvent},
                 {"markSMSasRead", &KSPhoneProvider::markSMSasRead},
                 {"deleteSMS", &KSPhoneProvider::deleteSMS}};
    // Cleared so that a second InitializeScript numbers the commands from 0 again.
    commands.clear();
    for (const auto &row : table) {
        // The index registered is commands.size() before the append, so it is the position the
        // command takes in commands.
        app->RegisterFunction(this, QLatin1String(row.name), false, false, commands.size());
        commands.append(row.command);
    }
}

void KSPhoneProvider::BeginInitialize()
{
    session = std::make_unique<MessageSession>();
    // A failed logon leaves no session, so Unload does not log off.
    if (!session->logon()) {
        session.reset();
        MessageBoxes::show(tr("Phone Provider Error").toStdString(), tr("Could not create MAPI session.").toStdString());
        return;
    }
    std::vector<MessageSession::StoreRow> rows;
    // When the table cannot be read or has no row named "SMS", store stays empty. Only the first
    // such row is opened.
    if (!session->storesTable(rows))
        return;
    for (const MessageSession::StoreRow &row : rows) {
        if (row.displayName == "SMS") {
            store = session->openStore(row.entryId);
            return;
        }
    }
}

void KSPhoneProvider::EndInitialize() {}

void KSPhoneProvider::Unload()
{
    // Set before the sinks go, so raises and callbacks already queued on the GUI thread return at
    // once.
    unloaded = true;
    endSinks();
    if (session) {
        if (!session->logoff())
            MessageBoxes::show(tr("Phone Provider Error").toStdString(), tr("Could Logoff MAPI session.").toStdString(),
                               MessageBoxes::Critical);
        session.reset();
    }
}

void KSPhoneProvider::endSinks()
{
    {
        // The lock keeps register and unregister from using the sinks while they are deleted.
        QMutexLocker lock(&sinksLock);
        // Deleting a sink ends its advise and waits for a notification in progress.
        qDeleteAll(sinks);
        sinks.clear();
    }
    // Reset only after the sinks are gone, because each sink holds the store as a raw pointer that
    // it uses to unadvise.
    store.reset();
}

void KSPhoneProvider::invoke(int index, FunctionArguments *args)
{
    // An index outside the table is ignored.
    if (index >= 0 && index < commands.size())
        (this->*commands.at(index))(args);
}

QScriptValue KSPhoneProvider::invokeRet(int, FunctionArguments *)
{
    return QScriptValue();
}

void KSPhoneProvider::readArguments(int index, FunctionArguments *args)
{
    if (index < 0 || index >= commands.size())
        return;
    const Command command = commands.at(index);
    // Only the three message commands take a message argument.
    if (command != &KSPhoneProvider::openSMS && command != &KSPhoneProvider::markSMSasRead
        && command != &KSPhoneProvider::deleteSMS)
        return;
    if (args->count() != 1)
        return;
    // The argument becomes a map: with the message's "entryId" when it names one, empty
    // when it names another object; anything else is left as it is and names no message.
    const QScriptValue value = args->at(0);
    QScriptValue idValue;
    if (value.isQObject())
        idValue = value;
    else if (value.isObject())
        idValue = value.property(QStringLiteral("id"));
    if (!idValue.isQObject())
        return;
    const auto *id = qobject_cast<POLENTRYID *>(idValue.toQObject());
    args->plain[0] = id ? QVariantMap{{QStringLiteral("entryId"), id->entryId}} : QVariantMap();
}

void KSPhoneProvider::onGuiThread(std::function<void()> task)
{
    // On the GUI thread the task runs at once; elsewhere it is queued to this object's thread, so
    // it must capture by value and check unloaded itself.
    if (QThread::currentThread() == thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// --- messages ---------------------------------------------------------------------------

KSPhoneProvider::MessageArgument KSPhoneProvider::messageArgument(FunctionArguments *args, std::string &entryId)
{
    // Anything but a single map is NoMessage; a map without "entryId" is NotAMessage.
    if (args->plain.size() != 1 || args->plain.at(0).userType() != QMetaType::QVariantMap)
        return NoMessage;
    const QVariant id = args->plain.at(0).toMap().value(QStringLiteral("entryId"));
    if (!id.isValid())
        return NotAMessage;
    entryId = id.toByteArray().toStdString();
    return Message;
}

bool KSPhoneProvider::readSms(const MessageStore &store, const std::string &folderId, const std::string &messageId,
                              SmsMessage &sms)
{
    MessageFile m;
    // On failure sms is left as it was, including its valid flag.
    if (!store.readMessage(folderId, messageId, m))
        return false;
    sms.valid = true;
    sms.flags = m.flags;
    QVariantMap &p = sms.properties;
    p.insert(QStringLiteral("read"), bool(m.flags & MessageFile::MSGFLAG_READ));
    p.insert(QStringLiteral("fromMe"), bool(m.flags & MessageFile::MSGFLAG_FROMME));
    p.insert(QStringLiteral("unsent"), bool(m.flags & MessageFile::MSGFLAG_UNSENT));
    p.insert(QStringLiteral("unmodified"), bool(m.flags & MessageFile::MSGFLAG_UNMODIFIED));
    p.insert(QStringLiteral("subject"), QString::fromStdString(m.subject));
    p.insert(QStringLiteral("senderName"), QString::fromStdString(m.senderName));
    p.insert(QStringLiteral("senderAddress"), QString::fromStdString(m.senderAddress));
    // Delivery time is read as seconds since the epoch in UTC and shown in local time.
    p.insert(QStringLiteral("deliveryTime"), QDateTime::fromSecsSinceEpoch(m.deliveryTime, Qt::UTC).toLocalTime());
    if (m.status & BodyStatusBit)
        p.insert(QStringLiteral("body"), QString::fromStdString(m.body));
    sms.entryId = QByteArray::fromStdString(messageId);
    return true;
}

QScriptValue KSPhoneProvider::smsToScript(IApplication *app, const SmsMessage &sms)
{
    // An invalid message gives an invalid value, which callers replace with null or an empty
    // object.
    if (!sms.valid)
        return QScriptValue();
    QScriptValue object = ScriptCallback::toScriptValue(app, sms.properties);
    object.setProperty(QStringLiteral("id"), app->newQObject(new POLENTRYID(sms.entryId), true));
    return object;
}

void KSPhoneProvider::openSMS(FunctionArguments *args)
{
    if (!store)
        return;
    std::string entryId;
    // No argument opens the SMS account's screen, a message argument opens that message, and a
    // non-message object does nothing.
    switch (messageArgument(args, entryId)) {
    case Message:
        MailScreens::displayMessage(entryId);
        break;
    case NoMessage:
        MailScreens::switchToAccount("SMS", 1);
        break;
    case NotAMessage:
        break;
    }
}

void KSPhoneProvider::firstUnreadSMS(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    // Arguments are the this object and the callback; the callback gets the first unread inbox
    // message.
    if (a.size() < 2 || !PlainValue::isObject(a.at(0)) || !PlainValue::isFunction(a.at(1)) || !store)
        return;
    const std::string inbox = store->receiveFolder();
    std::vector<MessageStore::ContentsRow> rows;
    if (inbox.empty() || !store->contents(inbox, true, rows))
        return;
    // The inbox is listed once, with each message's flags; only an unread one is opened
    // (and looked at again: it may have been read since).
    for (const MessageStore::ContentsRow &row : rows) {
        SmsMessage sms;
        if ((row.flags & MessageFile::MSGFLAG_READ) || !readSms(*store, inbox, row.entryId, sms)
            || (sms.flags & MessageFile::MSGFLAG_READ))
            continue;
        const QVariant thisObject = a.at(0);
        const QVariant callback = a.at(1);
        onGuiThread([this, sms, thisObject, callback] {
            if (unloaded)
                return;
            QScriptValue value = smsToScript(app, sms);
            if (!value.isValid())
                value = app->nullValue();
            // The callback is called once, and only for the first unread message found; none found
            // means no call at all.
            app->CallFunction(PlainValue::scriptValue(thisObject), PlainValue::scriptValue(callback),
                              QList<QScriptValue>() << value, true);
        });
        return;
    }
}

void KSPhoneProvider::markSMSasRead(FunctionArguments *args)
{
    std::string entryId;
    if (!store || messageArgument(args, entryId) != Message)
        return;
    MessageFile m;
    // The read flag is added to the flags already set, and nothing is written when it is already
    // set.
    if (store->readMessage(entryId, m) && !(m.flags & MessageFile::MSGFLAG_READ))
        store->setFlags(entryId, m.flags | MessageFile::MSGFLAG_READ);
}

void KSPhoneProvider::deleteSMS(FunctionArguments *args)
{
    std::string entryId;
    if (!store || messageArgument(args, entryId) != Message)
        return;
    MessageFile m;
    if (!store->readMessage(entryId, m))
        return;
    const std::string wastebasket = store->wastebasket();
    std::string parent;
    // Moving needs both the wastebasket and the message's parent folder to exist; otherwise the
    // message stays where it is.
    if (wastebasket.empty() || !store->folderExists(wastebasket) || !store->parentFolder(entryId, parent)
        || !store->folderExists(parent))
        return;
    // The message is moved into the wastebasket, not removed from the store.
    store->moveMessages(parent, {entryId}, wastebasket);
}

// --- calls and mail screens -------------------------------------------------------------

void KSPhoneProvider::call(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    if (a.size() < 1 || !PlainValue::isString(a.at(0)))
        return;
    PhoneCalls::makeCall(a.at(0).toString().toStdString());
}

void KSPhoneProvider::composeSMS(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    if (a.size() < 1 || !PlainValue::isString(a.at(0)))
        return;
    MailScreens::composeMessage(a.at(0).toString().toStdString(), "SMS");
}

void KSPhoneProvider::openCallLog(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    DWORD filter = 0;
    // "missed" gives 1, "iconmig" 2 and "outgoing" 3; any other word, or no string, gives 0.
    if (a.size() >= 1 && PlainValue::isString(a.at(0))) {
        const QString word = a.at(0).toString();
        if (word == QLatin1String("missed"))
            filter = 1;
        else if (word == QLatin1String("iconmig"))
            filter = 2;
        else if (word == QLatin1String("outgoing"))
            filter = 3;
    }
    PhoneCalls::showCallLog(filter);
}

// --- store events -----------------------------------------------------------------------

void KSPhoneProvider::registerMAPIEvent(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    const int count = a.size();
    // Arguments are the object, the handler, the events string and an optional store name.
    if (count < 3 || count > 4 || !PlainValue::isQObject(a.at(0)) || !PlainValue::isFunction(a.at(1))
        || !PlainValue::isString(a.at(2)))
        return;
    // The checks and their boxes come before the lock: a box must never be waited for
    // while the lock is held.
    if (!storeAccepted(a, 3))
        return;
    QStringList suffixes;
    const DWORD mask = eventsMask(a.at(2).toString(), suffixes);
    if (!mask) {
        errorBox("Invalid events mask.");
        return;
    }
    {
        QMutexLocker lock(&sinksLock);
        // Without a store nothing is registered, even after the checks have passed.
        if (!store)
            return;
        // A second registration on the store shares the sink: users grows and the mask widens.
        if (KSMAPIAdviseSink *sink = sinks.value(SmsStore)) {
            ++sink->users;
            sink->addEvents(mask);
        } else {
            auto *made = new KSMAPIAdviseSink(store.get(), mask, app, [this](const KSMAPIAdviseSink::Event &event) {
                // The sink calls this on the store's notifier thread, so the event is copied and
                // raised later on the GUI thread.
                QMetaObject::invokeMethod(this, [this, event] { raise(event); }, Qt::QueuedConnection);
            });
            made->users = 1;
            sinks.insert(SmsStore, made);
        }
    }
    const QScriptValue object = PlainValue::scriptValue(a.at(0));
    const QScriptValue handler = PlainValue::scriptValue(a.at(1));
    for (const QString &suffix : qAsConst(suffixes))
        app->registerEventHandler(object, handler, QString(SmsStore) + suffix);
}

void KSPhoneProvider::unregisterMAPIEvent(FunctionArguments *args)
{
    const QVariantList &a = args->plain;
    const int count = a.size();
    if (count < 2 || count > 3 || !PlainValue::isQObject(a.at(0)) || !PlainValue::isString(a.at(1)))
        return;
    if (!storeAccepted(a, 2))
        return;
    QStringList suffixes;
    const DWORD mask = eventsMask(a.at(1).toString(), suffixes);
    if (!mask) {
        errorBox("Invalid events mask.");
        return;
    }
    {
        QMutexLocker lock(&sinksLock);
        // Unregistering without a sink still removes the handlers below.
        if (KSMAPIAdviseSink *sink = sinks.value(SmsStore)) {
            sink->removeEvents(mask);
            // When the last registration goes, deleting the sink ends its advise.
            if (--sink->users == 0) {
                sinks.remove(SmsStore);
                delete sink;
            }
        }
    }
    const QScriptValue object = PlainValue::scriptValue(a.at(0));
    for (const QString &suffix : qAsConst(suffixes))
        app->unregisterEventHandler(object, QString(SmsStore) + suffix);
}

void KSPhoneProvider::raise(const KSMAPIAdviseSink::Event &event)
{
    if (unloaded)
        return;
    QList<QScriptValue> args;
    switch (event.kind) {
    case KSMAPIAdviseSink::Event::CriticalError:
        // A critical error passes its text only when the notification had one.
        if (event.hasErrorText)
            args << QScriptValue(event.errorText);
        break;
    case KSMAPIAdviseSink::Event::Object: {
        const QScriptValue sms = smsToScript(app, event.sms);
        // Arguments are false, the message object (an empty object when unreadable) and the word.
        args << QScriptValue(false) << (sms.isValid() ? sms : app->newObject()) << QScriptValue(event.word);
        break;
    }
    case KSMAPIAdviseSink::Event::Deleted: {
        QScriptValue holder = app->newObject();
        holder.setProperty(QStringLiteral("id"), app->newQObject(new POLENTRYID(event.entryId), true));
        // A deletion passes false, an empty object, the word and an object whose id holds the
        // deleted message's entry id.
        args << QScriptValue(false) << app->newObject() << QScriptValue(event.word) << holder;
        break;
    }
    }
    QString name = event.name;
    app->RaiseEvent(name, args);
}
