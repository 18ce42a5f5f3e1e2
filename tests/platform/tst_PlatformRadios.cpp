// The radio and sound stand-ins: the wireless device library over its registry keys, the
// Bluetooth mode and the ring profile's sound type. Their state is plain registry data, so
// the tests write it and read it back as a person editing the file would.

#include "BluetoothMode.h"
#include "DeviceFolder.h"
#include "DevicePower.h"
#include "Registry.h"
#include "SoundProfile.h"
#include "WirelessDevices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Reg = Registry;

namespace {

// Writes one radio as a sub-key of the radios key with Type and State; with an empty name no Name
// value is written, so the listing falls back to the key's own name.
void addRadio(const std::string &key, const std::string &name, DWORD type, DWORD state)
{
    const std::string path = std::string(WirelessDevices::radiosKey()) + "\\" + key;
    if (!name.empty())
        Reg::setString(Reg::HKEY_LOCAL_MACHINE, path, "Name", name);
    Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, path, "Type", type);
    Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, path, "State", state);
}

// Reads the stored State directly; 99 is returned when the value is missing or not a DWORD, so a
// deleted key compares as 99.
DWORD radioState(const std::string &key)
{
    Reg::Value v;
    Reg::value(Reg::HKEY_LOCAL_MACHINE, std::string(WirelessDevices::radiosKey()) + "\\" + key, "State", v);
    return v.type == Reg::DWord ? v.dword : 99;
}

} // namespace

class tst_PlatformRadios : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void libraryMissingWithoutRadiosKey();
    void listsDevicesInKeyOrder();
    void changeWritesStateOrIsRefused();
    void powerNotice();
    void bluetoothMode();
    void soundType_data();
    void soundType();
    void soundTypeStored();

private:
    // Device folder for the whole run, named through the environment variable and removed with the
    // test object.
    QTemporaryDir deviceDir;
};

void tst_PlatformRadios::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    // The variable must be set before DeviceFolder::reset() so that every later registry read and
    // write goes into the temporary folder.
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
}

void tst_PlatformRadios::init()
{
    // Removing the file empties the registry, so each test starts with no radios key and no stored
    // mode or sound type.
    QFile::remove(QString::fromStdString(DeviceFolder::file("registry.reg")));
}

void tst_PlatformRadios::libraryMissingWithoutRadiosKey()
{
    QVERIFY(!WirelessDevices::present());
    // A non-null pointer placed first, so the check below proves getDevices sets the head to null
    // on failure.
    WirelessDevices::Device *head = reinterpret_cast<WirelessDevices::Device *>(1);
    QVERIFY(WirelessDevices::getDevices(&head, 0) != 0);
    QCOMPARE(head, nullptr);

    // The key alone makes the library present, with no devices.
    QVERIFY(Reg::createKey(Reg::HKEY_LOCAL_MACHINE, WirelessDevices::radiosKey()));
    QVERIFY(WirelessDevices::present());
    // An empty radios key succeeds with no devices and a null head.
    QCOMPARE(WirelessDevices::getDevices(&head, 0), LONG(0));
    QCOMPARE(head, nullptr);
}

void tst_PlatformRadios::listsDevicesInKeyOrder()
{
    // Three radios written in this order, which the listing must keep.
    addRadio("Phone", "Cellular", WirelessDevices::Phone, 1);
    addRadio("WLAN", "WLAN1", WirelessDevices::WirelessLan, 0);
    addRadio("BT", "", WirelessDevices::Bluetooth, 1);
    WirelessDevices::Device *head = nullptr;
    QCOMPARE(WirelessDevices::getDevices(&head, 0), LONG(0));
    QStringList seen;
    for (WirelessDevices::Device *d = head; d; d = d->next)
        seen << QStringLiteral("%1/%2/%3").arg(QString::fromStdString(d->name)).arg(d->type).arg(d->state);
    // Each entry prints as name/type/state with the enum values as numbers.
    QCOMPARE(seen, (QStringList{"Cellular/2/1", "WLAN1/1/0", "BT/3/1"})); // no Name: the key's name
    // The list comes from getDevices and goes back through freeDevices.
    WirelessDevices::freeDevices(head);
}

