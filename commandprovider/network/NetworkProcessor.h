#pragma once

#include "KSNetworkRequest.h"
#include "PlatformTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>

#include <deque>
#include <utility>

class NetworkThread;
class QNetworkAccessManager;

// The network thread's worker: it receives the requests the GUI thread posts, opens the
// data connection before each, starts the GET and keeps the requests waiting for their
// replies. Lives in the network thread, so its events and the replies are handled there.
// Qt opens at most six connections to one host and holds further requests to it back
// while their time runs; so no more than MaxPerHost requests to one host are started at
// once, and the others wait here, in arrival order, their time not yet begun. Each host
// has a queue of its own: a request to a host with a free place starts at once, whatever
// waits for other hosts.
class NetworkProcessor : public QObject
{
    Q_OBJECT
public:
    explicit NetworkProcessor(NetworkThread *thread);
    ~NetworkProcessor() override;

    // Reuses the held data connection while it is up, otherwise establishes a new one for
    // the address; false when none could be established.
    bool openConnection(const QString &url);
    void releaseConnection();

    // Requests to one host (scheme, host and port) started at once.
    static constexpr int MaxPerHost = 6;

    // Hands a request's result values back to the GUI thread.
    void finish(int number, const QVariantList &values);
    // A request that answered or is abandoned leaves the pending list and frees its host's
    // place for the next request waiting for it.
    void leave(KSNetworkRequest *request);

    // What each request may take, from the application settings "main/networkMaxBodySize"
    // (bytes of decoded body, 16 MiB when not set), "main/networkTimeout" (seconds without
    // progress, 60 when not set, at least 1) and "main/networkDeadline" (seconds from the
    // start to the answer, 600 when not set, at least 1), as the settings hold them now. A
    // value that is no positive number is refused and one out of range brought into it,
    // with a log line either way.
    static KSNetworkRequest::Limits limits();
    // The limits a request begun now takes: read at the first request and again once the
    // settings file changed (another file in its place, another size or time of change),
    // so that many requests in a row do not each open the settings.
    KSNetworkRequest::Limits requestLimits();

    HANDLE connection = 0;              // the held data connection, 0 when none
    QSet<KSNetworkRequest *> pending;   // requests waiting for their replies
    QNetworkAccessManager *accessManager = nullptr; // made for the first request, owned
    NetworkThread *thread;              // the owning thread

protected:
    void customEvent(QEvent *event) override;

private:
    void beginRequest(int number, int kind, const QString &address);
    void shutdown();
    // Starts the requests waiting for `host` while it has a free place, in arrival order.
    void startWaiting(const QString &host);

    // The requests of one host (scheme, host and port).
    struct Host
    {
        int started = 0; // holding one of its places
        std::deque<std::pair<KSNetworkRequest *, KSNetworkRequest::Limits>> waiting; // in arrival order
    };
    QHash<QString, Host> hosts;                 // hosts with a request started or waiting
    QHash<KSNetworkRequest *, QString> hostOf;  // each request's host, until it leaves
    bool closing = false;                       // shutting down: nothing more starts
    KSNetworkRequest::Limits heldLimits{0, 0, 0}; // as the settings file held them at `settingsStamp`
    QByteArray settingsFile;                    // its path, found at the first request
    QByteArray settingsStamp;                   // its identity, size and times then; empty: not read
};
