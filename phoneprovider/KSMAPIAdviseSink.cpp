/*
 * Keeps one advise on a message store whose mask is the union of the notification bits that
 * registrations still want, counted per bit 0 to 6. Widening or narrowing the mask ends the advise
 * and starts a new one. Each notification call is cut down to its first notification, matched
 * against eventWords by bit, and turned into a plain Event for the deliver function. Message
 * events carry the SMS read from the store; deleted ones carry only the entry id.
 */
#include "KSMAPIAdviseSink.h"

#include "KSPhoneProvider.h"

// OnNotify picks the entry whose bit equals the notification's event type; a type with no entry
// raises nothing.
const KSMAPIAdviseSink::EventWord KSMAPIAdviseSink::eventWords[6] = {
    {"criticalError", MessageStore::fnevCriticalError, "CriticalError"},
    {"copied", MessageStore::fnevObjectCopied, "Copied"},
    {"created", MessageStore::fnevObjectCreated, "Created"},
    {"deleted", MessageStore::fnevObjectDeleted, "Deleted"},
    {"modified", MessageStore::fnevObjectModified, "Modified"},
    {"moved", MessageStore::fnevObjectMoved, "Moved"}};

KSMAPIAdviseSink::KSMAPIAdviseSink(MessageStore *store, DWORD mask, IApplication *app, Deliver deliver)
    : eventMask(mask), store(store), app(app), deliver(std::move(deliver))
{
    // Example: mask 0b101 gives counters 1, 0, 1, 0, 0, 0, 0; bits above 6 get no counter.
    for (int bit = 0; bit < 7; ++bit)
        counters[bit] = (mask >> bit) & 1;
    // The name is in place before the advise: notifications come on a thread of the
    // store's from then on, and are raised under it.
    if (store)
        storeName = QString::fromStdString(store->displayName());
    advise();
}

KSMAPIAdviseSink::~KSMAPIAdviseSink()
{
    unadvise();
}

void KSMAPIAdviseSink::advise()
{
    if (!store)
        return;
    connection = store->advise(eventMask, [this](const std::vector<MessageStore::Notification> &n) { OnNotify(n); });
}

void KSMAPIAdviseSink::unadvise()
{
    if (store && connection)
        store->unadvise(connection);
    // Zero marks the sink as not advised, so a second unadvise, such as the destructor's, does not
    // call the store again.
    connection = 0;
}

void KSMAPIAdviseSink::addEvents(DWORD bits)
{
    // Only a bit not yet in the mask needs a new advise: mask 0b0110 and bits 0b0011 advise again
    // with 0b0111.
    if (bits & ~eventMask) {
        unadvise();
        eventMask |= bits;
        advise();
    }
    for (int bit = 0; bit < 7; ++bit) {
        if (bits & (1u << bit))
            ++counters[bit];
    }
}

void KSMAPIAdviseSink::removeEvents(DWORD bits)
{
    DWORD leaving = 0;
    for (int bit = 0; bit < 7; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        // Example: a counter of 2 drops to 1 and its bit stays; the next removal brings it to 0
        // and the bit leaves the mask.
        if (--counters[bit] == 0)
            leaving |= 1u << bit;
    }
    if (leaving) {
        unadvise();
        eventMask &= ~leaving;
        advise();
    }
}

void KSMAPIAdviseSink::OnNotify(const std::vector<MessageStore::Notification> &notifications)
{
    // An empty store name, from a missing store or one without a display name, raises nothing.
    if (storeName.isEmpty() || notifications.empty())
        return;
    const MessageStore::Notification &n = notifications.front();
    for (const EventWord &w : eventWords) {
        if (w.bit != n.eventType)
            continue;
        const QString name = storeName + QLatin1String(w.suffix);
        // Every word except criticalError names an object event.
        if (n.eventType != MessageStore::fnevCriticalError) {
            objectEvent(name, QLatin1String(w.word), n);
            return;
        }
        Event e;
        e.kind = Event::CriticalError;
        e.name = name;
        e.hasErrorText = !n.errorText.empty();
        e.errorText = QString::fromStdString(n.errorText);
        deliver(e);
        return;
    }
}

void KSMAPIAdviseSink::objectEvent(const QString &name, const QString &word, const MessageStore::Notification &n)
{
    // A folder's event carries nothing a script could use: it is not raised.
    if (n.objectType != MessageStore::MAPI_MESSAGE)
        return;
    // A message whose parent folder no longer exists raises nothing.
    if (!store->folderExists(n.parentId))
        return;
    Event e;
    e.name = name;
    e.word = word;
    // A deleted message can no longer be read, so only its entry id goes out.
    if (n.eventType == MessageStore::fnevObjectDeleted) {
        e.kind = Event::Deleted;
        e.entryId = QByteArray::fromStdString(n.entryId);
        deliver(e);
        return;
    }
    e.kind = Event::Object;
    // An unreadable message raises nothing.
    if (!KSPhoneProvider::readSms(*store, n.parentId, n.entryId, e.sms))
        return;
    deliver(e);
}
