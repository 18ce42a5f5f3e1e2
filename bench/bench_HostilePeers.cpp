// The peak memory of the network commands' requests against hostile servers: a feed
// nested 30,000 deep, a 1 GiB body, an endless chunked body, a gzip bomb (1 GiB of zeros
// in about 1 MiB), a server that never answers and a redirect loop, beside an ordinary
// request. Each case runs in a process of its own (this program started again with
// "--case <name>"), which serves the case from a local server on 127.0.0.1, makes one
// request through the network thread, waits a little after its answer for any second one
// and reports its answers and its peak resident memory (VmHWM); the server makes its
// bodies as they are read, so it holds little itself.

#include "BenchEnvironment.h"
#include "HttpTestServer.h"
#include "NetworkThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScriptValue>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

struct Case
{
    const char *name;
    const char *path;
    int kind;
};

const Case cases[] = {
    {"ordinary", "/text", NetworkThread::Raw},
    {"deep-feed", "/rss", NetworkThread::RSS},
    {"1GiB-body", "/big", NetworkThread::Raw},
    {"endless-chunked", "/endless", NetworkThread::Raw},
    {"gzip-bomb", "/bomb", NetworkThread::RSS},
    {"silent-server", "/silent", NetworkThread::Raw},
    {"redirect-loop", "/loop", NetworkThread::Raw},
};

// The process's peak resident memory in KiB.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int runCase(const Case &c)
{
    QSettings settings;
    // The silent server is given 2 s without progress instead of the default minute.
    if (qstrcmp(c.name, "silent-server") == 0)
        settings.setValue(QStringLiteral("main/networkTimeout"), 2);
    settings.sync();

    HttpTestServer server;
    server.bigSize = qint64(1) << 30;
    server.bombSize = qint64(1) << 30;
    if (qstrcmp(c.name, "gzip-bomb") == 0)
        server.bomb = HttpTestServer::gzipOfZeros(server.bombSize);
    server.rss = "<rss><channel><title>Deep</title><item><title>before</title></item>"
        + QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000) + "</channel></rss>";
    if (!server.listen())
        return 2;
    const long before = peakKiB();

    QList<QVariantList> answers;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 ms = -1; // until the first answer
    NetworkThread thread([&](const QScriptValue &, const QScriptValue &, const QVariantList &values) {
        if (answers.isEmpty())
            ms = clock.elapsed();
        answers << values;
        // Any second answer would come soon after the first.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    });
    thread.start();
    clock.start();
    thread.beginRequest(server.base() + QLatin1String(c.path), QScriptValue(), QScriptValue(), c.kind);
    QTimer::singleShot(10 * 60 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    thread.shutdown();

    QString first = QStringLiteral("none");
    if (!answers.isEmpty()) {
        const QVariantList &v = answers.first();
        const QVariant result = v.value(1);
        first = QStringLiteral("(%1, %2)").arg(v.value(0).toBool() ? QStringLiteral("true") : QStringLiteral("false"),
                                             result.type() == QVariant::String
                                                 ? QLatin1Char('"') + result.toString().left(40) + QLatin1Char('"')
                                                 : QStringLiteral("%1 items").arg(result.toList().size()));
    }
    std::printf("%-16s answers %d  first %-32s peak %7ld KiB (%ld before the request)  answered after %lld ms\n", c.name,
                int(answers.size()), qPrintable(first), peakKiB(), before, static_cast<long long>(ms));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    const QStringList arguments = app.arguments();
    const int at = arguments.indexOf(QStringLiteral("--case"));
    if (at >= 0) {
        for (const Case &c : cases) {
            if (arguments.value(at + 1) == QLatin1String(c.name))
                return runCase(c);
        }
        return 2;
    }
    // Every case in a process of its own, so that each peak is that case's alone.
    int failures = 0;
    for (const Case &c : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--case"), QLatin1String(c.name)});
        if (!child.waitForFinished(15 * 60 * 1000) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
