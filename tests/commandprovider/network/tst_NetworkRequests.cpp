#include "../HttpTestServer.h"
#include "ConnectionManager.h"
#include "DeviceFolder.h"
#include "HostileXml.h"
#include "Journal.h"
#include "NetworkProcessor.h"
#include "NetworkThread.h"
#include "OutsideXmlReader.h"
#include "Registry.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QSslConfiguration>
#include <QtTest>

#include <algorithm>
#include <memory>

// The network thread against a local test server: addresses and their schemes, the data
// connection, failures answered exactly once (hostile servers among them: bodies past the
// size limit, servers that stop answering, redirects that do not end or go where they
// must not), and shutdown with requests pending. The
// answers are caught as the plain values that cross back to the GUI thread; turning them
// into script values is covered through the command provider. No outside address is ever
// asked for: addresses of other hosts go to the test server acting as proxy.
class tst_NetworkRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textBody();
    void failuresAnswerOnce_data();
    void failuresAnswerOnce();
    void boundedSuccesses_data();
    void boundedSuccesses();
    void silentRequestsFreeTheHost();
    void waitingForTheHostIsNoTimeout();
    void otherHostsDoNotWait();
    void longFeedDoesNotHoldOtherHosts();
    void tricklingBodyMeetsTheDeadline();
    void limitSettings_data();
    void limitSettings();
    void limitsFollowTheSettings();
    void redirectFromHttpsToHttp();
    void invalidUrl();
    void schemes_data();
    void schemes();
    void httpsStartsTls();
    void connectionReused();
    void connectionUnavailable();
    void connectionLostAndBack();
    void requestBeforeStart();
    void shutdownWithPendingRequest();

private:
    struct Answer
    {
        QString who; // the request's this object, a plain string here
        QVariantList values;
    };

    void startThread();
    // Starts a request and waits for the answers to reach `count`: false when they did not.
    bool request(const QString &url, const QString &who, int count, int kind = NetworkThread::Raw);
    static bool setAvailable(DWORD value);
    // The application settings "main/networkMaxBodySize" and "main/networkTimeout"; 0
    // leaves a setting out.
    static void setLimits(qint64 maxBodySize, double timeoutSeconds);

    HttpTestServer server;
    std::unique_ptr<NetworkThread> thread;
    QList<Answer> answers;
    bool callbacksChanged = false; // an answer came with a callback that is no longer the one stored
    QTemporaryDir deviceDir;
};

void tst_NetworkRequests::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(deviceDir.isValid());
    qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(deviceDir.path()));
    DeviceFolder::reset();
    QVERIFY(server.listen());
}

void tst_NetworkRequests::init()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    Registry::deleteValue(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey, ConnectionManager::AvailableValue);
    setLimits(0, 0);
    answers.clear();
    callbacksChanged = false;
    server.targets.clear();
    server.tlsHandshakes = 0;
    server.holdTls = false;
    thread = std::make_unique<NetworkThread>(
        [this](const QScriptValue &thisObject, const QScriptValue &callback, const QVariantList &values) {
            // The callback stays what the GUI thread stored: cleanup() checks it.
            callbacksChanged = callbacksChanged || !callback.isString();
            answers.append({thisObject.toString(), values});
        });
}

void tst_NetworkRequests::cleanup()
{
    thread.reset();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QCOMPARE(ConnectionManager::heldConnections(), 0);
    QVERIFY2(!callbacksChanged, "an answer came with another callback than the one stored");
}

void tst_NetworkRequests::startThread()
{
    thread->start();
}

bool tst_NetworkRequests::request(const QString &url, const QString &who, int count, int kind)
{
    thread->beginRequest(url, QScriptValue(who), QScriptValue(QStringLiteral("callback")), kind);
    return QTest::qWaitFor([&] { return answers.size() == count; }, 30000);
}

