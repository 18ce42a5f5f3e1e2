#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallJournal.h"
#include "FileReplacement.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "ProcessorClock.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// The install journal as the next start finds it, when a crash, a person, a backup or
// another program left something else than the installer wrote: recovery acts only on
// steps of the installer's own kind, on paths inside the application directory reached
// without following a link, never on the person's or the installer's own files other than
// the install's own; a journal or kept folder that is no file or folder of the installer's
// is moved aside, and installs go on.
class tst_InstallJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void forgedStepsTouchNothing_data();
    void forgedStepsTouchNothing();
    void foreignJournalMovedAside_data();
    void foreignJournalMovedAside();
    void keptFolderLinkNotFollowed();
    void startSweepsKilledWritersTemporaries();

private:
    bool install(const QString &package);
    QString clockPackage();
    // What lies outside the application directory, in the test's own folder.
    QMap<QString, QByteArray> outside() const;

    InstallerFixture fx;
};

void tst_InstallJournal::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallJournal"));
}

void tst_InstallJournal::init()
{
    QVERIFY(fx.setUp());
    // The person's files, another widget with its record and settings, and a folder
    // outside the directory that a link inside names.
    QVERIFY(fx.write(QStringLiteral("main.xml"), "<Root/>"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("layouts"))));
    QVERIFY(fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>"));
    QVERIFY(fx.write(QStringLiteral("objects/old.xml"), "<Group/>"));
    QVERIFY(fx.write(QStringLiteral("objects/loose.xml"), "<Group loose/>"));
    QVERIFY(fx.write(QStringLiteral("WidgetsBar.xml"), "<Bar/>"));
    QVERIFY(fx.write(QStringLiteral("providers/KSFixture.so"), "library"));
    QVERIFY(fx.write(QStringLiteral("uninstall/old.xml"),
                     "<Uninstall><File Name=\"" + fx.path(QStringLiteral("objects/old.xml")).toUtf8() + "\"/></Uninstall>"));
    QVERIFY(QDir().mkpath(fx.tmp->path() + QStringLiteral("/outside/empty")));
    QVERIFY(fx.write(QStringLiteral("../outside/victim.txt"), "outside"));
    QVERIFY(fx.write(QStringLiteral("../.kx-unzip-0000aaaa0001"), "not the installer's"));
    QVERIFY(QFile::link(fx.tmp->path() + QStringLiteral("/outside"), fx.path(QStringLiteral("linked"))));
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("main/keep"), 1);
    settings.setValue(QStringLiteral("old/keep"), 1);
}

void tst_InstallJournal::cleanup()
{
    fx.tearDown();
}

bool tst_InstallJournal::install(const QString &package)
{
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    const bool ok = installWidgetPackage(package, &providers, &widgets, nullptr);
    return ok;
}

QString tst_InstallJournal::clockPackage()
{
    return fx.package(QStringLiteral("clock.zip"),
                      {file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" "
                                            "Icon=\"clock/icon.xml\"/><UniqueID Value=\"clock\"/></WidgetDefinition>"),
                       file("objects/clock/clock.xml", "<Group/>"), file("objects/clock/icon.xml", "<Image/>")});
}

QMap<QString, QByteArray> tst_InstallJournal::outside() const
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(fx.tmp->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(fx.appDir()) || path.endsWith(QLatin1String(".zip")))
            continue;
        QFile f(path);
        entries.insert(path.mid(fx.tmp->path().size()), it.fileInfo().isDir() ? QByteArray("<folder>")
                                                        : f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return entries;
}

