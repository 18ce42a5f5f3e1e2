// The peak memory of the network commands' requests against hostile servers: a feed
// nested 30,000 deep, a 1 GiB body, an endless chunked body, a gzip bomb (1 GiB of zeros
// in about 1 MiB), a server that never answers and a redirect loop, feeds that expand an
// entity (2 MB of references to one 4,000-character entity, in RSS and in a weather
// attribute), 2.3 million empty items (16 MB), 500,000 titled items, a feed nested
// 100,000 deep and 16 MB of elements of as many attributes as a tag may have (in RSS and
// as the weather; and as a feed beside another host's reply that comes once the feed has
// come), beside an ordinary request. Each case runs in a process of its own
// (this program started again with "--case <name>"), which serves the case from a local
// server on 127.0.0.1, makes one request through the network thread, waits a little after
// its answer for any second one and reports its answers and its peak resident memory
// (VmHWM); the server makes its bodies as they are read, so it holds little itself.
// Then documents from outside are read the way every reader of one reads them (the
// bounded reader of outside XML, in its SAX and its DOM form) at each size bound a reader
// has: the hostile and the large documents of the readers' tests and one expanding an
// entity, each in a process of its own ("--xml <form> <MiB> <row>").

#include "BenchEnvironment.h"
#include "HttpTestServer.h"
#include "NetworkThread.h"
#include "OutsideXmlReader.h"
#include "HostileXml.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScriptValue>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QXmlDefaultHandler>

#include <algorithm>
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
    {"expansion-rss-2MB", "/rss", NetworkThread::RSS},
    {"expansion-weather", "/weather", NetworkThread::Weather},
    {"empty-items-16MB", "/rss", NetworkThread::RSS},
    {"titled-items-14MB", "/rss", NetworkThread::RSS},
    {"deep-feed-100000", "/rss", NetworkThread::RSS},
    {"most-attributes-feed-16MB", "/rss", NetworkThread::RSS},
    {"most-attributes-weather-16MB", "/weather", NetworkThread::Weather},
    {"other-host-beside-feed", "/rss.gz", NetworkThread::RSS},
};

// A document that declares one entity of 4,000 characters and names it until the
// document is `size` bytes long, inside `open` and `close`.
QByteArray expanding(int size, const QByteArray &open, const QByteArray &close)
{
    const QByteArray head = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
    return head + open + QByteArray("&e;").repeated(qMax(0, size - head.size()) / 3) + close;
}

QByteArray deep(int levels)
{
    return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
}

// The size bounds of the readers of outside documents, in MiB, and how each reads: a
// stream (SAX) or a tree (DOM). 1: providers.xml, widgets.xml, widgetsbar.xml, layouts,
// manifests, the installer's provider list and catalogue; 4: object files, list styles,
// configurators/simple.xml, the installer's records and definitions; 16: feeds and the
// weather (the default body bound), the application folder's update.
const struct
{
    const char *form;
    int mib;
} bounds[] = {{"sax", 1}, {"sax", 4}, {"sax", 16}, {"dom", 1}, {"dom", 4}, {"dom", 16}};

// The largest tree a reader of a tree takes from a document of about `size` bytes: as
// many nodes as a tree may have, elements of as many attributes as a tag may have, their
// values filling the size.
QByteArray largestTree(int size)
{
    const int perElement = 1 + OutsideXmlReader::MaxAttributes;
    const int elements = int((OutsideXmlReader::MaxNodes - 1) / perElement);
    const int attributes = elements * OutsideXmlReader::MaxAttributes;
    const int value = qMax(0, (size - 64) / attributes - 8);
    QByteArray element = "<a";
    for (int i = 0; i < OutsideXmlReader::MaxAttributes; ++i)
        element += " a" + QByteArray::number(i, 36) + "=\"" + QByteArray(value, 'v') + "\"";
    element += "/>";
    return "<r>" + element.repeated(elements) + "</r>";
}

// The documents of an "xml" case at `mib` MiB: the hostile ones of the readers' tests,
// the large ones, the largest tree and one expanding an entity.
QVector<HostileXml::Document> documentsAt(int mib)
{
    const int size = mib * 1024 * 1024;
    return HostileXml::documents("r", "a", size)
        + HostileXml::largeDocuments("r", "a", size, OutsideXmlReader::MaxAttributes)
        + QVector<HostileXml::Document>{{"largest tree", largestTree(size)},
                                        {"expansion", expanding(80000, "<r><a v=\"", "\"/></r>")}};
}

// Starts the process's peak resident memory anew; what it holds now.
long restartPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    return processStatusKiB("VmRSS:");
}

// Reads a document as every reader of an outside document does; the outcome in words.
QString readDocument(const QString &form, const QByteArray &document)
{
    QXmlDefaultHandler handler;
    QDomDocument dom;
    const OutsideXmlResult read = form == QLatin1String("sax")
        ? OutsideXmlReader::parse(document, &handler, QStringLiteral("document"))
        : OutsideXmlReader::setContent(&dom, document, QStringLiteral("document"));
    return read ? QStringLiteral("read") : QStringLiteral("malformed, ") + read.toString();
}

