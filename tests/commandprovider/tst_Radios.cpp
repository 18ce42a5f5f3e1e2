/*
 * Tests the KSCmd radio, sound-profile and Bluetooth commands: each test writes a registry file,
 * starts the engine over it and runs one script call through callBack. The test then checks the
 * callback's arguments, the message boxes, the DWORDs left in the registry and the journal
 * entries. init installs a hook that appends every journal entry under journalMutex, and cleanup
 * removes the hook before tearing the fixture down. startWith must come before any call, because
 * the engine reads the registry file only when it starts.
 */
#include "CommandFixture.h"
#include "Journal.h"
#include "Registry.h"

#include <QMutex>
#include <QtTest>

// The radio, Bluetooth and sound-profile commands of KSCmd over the device stand-ins, with
// the radios written into the registry before the provider starts: what the callbacks get,
// the "Error" boxes, what is stored, and the order of switch and power notice in the journal.
class tst_Radios : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void radios_data();
    void radios();
    void wirelessLanPowerOrder();
    void soundProfile_data();
    void soundProfile();
    void setSoundProfile_data();
    void setSoundProfile();
    void bluetoothDiscoverable();

private:
    // Starts the engine over the registry text (after "REGEDIT4").
    bool startWith(const QByteArray &registry);
    // Runs a call whose callback stores its arguments as "kind:value" in `out` ("none"
    // when no callback ran).
    QString callBack(const QString &call);
    // Every recorded message box as "title: text", in the order records() gives them.
    QStringList boxes();
    // The DWORD at root\key\name, or 99 when the value is missing or of another kind, so rows can
    // tell "absent" from a state of 0 or 1.
    DWORD stored(Registry::Root root, const char *key, const char *name);

    CommandFixture f;
    // Guards journal: the hook appends under it, and the tests read and clear it under it.
    QMutex journalMutex;
    // Entries the hook collected since init cleared the list.
    QList<Journal::Entry> journal;
};

namespace {

// Wireless LAN off, phone on, no Bluetooth.
const QByteArray Radios = "[HKEY_LOCAL_MACHINE\\Software\\KestroX\\Device\\Radios\\WLAN]\n"
                          "\"Name\"=\"WLAN1\"\n\"Type\"=dword:1\n\"State\"=dword:0\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\KestroX\\Device\\Radios\\Cell]\n"
                          "\"Name\"=\"Cellular\"\n\"Type\"=dword:2\n\"State\"=dword:1\n";
// An extra Bluetooth key that is off with "Fail" set; appended after Radios it adds a third radio
// whose switch is refused.
const QByteArray RefusingBluetooth = "[HKEY_LOCAL_MACHINE\\Software\\KestroX\\Device\\Radios\\BT]\n"
                                     "\"Name\"=\"BTH\"\n\"Type\"=dword:3\n\"State\"=dword:0\n\"Fail\"=dword:1\n";

} // namespace

void tst_Radios::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_Radios::init()
{
    QVERIFY(f.init());
    // Cleared before the hook is set, so each test sees only its own entries.
    journal.clear();
    Journal::setHook([this](const Journal::Entry &e) {
        QMutexLocker lock(&journalMutex);
        journal << e;
    });
}

void tst_Radios::cleanup()
{
    // The hook goes before the fixture's cleanup, so entries logged during teardown no longer
    // reach the lambda that captures this.
    Journal::setHook(nullptr);
    f.cleanup();
}

// Starts with the registry file holding `registry`: false when it could not be written or
// start-up did not end.
bool tst_Radios::startWith(const QByteArray &registry)
{
    QFile file(QString::fromStdString(DeviceFolder::file("registry.reg")));
    // An empty registry leaves only the header, giving a registry with no Radios key for the "no
    // Radios key" rows.
    const QByteArray bytes = "REGEDIT4\n\n" + registry;
    // Truncate drops the previous test's content; a short write or failed flush makes startWith
    // fail rather than start over a partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    return f.start();
}

QString tst_Radios::callBack(const QString &call)
{
    // cb records each argument as typeof:value joined by commas, so cb(true) gives "boolean:true"
    // and cb('on') gives "string:on". out is reset on every call, so "none" means this call never
    // ran cb.
    f.run("var out = 'none'; function cb() {"
          "  var parts = [];"
          "  for (var i = 0; i < arguments.length; ++i) parts.push(typeof arguments[i] + ':' + arguments[i]);"
          "  out = parts.join(',');"
          "}");
    f.run(call);
    // out is read only after settle, so a callback that runs later than the call itself is still
    // seen.
    f.settle();
    return f.run("out").toString();
}

QStringList tst_Radios::boxes()
{
    QStringList texts;
    for (const MessageBoxes::Record &r : MessageBoxes::records())
        texts << QString::fromStdString(r.title + ": " + r.text);
    return texts;
}

