#include "FifoTrap.h"
#include "HostileXml.h"
#include "OutsideXmlReader.h"
#include "WarningLog.h"
#include "WidgetPackagesFixture.h"

#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// Installs, upgrades and uninstalls that fail or are cut short: what cannot be written is
// said and leaves the directory as it was, the next start undoes or finishes what a dying
// process left (from a restored backup too), a step that can never be undone is set
// aside, and lists that cannot be used are left as they are.
class tst_InstallRollBack : public QObject, public WidgetPackagesFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpCase("tst_InstallRollBack")); }
    void init() { QVERIFY(setUp()); }
    void cleanup() { fx.tearDown(); }

    void failedCatalogueWrite();
    void failedUpgradeKeepsInstalledVersion_data();
    void failedUpgradeKeepsInstalledVersion();
    void interruptedInstallIsUndone_data();
    void interruptedInstallIsUndone();
    void staleTemporariesRemoved();
    void unrestorableStepIsSetAside_data();
    void unrestorableStepIsSetAside();
    void failedUninstallIsFinishedLater();
    void writeFailuresAreSaid_data();
    void writeFailuresAreSaid();
    void hostileLists_data();
    void hostileLists();
    void listsThatCannotBeUsed_data();
    void listsThatCannotBeUsed();
    void restoredBackupRecovers_data();
    void restoredBackupRecovers();
};

void tst_InstallRollBack::failedCatalogueWrite()
{
    const QByteArray widgets = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("widgets.tmp"))));
    QVERIFY(!install(clockPackage(manifestOf("1"))));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write widgets.tmp: Is a directory."));
    QCOMPARE(fx.read(QStringLiteral("widgets.xml")), widgets);
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
}

void tst_InstallRollBack::failedUpgradeKeepsInstalledVersion_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("error"); // "%P": the package path
    for (bool force : {false, true}) {
        const char *mode = force ? ", ForceUninstall" : "";
        QTest::addRow("catalogue not writable%s", mode) << "widgets.tmp" << force
                                                      << "Could not write widgets.tmp: Is a directory.";
        QTest::addRow("record not writable%s", mode) << "uninstall/clock.xml.tmp" << force
                                                   << "Could not write the uninstall record: Is a directory.";
        QTest::addRow("definitions not writable%s", mode) << "configurators/simple.tmp" << force
                                                        << "Could not write configurators/simple.xml: Is a directory.";
        QTest::addRow("disk full%s", mode) << "free space" << force << "There is not enough free space to install %P";
        QTest::addRow("another's file%s", mode) << "main.xml" << force << "The package may not write main.xml";
    }
}