void tst_NetworkRequests::setLimits(qint64 maxBodySize, double timeoutSeconds)
{
    QSettings settings;
    settings.remove(QStringLiteral("main/networkMaxBodySize"));
    settings.remove(QStringLiteral("main/networkTimeout"));
    if (maxBodySize > 0)
        settings.setValue(QStringLiteral("main/networkMaxBodySize"), maxBodySize);
    if (timeoutSeconds > 0)
        settings.setValue(QStringLiteral("main/networkTimeout"), timeoutSeconds);
}

bool tst_NetworkRequests::setAvailable(DWORD value)
{
    return Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey,
                              ConnectionManager::AvailableValue, value);
}

void tst_NetworkRequests::textBody()
{
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("a"), 1));
    QCOMPARE(answers.at(0).who, QStringLiteral("a"));
    QCOMPARE(answers.at(0).values, QVariantList({false, QString::fromLatin1(server.text)}));
    QCOMPARE(server.targets, QStringList({"/text"}));
}

void tst_NetworkRequests::failuresAnswerOnce_data()
{
    QTest::addColumn<QString>("address"); // "<base>" stands for the test server
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("maxBodySize"); // 0: the default
    QTest::addColumn<double>("timeout");     // seconds; 0: the default
    QTest::addColumn<QString>("message");    // empty: any message

    const int raw = NetworkThread::Raw;
    const int rss = NetworkThread::RSS;
    const int weather = NetworkThread::Weather;
    QTest::newRow("404") << "<base>/missing" << raw << qint64(0) << 0.0 << "";
    QTest::newRow("closed mid-body") << "<base>/cut" << raw << qint64(0) << 0.0 << "";
    // Bodies past the limit end the reply once the decoded body passes it, whatever
    // the server meant to send.
    QTest::newRow("body past the default limit") << "<base>/big" << raw << qint64(0) << 0.0
                                                 << "Response too large.";
    QTest::newRow("body past a set limit") << "<base>/big" << rss << qint64(100000) << 0.0
                                           << "Response too large.";
    QTest::newRow("endless chunked body") << "<base>/endless" << weather << qint64(0) << 0.0
                                          << "Response too large.";
    QTest::newRow("gzip bomb") << "<base>/bomb" << rss << qint64(0) << 0.0 << "Response too large.";
    // A compressed body whose stream the server cut short (it was a success with half the
    // text).
    QTest::newRow("gzip cut in half") << "<base>/halfgzip" << raw << qint64(0) << 0.0
                                      << "Response could not be decoded.";
    // Servers that take the request and never answer.
    QTest::newRow("silent server") << "<base>/silent" << raw << qint64(0) << 1.0 << "Request timed out.";
    QTest::newRow("stalled TLS handshake") << "https://<base>/" << raw << qint64(0) << 1.0 << "Request timed out.";
    // Redirects that do not end, or leave http and https.
    QTest::newRow("redirect loop") << "<base>/loop" << raw << qint64(0) << 0.0 << "";
    QTest::newRow("six redirects") << "<base>/hop/6" << rss << qint64(0) << 0.0 << "";
    QTest::newRow("redirect to ftp") << "<base>/away" << raw << qint64(0) << 0.0 << "";
}

void tst_NetworkRequests::failuresAnswerOnce()
{
    QFETCH(QString, address);
    QFETCH(int, kind);
    QFETCH(qint64, maxBodySize);
    QFETCH(double, timeout);
    QFETCH(QString, message);

    setLimits(maxBodySize, timeout);
    server.holdTls = true;
    server.awayTarget = "ftp://" + server.base().toLatin1() + "/text";
    server.bigSize = 64 * 1024 * 1024;
    startThread();
    QVERIFY(request(address.replace(QStringLiteral("<base>"), server.base()), QStringLiteral("failing"), 1, kind));
    QCOMPARE(answers.at(0).values.size(), 2);
    QCOMPARE(answers.at(0).values.at(0), QVariant(true));
    const QString text = answers.at(0).values.at(1).toString();
    QVERIFY(!text.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(text, message);

    // A later request's answer comes after anything the failed one could still send.
    setLimits(0, 0);
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("marker"), 2));
    QCOMPARE(answers.at(1).who, QStringLiteral("marker"));
    QCOMPARE(answers.at(1).values.at(0), QVariant(false));
    QCoreApplication::processEvents();
    QCOMPARE(answers.size(), 2);
}