void tst_PlatformRadios::changeWritesStateOrIsRefused()
{
    addRadio("WLAN", "WLAN1", WirelessDevices::WirelessLan, 0);
    addRadio("BT", "BTH", WirelessDevices::Bluetooth, 0);
    // A Fail value of 1 on the BT key makes a change of that device refuse.
    Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, std::string(WirelessDevices::radiosKey()) + "\\BT", "Fail", 1);
    WirelessDevices::Device *head = nullptr;
    QCOMPARE(WirelessDevices::getDevices(&head, 0), LONG(0));
    QVERIFY(head && head->next);

    // A change updates both the device record and the State stored in the registry.
    QCOMPARE(WirelessDevices::changeState(head, 1, 1), LONG(0));
    QCOMPARE(head->state, DWORD(1));
    QCOMPARE(radioState("WLAN"), DWORD(1));

    QVERIFY(WirelessDevices::changeState(head->next, 1, 1) != 0);
    // The refused change leaves the stored State at 0.
    QCOMPARE(radioState("BT"), DWORD(0));

    // A device whose key went away meanwhile refuses too, and is not written back.
    QVERIFY(Reg::deleteKey(Reg::HKEY_LOCAL_MACHINE, std::string(WirelessDevices::radiosKey()) + "\\WLAN"));
    // With the WLAN key gone the change fails, and 99 shows that no State was written back under
    // the missing key.
    QVERIFY(WirelessDevices::changeState(head, 0, 1) != 0);
    QCOMPARE(radioState("WLAN"), DWORD(99));
    WirelessDevices::freeDevices(head);
}

void tst_PlatformRadios::powerNotice()
{
    QCOMPARE(DevicePower::notify("WLAN1", DevicePower::D0, DevicePower::NamedDevice), DWORD(0));
    // An empty device name is refused with a non-zero result.
    QVERIFY(DevicePower::notify("", DevicePower::D4, DevicePower::NamedDevice) != 0);
}

void tst_PlatformRadios::bluetoothMode()
{
    // Discoverable is stored as 2 in the Mode value; an unknown mode (7) is refused and leaves the
    // stored 2 as it was.
    QCOMPARE(BluetoothMode::set(BluetoothMode::Discoverable), 0);
    Reg::Value v;
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, BluetoothMode::key(), "Mode", v));
    QCOMPARE(v.dword, DWORD(2));
    QVERIFY(BluetoothMode::set(7) != 0);
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, BluetoothMode::key(), "Mode", v));
    QCOMPARE(v.dword, DWORD(2));
}

void tst_PlatformRadios::soundType_data()
{
    QTest::addColumn<QByteArray>("line"); // the "Type" line of the Sound key, empty for none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");

    // With no Type line, get succeeds and reports 0.
    QTest::newRow("absent") << QByteArray() << true << 0;
    QTest::newRow("vibrate") << QByteArray("\"Type\"=dword:00000002") << true << 2;
    QTest::newRow("none") << QByteArray("\"Type\"=dword:00000003") << true << 3;
    // A Type of the wrong kind makes get fail, and the type is not compared.
    QTest::newRow("a string fails") << QByteArray("\"Type\"=\"2\"") << false << 0;
    QTest::newRow("binary fails") << QByteArray("\"Type\"=hex:02") << false << 0;
}

void tst_PlatformRadios::soundType()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(int, type);

    QFile f(QString::fromStdString(DeviceFolder::file("registry.reg")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is written by hand in export format, so get reads what an editor would leave,
    // including no Type line at all.
    f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\KestroX\\Device\\Sound]\n" + line + "\n");
    f.close();
    SoundProfile::SoundInfo info;
    // 77 is preset so that the absent row proves get writes 0 and does not leave the field
    // untouched.
    info.type = 77;
    const LONG result = SoundProfile::get(SoundProfile::AllEvents, info);
    // Any result not below zero counts as success; only then is the type compared.
    QCOMPARE(result >= 0, ok);
    if (ok)
        QCOMPARE(int(info.type), type);
}

void tst_PlatformRadios::soundTypeStored()
{
    SoundProfile::SoundInfo info;
    info.type = SoundProfile::Vibrate;
    // set stores the type as a DWORD Type value under the profile key in the current-user root,
    // Vibrate as 2, and get reads it back unchanged.
    QCOMPARE(SoundProfile::set(SoundProfile::AllEvents, info, 1), LONG(0));
    Reg::Value v;
    QVERIFY(Reg::value(Reg::HKEY_CURRENT_USER, SoundProfile::key(), "Type", v));
    QCOMPARE(v.type, Reg::DWord);
    QCOMPARE(v.dword, DWORD(2));
    SoundProfile::SoundInfo back;
    QCOMPARE(SoundProfile::get(SoundProfile::AllEvents, back), LONG(0));
    QCOMPARE(back.type, DWORD(SoundProfile::Vibrate));
}

QTEST_GUILESS_MAIN(tst_PlatformRadios)
#include "tst_PlatformRadios.moc"