// A failed upgrade leaves exactly what was there: the installed version's files (none
// deleted, none replaced), its catalogue entry, record, settings block and settings.
// A file that cannot be written stands in for a full disk at each write, a small free
// space figure for a package that would not fit. A forced upgrade makes a folder where the
// old version had a file (objects/clock/data): the roll-back removes the folder before it
// puts the file back.
void tst_InstallRollBack::failedUpgradeKeepsInstalledVersion()
{
    QFETCH(QString, failure);
    QFETCH(bool, force);
    QFETCH(QString, error);
    const QList<Item> oldData{file("objects/clock/data", "old data")};
    QVERIFY2(install(clockVersion(1, false, force ? oldData : QList<Item>())), qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    QVERIFY(fx.write(QStringLiteral("main.xml"), "<Root/>"));
    QList<Item> extra;
    if (failure == QLatin1String("free space"))
        setInstallerFreeSpaceProbe([](const QString &) { return qint64(64 * 1024); });
    else if (failure == QLatin1String("main.xml"))
        extra << file("main.xml", "<Root evil=\"1\"/>");
    else
        QVERIFY(QDir().mkpath(fx.path(failure)));
    if (force)
        extra << file("objects/clock/data/x.xml", "<Group/>");
    const QString package = clockVersion(2, force, extra);
    const QMap<QString, QByteArray> before = fx.snapshot();

    MessageBoxes::queueAnswer(IDYES);
    const bool installed = install(package);
    setInstallerFreeSpaceProbe({});
    QVERIFY(!installed);
    QCOMPARE(installerLastError(), QString(error).replace(QLatin1String("%P"), package));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QCOMPARE(QSettings().value(QStringLiteral("clock/colour")).toString(), QStringLiteral("4red"));
}

void tst_InstallRollBack::interruptedInstallIsUndone_data()
{
    QTest::addColumn<int>("upgrade"); // 0: a first install, 1: an upgrade, 2: one with ForceUninstall
    QTest::addColumn<int>("diesAt");  // the progress report at which the process dies
    for (int upgrade : {0, 1, 2}) {
        for (int at : {10, 50, 60, 80, 90})
            QTest::addRow("%s, dies at %d", upgrade == 0 ? "install" : upgrade == 1 ? "upgrade" : "forced upgrade", at)
                << upgrade << at;
    }
}

// A process that dies in an install (here at a given progress report: after the files,
// after the record, after the catalogue) leaves a journal; the next start finds it and
// puts back exactly what was there before the install, whatever had been written.
void tst_InstallRollBack::interruptedInstallIsUndone()
{
    QFETCH(int, upgrade);
    QFETCH(int, diesAt);
    if (upgrade)
        QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    QSettings().sync();
    const QString package = upgrade ? clockVersion(2, upgrade == 2) : clockVersion(1);
    const QMap<QString, QByteArray> before = fx.snapshot();

    QVERIFY(installDyingAt(package, [diesAt](int percent) { return percent == diesAt; }));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));

    recoverInterruptedInstall();
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QSettings().sync();
    QCOMPARE(QSettings().value(QStringLiteral("clock/colour")).toString(), QStringLiteral("4red"));
}