void tst_NetworkRequests::boundedSuccesses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBodySize");
    QTest::addColumn<QString>("body"); // "<big>": `bigSize` bytes of "x"

    QTest::newRow("five redirects") << "/hop/5" << qint64(0) << "hello from the test server";
    QTest::newRow("gzip decoded") << "/gzip" << qint64(0) << "hello from the test server";
    QTest::newRow("raw deflate decoded") << "/deflate" << qint64(0) << "hello from the test server";
    QTest::newRow("body at the limit") << "/big" << qint64(300000) << "<big>";
    QTest::newRow("decoded text at the limit") << "/gzip" << qint64(26) << "hello from the test server";
}

void tst_NetworkRequests::boundedSuccesses()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxBodySize);
    QFETCH(QString, body);

    setLimits(maxBodySize, 0);
    server.bigSize = 300000;
    startThread();
    QVERIFY(request(server.base() + path, QStringLiteral("ok"), 1));
    QCOMPARE(answers.at(0).values.at(0), QVariant(false));
    const QString expected = body == QLatin1String("<big>") ? QString(int(server.bigSize), QLatin1Char('x')) : body;
    QCOMPARE(answers.at(0).values.at(1).toString(), expected);
}

void tst_NetworkRequests::silentRequestsFreeTheHost()
{
    // Qt opens six connections to one host: six servers' silences used to hold them all,
    // and every later request to the host waited for ever.
    setLimits(0, 1);
    startThread();
    for (int i = 0; i < 6; ++i)
        thread->beginRequest(server.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("silent")),
                             QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 6, 30000);
    for (const Answer &answer : qAsConst(answers))
        QCOMPARE(answer.values, QVariantList({true, QStringLiteral("Request timed out.")}));
    setLimits(0, 0);
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("after"), 7));
    QCOMPARE(answers.at(6).values, QVariantList({false, QString::fromLatin1(server.text)}));
}

// Requests beyond the six Qt sends to one host at once wait without their time running:
// with a time-out of 1 s, six silent requests time out and the seventh, sent once they
// have, is answered (it timed out with them, never sent).
void tst_NetworkRequests::waitingForTheHostIsNoTimeout()
{
    setLimits(0, 1);
    startThread();
    for (int i = 0; i < NetworkProcessor::MaxPerHost; ++i)
        thread->beginRequest(server.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("silent")),
                             QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("seventh"),
                    NetworkProcessor::MaxPerHost + 1));
    for (int i = 0; i < NetworkProcessor::MaxPerHost; ++i)
        QCOMPARE(answers.at(i).values, QVariantList({true, QStringLiteral("Request timed out.")}));
    QCOMPARE(answers.last().who, QStringLiteral("seventh"));
    QCOMPARE(answers.last().values, QVariantList({false, QString::fromLatin1(server.text)}));
}

