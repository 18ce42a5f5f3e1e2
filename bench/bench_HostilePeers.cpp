// The peak memory of the network commands' requests against hostile servers: a feed
// nested 30,000 deep, a 1 GiB body, an endless chunked body, a gzip bomb (1 GiB of zeros
// in about 1 MiB), a server that never answers and a redirect loop, feeds that expand an
// entity (2 MB of references to one 4,000-character entity, in RSS and in a weather
// attribute), 2.3 million empty items (16 MB), 500,000 titled items and a feed nested
// 100,000 deep, beside an ordinary request; and documents from outside read the way every
// reader of one reads them (the bounded reader of outside XML, in its SAX and its DOM
// form): the hostile documents of the readers' tests (entities that open elements apart,
// a chain of 20,000 entities, byte-order marks against declarations, an entity naming
// itself, 100,000 deep, laughs) and one expanding an entity. Each case runs in a process
// of its own (this program started again with
// "--case <name>"), which serves the case from a local server on 127.0.0.1, makes one
// request through the network thread, waits a little after its answer for any second one
// and reports its answers and its peak resident memory (VmHWM); the server makes its
// bodies as they are read, so it holds little itself.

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
    {"xml-unbalanced-sax", nullptr, 0},
    {"xml-unbalanced-dom", nullptr, 0},
    {"xml-chain-sax", nullptr, 0},
    {"xml-chain-dom", nullptr, 0},
    {"xml-utf8-mark-utf16-sax", nullptr, 0},
    {"xml-utf8-mark-utf16-dom", nullptr, 0},
    {"xml-utf16-mark-utf32-sax", nullptr, 0},
    {"xml-utf16-mark-utf32-dom", nullptr, 0},
    {"xml-self-entity-sax", nullptr, 0},
    {"xml-self-entity-dom", nullptr, 0},
    {"xml-deep-sax", nullptr, 0},
    {"xml-deep-dom", nullptr, 0},
    {"xml-laughs-sax", nullptr, 0},
    {"xml-laughs-dom", nullptr, 0},
    {"xml-expansion-sax", nullptr, 0},
    {"xml-expansion-dom", nullptr, 0},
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

// The hostile document a case names ("xml-<shape>-sax" or "-dom").
QByteArray hostileDocument(const QByteArray &name)
{
    const struct
    {
        const char *shape;
        const char *row; // of HostileXml::documents
    } shapes[] = {{"unbalanced", "unbalanced entities"},
                  {"chain", "entity chain"},
                  {"utf8-mark-utf16", "UTF-8 mark, UTF-16 declaration"},
                  {"utf16-mark-utf32", "UTF-16 mark, UTF-32 body"},
                  {"self-entity", "self-referencing entity"},
                  {"deep", "100,000 deep"},
                  {"laughs", "laughs"}};
    const QByteArray shape = name.mid(4, name.lastIndexOf('-') - 4);
    if (shape == "expansion")
        return expanding(80000, "<r><a v=\"", "\"/></r>");
    for (const auto &s : shapes) {
        if (shape == s.shape) {
            for (const HostileXml::Document &d : HostileXml::documents("r")) {
                if (qstrcmp(d.name, s.row) == 0)
                    return d.bytes;
            }
        }
    }
    return QByteArray();
}

// Reads a document as every reader of an outside document does; the outcome in words.
QString readDocument(const char *name, const QByteArray &document)
{
    QXmlDefaultHandler handler;
    QDomDocument dom;
    const OutsideXmlResult read = QByteArray(name).endsWith("sax")
        ? OutsideXmlReader::parse(document, &handler, QStringLiteral("document"))
        : OutsideXmlReader::setContent(&dom, document, QStringLiteral("document"));
    return read ? QStringLiteral("read") : QStringLiteral("malformed, ") + read.toString();
}

int runCase(const Case &c)
{
    if (!c.path) {
        const QByteArray document = hostileDocument(c.name);
        const long before = peakKiB();
        QElapsedTimer clock;
        clock.start();
        const QString outcome = readDocument(c.name, document);
        std::printf("%-26s %-60s peak %7ld KiB (%ld before reading)  after %lld ms\n", c.name,
                    qPrintable(outcome.left(60)), peakKiB(), before, static_cast<long long>(clock.elapsed()));
        return 0;
    }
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
    else if (name == "empty-items-16MB")
        server.rss = "<rss><channel>" + QByteArray("<item/>").repeated(2300000) + "</channel></rss>";
    else if (name == "titled-items-14MB")
        server.rss = "<rss><channel>" + QByteArray("<item><title>t</title></item>").repeated(500000) + "</channel></rss>";
    else
        server.rss = "<rss><channel><title>Deep</title><item><title>before</title></item>"
            + deep(name == "deep-feed-100000" ? 100000 : 30000) + "</channel></rss>";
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
    std::printf("%-18s answers %d  first %-32s peak %7ld KiB (%ld before the request)  answered after %lld ms\n", c.name,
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