// Temporaries of an extraction that a killed installer left go at the next install that
// writes beside them; one that a writer still holds stays.
void tst_InstallRollBack::staleTemporariesRemoved()
{
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("objects/clock"))));
    auto temporary = [this](const QString &relative, bool old) {
        if (!fx.write(relative, "half"))
            return false;
        const QByteArray path = QFile::encodeName(fx.path(relative));
        const struct timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        return !old || ::utimes(path.constData(), times) == 0;
    };
    QVERIFY(temporary(QStringLiteral(".kx-unzip-0000aaaa0001"), true));
    QVERIFY(temporary(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0002"), true));
    QVERIFY(temporary(QStringLiteral(".kx-unzip-0000aaaa0003"), false));
    QVERIFY(temporary(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0004"), true));
    const int held = ::open(QFile::encodeName(fx.path(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0004"))).constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    ::close(held);
    QVERIFY(!QFile::exists(fx.path(QStringLiteral(".kx-unzip-0000aaaa0001"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0002"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral(".kx-unzip-0000aaaa0003"))));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0004"))));
}

// A forced upgrade cut short leaves a journal; the roll-back at the next start cannot put
// the old file objects/clock/data back while something stands in the folder the upgrade
// made there. It puts back what it can, keeps the journal and the kept files, and refuses
// installs saying why; once the way is clear, the next start finishes the roll-back, run
// again over the part already done.
void tst_InstallRollBack::unrestorableStepIsSetAside_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a folder holding a file stands in the kept file's place") << false;
    QTest::newRow("the kept file's place lies behind a link") << true;
}

// A forced upgrade killed before its commit leaves kept files that the next start puts
// back; when one can never go back (the person put a file in the folder that took its
// place, or made its folder a link), the journal and the kept files are set aside in a
// folder of their own, said once, and the installer goes on.
void tst_InstallRollBack::unrestorableStepIsSetAside()
{
    QFETCH(bool, link);
    QVERIFY2(install(clockVersion(1, false, {file("objects/clock/data", "old data")})), qPrintable(installerLastError()));
    const QString package = clockVersion(2, true, {file("objects/clock/data/x.xml", "<Group/>")});
    QVERIFY(installDyingAt(package, [](int percent) { return percent == 90; }));

    if (link) {
        QVERIFY(QDir().rename(fx.path(QStringLiteral("objects/clock")), fx.path(QStringLiteral("objects/moved"))));
        QVERIFY(QFile::link(QStringLiteral("moved"), fx.path(QStringLiteral("objects/clock"))));
    } else {
        QVERIFY(fx.write(QStringLiteral("objects/clock/data/another.txt"), "in the way"));
    }
    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    const QStringList aside = QDir(fx.path(QStringLiteral("uninstall"))).entryList({QStringLiteral("unrestored-*")}, QDir::Dirs);
    QCOMPARE(aside.size(), 1);
    const QString folder = QStringLiteral("uninstall/") + aside.first();
    QVERIFY(QFileInfo::exists(fx.path(folder + QStringLiteral("/install.journal"))));
    // The person finds the old file there.
    bool dataKept = false;
    for (const QString &name : QDir(fx.path(folder + QStringLiteral("/install.kept"))).entryList(QDir::Files))
        dataKept = dataKept || fx.read(folder + QStringLiteral("/install.kept/") + name) == "old data";
    QVERIFY(dataKept);
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(QString::fromStdString(boxes.front().title), QStringLiteral("Install Error"));
    QVERIFY2(QString::fromStdString(boxes.front().text).startsWith(QStringLiteral("Could not restore objects/clock/")),
             boxes.front().text.c_str());
    QVERIFY2(QString::fromStdString(boxes.front().text).endsWith(QStringLiteral("what was kept of it is in ") + folder + QLatin1Char('.')),
             boxes.front().text.c_str());
    if (!link) {
        // Everything else went back: version 1 is listed with its files.
        QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.xml")), QByteArray("<Group v=\"1\"/>"));
        QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("Version=\"1\""));
    }

    // Said once, and nothing holds up the next install.
    recoverInterruptedInstall();
    QCOMPARE(int(MessageBoxes::records().size()), 1);
    MessageBoxes::queueAnswer(IDYES);
    const bool installed = install(clockVersion(3));
    QVERIFY2(installed != link, qPrintable(installerLastError()));
    QVERIFY(!installerLastError().startsWith(QStringLiteral("An earlier install or uninstall")));
}

// An uninstall whose settings definitions cannot be written keeps its journal: installs
// are refused meanwhile, and the next start finishes it, files and record included.
void tst_InstallRollBack::failedUninstallIsFinishedLater()
{
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("configurators/simple.tmp"))));
    QVERIFY(!uninstallWidget(QStringLiteral("clock")));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write configurators/simple.xml: Is a directory.\n"
                                                  "The uninstall is finished at the next start."));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/clock.xml"))));

    recoverInterruptedInstall(); // still in the way
    QVERIFY(!install(clockVersion(1)));
    QCOMPARE(installerLastError(), QStringLiteral("An earlier install or uninstall could not be finished: Could not "
                                                  "write configurators/simple.xml: Is a directory."));

    QVERIFY(QDir(fx.path(QStringLiteral("configurators/simple.tmp"))).removeRecursively());
    recoverInterruptedInstall();
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
    QVERIFY(!QSettings().contains(QStringLiteral("clock/colour")));
}

void tst_InstallRollBack::writeFailuresAreSaid_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error"); // "%P": the package path
    QTest::newRow("a full disk at the journal") << "full:0" << "There is not enough free space to install %P";
    QTest::newRow("a full disk at an entry") << "full:524288" << "Could not write objects/clock/zeros.bin: File too large";
    QTest::newRow("a read-only directory") << "read-only"
                                           << "Could not write uninstall/install.journal: Permission denied.";
    QTest::newRow("a file where a folder goes")
        << "file"
        << "objects/clock/zeros.bin in the application directory is a file, where the package needs a folder: the "
           "package installs once that file is moved away.";
}

