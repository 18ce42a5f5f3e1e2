#include "NetworkProcessor.h"

#include "ConnectionManager.h"
#include "KSRSSRequest.h"
#include "KSRawRequest.h"
#include "KSWeatherRequest.h"
#include "NetworkThread.h"
#include "Network_p.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QUrl>

namespace {

// How long establishing a data connection may take.
const DWORD ConnectTimeoutMs = 25000;

// What a request may take unless the settings say otherwise, and the most a setting may
// allow: a body the text and the parsers can still hold, a day without progress.
constexpr qint64 DefaultMaxBodySize = 16 * 1024 * 1024;
constexpr qint64 LargestMaxBodySize = 512 * 1024 * 1024;
constexpr double DefaultTimeoutSeconds = 60;
constexpr double LongestTimeoutSeconds = 24 * 60 * 60;

// The address as requested: "http://" and "https://" (any case) stay, anything else gets
// "http://" in front, so a script's "ftp:" or "file:" address is never read as such.
QString requestAddress(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return url;
    return QStringLiteral("http://") + url;
}

} // namespace

NetworkProcessor::NetworkProcessor(NetworkThread *t) : thread(t)
{
}

NetworkProcessor::~NetworkProcessor() = default;

bool NetworkProcessor::openConnection(const QString &url)
{
    if (connection) {
        DWORD status = ConnectionManager::StatusUnknown;
        if (ConnectionManager::status(connection, &status) == ConnectionManager::Ok
            && status == ConnectionManager::StatusConnected)
            return true;
        releaseConnection();
    }

    ConnectionManager::Guid network;
    DWORD index = 0;
    if (ConnectionManager::mapUrl(url.toStdString(), &network, &index) != ConnectionManager::Ok)
        network = ConnectionManager::Guid();

    ConnectionManager::ConnectionInfo info;
    info.params = ConnectionManager::ParamDestinationNetwork;
    info.flags = ConnectionManager::FlagProxyHttp;
    info.priority = ConnectionManager::PriorityUserInteractive;
    info.destination = network;
    DWORD status = ConnectionManager::StatusUnknown;
    return ConnectionManager::establishSync(info, &connection, ConnectTimeoutMs, &status) == ConnectionManager::Ok;
}

void NetworkProcessor::releaseConnection()
{
    if (!connection)
        return;
    ConnectionManager::release(connection, 0);
    connection = 0;
}

void NetworkProcessor::finish(int number, const QVariantList &values)
{
    thread->requestDone(number, values);
}

KSNetworkRequest::Limits NetworkProcessor::limits()
{
    const QSettings settings;
    bool ok = false;
    qint64 maxBodySize = settings.value(QStringLiteral("main/networkMaxBodySize")).toLongLong(&ok);
    if (!ok || maxBodySize <= 0)
        maxBodySize = DefaultMaxBodySize;
    double timeout = settings.value(QStringLiteral("main/networkTimeout")).toDouble(&ok);
    if (!ok || !(timeout > 0))
        timeout = DefaultTimeoutSeconds;
    return {qMin(maxBodySize, LargestMaxBodySize), qMax(1, int(qMin(timeout, LongestTimeoutSeconds) * 1000))};
}

void NetworkProcessor::customEvent(QEvent *event)
{
    switch (static_cast<int>(event->type())) {
    case BeginRequestEventType: {
        const auto *begin = static_cast<BeginRequestEvent *>(event);
        beginRequest(begin->number, begin->kind, begin->url);
        break;
    }
    case ShutdownEventType:
        shutdown();
        break;
    default:
        break;
    }
}

void NetworkProcessor::beginRequest(int number, int kind, const QString &address)
{
    const QUrl url(requestAddress(address), QUrl::TolerantMode);
    if (!url.isValid()) {
        finish(number, {true, QStringLiteral("Invalid Url")});
        return;
    }
    if (!openConnection(url.toString())) {
        finish(number, {true, QStringLiteral("Could not open data connection.")});
        return;
    }
    KSNetworkRequest *request = nullptr;
    switch (kind) {
    case NetworkThread::RSS:
        request = new KSRSSRequest(number, url, this);
        break;
    case NetworkThread::Weather:
        request = new KSWeatherRequest(number, url, this);
        break;
    default:
        request = new KSRawRequest(number, url, this);
        break;
    }
    pending.append(request);
    // The access manager is made for the first request: once made, Qt looks at the
    // system's network configurations every ten seconds, which an engine that never
    // fetches anything has no need for.
    if (!accessManager)
        accessManager = new QNetworkAccessManager(this);
    request->start(accessManager, limits());
}

void NetworkProcessor::shutdown()
{
    releaseConnection();
    // Aborted replies answer nobody: the GUI thread forgets their callbacks too.
    while (!pending.isEmpty())
        pending.first()->abandon();
    thread->exit(0);
}