// Requests waiting for one host hold up no other host: behind 10,000 requests to a silent
// host, one to another host is started and answered at once. (Each arrival and each
// departure scanned every waiting request: behind 5,000 the answer took 6 s here, behind
// 10,000 up to two minutes, and behind 30,000 it never came.)
// 10,000 requests wait for a host that never answers; a request to another host, begun
// after them all, is answered first, while the silent host's queue is still far from
// worked through: only the requests that fit its places ever reached it. The wait is a
// guard against a hang, not a measure of speed.
void tst_NetworkRequests::otherHostsDoNotWait()
{
    HttpTestServer silentHost;
    QVERIFY(silentHost.listen());
    setLimits(0, 600);
    startThread();
    for (int i = 0; i < 10000; ++i)
        thread->beginRequest(silentHost.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("silent")),
                             QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    thread->beginRequest(server.base() + QStringLiteral("/text"), QScriptValue(QStringLiteral("live")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 240000);
    QCOMPARE(answers.first().who, QStringLiteral("live"));
    QCOMPARE(answers.first().values, QVariantList({false, QString::fromLatin1(server.text)}));
    QVERIFY2(silentHost.targets.size() <= NetworkProcessor::MaxPerHost, qPrintable(QString::number(silentHost.targets.size())));
}

// A feed that takes long to read (16 MB of elements of as many attributes as a tag may
// have, sent compressed to a fraction of that, so that it has come soon after it was sent)
// is read a step at a time: the reply of another host that comes once the feed's body has
// come is answered before the feed, where it waited for the whole reading.
void tst_NetworkRequests::longFeedDoesNotHoldOtherHosts()
{
    HttpTestServer feedHost;
    HttpTestServer otherHost;
    QVERIFY(feedHost.listen() && otherHost.listen());
    feedHost.rss = HostileXml::trees("rss", "item", 16 * 1024 * 1024 - 64 * 1024, OutsideXmlReader::MaxAttributes)
                       .first()
                       .bytes;
    startThread();
    // The other host holds its reply until the feed's body has come.
    thread->beginRequest(otherHost.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("other")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QTRY_COMPARE_WITH_TIMEOUT(otherHost.silentSockets.size(), 1, 60000);
    thread->beginRequest(feedHost.base() + QStringLiteral("/rss.gz"), QScriptValue(QStringLiteral("feed")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::RSS);
    // The server closes the connection once the whole body is written.
    const auto bodySent = [&feedHost] {
        const QList<QTcpSocket *> sockets = feedHost.findChildren<QTcpSocket *>();
        return feedHost.targets.size() == 1
            && std::all_of(sockets.begin(), sockets.end(),
                           [](QTcpSocket *s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(bodySent(), 120000);
    QVERIFY(answers.isEmpty());
    QTcpSocket *other = otherHost.silentSockets.first();
    QVERIFY(other);
    other->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nother");
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 240000);
    QCOMPARE(answers.at(0).who, QStringLiteral("other"));
    QCOMPARE(answers.at(0).values, QVariantList({false, QStringLiteral("other")}));
    QCOMPARE(answers.at(1).who, QStringLiteral("feed"));
    QCOMPARE(answers.at(1).values.value(0), QVariant(false));
}

// A body that trickles in makes progress for ever; the request's deadline ends it.
void tst_NetworkRequests::tricklingBodyMeetsTheDeadline()
{
    setLimits(0, 1);
    QSettings().setValue(QStringLiteral("main/networkDeadline"), 2);
    server.trickleMs = 100;
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/trickle"), QStringLiteral("trickle"), 1));
    QSettings().remove(QStringLiteral("main/networkDeadline"));
    QCOMPARE(answers.at(0).values, QVariantList({true, QStringLiteral("Request timed out.")}));
}

// The limits a request takes from the settings: a time below a second is raised to one
// (0.0001 s timed every request out), a number written with an exponent is taken, and
// a value that is no positive number gives the default.
void tst_NetworkRequests::limitSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("maxBodySize");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("deadlineMs");

    const qint64 body = 16 * 1024 * 1024;
    QTest::newRow("defaults") << QString() << QString() << body << 60000 << 600000;
    QTest::newRow("tiny time-out") << "networkTimeout" << "0.0001" << body << 1000 << 600000;
    QTest::newRow("time-out with exponent") << "networkTimeout" << "1e2" << body << 100000 << 600000;
    QTest::newRow("time-out past a day") << "networkTimeout" << "1e6" << body << 86400000 << 600000;
    QTest::newRow("time-out not a number") << "networkTimeout" << "soon" << body << 60000 << 600000;
    QTest::newRow("negative time-out") << "networkTimeout" << "-5" << body << 60000 << 600000;
    QTest::newRow("body size with exponent") << "networkMaxBodySize" << "1e6" << qint64(1000000) << 60000 << 600000;
    QTest::newRow("body size past the largest") << "networkMaxBodySize" << "1e12" << qint64(512 * 1024 * 1024) << 60000
                                                << 600000;
    QTest::newRow("deadline") << "networkDeadline" << "30" << body << 60000 << 30000;
    QTest::newRow("tiny deadline") << "networkDeadline" << "0.2" << body << 60000 << 1000;
}

void tst_NetworkRequests::limitSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(qint64, maxBodySize);
    QFETCH(int, timeoutMs);
    QFETCH(int, deadlineMs);

    QSettings settings;
    if (!key.isEmpty())
        settings.setValue(QStringLiteral("main/") + key, value);
    const KSNetworkRequest::Limits limits = NetworkProcessor::limits();
    if (!key.isEmpty())
        settings.remove(QStringLiteral("main/") + key);
    QCOMPARE(limits.maxBodySize, maxBodySize);
    QCOMPARE(limits.timeoutMs, timeoutMs);
    QCOMPARE(limits.deadlineMs, deadlineMs);
}

// The limits are not read for every request, yet a change of the settings reaches the
// next request the running thread begins, and so does its removal.
void tst_NetworkRequests::limitsFollowTheSettings()
{
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("before"), 1));
    setLimits(5, 0);
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("small"), 2));
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("still small"), 3));
    setLimits(0, 0);
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("after"), 4));
    const QVariantList text{false, QString::fromLatin1(server.text)};
    const QVariantList tooLarge{true, QStringLiteral("Response too large.")};
    QCOMPARE(answers.at(0).values, text);
    QCOMPARE(answers.at(1).values, tooLarge);
    QCOMPARE(answers.at(2).values, tooLarge);
    QCOMPARE(answers.at(3).values, text);
}

