#pragma once

#include "MessageStore.h"
#include "SmsMessage.h"

#include <QByteArray>
#include <QString>

#include <functional>

class IApplication;

// The advise sink of one message store: asks the store only for the notification kinds
// that some script registration still wants (a counter per kind), and turns the first
// notification of each call into one script event, "<store name>" + "Created",
// "Deleted", ... The sink runs on the store's notifier thread and touches no script
// value: it reads what the event needs as plain values and hands them to `deliver`, which
// makes the script objects on the GUI thread.
class KSMAPIAdviseSink
{
public:
    // One event, as plain values.
    struct Event
    {
        enum Kind { CriticalError, Object, Deleted };
        Kind kind = Object;
        QString name;         // the script event
        QString errorText;    // CriticalError: the notification's text (may be empty)
        bool hasErrorText = false;
        SmsMessage sms;       // Object: the message (sms.valid false when unreadable)
        QString word;         // Object: "created", "modified", ...
        QByteArray entryId;   // Deleted: the deleted message's id
    };
    using Deliver = std::function<void(const Event &event)>;

    // The words of a script's events argument, in the order they are looked for, with
    // their notification bit and the suffix of their script event.
    struct EventWord
    {
        const char *word;
        DWORD bit;
        const char *suffix;
    };
    static const EventWord eventWords[6];

    // Advises on the whole store for `mask`; when that succeeds the store's name becomes
    // the prefix of the events. Each counter whose bit is in `mask` starts at 1.
    KSMAPIAdviseSink(MessageStore *store, DWORD mask, IApplication *app, Deliver deliver);
    // Ends the advise; returns once no notification of this sink runs any more.
    ~KSMAPIAdviseSink();
    KSMAPIAdviseSink(const KSMAPIAdviseSink &) = delete;
    KSMAPIAdviseSink &operator=(const KSMAPIAdviseSink &) = delete;

    // Counts one more registration for every bit of `bits`; advises again when a bit is new.
    void addEvents(DWORD bits);
    // Counts one registration less for every bit of `bits`; the bits whose count reaches
    // 0 leave the mask, and the store is advised again with the narrower mask.
    void removeEvents(DWORD bits);
    // A notification call of the store; only its first notification is looked at.
    void OnNotify(const std::vector<MessageStore::Notification> &notifications);

    int users = 0;               // registrations not yet dropped
    DWORD eventMask = 0;         // the notification bits currently advised
    int counters[7] = {};        // per bit 0 to 6: registrations that want it
    DWORD connection = 0;        // the advise on the store, 0 when not advised
    MessageStore *store;         // not owned
    QString storeName;           // prefix of the event names
    IApplication *app;           // where the events go

private:
    void advise();
    void unadvise();
    void objectEvent(const QString &name, const QString &word, const MessageStore::Notification &n);

    Deliver deliver;
};
