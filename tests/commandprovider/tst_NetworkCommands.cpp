#include "CommandFixture.h"
#include "ConnectionManager.h"
#include "HttpTestServer.h"
#include "MessageBoxes.h"
#include "Registry.h"

#include <QSettings>
#include <QtTest>

// getUrl, getRSSFeed and getWeather as scripts call them, through the core, the command
// provider and its network thread to a local test server, and back to the callback on the
// GUI thread with the this object the script gave. The thread's own cases (schemes, the
// data connection, failures) are covered by the network tests; these show one run of each
// kind end to end, the feeds' failures as scripts see them, the silent argument check and
// the shutdown with a request pending.
class tst_NetworkCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getUrlText();
    void getUrlFailure();
    void getUrlWithoutConnection();
    void invalidCallsDoNothing_data();
    void invalidCallsDoNothing();
    void rssFeed();
    void weather();
    void feedFailures_data();
    void feedFailures();
    void unloadWithPendingRequest();

private:
    // Runs `call` (a KSCmd call using `owner` and `note`) and waits for `count` results.
    bool callAndWait(const QString &call, int count);
    // What the callbacks were given so far, as JSON.
    QString results() { return f.run("JSON.stringify(results)").toString(); }

    CommandFixture f;
    HttpTestServer server;
};

void tst_NetworkCommands::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
    QVERIFY(server.listen());
    server.rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Chan</title>"
                 "<item><title>One</title><description>First</description></item>"
                 "<item><description>\n<![CDATA[<b>bold</b>]]>\n</description></item>"
                 "</channel></rss>";
    server.weather = "<rss xmlns:yweather=\"http://xml.weather.yahoo.com/ns/rss/1.0\"><channel>"
                     "<yweather:location city=\"Oslo\" country=\"NO\"/>"
                     "<yweather:atmosphere humidity=\"80\" pressure=\"29.9\"/>"
                     "<yweather:wind speed=\"11.5\"/></channel></rss>";
}

void tst_NetworkCommands::init()
{
    QVERIFY(f.init());
    QVERIFY(f.start());
    server.targets.clear();
    f.probe.threads.clear();
    f.run("var owner = { name: 'owner' }; var results = [];"
          "function note() {"
          "  probe.here();"
          "  results.push({ self: this === owner, args: Array.prototype.slice.call(arguments) });"
          "}");
}

void tst_NetworkCommands::cleanup()
{
    f.cleanup();
}

bool tst_NetworkCommands::callAndWait(const QString &call, int count)
{
    f.run(call);
    return QTest::qWaitFor([&] { return f.run("results.length").toInt32() == count; }, 30000);
}

void tst_NetworkCommands::getUrlText()
{
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/text', owner, note)").arg(server.base()), 1));
    QCOMPARE(results(), QStringLiteral("[{\"self\":true,\"args\":[false,\"hello from the test server\"]}]"));
    QCOMPARE(f.probe.threads, QList<QThread *>({QThread::currentThread()}));
}

void tst_NetworkCommands::getUrlFailure()
{
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/missing', owner, note)").arg(server.base()), 1));
    QCOMPARE(f.run("results[0].self && results[0].args.length").toInt32(), 2);
    QVERIFY(f.run("results[0].args[0] === true").toBool());
    QVERIFY(f.run("results[0].args[1]").toString().contains(QLatin1String("Not Found")));
    // A later answer arrives after anything the failed request could still send.
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/text', owner, note)").arg(server.base()), 2));
    QCoreApplication::processEvents();
    QCOMPARE(f.run("results.length").toInt32(), 2);
}

void tst_NetworkCommands::getUrlWithoutConnection()
{
    QVERIFY(Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey,
                               ConnectionManager::AvailableValue, 0));
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/text', owner, note)").arg(server.base()), 1));
    QCOMPARE(results(), QStringLiteral("[{\"self\":true,\"args\":[true,\"Could not open data connection.\"]}]"));
    QVERIFY(server.targets.isEmpty());
}

void tst_NetworkCommands::invalidCallsDoNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("two arguments") << QStringLiteral("KSCmd.getUrl('%1/text', owner)");
    QTest::newRow("number as address") << QStringLiteral("KSCmd.getUrl(5, owner, note)");
    QTest::newRow("four arguments") << QStringLiteral("KSCmd.getRSSFeed('%1/rss', owner, note, 1)");
    QTest::newRow("string as this") << QStringLiteral("KSCmd.getWeather('%1/weather', 'owner', note)");
    QTest::newRow("no function") << QStringLiteral("KSCmd.getUrl('%1/text', owner, 'note')");
}

