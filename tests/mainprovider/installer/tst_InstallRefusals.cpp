#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "fixtures/FaultShim.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"
#include "WidgetsInstallWindow.h"

#include <QApplication>
#include <QDomDocument>
#include <QSettings>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <limits>

using namespace ZipFixture;

// What the installer does when the system refuses its steps, through the preloaded library
// of the fault test (fixtures/FaultShim.cpp): a package the install window cannot delete
// is said once and never asked about or installed again; a recovery at start that a full
// disk stops is shown as an install error; and a journal whose step the system refuses for
// good (EACCES, EPERM, EROFS: another user's files, protected ones, a read-only disk) is
// set aside and said once, so that other widgets install and uninstall meanwhile. A package
// that cannot be read (an I/O error) is said, naming it and the cause, and stays to be
// installed at the next try, never moved aside as a package that is no ZIP.
class tst_InstallRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void undeletablePackageSaidOnce_data();
    void undeletablePackageSaidOnce();
    void startUpRecoveryOnFullDisk();
    void lastingRefusalSetsJournalAside_data();
    void lastingRefusalSetsJournalAside();
    void unreadablePackageTriedAgain_data();
    void unreadablePackageTriedAgain();
    void setAsideUninstallFinishedOnceMended_data();
    void setAsideUninstallFinishedOnceMended();
    void stepLeftAfterCommitNamesThePackage();

private:
    // A package of the widget `id` (version 1) with its object files and `extra` more, and a
    // stored picture of `bulk` bytes when `bulk` is above 0.
    QString widgetPackage(const QString &path, const QByteArray &id, const QByteArray &version = "1",
                          bool force = false, int extra = 0, int bulk = 0);
    static QStringList boxes();

    InstallerFixture fx;
    void (*arm)(long, int, int) = nullptr;
    void (*refuse)(const char *, int) = nullptr;
    void (*disarm)() = nullptr;
    int (*fired)() = nullptr;
    void (*refuseReads)(const char *, int, long) = nullptr;
    long (*reads)() = nullptr;
};

namespace {

enum Fault { FullFrom = 2 };
// How a journal came to meet a step the system refuses for good.
enum Kept { InUninstall, UninstallAtStart, InstallAtStart };

} // namespace

void tst_InstallRefusals::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallRefusals"));
    QVERIFY(MessageBoxes::sinkActive());
    arm = FaultShim::function<void (*)(long, int, int)>("kestroxFaultArm");
    refuse = FaultShim::function<void (*)(const char *, int)>("kestroxFaultRefuse");
    disarm = FaultShim::function<void (*)()>("kestroxFaultDisarm");
    fired = FaultShim::function<int (*)()>("kestroxFaultFired");
    refuseReads = FaultShim::function<void (*)(const char *, int, long)>("kestroxFaultReadRefuse");
    reads = FaultShim::function<long (*)()>("kestroxFaultReads");
    QVERIFY(arm && refuse && disarm && fired && refuseReads && reads);
}

void tst_InstallRefusals::init()
{
    QVERIFY(fx.setUp());
    MessageBoxes::clearRecords();
}

void tst_InstallRefusals::cleanup()
{
    disarm();
    fx.tearDown();
}