// What cannot be written fails the install, saying what failed and the system's cause, and
// leaves the directory as it was: the journal on a full or read-only disk, and an entry
// that does not fit (a limit on the size of files stands in for the full disk after the
// free-space check). A file where a folder goes stops the package before anything is
// written, saying so.
void tst_InstallRollBack::writeFailuresAreSaid()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    QList<Item> extra;
    if (failure == QLatin1String("file")) {
        QVERIFY2(install(clockVersion(1, false, {file("objects/clock/zeros.bin", "a file")})),
                 qPrintable(installerLastError()));
        extra << file("objects/clock/zeros.bin/x.xml", "<Group/>");
    } else {
        extra << file("objects/clock/zeros.bin", QByteArray(1024 * 1024, '\0'));
    }
    const QString package = clockVersion(2, false, extra);
    const QMap<QString, QByteArray> before = fx.snapshot();
    const bool readOnly = failure == QLatin1String("read-only");
    const bool asRoot = ::geteuid() == 0;
    // Root writes where it likes: another user, for whom the folders are made readable
    // only, stands in for a read-only disk.
    QList<QPair<QByteArray, mode_t>> modes;
    if (readOnly) {
        for (QString folder = fx.appDir() + QStringLiteral("uninstall"); folder.startsWith(fx.tmp->path());
             folder = QFileInfo(folder).absolutePath()) {
            const QByteArray path = QFile::encodeName(folder);
            struct stat st;
            QCOMPARE(::stat(path.constData(), &st), 0);
            modes.append({path, st.st_mode & 07777});
            QCOMPARE(::chmod(path.constData(), asRoot ? 0755 : 0555), 0);
        }
    }
    QString said;
    const bool installed = installInChild(package, [&failure, readOnly, asRoot] {
        if (failure.startsWith(QLatin1String("full:"))) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = failure.mid(5).toULongLong();
            const struct rlimit bound{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
                _exit(4);
        }
        if (readOnly && asRoot && ::setuid(65534) != 0)
            _exit(4);
    }, &said);
    for (const auto &mode : qAsConst(modes))
        ::chmod(mode.first.constData(), mode.second);
    QVERIFY(!installed);
    QCOMPARE(said, QString(error).replace(QLatin1String("%P"), package));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// A list of the person's past the bounds of an outside document is not well-formed: the
// upgrade that needs it fails as for a list it cannot open (one that needs no list goes
// on), and what stands there is left as it is.
void tst_InstallRollBack::hostileLists_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("error");
    const struct
    {
        const char *place;
        const char *root;
        const char *error;
        int size; // the list's bound
    } lists[] = {{"widgets.xml", "Widgets", "Could not open widgets.xml.", 1024 * 1024},
                 {"configurators/simple.xml", "Configurators", "Could not open configurators/simple.xml.",
                  4 * 1024 * 1024},
                 {"uninstall/clock.xml", "Uninstall", "The package may not write objects/clock/clock.xml",
                  4 * 1024 * 1024},
                 {"providers/providers.xml", "Providers", "", 1024 * 1024}};
    // The lists read as trees refuse those whose tree would be far larger than a list's.
    for (const auto &l : lists) {
        for (const HostileXml::Document &d :
             HostileXml::documents(l.root, "a", l.size)
                 + HostileXml::trees(l.root, "a", l.size, OutsideXmlReader::MaxAttributes))
            QTest::addRow("%s, %s", l.place, d.name) << l.place << d.bytes << l.error;
    }
}