void tst_InstallJournal::forgedStepsTouchNothing_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("setAside"); // a kept step that can never go back: the journal goes aside
    const QByteArray head = "install\t\nid\tclock\n";
    // %S and %H: the size and content hash of the kept file there is.
    QTest::newRow("new: the catalogue") << head + "new\twidgets.xml\n" << false;
    QTest::newRow("new: a layout") << head + "new\tlayouts/LayoutP0.xml\n" << false;
    QTest::newRow("new: another widget's record") << head + "new\tuninstall/old.xml\n" << false;
    QTest::newRow("new: the kept folder's file") << head + "new\tuninstall/install.kept/0\n" << false;
    QTest::newRow("new: through a link") << head + "new\tlinked/victim.txt\n" << false;
    QTest::newRow("new: above the directory") << head + "new\t../outside/victim.txt\n" << false;
    QTest::newRow("new: an absolute path") << head + "new\t%T/outside/victim.txt\n" << false; // %T: the test's folder
    QTest::newRow("new: the engine's main.xml") << head + "new\tmain.xml\n" << false;
    QTest::newRow("new: a widgets-bar file") << head + "new\tWidgetsBar.xml\n" << false;
    QTest::newRow("new: another widget's file") << head + "new\tobjects/old.xml\n" << false;
    QTest::newRow("new: a provider's library") << head + "new\tproviders/KSFixture.so\n" << false;
    QTest::newRow("kept: content the journal did not keep")
        << head + "kept\tobjects/loose.xml\t0\t14\t" + QByteArray(64, '0') + "\n" << false;
    QTest::newRow("kept: an inode the kept file lacks") << head + "kept\tobjects/loose.xml\t0\t1\n" << false;
    QTest::newRow("kept: without the kept file's identity") << head + "kept\tobjects/loose.xml\t0\n" << false;
    QTest::newRow("kept: the engine's main.xml") << head + "kept\tmain.xml\t0\t%S\t%H\n" << false;
    QTest::newRow("kept: another widget's file") << head + "kept\tobjects/old.xml\t0\t%S\t%H\n" << false;
    QTest::newRow("kept: another widget's record") << head + "kept\tuninstall/old.xml\t0\t%S\t%H\n" << false;
    QTest::newRow("kept: a place behind a link") << head + "kept\tlinked/victim.txt\t0\t%S\t%H\n" << true;
    QTest::newRow("kept: a folder holding files stands there") << head + "kept\tobjects\t0\t%S\t%H\n" << true;
    QTest::newRow("dir: through a link") << head + "dir\tlinked/empty\n" << false;
    QTest::newRow("rmdir: through a link") << head + "rmdir\tlinked/empty\ncommit\n" << false;
    QTest::newRow("temps: above the directory") << head + "temps\t..\n" << false;
    QTest::newRow("settings: the application's") << head + "settings\tmain\ncommit\n" << false;
    QTest::newRow("settings: another widget's") << head + "settings\told\ncommit\n" << false;
    QTest::newRow("uninstall without its commit") << QByteArray("uninstall\told\n") << false;
    QTest::newRow("uninstall of the application") << QByteArray("uninstall\tmain\ncommit\n") << false;
    QTest::newRow("install steps in an uninstall") << QByteArray("uninstall\tclock\nnew\tobjects/old.xml\ncommit\n") << false;
}

// A journal of steps the installer never writes is taken over and dropped at the next
// start, and nothing it names changes: inside the directory, outside it, or in the
// settings. A kept step that can never go back sets the journal aside, said once, and
// leaves the installer free.
void tst_InstallJournal::forgedStepsTouchNothing()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, setAside);
    const QByteArray kept = "kept by nobody";
    journal.replace("%T", QFile::encodeName(fx.tmp->path()));
    journal.replace("%S", QByteArray::number(kept.size()));
    journal.replace("%H", QCryptographicHash::hash(kept, QCryptographicHash::Sha256).toHex());
    // A file in the kept folder for the steps that name one.
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("uninstall/install.kept"))));
    QVERIFY(fx.write(QStringLiteral("uninstall/install.kept/0"), kept));
    QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), journal));
    QMap<QString, QByteArray> before = fx.snapshot();
    before.remove(QStringLiteral("uninstall/install.journal"));
    before.remove(QStringLiteral("uninstall/install.kept"));
    before.remove(QStringLiteral("uninstall/install.kept/0"));
    const QMap<QString, QByteArray> outsideBefore = outside();

    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QMap<QString, QByteArray> after = fx.snapshot();
    const QStringList aside = QDir(fx.path(QStringLiteral("uninstall"))).entryList({QStringLiteral("unrestored-*")}, QDir::Dirs);
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    QCOMPARE(int(MessageBoxes::records().size()), setAside ? 1 : 0);
    if (setAside) {
        const QString folder = QStringLiteral("uninstall/") + aside.first();
        QCOMPARE(after.take(folder + QStringLiteral("/install.kept/0")), kept);
        QCOMPARE(after.take(folder + QStringLiteral("/install.journal")), journal);
        after.remove(folder + QStringLiteral("/install.kept"));
        after.remove(folder);
    }
    QCOMPARE(InstallerFixture::differences(before, after), QStringList());
    QCOMPARE(outside(), outsideBefore);
    QSettings settings;
    QVERIFY(settings.contains(QStringLiteral("main/keep")));
    QVERIFY(settings.contains(QStringLiteral("old/keep")));
    // Nothing holds up the next install.
    QVERIFY2(install(clockPackage()), qPrintable(installerLastError()));
}

