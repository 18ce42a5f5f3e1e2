/*
 * Tests a connection manager that maps any address to one internet network, establishes
 * connections synchronously as handles, reports their status and releases them. A registry DWORD
 * under StateKey/AvailableValue decides whether the network is there. Every test starts with that
 * value deleted, which leaves the network available. Every test must end holding no connections.
 * The journal hook records which establishes and releases took effect.
 */
#include "ConnectionManager.h"
#include "DeviceFolder.h"
#include "Journal.h"
#include "Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The data-connection stand-in: the one network, establishing, status and release, and the
// registry value that takes the network away.
class tst_PlatformConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mapsEveryAddressToTheOneNetwork();
    void establishQueryRelease();
    void refusedDescriptions_data();
    void refusedDescriptions();
    void unavailableNetwork();
    void heldConnectionLost();

private:
    static ConnectionManager::ConnectionInfo internetInfo();
    static bool setAvailable(DWORD value);
    QTemporaryDir deviceDir;
};

ConnectionManager::ConnectionInfo tst_PlatformConnectionManager::internetInfo()
{
    ConnectionManager::ConnectionInfo info;
    info.params = ConnectionManager::ParamDestinationNetwork;
    info.flags = ConnectionManager::FlagProxyHttp;
    info.priority = ConnectionManager::PriorityUserInteractive;
    info.destination = ConnectionManager::internetNetwork();
    return info;
}

bool tst_PlatformConnectionManager::setAvailable(DWORD value)
{
    return Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey,
                              ConnectionManager::AvailableValue, value);
}

void tst_PlatformConnectionManager::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    // Points the device folder at the temporary directory for all test functions. The reset comes
    // after the variable is set.
    qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(deviceDir.path()));
    DeviceFolder::reset();
}

void tst_PlatformConnectionManager::init()
{
    // With the value absent, available() is true (establishQueryRelease relies on this), so a test
    // that sets 0 cannot leak into the next.
    Registry::deleteValue(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey, ConnectionManager::AvailableValue);
}

void tst_PlatformConnectionManager::cleanup()
{
    // Each test must release every handle it established, even one whose connection was lost, or
    // this check fails.
    QCOMPARE(ConnectionManager::heldConnections(), 0);
}