QString tst_InstallRefusals::widgetPackage(const QString &path, const QByteArray &id, const QByteArray &version,
                                           bool force, int extra, int bulk)
{
    QList<Item> items{file("manifest.xml", "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
                                               + "\"><Widget FriendlyName=\"" + id + "\" Widget=\"" + id
                                               + "/w.xml\" Icon=\"" + id + "/i.xml\"/><UniqueID Value=\"" + id
                                               + "\" Version=\"" + version + "\"/></WidgetDefinition>"),
                      file("objects/" + id + "/w.xml", "<Group v=\"" + version + "\"/>"),
                      file("objects/" + id + "/i.xml", "<Image/>")};
    for (int i = 0; i < extra; ++i)
        items << file("objects/" + id + "/part" + QByteArray::number(i) + ".xml", "part " + version);
    if (bulk > 0) {
        QByteArray noise(bulk, '\0');
        quint32 x = 2463534242u;
        for (char &c : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        Item picture = file("objects/" + id + "/picture.png", noise);
        picture.method = 0;
        items << picture;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ZipFixture::write(path, build(items)) ? path : QString();
}

QStringList tst_InstallRefusals::boxes()
{
    QStringList texts;
    for (const MessageBoxes::Record &r : MessageBoxes::records())
        texts << QString::fromStdString(r.title) + QStringLiteral(": ") + QString::fromStdString(r.text);
    return texts;
}

void tst_InstallRefusals::undeletablePackageSaidOnce_data()
{
    QTest::addColumn<int>("error");
    QTest::newRow("an install folder the engine may not write") << EACCES;
    QTest::newRow("an I/O error") << EIO;
}

// A package that installed but that the install window cannot delete is said once; at the
// next starts it is neither asked about ("Would you like to upgrade ...") nor installed
// again, and it goes as soon as it can be deleted. A new package file of the same version
// is asked about as before.
void tst_InstallRefusals::undeletablePackageSaidOnce()
{
    QFETCH(int, error);
    const QString package = widgetPackage(fx.path(QStringLiteral("install/clock.zip")), "clock");
    refuse("/install/clock.zip", error);
    WidgetsInstallWindow first(nullptr);
    QVERIFY(first.install());
    QVERIFY(fired());
    QCOMPARE(boxes().size(), 1);
    QVERIFY2(boxes().first().startsWith(QStringLiteral("Install Error: The widget is installed, but its package ") + package
                                        + QStringLiteral(" could not be deleted (")),
             qPrintable(boxes().first()));
    QVERIFY(boxes().first().endsWith(QStringLiteral("). It is not installed again.")));
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("clock 1")}));
    const QByteArray record = fx.read(QStringLiteral("uninstall/clock.xml"));

    MessageBoxes::clearRecords();
    for (int run = 0; run < 2; ++run) {
        WidgetsInstallWindow again(nullptr);
        QVERIFY(again.install());
        QCOMPARE(boxes(), QStringList());
        QVERIFY(QFile::exists(package));
        QCOMPARE(fx.read(QStringLiteral("uninstall/clock.xml")), record);
    }

    disarm();
    WidgetsInstallWindow mended(nullptr);
    QVERIFY(mended.install());
    QCOMPARE(boxes(), QStringList());
    QVERIFY(!QFile::exists(package));
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("clock 1")}));

    // Another file of the same version is another package: asked about, as before.
    widgetPackage(fx.path(QStringLiteral("install/clock.zip")), "clock");
    MessageBoxes::queueAnswer(IDNO);
    WidgetsInstallWindow fresh(nullptr);
    QVERIFY(fresh.install());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Confirm: Would you like to upgrade clock widget current version?")});
}

// A forced upgrade killed before its commit, found at the next start on a full disk: the
// old version's files cannot be put back, and the start shows it as an install error
// (the catalogue lists a version whose files are missing) instead of only logging it. The
// start after, with room again, puts them back and says nothing.
void tst_InstallRefusals::startUpRecoveryOnFullDisk()
{
    QVERIFY2(InstallerFixture::install(widgetPackage(fx.tmp->path() + QStringLiteral("/clock1.zip"), "clock", "1", false, 28)),
             qPrintable(installerLastError()));
    const QMap<QString, QByteArray> installed = fx.snapshot();
    const QString upgrade = widgetPackage(fx.tmp->path() + QStringLiteral("/clock2.zip"), "clock", "2", true, 28);
    QVERIFY(InstallerFixture::installKilledAt(upgrade, 90)); // the catalogue is written, the upgrade not committed

    arm(1, FullFrom, 0);
    recoverInterruptedInstall();
    QVERIFY(fired());
    disarm();
    QCOMPARE(boxes().size(), 1);
    QVERIFY2(boxes().first().startsWith(
                 QStringLiteral("Install Error: An earlier install or uninstall could not be finished: Could not restore ")),
             qPrintable(boxes().first()));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));

    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QCOMPARE(boxes(), QStringList());
    QCOMPARE(InstallerFixture::differences(installed, fx.snapshot()), QStringList());
}

void tst_InstallRefusals::lastingRefusalSetsJournalAside_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kept"); // how the journal came to be refused
    const QList<QPair<const char *, int>> errors{{"EACCES", EACCES}, {"EPERM", EPERM}, {"EROFS", EROFS}};
    for (const auto &e : errors) {
        QTest::addRow("%s in an uninstall", e.first) << e.second << int(InUninstall);
        QTest::addRow("%s, an uninstall finished at the next start", e.first) << e.second << int(UninstallAtStart);
        QTest::addRow("%s, an install undone at the next start", e.first) << e.second << int(InstallAtStart);
    }
}

