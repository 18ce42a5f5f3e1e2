#pragma once

#include "KSNetworkRequest.h"
#include "PlatformTypes.h"

#include <QList>
#include <QObject>
#include <QVariantList>

class NetworkThread;
class QNetworkAccessManager;

// The network thread's worker: it receives the requests the GUI thread posts, opens the
// data connection before each, starts the GET and keeps the requests waiting for their
// replies. Lives in the network thread, so its events and the replies are handled there.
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

    // Hands a request's result values back to the GUI thread.
    void finish(int number, const QVariantList &values);

    // What each request may take, from the application settings "main/networkMaxBodySize"
    // (bytes of decoded body, 16 MiB when not set) and "main/networkTimeout" (seconds
    // without progress, 60 when not set); read for every request.
    static KSNetworkRequest::Limits limits();

    HANDLE connection = 0;              // the held data connection, 0 when none
    QList<KSNetworkRequest *> pending;  // requests waiting for their replies, in start order
    QNetworkAccessManager *accessManager = nullptr; // made for the first request, owned
    NetworkThread *thread;              // the owning thread

protected:
    void customEvent(QEvent *event) override;

private:
    void beginRequest(int number, int kind, const QString &address);
    void shutdown();
};