void tst_NetworkCommands::invalidCallsDoNothing()
{
    QFETCH(QString, call);

    f.run(call.arg(server.base()));
    // A good request after it: its answer comes once the bad call would have had any effect.
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/text', owner, note)").arg(server.base()), 1));
    QCOMPARE(f.run("results[0].args[1]").toString(), QString::fromLatin1(server.text));
    QCOMPARE(server.targets, QStringList({"/text"}));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_NetworkCommands::rssFeed()
{
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getRSSFeed('%1/rss', owner, note)").arg(server.base()), 1));
    QCOMPARE(results(), QStringLiteral("[{\"self\":true,\"args\":[false,[{\"description\":\"First\",\"title\":\"One\"},"
                                     "{\"description\":\"\\n<b>bold</b>\\n\"}],\"Chan\"]}]"));
    QVERIFY(f.run("results[0].args[1] instanceof Array").toBool());
    QVERIFY(!f.run("'title' in results[0].args[1][1]").toBool());
}

void tst_NetworkCommands::weather()
{
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getWeather('%1/weather', owner, note)").arg(server.base()), 1));
    QVERIFY(f.run("results[0].self && results[0].args.length === 2 && results[0].args[0] === false").toBool());
    QCOMPARE(f.run("var w = results[0].args[1]; [w.city, w.country, typeof w.humidity, w.humidity, w.pressure,"
                   " typeof w.windSpeed, w.windSpeed, 'low' in w].join('|')").toString(),
             QStringLiteral("Oslo|NO|number|80|0|number|11.5|false"));
}

void tst_NetworkCommands::feedFailures_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("setting"); // a "main/" setting the row needs, "key=value"
    QTest::addColumn<QString>("message"); // empty: the network library's own text

    for (const char *command : {"getRSSFeed", "getWeather"}) {
        QTest::addRow("%s 404", command) << command << "/missing" << "" << "";
        QTest::addRow("%s closed mid-body", command) << command << "/cut" << "" << "";
        QTest::addRow("%s too large", command) << command << "/big" << "networkMaxBodySize=100000"
                                               << "Response too large.";
        QTest::addRow("%s time-out", command) << command << "/silent" << "networkTimeout=1"
                                              << "Request timed out.";
    }
}

void tst_NetworkCommands::feedFailures()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, setting);
    QFETCH(QString, message);

    QSettings settings;
    const QString key = QStringLiteral("main/") + setting.section(QLatin1Char('='), 0, 0);
    if (!setting.isEmpty())
        settings.setValue(key, setting.section(QLatin1Char('='), 1));
    settings.sync();
    QVERIFY(callAndWait(QStringLiteral("KSCmd.%1('%2%3', owner, note)").arg(command, server.base(), path), 1));
    QVERIFY(f.run("results[0].self && results[0].args.length === 2 && results[0].args[0] === true").toBool());
    const QString text = f.run("results[0].args[1]").toString();
    QVERIFY(!text.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(text, message);

    // Exactly one answer: a later request's comes after anything the failed one could send.
    if (!setting.isEmpty())
        settings.remove(key);
    settings.sync();
    QVERIFY(callAndWait(QStringLiteral("KSCmd.getUrl('%1/text', owner, note)").arg(server.base()), 2));
    QCoreApplication::processEvents();
    QCOMPARE(f.run("results.length").toInt32(), 2);
}

void tst_NetworkCommands::unloadWithPendingRequest()
{
    f.run(QStringLiteral("KSCmd.getUrl('%1/silent', owner, note)").arg(server.base()));
    QTRY_COMPARE_WITH_TIMEOUT(server.targets.size(), 1, 30000);
    // Shutting down unloads the provider, which waits for its network thread: the pending
    // request is aborted and its callback never runs.
    f.stop();
    QCoreApplication::processEvents();
    QVERIFY(f.probe.threads.isEmpty());
    QCOMPARE(ConnectionManager::heldConnections(), 0);
}

QTEST_MAIN(tst_NetworkCommands)
#include "tst_NetworkCommands.moc"