// Reads one document of an "xml" case ("--xml <form> <MiB> <row>"): the time and the most
// memory the reading held above what the process held before (VmHWM, set anew once the
// document is made, less VmRSS then).
int runDocument(const QString &form, int mib, const QString &row)
{
    QByteArray document;
    for (const HostileXml::Document &d : documentsAt(mib)) {
        if (row == QLatin1String(d.name))
            document = d.bytes;
    }
    if (document.isEmpty())
        return 2;
    const long before = restartPeak();
    QElapsedTimer clock;
    clock.start();
    const QString outcome = readDocument(form, document);
    const qint64 ms = clock.elapsed();
    std::printf("xml %s %2d MiB  %-48s %6lld ms %7.1f MB  %s\n", qPrintable(form), mib, qPrintable(row),
                static_cast<long long>(ms), (peakKiB() - before) / 1024.0, qPrintable(outcome.left(70)));
    std::fflush(stdout);
    return 0;
}

// A reply of another host that comes once the feed that takes longest to read has come
// (16 MiB of elements of as many attributes as a tag may have, sent compressed): how long
// after it was written it was answered, and when the feed was.
int runBesideFeed()
{
    HttpTestServer feedHost;
    HttpTestServer otherHost;
    feedHost.rss =
        HostileXml::trees("rss", "item", 16 * 1024 * 1024 - 64 * 1024, OutsideXmlReader::MaxAttributes).first().bytes;
    if (!feedHost.listen() || !otherHost.listen())
        return 2;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 written = -1;
    QStringList answered;
    NetworkThread thread([&](const QScriptValue &who, const QScriptValue &, const QVariantList &) {
        answered << QStringLiteral("%1 after %2 ms").arg(who.toString()).arg(clock.elapsed() - written);
        if (answered.size() == 2)
            loop.quit();
    });
    thread.start();
    thread.beginRequest(otherHost.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("other")),
                        QScriptValue(), NetworkThread::Raw);
    while (otherHost.silentSockets.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    thread.beginRequest(feedHost.base() + QStringLiteral("/rss.gz"), QScriptValue(QStringLiteral("feed")),
                        QScriptValue(), NetworkThread::RSS);
    // The feed's body has come once the server closed its connection.
    const auto bodySent = [&feedHost] {
        const QList<QTcpSocket *> sockets = feedHost.findChildren<QTcpSocket *>();
        return feedHost.targets.size() == 1
            && std::all_of(sockets.begin(), sockets.end(),
                           [](QTcpSocket *s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    while (!bodySent())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.start();
    written = 0;
    otherHost.silentSockets.first()->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nother");
    QTimer::singleShot(10 * 60 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    thread.shutdown();
    std::printf("%-18s once the feed had come, the other host's reply written: %s\n", "other-host-beside-feed",
                qPrintable(answered.join(QStringLiteral(", "))));
    return 0;
}

int runCase(const Case &c)
{
    if (qstrcmp(c.name, "other-host-beside-feed") == 0)
        return runBesideFeed();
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
    const QByteArray name(c.name);
    if (name == "expansion-rss-2MB")
        server.rss = expanding(2 * 1000 * 1000, "<rss><channel><item><title>", "</title></item></channel></rss>");
    else if (name == "expansion-weather")
        server.weather = expanding(80000, "<rss><yweather:location city=\"", "\"/></rss>");
    else if (name.startsWith("most-attributes-"))
        server.rss = server.weather =
            HostileXml::trees("rss", "item", 16 * 1024 * 1024 - 64 * 1024, OutsideXmlReader::MaxAttributes).first().bytes;
    else if (name == "empty-items-16MB")
        server.rss = "<rss><channel>" + QByteArray("<item/>").repeated(2300000) + "</channel></rss>";
    else if (name == "titled-items-14MB")
        server.rss = "<rss><channel>" + QByteArray("<item><title>t</title></item>").repeated(500000) + "</channel></rss>";
    else
        server.rss = "<rss><channel><title>Deep</title><item><title>before</title></item>"
            + deep(name == "deep-feed-100000" ? 100000 : 30000) + "</channel></rss>";
    if (!server.listen())
        return 2;
    // The peak from here: the server's making of its bodies is left out.
    const long before = restartPeak();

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
    std::printf("%-18s answers %d  first %-32s peak %7ld KiB (%ld resident before the request)  answered after %lld ms\n", c.name,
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
    const int xml = arguments.indexOf(QStringLiteral("--xml"));
    if (xml >= 0)
        return runDocument(arguments.value(xml + 1), arguments.value(xml + 2).toInt(), arguments.value(xml + 3));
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
    for (const auto &b : bounds) {
        for (const HostileXml::Document &d : documentsAt(b.mib)) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {QStringLiteral("--xml"), QLatin1String(b.form),
                                                    QString::number(b.mib), QLatin1String(d.name)});
            if (!child.waitForFinished(15 * 60 * 1000) || child.exitCode() != 0)
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
