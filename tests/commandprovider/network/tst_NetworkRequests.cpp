#include "../HttpTestServer.h"
#include "ConnectionManager.h"
#include "DeviceFolder.h"
#include "Journal.h"
#include "NetworkThread.h"
#include "Registry.h"

#include <QNetworkProxy>
#include <QtTest>

#include <memory>

// The network thread against a local test server: addresses and their schemes, the data
// connection, failures answered exactly once, and shutdown with requests pending. The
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
    // Starts a raw request and waits for the answers to reach `count`.
    void request(const QString &url, const QString &who, int count);
    static void setAvailable(DWORD value);

    HttpTestServer server;
    std::unique_ptr<NetworkThread> thread;
    QList<Answer> answers;
    QTemporaryDir deviceDir;
};

void tst_NetworkRequests::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(deviceDir.path()));
    DeviceFolder::reset();
    QVERIFY(server.listen());
}

void tst_NetworkRequests::init()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    Registry::deleteValue(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey, ConnectionManager::AvailableValue);
    answers.clear();
    server.targets.clear();
    server.tlsHandshakes = 0;
    thread = std::make_unique<NetworkThread>(
        [this](const QScriptValue &thisObject, const QScriptValue &callback, const QVariantList &values) {
            QVERIFY(callback.isString()); // the callback stays what the GUI thread stored
            answers.append({thisObject.toString(), values});
        });
}

void tst_NetworkRequests::cleanup()
{
    thread.reset();
    QCOMPARE(ConnectionManager::heldConnections(), 0);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void tst_NetworkRequests::startThread()
{
    thread->start();
}

void tst_NetworkRequests::request(const QString &url, const QString &who, int count)
{
    thread->beginRequest(url, QScriptValue(who), QScriptValue(QStringLiteral("callback")), NetworkThread::Raw);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), count, 30000);
}

void tst_NetworkRequests::setAvailable(DWORD value)
{
    QVERIFY(Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey,
                               ConnectionManager::AvailableValue, value));
}

void tst_NetworkRequests::textBody()
{
    startThread();
    request(server.base() + QStringLiteral("/text"), QStringLiteral("a"), 1);
    QCOMPARE(answers.at(0).who, QStringLiteral("a"));
    QCOMPARE(answers.at(0).values, QVariantList({false, QString::fromLatin1(server.text)}));
    QCOMPARE(server.targets, QStringList({"/text"}));
}

void tst_NetworkRequests::failuresAnswerOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("404") << QStringLiteral("/missing");
    QTest::newRow("closed mid-body") << QStringLiteral("/cut");
}

void tst_NetworkRequests::failuresAnswerOnce()
{
    QFETCH(QString, path);

    startThread();
    request(server.base() + path, QStringLiteral("failing"), 1);
    QCOMPARE(answers.at(0).values.size(), 2);
    QCOMPARE(answers.at(0).values.at(0), QVariant(true));
    QVERIFY(!answers.at(0).values.at(1).toString().isEmpty());

    // A later request's answer comes after anything the failed one could still send.
    request(server.base() + QStringLiteral("/text"), QStringLiteral("marker"), 2);
    QCOMPARE(answers.at(1).who, QStringLiteral("marker"));
    QCoreApplication::processEvents();
    QCOMPARE(answers.size(), 2);
}

void tst_NetworkRequests::invalidUrl()
{
    startThread();
    request(QStringLiteral("http://[::1"), QStringLiteral("bad"), 1);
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
    request(address, QStringLiteral("s"), 1);
    QCOMPARE(server.targets, QStringList({target}));
}

void tst_NetworkRequests::httpsStartsTls()
{
    startThread();
    request(QStringLiteral("HTTPS://") + server.base() + QStringLiteral("/"), QStringLiteral("tls"), 1);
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
    request(server.base() + QStringLiteral("/text"), QStringLiteral("1"), 1);
    request(server.base() + QStringLiteral("/text"), QStringLiteral("2"), 2);
    Journal::setHook(Journal::Hook());
    QCOMPARE(establishes.loadAcquire(), 1);
    QCOMPARE(ConnectionManager::heldConnections(), 1);
}

void tst_NetworkRequests::connectionUnavailable()
{
    setAvailable(0);
    startThread();
    request(server.base() + QStringLiteral("/text"), QStringLiteral("off"), 1);
    QCOMPARE(answers.at(0).values, QVariantList({true, QStringLiteral("Could not open data connection.")}));
    QVERIFY(server.targets.isEmpty());
}

void tst_NetworkRequests::connectionLostAndBack()
{
    startThread();
    request(server.base() + QStringLiteral("/text"), QStringLiteral("up"), 1);
    setAvailable(0);
    request(server.base() + QStringLiteral("/text"), QStringLiteral("lost"), 2);
    QCOMPARE(answers.at(1).values, QVariantList({true, QStringLiteral("Could not open data connection.")}));
    QCOMPARE(ConnectionManager::heldConnections(), 0);
    setAvailable(1);
    request(server.base() + QStringLiteral("/text"), QStringLiteral("back"), 3);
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