DWORD tst_Radios::stored(Registry::Root root, const char *key, const char *name)
{
    Registry::Value v;
    if (!Registry::value(root, key, name, v) || v.type != Registry::DWord)
        return 99;
    return v.dword;
}

void tst_Radios::radios_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("out");     // the callback's arguments, "none" for no callback
    QTest::addColumn<QString>("box");     // the "Error" box's text, empty for none
    QTest::addColumn<int>("wlan");        // WLAN's stored state afterwards
    QTest::addColumn<int>("cell");        // the phone's

    // Get rows must leave the stored states untouched: WLAN stays 0 and the phone stays 1.
    QTest::newRow("on") << Radios << "KSCmd.getRadioStatus('phone', this, cb)" << "boolean:true" << "" << 0 << 1;
    QTest::newRow("off") << Radios << "KSCmd.getRadioStatus('wifi', this, cb)" << "boolean:false" << "" << 0 << 1;
    QTest::newRow("no such device") << Radios << "KSCmd.getRadioStatus('bluetooth', this, cb)" << "boolean:false"
                                    << "Device not detected" << 0 << 1;
    QTest::newRow("unknown name") << Radios << "KSCmd.getRadioStatus('gps', this, cb)" << "boolean:false"
                                  << "Device not detected" << 0 << 1;
    QTest::newRow("names are case-sensitive") << Radios << "KSCmd.getRadioStatus('Phone', this, cb)"
                                              << "boolean:false" << "Device not detected" << 0 << 1;
    // With no Radios key both stored states read 99, and every name is "not detected".
    QTest::newRow("no Radios key") << QByteArray() << "KSCmd.getRadioStatus('phone', this, cb)" << "boolean:false"
                                   << "Device not detected" << 99 << 99;
    QTest::newRow("switch on") << Radios << "KSCmd.setRadioStatus('wifi', true)" << "none" << "" << 1 << 1;
    QTest::newRow("switch off") << Radios << "KSCmd.setRadioStatus('phone', false)" << "none" << "" << 0 << 0;
    // Setting a radio to the state it already has writes nothing and only raises the box.
    QTest::newRow("already on") << Radios << "KSCmd.setRadioStatus('phone', true)" << "none" << "already on" << 0 << 1;
    QTest::newRow("already off") << Radios << "KSCmd.setRadioStatus('wifi', false)" << "none" << "already off" << 0
                                 << 1;
    QTest::newRow("null device") << Radios << "KSCmd.setRadioStatus('bluetooth', true)" << "none" << "null device"
                                 << 0 << 1;
    QTest::newRow("unknown name set") << Radios << "KSCmd.setRadioStatus('radio', true)" << "none" << "null device"
                                      << 0 << 1;
    QTest::newRow("no Radios key set") << QByteArray() << "KSCmd.setRadioStatus('wifi', true)" << "none"
                                       << "null device" << 99 << 99;
    // The Fail line follows the Cell key's lines, so it lands in Cell: switching the phone off is
    // refused and its State stays 1.
    QTest::newRow("refused phone")
        << Radios + "\"Fail\"=dword:1\n" << "KSCmd.setRadioStatus('phone', false)" << "none"
        << "Could not change state to off Cellular" << 0 << 1;
    QTest::newRow("refused Bluetooth") << Radios + RefusingBluetooth << "KSCmd.setRadioStatus('bluetooth', true)"
                                       << "none" << "Could not change state to on BTH" << 0 << 1;
    // A number where a boolean is expected is rejected as invalid arguments before any state
    // changes.
    QTest::newRow("wrong kind") << Radios << "KSCmd.setRadioStatus('wifi', 1)" << "none"
                                << "setRadioStatus: Invalid function arguments." << 0 << 1;
}

void tst_Radios::radios()
{
    QFETCH(QByteArray, registry);
    QFETCH(QString, call);
    QFETCH(QString, out);
    QFETCH(QString, box);
    QFETCH(int, wlan);
    QFETCH(int, cell);

    QVERIFY(startWith(registry));
    QCOMPARE(callBack(call), out);
    // The expected list is empty when the row has no box, otherwise a single entry titled "Error".
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), box.isEmpty() ? QStringList() : QStringList{"Error: " + box}, 30000);
    const char *radios = "Software\\KestroX\\Device\\Radios\\";
    // Both radios are read back after every row, so a get or a refused set that wrote a state
    // would fail here.
    QCOMPARE(int(stored(Registry::HKEY_LOCAL_MACHINE, (std::string(radios) + "WLAN").c_str(), "State")), wlan);
    QCOMPARE(int(stored(Registry::HKEY_LOCAL_MACHINE, (std::string(radios) + "Cell").c_str(), "State")), cell);
}