// A journal whose step the system refuses for good (the widget's folder of another user's,
// protected, on a read-only disk) is set aside, naming the file and the reason, said once,
// instead of refusing every later install and uninstall of every widget until the person
// mends the folder: a committed uninstall, one kept for the next start, and an install
// cut short whose files cannot be deleted at the next start. Another widget installs and
// uninstalls meanwhile.
void tst_InstallRefusals::lastingRefusalSetsJournalAside()
{
    QFETCH(int, error);
    QFETCH(int, kept);
    const QString clock = widgetPackage(fx.tmp->path() + QStringLiteral("/clock.zip"), "clock");
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    QString said;
    if (kept == InstallAtStart) {
        QVERIFY(InstallerFixture::installKilledAt(clock, 90));
        refuse("/objects/clock/", error);
        recoverInterruptedInstall();
        QCOMPARE(boxes().size(), 1);
        said = boxes().first();
        QVERIFY2(said.contains(QStringLiteral(": ") + reason + QStringLiteral(". It was left as it is; the install's "
                                                                               "journal is in uninstall/unrestored-")),
                 qPrintable(said));
        QVERIFY(!fx.catalogueIds().contains(QStringLiteral("clock 1")));
    } else {
        QVERIFY2(InstallerFixture::install(clock), qPrintable(installerLastError()));
        if (kept == UninstallAtStart) {
            // An I/O error keeps the journal for the next start, which the system refuses.
            refuse("/objects/clock/", EIO);
            QVERIFY(!uninstallWidget(QStringLiteral("clock")));
            QVERIFY(installerLastError().endsWith(QStringLiteral("The uninstall is finished at the next start.")));
            QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
            refuse("/objects/clock/", error);
            recoverInterruptedInstall();
            QCOMPARE(boxes().size(), 1);
            said = boxes().first();
        } else {
            refuse("/objects/clock/", error);
            QVERIFY(!uninstallWidget(QStringLiteral("clock")));
            said = QStringLiteral("Install Error: ") + installerLastError();
        }
        QVERIFY2(said.contains(QStringLiteral(": ") + reason + QStringLiteral("\nThe uninstall of clock cannot be "
                                                                               "finished now; its journal waits in "
                                                                               "uninstall/unrestored-")),
                 qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral(", and each start tries to finish it until it can.")), qPrintable(said));
    }
    QVERIFY2(said.startsWith(QStringLiteral("Install Error: Could not delete objects/clock/")), qPrintable(said));
    QVERIFY(fired());
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    const QStringList aside = QDir(fx.path(QStringLiteral("uninstall"))).entryList({QStringLiteral("unrestored-*")}, QDir::Dirs);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/") + aside.first() + QStringLiteral("/install.journal"))));
    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QCOMPARE(boxes(), QStringList()); // said once

    // The folder is still refused, and other widgets go on.
    QVERIFY2(InstallerFixture::install(widgetPackage(fx.tmp->path() + QStringLiteral("/b.zip"), "b")),
             qPrintable(installerLastError()));
    QVERIFY2(uninstallWidget(QStringLiteral("b")), qPrintable(installerLastError()));
    QCOMPARE(fx.catalogueIds().filter(QStringLiteral("b ")), QStringList());
}

void tst_InstallRefusals::unreadablePackageTriedAgain_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("from"); // the read that fails first: 0 its opening, -1 its last
    QTest::newRow("EIO opening it") << EIO << 0;
    QTest::newRow("EACCES opening it") << EACCES << 0;
    QTest::newRow("EIO at its first read") << EIO << 1;
    QTest::newRow("EIO at its second read") << EIO << 2;
    QTest::newRow("EIO at its last read (a picture's data)") << EIO << -1;
}

