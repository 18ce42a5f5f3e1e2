#pragma once

#include "BodyDecoder.h"

#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class FeedReader;
class NetworkProcessor;
class QNetworkAccessManager;
class QXmlContentHandler;

// One GET started by a script, from the start to its one answer: the kind's subclass
// turns a good reply into result values, every kind reports a failed reply as
// (true, the reply's error string). Everything an outside server sends is bounded: the
// body is taken as it arrives and decoded up to a size limit, a reply that makes no
// progress for a while is ended and so is one that takes too long in all, and redirects
// are followed only a few times and never to a less safe scheme. Made and deleted in the
// network thread; started when the processor lets it (a few requests per host at once).
class KSNetworkRequest : public QObject
{
    Q_OBJECT
public:
    // What a request may take of the network.
    struct Limits
    {
        qint64 maxBodySize; // the largest decoded body, in bytes
        int timeoutMs;      // the longest time without progress, in milliseconds
        int deadlineMs;     // the longest time from the start to the answer, in milliseconds
    };
    // Redirects followed before the request fails.
    static constexpr int MaxRedirects = 5;

    KSNetworkRequest(int number, const QUrl &url, NetworkProcessor *processor);
    ~KSNetworkRequest() override;

    // Starts the GET with the processor's access manager: the times allowed run from here.
    void start(QNetworkAccessManager *manager, const Limits &requestLimits);
    // The GET was started (the request holds one of its host's places).
    bool started() const { return reply != nullptr; }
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
    // The decoded body; the reply is closed.
    QByteArray takeBody();
    // Hands the result values back and cleans the request up.
    void answer(const QVariantList &values);
    // Schedules the reply and the request for deletion and leaves the pending list.
    void cleanup();
    // Reads the body as a feed into `handler` a step at a time, each step a call of its own
    // on the network thread, so that the replies of other requests are handled between the
    // steps of a long feed; then answers with what `values` makes of what it read. The
    // time without progress ends with the body; the deadline still runs.
    void readFeed(QXmlContentHandler *handler, std::function<QVariantList()> values);

private:
    void replyFinished();
    void readBody();
    // Ends the reply at once and answers (true, `message`).
    void fail(const QString &message);

    void readFeedStep();

    Limits limits{0, 0, 0}; // set by start()
    BodyDecoder decoder;   // the body as it arrives, decoded
    QTimer progressTimer;  // runs out after the time allowed without progress
    QTimer deadlineTimer;  // runs out after the time allowed in all
    bool answered = false; // the one answer was given
    std::unique_ptr<FeedReader> feed;         // the body read as a feed, while it is
    std::function<QVariantList()> feedValues; // the answer once it is read
};
