#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <QVariantList>

class NetworkProcessor;
class QNetworkAccessManager;

// One GET started by a script, from the start to its one answer: the kind's subclass
// turns a good reply into result values, every kind reports a failed reply as
// (true, the reply's error string). Made and deleted in the network thread.
class KSNetworkRequest : public QObject
{
    Q_OBJECT
public:
    KSNetworkRequest(int number, const QUrl &url, NetworkProcessor *processor);

    // Starts the GET with the processor's access manager.
    void start(QNetworkAccessManager *manager);
    // Aborts the reply without an answer and deletes the request (shutdown).
    void abandon();

    QNetworkReply *reply = nullptr; // the reply of the GET
    int number;                     // the request's number in the GUI thread's table
    QUrl url;                       // the address requested
    NetworkProcessor *processor;    // whose pending list holds the request

public slots:
    // A reply that finished without an error.
    virtual void networkFinished() = 0;
    // A reply that finished with an error.
    void networkError(QNetworkReply::NetworkError code);

protected:
    // Everything the reply holds; the reply is closed.
    QByteArray takeBody();
    // Hands the result values back and cleans the request up.
    void answer(const QVariantList &values);
    // Schedules the reply and the request for deletion and leaves the pending list.
    void cleanup();

private:
    void replyFinished();
};