void tst_NetworkRequests::redirectFromHttpsToHttp()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS library");
    // A server with a certificate of its own for 127.0.0.1 (a key made for these tests
    // only), trusted by this process alone.
    QFile certificate(QStringLiteral(KESTROX_SOURCE_DIR "/tests/commandprovider/network/tls/server.crt"));
    QFile key(QStringLiteral(KESTROX_SOURCE_DIR "/tests/commandprovider/network/tls/server.key"));
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    HttpTestServer tlsServer;
    QVERIFY(tlsServer.setTls(certificate.readAll(), key.readAll()));
    QVERIFY(tlsServer.listen());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslConfiguration before = configuration;
    configuration.addCaCertificates(QSslCertificate::fromPath(certificate.fileName()));
    QSslConfiguration::setDefaultConfiguration(configuration);

    startThread();
    // Within https a redirect is followed.
    QVERIFY(
        request(QStringLiteral("https://") + tlsServer.base() + QStringLiteral("/hop/1"), QStringLiteral("tls"), 1));
    QCOMPARE(answers.at(0).values, QVariantList({false, QString::fromLatin1(tlsServer.text)}));
    // Down to http it is not, and the plain server is never asked.
    tlsServer.awayTarget = "http://" + server.base().toLatin1() + "/text";
    QVERIFY(
        request(QStringLiteral("https://") + tlsServer.base() + QStringLiteral("/away"), QStringLiteral("down"), 2));
    QSslConfiguration::setDefaultConfiguration(before);
    QCOMPARE(answers.at(1).values.at(0), QVariant(true));
    QVERIFY(server.targets.isEmpty());
    QCOMPARE(tlsServer.targets, QStringList({"/hop/1", "/text", "/away"}));
}

void tst_NetworkRequests::invalidUrl()
{
    startThread();
    QVERIFY(request(QStringLiteral("http://[::1"), QStringLiteral("bad"), 1));
    QCOMPARE(answers.at(0).values, QVariantList({true, QStringLiteral("Invalid Url")}));
}