void tst_InstallJournal::foreignJournalMovedAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("over the bound") << "large";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a pipe") << "fifo";
    QTest::newRow("no journal's first line") << "foreign";
}

// A journal that is no file of the installer's (over its bound, a folder, a link, a pipe,
// or text it never writes) is moved aside as install.journal.bad with what it names left
// alone, and installs go on at once.
void tst_InstallJournal::foreignJournalMovedAside()
{
    QFETCH(QString, kind);
    const QString journal = fx.path(QStringLiteral("uninstall/install.journal"));
    if (kind == QLatin1String("large")) {
        // Past the bound the journal's commit would finish an install that deletes.
        QByteArray text = "install\t\nid\tclock\n";
        while (text.size() <= InstallJournal::JournalLimit)
            text += "new\tobjects/old.xml\n";
        QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), text + "commit\n"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(journal));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(fx.tmp->path() + QStringLiteral("/outside/victim.txt"), journal));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    } else {
        QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), "new\tobjects/old.xml\ncommit\n"));
    }
    const QMap<QString, QByteArray> outsideBefore = outside();

    ProcessorClock timer;
    QVERIFY2(install(clockPackage()), qPrintable(installerLastError()));
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(fx.read(QStringLiteral("objects/old.xml")), QByteArray("<Group/>"));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
    const QFileInfo bad(fx.path(QStringLiteral("uninstall/install.journal.bad")));
    QVERIFY(bad.exists() || bad.isSymLink());
    QVERIFY(!QFileInfo(journal).exists() && !QFileInfo(journal).isSymLink());
    QCOMPARE(outside(), outsideBefore);
}

// A kept folder that is a link to a folder is moved aside, never emptied through the link.
void tst_InstallJournal::keptFolderLinkNotFollowed()
{
    QVERIFY(QFile::link(fx.tmp->path() + QStringLiteral("/outside"), fx.path(QStringLiteral("uninstall/install.kept"))));
    const QMap<QString, QByteArray> outsideBefore = outside();
    QVERIFY2(install(clockPackage()), qPrintable(installerLastError()));
    QCOMPARE(outside(), outsideBefore);
    QVERIFY(QFileInfo(fx.path(QStringLiteral("uninstall/install.kept.bad"))).isSymLink());

    // Recovery at a start, taking over a journal, leaves it so too.
    QVERIFY(QFile::remove(fx.path(QStringLiteral("uninstall/install.kept.bad"))));
    QVERIFY(QFile::link(fx.tmp->path() + QStringLiteral("/outside"), fx.path(QStringLiteral("uninstall/install.kept"))));
    QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), "install\t\nid\tclock\nkept\tobjects/x.xml\t0\t1\n"));
    recoverInterruptedInstall();
    QCOMPARE(outside(), outsideBefore);
    QVERIFY(QFileInfo(fx.path(QStringLiteral("uninstall/install.kept.bad"))).isSymLink());
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
}

// What writers of the installer's documents killed before their rename left goes at the
// next start: the catalogue's temporary (the widget selector writes the catalogue outside
// any journal), the provider list's, the settings definitions', a record's and the
// journal's own. The person's files of like names stay.
void tst_InstallJournal::startSweepsKilledWritersTemporaries()
{
    for (const char *mine : {"my widgets.tmp", "providers/widgets.tmp", "uninstall/notes.tmp"})
        QVERIFY(fx.write(QLatin1String(mine), "the person's"));
    const QMap<QString, QByteArray> before = fx.snapshot();
    const QList<QPair<QString, const char *>> writes{{QStringLiteral("widgets.xml"), "widgets.tmp"},
                                                      {QStringLiteral("providers/providers.xml"), "providers.tmp"},
                                                      {QStringLiteral("configurators/simple.xml"), "simple.tmp"},
                                                      {QStringLiteral("uninstall/clock.xml"), "clock.xml.tmp"},
                                                      {QStringLiteral("uninstall/install.journal"), "install.journal.tmpXXXXXX"}};
    for (const auto &w : writes) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            FileReplacement file(QFile::encodeName(fx.path(w.first)).toStdString());
            file.setTemporaryName(w.second);
            if (file.open() && file.write("half a ", 7))
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
    }
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()).size(), writes.size());

    recoverInterruptedInstall();
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QVERIFY(MessageBoxes::records().empty());
}

QTEST_MAIN(tst_InstallJournal)
#include "tst_InstallJournal.moc"
