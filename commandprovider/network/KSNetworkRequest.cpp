#include "KSNetworkRequest.h"

#include "NetworkProcessor.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

KSNetworkRequest::KSNetworkRequest(int n, const QUrl &u, NetworkProcessor *p)
    : QObject(p), number(n), url(u), processor(p)
{
}

void KSNetworkRequest::start(QNetworkAccessManager *manager)
{
    reply = manager->get(QNetworkRequest(url));
    // One slot for every end of the reply, so a failure is answered once, never followed
    // by a second answer with the failed reply's body.
    connect(reply, &QNetworkReply::finished, this, &KSNetworkRequest::replyFinished);
}

void KSNetworkRequest::abandon()
{
    processor->pending.removeOne(this);
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
        reply = nullptr;
    }
    delete this;
}

void KSNetworkRequest::networkError(QNetworkReply::NetworkError)
{
    answer({true, reply->errorString()});
}

QByteArray KSNetworkRequest::takeBody()
{
    const QByteArray body = reply->readAll();
    reply->close();
    return body;
}

void KSNetworkRequest::answer(const QVariantList &values)
{
    processor->finish(number, values);
    cleanup();
}

void KSNetworkRequest::cleanup()
{
    processor->pending.removeOne(this);
    if (reply)
        reply->deleteLater();
    deleteLater();
}

void KSNetworkRequest::replyFinished()
{
    if (reply->error() != QNetworkReply::NoError)
        networkError(reply->error());
    else
        networkFinished();
}
