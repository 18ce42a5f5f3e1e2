#include "NetworkProcessor.h"

#include "ConnectionManager.h"
#include "KSRSSRequest.h"
#include "KSRawRequest.h"
#include "KSWeatherRequest.h"
#include "NetworkThread.h"
#include "Network_p.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QUrl>

#include <cmath>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcNetwork, "kestrox.commandprovider.network", QtWarningMsg)

namespace {

// How long establishing a data connection may take.
const DWORD ConnectTimeoutMs = 25000;

// What a request may take unless the settings say otherwise, and the most a setting may
// allow: a body the text and the parsers can still hold, a day without progress.
constexpr qint64 DefaultMaxBodySize = 16 * 1024 * 1024;
constexpr qint64 LargestMaxBodySize = 512 * 1024 * 1024;
constexpr double DefaultTimeoutSeconds = 60;
constexpr double DefaultDeadlineSeconds = 10 * 60;
constexpr double ShortestTimeSeconds = 1;
constexpr double LongestTimeSeconds = 24 * 60 * 60;

// One network setting: `fallback` when it is not set or is no positive number, otherwise
// its value brought into [least, most]; a value refused or changed is logged.
double networkSetting(const QSettings &settings, const char *name, double fallback, double least, double most)
{
    const QString key = QStringLiteral("main/") + QLatin1String(name);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !(number > 0) || !std::isfinite(number)) {
        qCWarning(lcNetwork) << key << "=" << value.toString() << "is no positive number; using" << fallback;
        return fallback;
    }
    const double kept = qBound(least, number, most);
    if (kept != number)
        qCWarning(lcNetwork) << key << "=" << value.toString() << "is out of range; using" << QString::number(kept, 'g', 12);
    return kept;
}

// Requests to the same scheme, host and port share Qt's connections to that host.
QString hostKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QLatin1Char('/') + url.host().toLower() + QLatin1Char('/')
        + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// The address as requested: "http://" and "https://" (any case) stay, anything else gets
// "http://" in front, so a script's "ftp:" or "file:" address is never read as such.
QString requestAddress(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return url;
    return QStringLiteral("http://") + url;
}

// What tells a change of the file at `path`: its device and inode, size and the times of
// its last change, to the nanosecond; "missing" when there is none.
QByteArray fileStamp(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return QByteArrayLiteral("missing");
    const qint64 fields[] = {qint64(st.st_dev),         qint64(st.st_ino),          qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
                             qint64(st.st_ctim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char *>(fields), int(sizeof fields));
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

void NetworkProcessor::leave(KSNetworkRequest *request)
{
    pending.remove(request);
    const auto found = hostOf.find(request);
    if (found == hostOf.end())
        return;
    const QString host = found.value();
    hostOf.erase(found);
    const auto it = hosts.find(host);
    if (it == hosts.end())
        return;
    Host &h = it.value();
    if (request->started()) {
        --h.started;
    } else {
        for (auto w = h.waiting.begin(); w != h.waiting.end(); ++w) {
            if (w->first == request) {
                h.waiting.erase(w);
                break;
            }
        }
    }
    if (h.started <= 0 && h.waiting.empty()) {
        hosts.erase(it);
        return;
    }
    // The host's next request starts once the one that left has done with its reply.
    if (!closing && request->started() && !h.waiting.empty())
        QMetaObject::invokeMethod(this, [this, host] { startWaiting(host); }, Qt::QueuedConnection);
}

void NetworkProcessor::startWaiting(const QString &host)
{
    // The host is looked up again for each start: nothing that a start does may leave a
    // reference into the table standing.
    for (;;) {
        const auto it = hosts.find(host);
        if (closing || it == hosts.end() || it->started >= MaxPerHost || it->waiting.empty())
            return;
        const auto next = it->waiting.front();
        it->waiting.pop_front();
        ++it->started;
        // The access manager is made for the first request: once made, Qt looks at the
        // system's network configurations every ten seconds, which an engine that never
        // fetches anything has no need for.
        if (!accessManager)
            accessManager = new QNetworkAccessManager(this);
        next.first->start(accessManager, next.second);
    }
}

KSNetworkRequest::Limits NetworkProcessor::limits()
{
    const QSettings settings;
    const double maxBodySize = networkSetting(settings, "networkMaxBodySize", DefaultMaxBodySize, 1, LargestMaxBodySize);
    const double timeout = networkSetting(settings, "networkTimeout", DefaultTimeoutSeconds, ShortestTimeSeconds,
                                          LongestTimeSeconds);
    const double deadline = networkSetting(settings, "networkDeadline", DefaultDeadlineSeconds, ShortestTimeSeconds,
                                           LongestTimeSeconds);
    return {qint64(maxBodySize), int(timeout * 1000), int(deadline * 1000)};
}

KSNetworkRequest::Limits NetworkProcessor::requestLimits()
{
    if (settingsFile.isEmpty())
        settingsFile = QFile::encodeName(QSettings().fileName());
    const QByteArray stamp = fileStamp(settingsFile);
    if (stamp != settingsStamp) {
        heldLimits = limits();
        settingsStamp = stamp;
    }
    return heldLimits;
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
    const QString host = hostKey(url);
    pending.insert(request);
    hostOf.insert(request, host);
    hosts[host].waiting.emplace_back(request, requestLimits());
    startWaiting(host);
}

void NetworkProcessor::shutdown()
{
    closing = true;
    releaseConnection();
    // Nothing more starts: the queues go first, so that each request leaves at once.
    hosts.clear();
    hostOf.clear();
    // Aborted replies answer nobody: the GUI thread forgets their callbacks too.
    while (!pending.isEmpty())
        (*pending.begin())->abandon();
    thread->exit(0);
}