void tst_Radios::wirelessLanPowerOrder()
{
    QVERIFY(startWith(Radios));
    // Drains the journal under the lock and formats each entry as "kind name=value ..." in field
    // order. Clearing it lets each comparison see only the entries since the previous one.
    auto kinds = [this] {
        QMutexLocker lock(&journalMutex);
        QStringList list;
        for (const Journal::Entry &e : qAsConst(journal)) {
            QString line = QString::fromStdString(e.kind);
            for (const auto &field : e.fields)
                line += QLatin1Char(' ') + QString::fromStdString(field.first + "=" + field.second);
            list << line;
        }
        journal.clear();
        return list;
    };
    // Power first when it goes on; the switch first when it goes off.
    callBack(QStringLiteral("KSCmd.setRadioStatus('wifi', true)"));
    // Switching on gives the power notice (D0) before radio.change state=1.
    QCOMPARE(kinds(), (QStringList{"power.device device=WLAN1 state=D0 flags=1", "radio.change device=WLAN1 state=1"}));
    callBack(QStringLiteral("KSCmd.setRadioStatus('wifi', false)"));
    // Switching off is the mirror: radio.change state=0 first, then power D4.
    QCOMPARE(kinds(), (QStringList{"radio.change device=WLAN1 state=0", "power.device device=WLAN1 state=D4 flags=1"}));
    // The phone has no power notice.
    callBack(QStringLiteral("KSCmd.setRadioStatus('phone', false)"));
    QCOMPARE(kinds(), QStringList{"radio.change device=Cellular state=0"});
    QVERIFY(boxes().isEmpty());
}

void tst_Radios::soundProfile_data()
{
    // With an empty type the Sound key is written with no Type value at all.
    QTest::addColumn<QByteArray>("type"); // the "Type" line, empty for none
    QTest::addColumn<QString>("out");
    QTest::newRow("vibrate") << QByteArray("\"Type\"=dword:2") << "string:vibrate";
    QTest::newRow("none") << QByteArray("\"Type\"=dword:3") << "string:off";
    QTest::newRow("ring") << QByteArray("\"Type\"=dword:0") << "string:on";
    QTest::newRow("sound file") << QByteArray("\"Type\"=dword:1") << "string:on";
    QTest::newRow("absent") << QByteArray() << "string:on";
    // A Type stored as text instead of a DWORD makes getSoundProfile skip the callback, leaving
    // out at "none".
    QTest::newRow("another kind fails") << QByteArray("\"Type\"=\"2\"") << "none";
}

void tst_Radios::soundProfile()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, out);
    QVERIFY(startWith("[HKEY_CURRENT_USER\\Software\\KestroX\\Device\\Sound]\n" + type + "\n"));
    // probe is accepted as the object argument: no box follows, unlike the {} call below.
    QCOMPARE(callBack(QStringLiteral("KSCmd.getSoundProfile(probe, cb)")), out);
    QVERIFY(boxes().isEmpty());

    // A plain script object is no widget object.
    QCOMPARE(callBack(QStringLiteral("KSCmd.getSoundProfile({}, cb)")), QStringLiteral("none"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"Error: getSoundProfile: Invalid function arguments."}, 30000);
}

void tst_Radios::setSoundProfile_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("type");
    // The reverse mapping of soundProfile: vibrate 2, off 3, on 0.
    QTest::newRow("vibrate") << "vibrate" << 2;
    QTest::newRow("off") << "off" << 3;
    QTest::newRow("on") << "on" << 0;
    // Any other name, including a differently cased one, stores 0 like "on".
    QTest::newRow("anything else") << "loud" << 0;
    QTest::newRow("case-sensitive") << "Vibrate" << 0;
}

void tst_Radios::setSoundProfile()
{
    QFETCH(QString, profile);
    QFETCH(int, type);
    // Type starts at 7, a value no row expects, so every row proves that the call wrote Type.
    QVERIFY(startWith("[HKEY_CURRENT_USER\\Software\\KestroX\\Device\\Sound]\n\"Type\"=dword:7\n"));
    callBack(QStringLiteral("KSCmd.setSoundProfile('%1')").arg(profile));
    QCOMPARE(int(stored(Registry::HKEY_CURRENT_USER, "Software\\KestroX\\Device\\Sound", "Type")), type);
}

void tst_Radios::bluetoothDiscoverable()
{
    QVERIFY(startWith(QByteArray()));
    // The registry starts empty, so the Mode of 2 read below can only come from this call; the
    // first argument shows up in neither the registry nor the journal.
    callBack(QStringLiteral("KSCmd.setBluetoothDiscoverable('ignored', 1)"));
    QCOMPARE(int(stored(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Device\\Bluetooth", "Mode")), 2);
    // The lock keeps the hook from appending while the journal is read.
    QMutexLocker lock(&journalMutex);
    // Exactly one entry, so the call logs nothing but the mode change.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.at(0).kind, std::string("bluetooth.mode"));
    QCOMPARE(journal.at(0).fields, (Journal::Fields{{"mode", "2"}}));
    QVERIFY(boxes().isEmpty());
}

QTEST_MAIN(tst_Radios)
#include "tst_Radios.moc"