void tst_NetworkRequests::schemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target"); // what the proxy is asked for

    QTest::newRow("no scheme") << QStringLiteral("example.invalid/a") << QStringLiteral("http://example.invalid/a");
    QTest::newRow("HTTP in capitals") << QStringLiteral("HTTP://example.invalid/b")
                                      << QStringLiteral("http://example.invalid/b");
    QTest::newRow("ftp behind http") << QStringLiteral("ftp://x") << QStringLiteral("http://ftp/x");
    QTest::newRow("file behind http") << QStringLiteral("file:///etc/passwd")
                                      << QStringLiteral("http://file//etc/passwd");
}

void tst_NetworkRequests::schemes()
{
    QFETCH(QString, address);
    QFETCH(QString, target);

    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    startThread();
    QVERIFY(request(address, QStringLiteral("s"), 1));
    QCOMPARE(server.targets, QStringList({target}));
}

void tst_NetworkRequests::httpsStartsTls()
{
    startThread();
    QVERIFY(request(QStringLiteral("HTTPS://") + server.base() + QStringLiteral("/"), QStringLiteral("tls"), 1));
    QCOMPARE(server.tlsHandshakes, 1);
    QVERIFY(server.targets.isEmpty());
    QCOMPARE(answers.at(0).values.at(0), QVariant(true));
}

void tst_NetworkRequests::connectionReused()
{
    QAtomicInt establishes;
    Journal::setHook([&establishes](const Journal::Entry &entry) {
        if (entry.kind == "connection.establish")
            establishes.ref();
    });
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("1"), 1));
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("2"), 2));
    Journal::setHook(Journal::Hook());
    QCOMPARE(establishes.loadAcquire(), 1);
    QCOMPARE(ConnectionManager::heldConnections(), 1);
}

void tst_NetworkRequests::connectionUnavailable()
{
    QVERIFY(setAvailable(0));
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("off"), 1));
    QCOMPARE(answers.at(0).values, QVariantList({true, QStringLiteral("Could not open data connection.")}));
    QVERIFY(server.targets.isEmpty());
}

void tst_NetworkRequests::connectionLostAndBack()
{
    startThread();
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("up"), 1));
    QVERIFY(setAvailable(0));
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("lost"), 2));
    QCOMPARE(answers.at(1).values, QVariantList({true, QStringLiteral("Could not open data connection.")}));
    QCOMPARE(ConnectionManager::heldConnections(), 0);
    QVERIFY(setAvailable(1));
    QVERIFY(request(server.base() + QStringLiteral("/text"), QStringLiteral("back"), 3));
    QCOMPARE(answers.at(2).values.at(0), QVariant(false));
    QCOMPARE(ConnectionManager::heldConnections(), 1);
}

void tst_NetworkRequests::requestBeforeStart()
{
    thread->beginRequest(server.base() + QStringLiteral("/text"), QScriptValue(QStringLiteral("early")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    startThread();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    QCOMPARE(answers.at(0).who, QStringLiteral("early"));
}

void tst_NetworkRequests::shutdownWithPendingRequest()
{
    startThread();
    thread->beginRequest(server.base() + QStringLiteral("/silent"), QScriptValue(QStringLiteral("never")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QTRY_COMPARE_WITH_TIMEOUT(server.targets.size(), 1, 30000);
    thread->shutdown();
    QVERIFY(thread->isFinished());
    QCOMPARE(ConnectionManager::heldConnections(), 0);
    QCoreApplication::processEvents();
    QVERIFY(answers.isEmpty());
    // Shut down, the thread takes no more requests.
    thread->beginRequest(server.base() + QStringLiteral("/text"), QScriptValue(QStringLiteral("late")),
                         QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QCoreApplication::processEvents();
    QVERIFY(answers.isEmpty());
}

QTEST_GUILESS_MAIN(tst_NetworkRequests)
#include "tst_NetworkRequests.moc"