void tst_InstallRollBack::hostileLists()
{
    QFETCH(QString, place);
    QFETCH(QByteArray, list);
    QFETCH(QString, error);
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QVERIFY(fx.write(place, list));
    if (place != QLatin1String("widgets.xml")) // the catalogue names the widget: the upgrade is asked
        MessageBoxes::queueAnswer(IDYES);
    const WarningLog warnings;
    QCOMPARE(install(clockVersion(2)), error.isEmpty());
    QCOMPARE(installerLastError(), error);
    if (!error.isEmpty()) {
        QCOMPARE(fx.read(place), list);
        // Where the list broke off is said.
        QVERIFY2(warnings.contains(place + QStringLiteral(", line ")), qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    }
}

void tst_InstallRollBack::listsThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("place");    // relative to the application directory
    QTest::addColumn<QString>("standing"); // "pipe", "link to pipe", "large", "near" (its bound), "link"
    QTest::addColumn<QString>("action");   // "upgrade", "uninstall" or "recover" (an uninstall's journal)
    QTest::addColumn<QString>("error");    // the installer's error; empty for success
    const QString catalogue = QStringLiteral("Could not open widgets.xml.");
    const QString definitions = QStringLiteral("Could not open configurators/simple.xml.");
    for (const char *standing : {"pipe", "link to pipe", "large"}) {
        const QString how = QString::fromLatin1(standing);
        const bool pipe = how != QLatin1String("large");
        QTest::addRow("catalogue, %s, upgrade", standing) << "widgets.xml" << how << "upgrade" << catalogue;
        QTest::addRow("catalogue, %s, uninstall", standing) << "widgets.xml" << how << "uninstall" << catalogue;
        QTest::addRow("definitions, %s, upgrade", standing)
            << "configurators/simple.xml" << how << "upgrade" << definitions;
        QTest::addRow("definitions, %s, uninstall", standing)
            << "configurators/simple.xml" << how << "uninstall" << definitions;
        // Without its old record the upgrade cannot tell the widget's files from another's.
        QTest::addRow("record, %s, upgrade", standing)
            << "uninstall/clock.xml" << how << "upgrade" << "The package may not write objects/clock/clock.xml";
        QTest::addRow("record, %s, uninstall", standing)
            << "uninstall/clock.xml" << how << "uninstall"
            << (pipe ? QStringLiteral("This widget cannot be uninstalled.")
                     : QStringLiteral("Could not open uninstall/clock.xml: it is larger than 4194304 bytes\nNothing of "
                                      "clock was uninstalled."));
        QTest::addRow("record, %s, at the start", standing) << "uninstall/clock.xml" << how << "recover" << "";
        QTest::addRow("provider list, %s, upgrade", standing) << "providers/providers.xml" << how << "upgrade" << "";
    }
    // What the upgrade would write is refused: the next reading would refuse it whole.
    QTest::newRow("catalogue written past its bound")
        << "widgets.xml" << "near" << "upgrade" << "Could not write widgets.tmp: it would be larger than 1048576 bytes.";
    QTest::newRow("a link as the definitions' temporary") << "configurators/simple.tmp" << "link" << "upgrade" << "";
    QTest::newRow("a link as the record's temporary") << "uninstall/clock.xml.tmp" << "link" << "upgrade" << "";
}