void tst_PlatformConnectionManager::mapsEveryAddressToTheOneNetwork()
{
    ConnectionManager::Guid network;
    DWORD index = 0;
    // The index enumerates networks: index 0 yields the internet network and advances index to 1,
    // and asking again from 1 finds nothing.
    QCOMPARE(ConnectionManager::mapUrl("http://example.com/feed", &network, &index), LONG(ConnectionManager::Ok));
    QVERIFY(network == ConnectionManager::internetNetwork());
    QCOMPARE(index, DWORD(1));
    // There is no second network.
    QCOMPARE(ConnectionManager::mapUrl("http://example.com/feed", &network, &index),
             LONG(ConnectionManager::ErrorNoNetwork));
    // Resetting the index makes ErrorInvalidArgument come from the empty address, not from an
    // exhausted enumeration.
    index = 0;
    QCOMPARE(ConnectionManager::mapUrl("", &network, &index), LONG(ConnectionManager::ErrorInvalidArgument));
    QCOMPARE(QString::fromStdString(ConnectionManager::Guid().toString()),
             QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

void tst_PlatformConnectionManager::establishQueryRelease()
{
    QStringList journal;
    // Flattens each entry to "kind key=value ..." in field order, so the comparison below also
    // checks the order of the fields.
    Journal::setHook([&journal](const Journal::Entry &entry) {
        QString line = QString::fromStdString(entry.kind);
        for (const auto &field : entry.fields)
            line += QLatin1Char(' ') + QString::fromStdString(field.first) + QLatin1Char('=')
                + QString::fromStdString(field.second);
        journal << line;
    });
    QVERIFY(ConnectionManager::available());
    HANDLE first = 0;
    HANDLE second = 0;
    DWORD status = 0;
    QCOMPARE(ConnectionManager::establishSync(internetInfo(), &first, 25000, &status), LONG(ConnectionManager::Ok));
    QVERIFY(first != 0);
    QCOMPARE(status, DWORD(16));
    QCOMPARE(ConnectionManager::establishSync(internetInfo(), &second, 25000, &status), LONG(ConnectionManager::Ok));
    QVERIFY(second != first);
    QCOMPARE(ConnectionManager::heldConnections(), 2);

    status = 0;
    QCOMPARE(ConnectionManager::status(first, &status), LONG(ConnectionManager::Ok));
    QCOMPARE(status, DWORD(ConnectionManager::StatusConnected));

    QCOMPARE(ConnectionManager::release(first, 0), LONG(ConnectionManager::Ok));
    // A second release of the same handle is refused, and the handle no longer answers status
    // either.
    QCOMPARE(ConnectionManager::release(first, 0), LONG(ConnectionManager::ErrorInvalidHandle));
    QCOMPARE(ConnectionManager::status(first, &status), LONG(ConnectionManager::ErrorInvalidHandle));
    // The cache seconds passed here show up as cacheSeconds=30 in the journal.
    QCOMPARE(ConnectionManager::release(second, 30), LONG(ConnectionManager::Ok));
    // Clearing the hook stops the lambda, which refers to the local list, from being called after
    // this function returns.
    Journal::setHook(Journal::Hook());

    // Each establish and each release that happened, not the refused release.
    const QString internet = QString::fromStdString(ConnectionManager::internetNetwork().toString());
    QCOMPARE(journal, QStringList({
        QStringLiteral("connection.establish network=%1 timeout=25000 result=0 handle=%2").arg(internet).arg(first),
        QStringLiteral("connection.establish network=%1 timeout=25000 result=0 handle=%2").arg(internet).arg(second),
        QStringLiteral("connection.release handle=%1 cacheSeconds=0").arg(first),
        QStringLiteral("connection.release handle=%1 cacheSeconds=30").arg(second)}));
}

void tst_PlatformConnectionManager::refusedDescriptions_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("result");

    // The change column picks which field of an otherwise valid description is spoiled: 0 the
    // size, 1 the destination.
    QTest::newRow("wrong size") << 0 << int(ConnectionManager::ErrorInvalidArgument);
    QTest::newRow("unknown destination") << 1 << int(ConnectionManager::ErrorNoNetwork);
}

void tst_PlatformConnectionManager::refusedDescriptions()
{
    QFETCH(int, change);
    QFETCH(int, result);

    ConnectionManager::ConnectionInfo info = internetInfo();
    if (change == 0)
        info.size = 64;
    else
        info.destination = ConnectionManager::Guid();
    // The handle and status start at non-failure values, so the checks prove that a refused
    // establish overwrites both.
    HANDLE handle = 1;
    DWORD status = ConnectionManager::StatusConnected;
    QCOMPARE(int(ConnectionManager::establishSync(info, &handle, 25000, &status)), result);
    QCOMPARE(handle, HANDLE(0));
    QVERIFY(status != ConnectionManager::StatusConnected);
}

void tst_PlatformConnectionManager::unavailableNetwork()
{
    // A DWORD 0 makes the network unavailable; establishing then fails with handle 0 and a
    // disconnected status.
    QVERIFY(setAvailable(0));
    QVERIFY(!ConnectionManager::available());
    HANDLE handle = 0;
    DWORD status = 0;
    QCOMPARE(ConnectionManager::establishSync(internetInfo(), &handle, 25000, &status),
             LONG(ConnectionManager::ErrorUnavailable));
    QCOMPARE(handle, HANDLE(0));
    QCOMPARE(status, DWORD(ConnectionManager::StatusDisconnected));

    // Any other number, or a value of another kind, lets connections through.
    QVERIFY(setAvailable(2));
    QVERIFY(ConnectionManager::available());
    // A string "0" is not read as zero, so the network stays available.
    QVERIFY(Registry::setString(Registry::HKEY_LOCAL_MACHINE, ConnectionManager::StateKey,
                                ConnectionManager::AvailableValue, "0"));
    QVERIFY(ConnectionManager::available());
}

void tst_PlatformConnectionManager::heldConnectionLost()
{
    HANDLE handle = 0;
    DWORD status = 0;
    QCOMPARE(ConnectionManager::establishSync(internetInfo(), &handle, 25000, &status), LONG(ConnectionManager::Ok));
    // Taking the network away after the establish changes a held handle's status to Disconnected,
    // while status() itself still returns Ok.
    QVERIFY(setAvailable(0));
    QCOMPARE(ConnectionManager::status(handle, &status), LONG(ConnectionManager::Ok));
    QCOMPARE(status, DWORD(ConnectionManager::StatusDisconnected));
    // A lost connection stays lost; a new one is needed once the network is back.
    QVERIFY(setAvailable(1));
    QCOMPARE(ConnectionManager::status(handle, &status), LONG(ConnectionManager::Ok));
    QCOMPARE(status, DWORD(ConnectionManager::StatusDisconnected));
    // Release still succeeds on a lost connection, which keeps the held count at zero for
    // cleanup().
    QCOMPARE(ConnectionManager::release(handle, 0), LONG(ConnectionManager::Ok));
}

QTEST_GUILESS_MAIN(tst_PlatformConnectionManager)
#include "tst_PlatformConnectionManager.moc"