// A package whose reading fails (a failing disk, a file the engine may not read) is no
// damaged package: the install window says it, naming the package and the system's cause,
// changes nothing, and leaves the package where it is; the next "Install new Widgets"
// installs it.
void tst_InstallRefusals::unreadablePackageTriedAgain()
{
    QFETCH(int, error);
    QFETCH(int, from);
    QString package = widgetPackage(fx.path(QStringLiteral("install/clock.zip")), "clock", "1", false, 3, 300000);
    if (from < 0) {
        // The reads of an install that goes through, counted in a fixture made anew after.
        refuseReads("/install/clock.zip", EIO, std::numeric_limits<long>::max());
        WidgetsInstallWindow counting(nullptr);
        QVERIFY(counting.install());
        from = reads();
        disarm();
        QVERIFY2(fx.catalogueIds().contains(QStringLiteral("clock 1")), qPrintable(boxes().join('\n')));
        QVERIFY(from > 3); // the picture spans several reads
        fx.tearDown();
        QVERIFY(fx.setUp());
        package = widgetPackage(fx.path(QStringLiteral("install/clock.zip")), "clock", "1", false, 3, 300000);
        MessageBoxes::clearRecords();
    }
    const QMap<QString, QByteArray> before = fx.snapshot();
    refuseReads("/install/clock.zip", error, from);
    WidgetsInstallWindow first(nullptr);
    QVERIFY(first.install());
    QVERIFY(fired());
    disarm();
    QCOMPARE(boxes(), QStringList{QStringLiteral("Install Error: Could not read ") + package + QStringLiteral(": ")
                                  + QString::fromLocal8Bit(std::strerror(error))});
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());

    MessageBoxes::clearRecords();
    WidgetsInstallWindow again(nullptr);
    QVERIFY(again.install());
    QCOMPARE(boxes(), QStringList());
    QVERIFY(!QFile::exists(package));
    QVERIFY(fx.catalogueIds().contains(QStringLiteral("clock 1")));
}

void tst_InstallRefusals::setAsideUninstallFinishedOnceMended_data()
{
    QTest::addColumn<int>("kept");
    QTest::newRow("set aside in the uninstall") << int(InUninstall);
    QTest::newRow("set aside when finished at the next start") << int(UninstallAtStart);
}

// A committed uninstall that the system stopped for good (the widget's folder refused) is
// set aside, and waits: each later start tries it again, says nothing more while the folder
// is refused, and once the permission is mended finishes it (files, record and settings go)
// and removes what was set aside. The directory is then as before the widget.
void tst_InstallRefusals::setAsideUninstallFinishedOnceMended()
{
    QFETCH(int, kept);
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(InstallerFixture::install(widgetPackage(fx.tmp->path() + QStringLiteral("/clock.zip"), "clock")),
             qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    if (kept == UninstallAtStart) {
        refuse("/objects/clock/", EIO);
        QVERIFY(!uninstallWidget(QStringLiteral("clock")));
        refuse("/objects/clock/", EACCES);
        recoverInterruptedInstall();
    } else {
        refuse("/objects/clock/", EACCES);
        QVERIFY(!uninstallWidget(QStringLiteral("clock")));
    }
    const QDir uninstall(fx.path(QStringLiteral("uninstall")));
    QCOMPARE(uninstall.entryList({QStringLiteral("unrestored-*")}, QDir::Dirs).size(), 1);

    for (int start = 0; start < 2; ++start) {
        MessageBoxes::clearRecords();
        recoverInterruptedInstall();
        QCOMPARE(boxes(), QStringList());
        QCOMPARE(uninstall.entryList({QStringLiteral("unrestored-*")}, QDir::Dirs).size(), 1);
        QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/clock/w.xml"))));
        QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/clock.xml"))));
    }

    disarm(); // the person mends the folder's permission
    recoverInterruptedInstall();
    QCOMPARE(boxes(), QStringList());
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
    QVERIFY(!QSettings().contains(QStringLiteral("clock/colour")));
}

// A step left after an install's commit (here its scratch folder "temp" that cannot be
// removed) is said in the install window's box, which names the package; the next start
// finishes it.
void tst_InstallRefusals::stepLeftAfterCommitNamesThePackage()
{
    const QString package = widgetPackage(fx.path(QStringLiteral("install/clock.zip")), "clock");
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("temp"))));
    QVERIFY(fx.write(QStringLiteral("temp/scratch"), "left by a provider package"));
    refuse("/app/temp/", EACCES);
    WidgetsInstallWindow window(nullptr);
    QVERIFY(window.install());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Install Error: Could not delete temp\nThe install is finished at the "
                                                 "next start.\nPackage: ")
                                  + package});
    QCOMPARE(fx.catalogueIds(), QStringList({QStringLiteral("old "), QStringLiteral("clock 1")}));

    disarm();
    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QCOMPARE(boxes(), QStringList());
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("temp"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
}

int main(int argc, char **argv)
{
    if (!FaultShim::preloaded(argv, FAULT_SHIM))
        return 127;
    QApplication app(argc, argv);
    tst_InstallRefusals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstallRefusals.moc"
