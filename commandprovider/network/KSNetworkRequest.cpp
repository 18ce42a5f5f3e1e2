#include "KSNetworkRequest.h"

#include "FeedReader.h"
#include "NetworkProcessor.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

// How much of the body Qt may hold for the request before it is read.
constexpr qint64 ReadBufferSize = 256 * 1024;

} // namespace

KSNetworkRequest::KSNetworkRequest(int n, const QUrl &u, NetworkProcessor *p)
    : QObject(p), number(n), url(u), processor(p)
{
    progressTimer.setSingleShot(true);
    connect(&progressTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("Request timed out.")); });
    // A body that trickles in keeps the progress timer from running out; the deadline
    // still ends it, so that a few such bodies cannot hold their host's places for ever.
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("Request timed out.")); });
}

KSNetworkRequest::~KSNetworkRequest() = default;

void KSNetworkRequest::start(QNetworkAccessManager *manager, const Limits &requestLimits)
{
    limits = requestLimits;
    QNetworkRequest request(url);
    // The content codings Qt would ask for, decoded here instead of by Qt, so that the
    // decoded size is bounded while it grows.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // A feed that moved is followed, a few steps, between http and https only and never
    // from https down to http; more, or another scheme, is an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    decoder.begin(QByteArray(), limits.maxBodySize);
    reply = manager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    // One slot for every end of the reply, so a failure is answered once, never followed
    // by a second answer with the failed reply's body.
    connect(reply, &QNetworkReply::finished, this, &KSNetworkRequest::replyFinished);
    connect(reply, &QNetworkReply::readyRead, this, &KSNetworkRequest::readBody);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // The headers of the response whose body follows (a redirect's own body is not
        // passed on): its coding is undone as the body comes.
        if (!decoder.started())
            decoder.begin(reply->rawHeader("Content-Encoding"), limits.maxBodySize);
        progressTimer.start();
    });
    connect(reply, &QNetworkReply::redirected, this, [this] {
        decoder.begin(QByteArray(), limits.maxBodySize);
        progressTimer.start();
    });
    // Anything else that comes from the server is progress: the time allowed starts again.
    const auto progress = [this] { progressTimer.start(); };
    connect(reply, &QNetworkReply::downloadProgress, this, progress);
    connect(reply, &QNetworkReply::encrypted, this, progress);
    progressTimer.start(limits.timeoutMs);
    deadlineTimer.start(limits.deadlineMs);
}

void KSNetworkRequest::abandon()
{
    processor->leave(this);
    progressTimer.stop();
    deadlineTimer.stop();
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
    reply->close();
    QByteArray body;
    body.swap(decoder.body);
    return body;
}

void KSNetworkRequest::answer(const QVariantList &values)
{
    if (answered)
        return;
    answered = true;
    progressTimer.stop();
    deadlineTimer.stop();
    processor->finish(number, values);
    cleanup();
}

void KSNetworkRequest::cleanup()
{
    processor->leave(this);
    if (reply)
        reply->deleteLater();
    deleteLater();
}

void KSNetworkRequest::readFeed(QXmlContentHandler *handler, std::function<QVariantList()> values)
{
    progressTimer.stop();
    feed = std::make_unique<FeedReader>(takeBody(), handler, url.toString());
    feedValues = std::move(values);
    readFeedStep();
}

void KSNetworkRequest::readFeedStep()
{
    if (answered)
        return;
    if (feed->step()) {
        QMetaObject::invokeMethod(this, [this] { readFeedStep(); }, Qt::QueuedConnection);
        return;
    }
    feed.reset();
    answer(feedValues());
}

void KSNetworkRequest::readBody()
{
    if (answered)
        return;
    char buffer[16 * 1024];
    qint64 got;
    while ((got = reply->read(buffer, sizeof buffer)) > 0) {
        switch (decoder.feed(buffer, got)) {
        case BodyDecoder::Ok:
            break;
        case BodyDecoder::TooLarge:
            fail(QStringLiteral("Response too large."));
            return;
        case BodyDecoder::Corrupt:
            fail(QStringLiteral("Response could not be decoded."));
            return;
        }
    }
}

void KSNetworkRequest::replyFinished()
{
    if (answered)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        networkError(reply->error());
        return;
    }
    readBody();
    if (answered)
        return;
    // A compressed body that ends before its stream does was cut short.
    if (!decoder.complete()) {
        fail(QStringLiteral("Response could not be decoded."));
        return;
    }
    networkFinished();
}

void KSNetworkRequest::fail(const QString &message)
{
    if (answered)
        return;
    // The reply's own end, which aborting it brings at once, answers nobody.
    reply->disconnect(this);
    reply->abort();
    answer({true, message});
}