// The installer reads the person's lists as the engine does, through the bounded reader: a
// pipe standing as one of them (or a link to one) held the installer, and with it the
// install window or the start, until somebody wrote to it, and a file of any size was read
// whole and written back. Such a list reads as missing, the step that needs it fails
// saying so, and what stands there is left as it is. A temporary is made anew, a link at
// its name never written through; and no list is written larger than its reader takes.
void tst_InstallRollBack::listsThatCannotBeUsed()
{
    QFETCH(QString, place);
    QFETCH(QString, standing);
    QFETCH(QString, action);
    QFETCH(QString, error);
    const bool near = standing == QLatin1String("near");
    if (!near)
        QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    const QString path = fx.path(place);
    const QString outside = fx.tmp->path() + QStringLiteral("/outside/target");
    const QByteArray before = fx.read(place);
    QByteArray large;
    std::unique_ptr<FifoTrap> trap;
    if (standing.contains(QLatin1String("pipe"))) {
        QVERIFY(QFile::remove(path));
        const bool linked = standing == QLatin1String("link to pipe");
        trap = std::make_unique<FifoTrap>(linked ? outside : path);
        QVERIFY(trap->isMade());
        if (linked)
            QVERIFY(QFile::link(outside, path));
    } else if (standing == QLatin1String("large")) {
        // The list as it was, with blanks after its end past every list's bound (4 MB): a
        // reader that takes the file whole finds it well-formed.
        large = before + QByteArray(4 * 1024 * 1024 + 1, ' ');
        QVERIFY(fx.write(place, large));
    } else if (near) {
        // A catalogue 100 bytes short of its bound of 1 MB: the widget's entry passes it.
        const QByteArray head = "<Widgets>\n <!--";
        const QByteArray tail = "-->\n</Widgets>\n";
        large = head + QByteArray(1024 * 1024 - 100 - head.size() - tail.size(), ' ') + tail;
        QVERIFY(fx.write(place, large));
    } else {
        QFile::remove(path);
        QVERIFY(QFile(outside).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(outside, path));
    }
    if (action == QLatin1String("recover")) {
        QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), "uninstall\tclock\ncommit\n"));
        recoverInterruptedInstall();
    } else {
        if (action == QLatin1String("uninstall")) {
            QCOMPARE(uninstallWidget(QStringLiteral("clock")), error.isEmpty());
        } else {
            if (place != QLatin1String("widgets.xml")) // the catalogue names the widget: the upgrade is asked
                MessageBoxes::queueAnswer(IDYES);
            QCOMPARE(install(clockVersion(2)), error.isEmpty());
        }
        QCOMPARE(installerLastError(), error);
    }
    if (trap)
        QVERIFY(!trap->sprung());
    if (!error.isEmpty()) {
        // Nothing was written in the list's place.
        if (trap)
            QVERIFY(QFileInfo::exists(path) && !QFileInfo(path).isFile());
        else
            QCOMPARE(fx.read(place), large);
    }
    if (standing == QLatin1String("link")) {
        QCOMPARE(QFileInfo(outside).size(), Q_INT64_C(0));
        QVERIFY(!QFileInfo(path).isSymLink());
    }
}

void tst_InstallRollBack::restoredBackupRecovers_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("failing");
    QTest::newRow("a plain upgrade") << false << false;
    QTest::newRow("a forced upgrade") << true << false;
    QTest::newRow("a failing forced upgrade") << true << true;
}

// An upgrade is cut short before its commit (a failing one in its roll-back), and the
// application directory is put back from a copy made then, as a backup or a move to
// another card would: every file is another now, the kept ones too. The next start still
// puts the installed version back whole.
void tst_InstallRollBack::restoredBackupRecovers()
{
    QFETCH(bool, force);
    QFETCH(bool, failing);
    QVERIFY2(install(clockVersion(1, false, {file("objects/clock/data", "old data")})), qPrintable(installerLastError()));
    if (failing)
        QVERIFY(QDir().mkpath(fx.path(QStringLiteral("widgets.tmp"))));
    const QMap<QString, QByteArray> before = fx.snapshot();
    const QString package = clockVersion(2, force, {file("objects/clock/data2/x.xml", "<Group/>")});
    // Ends at the first progress after the catalogue's turn: before the commit, or when
    // the catalogue failed, before the roll-back.
    bool late = false;
    QVERIFY(installDyingAt(package, [&late](int percent) {
        const bool dies = late;
        late = percent == 80;
        return dies;
    }));
    QVERIFY(QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));

    // The copy, put in the directory's place.
    const QString app = QDir::cleanPath(fx.appDir());
    const QString copy = fx.tmp->path() + QStringLiteral("/copy");
    std::function<bool(const QString &, const QString &)> copyTree = [&copyTree](const QString &from, const QString &to) {
        if (!QDir().mkpath(to))
            return false;
        const QFileInfoList entries =
            QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            if (!(entry.isDir() ? copyTree(entry.filePath(), target) : QFile::copy(entry.filePath(), target)))
                return false;
        }
        return true;
    };
    QVERIFY(copyTree(app, copy));
    QVERIFY(QDir(app).removeRecursively());
    QVERIFY(QDir().rename(copy, app));

    recoverInterruptedInstall();
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.xml")), QByteArray("<Group v=\"1\"/>"));
}

QTEST_MAIN(tst_InstallRollBack)
#include "tst_InstallRollBack.moc"
