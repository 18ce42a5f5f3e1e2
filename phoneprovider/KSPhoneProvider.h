#pragma once

#include "IArgumentReader.h"
#include "IProvider.h"
#include "KSMAPIAdviseSink.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QScriptValue>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class IApplication;
class FunctionArguments;
class MessageSession;
class MessageStore;
struct SmsMessage;

// The phone provider plug-in, seen by scripts as the object "PhoneAPI": the SMS messages
// of the device's "SMS" message store (first unread, show, compose, mark as read, delete,
// change events), the call log and calls. Every command may run on the core's command
// thread and reads its arguments' plain form only; script values are read and made on the
// GUI thread only.
class KSPhoneProvider : public QObject, public IProvider, public IArgumentReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "KSPhoneProvider.json")
    Q_INTERFACES(IProvider IArgumentReader)

public:
    KSPhoneProvider();
    ~KSPhoneProvider() override;

    QString name() override;
    // Keeps the application and registers the nine commands.
    void InitializeScript(IApplication *application) override;
    // Logs on to the message stores and opens the "SMS" store.
    void BeginInitialize() override;
    void EndInitialize() override;
    // Ends every advise sink and logs off; no event is raised after it.
    void Unload() override;
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;
    // On the GUI thread, before a command runs: the message that openSMS, markSMSasRead and
    // deleteSMS name, read from their argument (a POLENTRYID, or an object whose "id" is
    // one).
    void readArguments(int index, FunctionArguments *args) override;

    // The commands, in registration order.
    void openSMS(FunctionArguments *args);
    void firstUnreadSMS(FunctionArguments *args);
    void call(FunctionArguments *args);
    void composeSMS(FunctionArguments *args);
    void openCallLog(FunctionArguments *args);
    void registerMAPIEvent(FunctionArguments *args);
    void unregisterMAPIEvent(FunctionArguments *args);
    void markSMSasRead(FunctionArguments *args);
    void deleteSMS(FunctionArguments *args);

    // Reads a message of `folderId` as plain values; false when it cannot be opened.
    static bool readSms(const MessageStore &store, const std::string &folderId, const std::string &messageId,
                        SmsMessage &sms);
    // The script's SMS object for a message; GUI thread only. Invalid when `sms` is.
    static QScriptValue smsToScript(IApplication *app, const SmsMessage &sms);

    using Command = void (KSPhoneProvider::*)(FunctionArguments *);
    QVector<Command> commands;                  // the command table; index = command number
    IApplication *app = nullptr;                // given by InitializeScript
    std::unique_ptr<MessageSession> session;    // none when logon failed
    std::unique_ptr<MessageStore> store;        // the "SMS" store; none when not found
    QHash<QString, KSMAPIAdviseSink *> sinks;   // one advise sink per store name, owned
    QMutex sinksLock;                           // guards `sinks`

private:
    enum MessageArgument { NoMessage, Message, NotAMessage };
    // The message a command names, as readArguments read it.
    static MessageArgument messageArgument(FunctionArguments *args, std::string &entryId);
    // Runs `task` on the GUI thread: at once there, else later without waiting. The
    // provider's callbacks and events are made this way rather than from plain values
    // alone: the SMS object's POLENTRYID is made on the GUI thread as well, and nothing
    // may reach the scripts once the provider is unloaded.
    void onGuiThread(std::function<void()> task);
    // Makes the event's script values and raises it; GUI thread only.
    void raise(const KSMAPIAdviseSink::Event &event);
    void endSinks();

    std::atomic<bool> unloaded{false}; // Unload ran: nothing more reaches the scripts
};
