#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "FifoTrap.h"
#include "HostileXml.h"
#include "InstallerFixture.h"
#include "IProgressHandler.h"
#include "MessageBoxes.h"
#include "OutsideXmlReader.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorParser.h"
#include "WarningLog.h"
#include "WidgetPackage.h"

#include <QDomDocument>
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

// Installing, upgrading and uninstalling widget packages over a temporary application
// directory: files, catalogue, uninstall record, configurator definitions, the upgrade
// question (answered by the message-box sink), roll-back after failures and the files a
// package may not replace.
class tst_WidgetPackages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installAndUninstall();
    void manifestEntry_data();
    void manifestEntry();
    void missingIcon();
    void upgrade_data();
    void upgrade();
    void ownFilesStay_data();
    void ownFilesStay();
    void missingUninstallFolder();
    void failedCatalogueWrite();
    void refusedUninstalls_data();
    void refusedUninstalls();
    void duplicateEntriesGoWithTheWidget_data();
    void duplicateEntriesGoWithTheWidget();
    void otherConfigurator();
    void samplePackageInDefaultAppDir();
    void uninstallSparesProtectedFiles_data();
    void uninstallSparesProtectedFiles();
    void manifestEntryMarkedAsFolder();
    void lastErrorClearedBySuccess();
    void upgradeReplacesOldVersion_data();
    void upgradeReplacesOldVersion();
    void failedUpgradeKeepsInstalledVersion_data();
    void failedUpgradeKeepsInstalledVersion();
    void interruptedInstallIsUndone_data();
    void interruptedInstallIsUndone();
    void othersFilesRefused_data();
    void othersFilesRefused();
    void declaredSizesMustFit_data();
    void declaredSizesMustFit();
    void objectFilesMustExist();
    void madeFoldersGoWithUninstall();
    void staleTemporariesRemoved();
    void oversizedManifest();
    void hostileManifest_data();
    void hostileManifest();
    void installedVersionNotANumber();
    void unrestorableStepIsSetAside_data();
    void unrestorableStepIsSetAside();
    void duplicateEntriesRefused_data();
    void duplicateEntriesRefused();
    void othersFutureFileStaysTheirs();
    void failedUninstallIsFinishedLater();
    void writeFailuresAreSaid_data();
    void writeFailuresAreSaid();
    void forcedUpgradeRecordsWhatStays();
    void hostileLists_data();
    void hostileLists();
    void listsThatCannotBeUsed_data();
    void listsThatCannotBeUsed();
    void longEntryNamesRefused_data();
    void longEntryNamesRefused();
    void forcedUpgradeTurnsFolderIntoFile();
    void sharedFolderGoesWithTheLastWidget_data();
    void sharedFolderGoesWithTheLastWidget();
    void restoredBackupRecovers_data();
    void restoredBackupRecovers();

private:
    struct Progress : IProgressHandler
    {
        QList<int> steps;
        void onprogress(int percent) override { steps << percent; }
    };
    using Providers = QHash<QString, ProviderRecord>;
    using Widgets = QHash<QString, InstalledWidgetRecord>;

    QString clockPackage(const QByteArray &manifest, const QString &name = QStringLiteral("clock.zip"));
    bool install(const QString &package, Progress *progress = nullptr);
    static QByteArray manifestOf(const QByteArray &version, const QByteArray &icon = "clock/icon.xml",
                                 const QByteArray &extra = QByteArray());
    QStringList appFiles() const;
    // Version 1 or 2 of the clock with its settings block, each with a file of its own
    // (a.xml, c.xml), version 2 with ForceUninstall as given, and `extra` entries.
    QString clockVersion(int version, bool force = false, const QList<Item> &extra = {});
    // Installs `package` in a child process that `prepare` sets up first (limits, a user),
    // answering Yes to an upgrade; whether it installed, and the installer's last error.
    bool installInChild(const QString &package, const std::function<void()> &prepare, QString *error);
    // Installs `package` in a child that ends at the first progress report `dies` picks,
    // answering Yes to an upgrade; whether it ended there.
    bool installDyingAt(const QString &package, const std::function<bool(int percent)> &dies);
    // The paths the widget's record lists ("File objects/…", "Directory objects/…"),
    // relative to the application directory.
    QStringList recordOf(const QString &uniqueId) const;
    // A package of the widget `id` in `version` with its object and icon files
    // (objects/<id>/w.xml and i.xml), `manifestExtra` inside its manifest and `extra`
    // entries.
    QString widgetPackage(const QByteArray &id, const QByteArray &version, const QList<Item> &extra = {},
                          const QByteArray &manifestExtra = QByteArray());

    InstallerFixture fx;
};

void tst_WidgetPackages::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_WidgetPackages"));
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_WidgetPackages::init()
{
    QVERIFY(fx.setUp());
    MessageBoxes::clearRecords();
}

void tst_WidgetPackages::cleanup()
{
    fx.tearDown();
}

QByteArray tst_WidgetPackages::manifestOf(const QByteArray &version, const QByteArray &icon, const QByteArray &extra)
{
    return "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"" + icon
        + "\" About=\"Time\"/><UniqueID Value=\"clock\" Version=\"" + version + "\"/>" + extra + "</WidgetDefinition>";
}

QString tst_WidgetPackages::clockPackage(const QByteArray &manifest, const QString &name)
{
    return fx.package(name, {file("manifest.xml", manifest), folder("objects/"), folder("objects/clock/"),
                             file("objects/clock/clock.xml", "<Group/>"), file("objects/clock/icon.xml", "<Image/>")});
}

bool tst_WidgetPackages::install(const QString &package, Progress *progress)
{
    Providers providers = readInstalledProviders();
    const Widgets widgets = readInstalledWidgets();
    const bool ok = installWidgetPackage(package, &providers, &widgets, progress);
    return ok;
}

QString tst_WidgetPackages::clockVersion(int version, bool force, const QList<Item> &extra)
{
    const QByteArray v = QByteArray::number(version);
    const QByteArray manifest = "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
          "<UniqueID Value=\"clock\" Version=\"" + v + "\"/><Configuration><Config Text=\"V" + v
        + "\" Type=\"boolean\" ConfigPath=\"v" + v + "\"/></Configuration></WidgetDefinition>";
    QList<Item> items{file("manifest.xml", manifest), file("objects/clock/clock.xml", "<Group v=\"" + v + "\"/>"),
                      file("objects/clock/icon.xml", "<Image v=\"" + v + "\"/>"),
                      file(version == 1 ? "objects/clock/a.xml" : "objects/clock/c.xml", "only in " + v)};
    return fx.package(QStringLiteral("clock%1.zip").arg(version), items + extra);
}

bool tst_WidgetPackages::installInChild(const QString &package, const std::function<void()> &prepare, QString *error)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        prepare();
        MessageBoxes::queueAnswer(IDYES);
        const bool ok = install(package);
        const QByteArray said = installerLastError().toUtf8();
        const bool told = ::write(channel[1], said.constData(), size_t(said.size())) == said.size();
        _exit(told ? (ok ? 0 : 1) : 2);
    }
    ::close(channel[1]);
    QByteArray said;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        said.append(buffer, int(std::max<ssize_t>(n, 0)));
    ::close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *error = QString::fromUtf8(said);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool tst_WidgetPackages::installDyingAt(const QString &package, const std::function<bool(int)> &dies)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        struct Dying : IProgressHandler
        {
            std::function<bool(int)> dies;
            void onprogress(int percent) override
            {
                if (dies(percent))
                    _exit(3);
            }
        } dying;
        dying.dies = dies;
        MessageBoxes::queueAnswer(IDYES);
        Providers providers = readInstalledProviders();
        const Widgets widgets = readInstalledWidgets();
        installWidgetPackage(package, &providers, &widgets, &dying);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

QString tst_WidgetPackages::widgetPackage(const QByteArray &id, const QByteArray &version, const QList<Item> &extra,
                                          const QByteArray &manifestExtra)
{
    const QByteArray manifest = "<WidgetDefinition><Widget FriendlyName=\"" + id + "\" Widget=\"" + id + "/w.xml\" Icon=\""
        + id + "/i.xml\"/><UniqueID Value=\"" + id + "\" Version=\"" + version + "\"/>" + manifestExtra
        + "</WidgetDefinition>";
    return fx.package(QString::fromUtf8(id + version) + QStringLiteral(".zip"),
                      QList<Item>{file("manifest.xml", manifest), file("objects/" + id + "/w.xml", "<Group/>"),
                                  file("objects/" + id + "/i.xml", "<Image/>")}
                          + extra);
}

QStringList tst_WidgetPackages::recordOf(const QString &uniqueId) const
{
    QDomDocument record;
    if (!record.setContent(fx.read(QStringLiteral("uninstall/") + uniqueId + QStringLiteral(".xml"))))
        return {QStringLiteral("(no record)")};
    const QString app = QDir(fx.appDir()).absolutePath() + QLatin1Char('/');
    QStringList listed;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed << e.tagName() + QLatin1Char(' ') + QDir::cleanPath(e.attribute(QStringLiteral("Name"))).mid(app.size());
    return listed;
}

QStringList tst_WidgetPackages::appFiles() const
{
    QStringList files;
    QDirIterator it(fx.appDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(fx.appDir().size());
    files.sort();
    return files;
}

void tst_WidgetPackages::installAndUninstall()
{
    const QStringList before = appFiles();
    const QString package = clockPackage(manifestOf(
        "1.5", "clock/icon.xml",
        "<Configuration><Bool Key=\"seconds\"/></Configuration><Uninstall><File Value=\"data/cache.txt\"/>"
        "<Directory Value=\"data\"/></Uninstall>"));
    Progress progress;
    QVERIFY2(install(package, &progress), qPrintable(installerLastError()));
    QCOMPARE(progress.steps, QList<int>({10, 20, 30, 50, 60, 80, 90, 100}));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.xml")), QByteArray("<Group/>"));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("manifest.xml"))));

    const Widgets widgets = readInstalledWidgets();
    QVERIFY(widgets.contains(QStringLiteral("clock")));
    const InstalledWidgetRecord clock = widgets.value(QStringLiteral("clock"));
    QCOMPARE(clock.version, QStringLiteral("1.5"));
    QCOMPARE(clock.configurator, QStringLiteral("KSConfigurators.dll"));
    QCOMPARE(clock.objectPath, fx.path(QStringLiteral("objects/clock/clock.xml")));
    QVERIFY(widgets.contains(QStringLiteral("old")));

    QDomDocument record;
    QFile recordFile(fx.path(QStringLiteral("uninstall/clock.xml")));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    QVERIFY(record.setContent(&recordFile));
    recordFile.close();
    const QString app = QDir(fx.appDir()).absolutePath();
    QStringList listed;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed << e.tagName() + QLatin1Char(' ') + e.attribute(QStringLiteral("Name")).mid(app.size());
    // The folders the install made, not objects/, which was there before.
    QCOMPARE(listed, QStringList({"Directory /objects/clock/",
                                  "File /objects/clock/clock.xml", "File /objects/clock/icon.xml",
                                  "File /data/cache.txt", "Directory /data"}));
    QVERIFY(fx.read(QStringLiteral("configurators/simple.xml")).contains("<Widget UniqueID=\"clock\">"));

    // The widget's own data and settings go with it.
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("data"))));
    QVERIFY(fx.write(QStringLiteral("data/cache.txt"), "cache"));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    QSettings().setValue(QStringLiteral("main/keep"), 1);
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QCOMPARE(appFiles(), before);
    const Widgets left = readInstalledWidgets();
    QCOMPARE(left.keys(), QList<QString>{"old"});
    QCOMPARE(left.value(QStringLiteral("old")).friendlyName, QStringLiteral("Old"));
    QVERIFY(!fx.read(QStringLiteral("configurators/simple.xml")).contains("clock"));
    QVERIFY(!QSettings().contains(QStringLiteral("clock/colour")));
    QVERIFY(QSettings().contains(QStringLiteral("main/keep")));

    QVERIFY(!uninstallWidget(QStringLiteral("clock")));
    QCOMPARE(installerLastError(), QStringLiteral("This widget cannot be uninstalled."));
}

void tst_WidgetPackages::manifestEntry_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("found");
    QTest::newRow("top level") << QByteArray("manifest.xml") << true;
    QTest::newRow("upper case") << QByteArray("MANIFEST.XML") << true;
    QTest::newRow("in a folder") << QByteArray("objects/manifest.xml") << false;
}

void tst_WidgetPackages::manifestEntry()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, found);
    const QString package = fx.package(QStringLiteral("p.zip"), {file(stored, manifestOf("1")),
                                                                 file("objects/clock/clock.xml", "<Group/>"),
                                                                 file("objects/clock/icon.xml", "<Image/>")});
    QCOMPARE(install(package), found);
    if (!found) {
        QCOMPARE(installerLastError(), "Could not get manifest.xml from " + package);
        QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
    }
}

void tst_WidgetPackages::missingIcon()
{
    const QString package = clockPackage("<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\"/>"
                                         "<UniqueID Value=\"clock\"/></WidgetDefinition>");
    QVERIFY(!install(package));
    QCOMPARE(installerLastError(), QStringLiteral("Widget definition file does not specify Icon o Widget file."));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
}

void tst_WidgetPackages::upgrade_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("error");
    QTest::newRow("newer, yes") << QByteArray("1.5") << QByteArray("clock/icon.xml") << int(IDYES) << true << QString();
    QTest::newRow("same, yes") << QByteArray("1") << QByteArray("clock/icon.xml") << int(IDYES) << true << QString();
    QTest::newRow("newer, no") << QByteArray("1.5") << QByteArray("clock/icon.xml") << int(IDNO) << false << QString();
    QTest::newRow("older") << QByteArray("0.5") << QByteArray("clock/icon.xml") << 0 << false
                           << "There is another widget with the same ID and higher version already installed.";
    QTest::newRow("other icon") << QByteArray("1.5") << QByteArray("clock/other.xml") << 0 << false
                                << "There is another widget with the same ID already installed.";
}

void tst_WidgetPackages::upgrade()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, icon);
    QFETCH(int, answer);
    QFETCH(bool, installed);
    QFETCH(QString, error);
    QVERIFY(fx.write(QStringLiteral("widgets.xml"),
                     "<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock/clock.xml\" "
                     "Icon=\"objects/clock/icon.xml\" FriendlyName=\"Clock\" Version=\"1\" Disabled=\"true\"/></Widgets>"));
    if (answer)
        MessageBoxes::queueAnswer(answer);
    QCOMPARE(install(clockPackage(manifestOf(version, icon))), installed);
    QCOMPARE(installerLastError(), error);
    const auto boxes = MessageBoxes::records();
    QCOMPARE(boxes.size(), answer ? size_t(1) : size_t(0));
    if (answer) {
        QCOMPARE(QString::fromStdString(boxes[0].title), QStringLiteral("Confirm"));
        QCOMPARE(QString::fromStdString(boxes[0].text), QStringLiteral("Would you like to upgrade Clock widget current version?"));
        QCOMPARE(boxes[0].kind, MessageBoxes::Question);
    }
    const QByteArray catalogue = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(catalogue.contains("Disabled=\"true\""));
    QCOMPARE(catalogue.contains("Version=\"1.5\""), installed && version == "1.5");
    QCOMPARE(QFile::exists(fx.path(QStringLiteral("objects/clock/clock.xml"))), installed);
}

void tst_WidgetPackages::ownFilesStay_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("the catalogue") << QByteArray("widgets.xml");
    QTest::newRow("another widget's record") << QByteArray("uninstall/other.xml");
    QTest::newRow("a temporary in other letters") << QByteArray("WIDGETS.TMP");
    QTest::newRow("a folder named as a manifest copy") << QByteArray("pvmanifest.xml/");
}

// A widget package that would write one of the installer's own files is refused, naming the
// entry, and changes nothing: it is installed whole or not at all.
void tst_WidgetPackages::ownFilesStay()
{
    QFETCH(QByteArray, entry);
    QVERIFY(fx.write(QStringLiteral("uninstall/other.xml"), "<Uninstall/>"));
    const QMap<QString, QByteArray> before = fx.snapshot();
    const Item own = entry.endsWith('/') ? folder(entry) : file(entry, "<Uninstall><File Name=\"/\"/></Uninstall>");
    const QString package = fx.package(QStringLiteral("evil.zip"), {file("manifest.xml", manifestOf("1")), own,
                                                                    file("objects/clock/clock.xml", "<Group/>"),
                                                                    file("objects/clock/icon.xml", "<Image/>")});
    QVERIFY(!install(package));
    QCOMPARE(installerLastError(), QStringLiteral("The package may not write ") + QString::fromLatin1(entry));
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::missingUninstallFolder()
{
    QVERIFY(QDir(fx.path(QStringLiteral("uninstall"))).removeRecursively());
    QVERIFY(!install(clockPackage(manifestOf("1"))));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write the uninstall record."));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
    // Nothing of it is listed either: a listed widget without a record could never go.
    QVERIFY(!fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
}

void tst_WidgetPackages::failedCatalogueWrite()
{
    const QByteArray widgets = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("widgets.tmp"))));
    QVERIFY(!install(clockPackage(manifestOf("1"))));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write widgets.tmp."));
    QCOMPARE(fx.read(QStringLiteral("widgets.xml")), widgets);
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
}

void tst_WidgetPackages::refusedUninstalls_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("main") << "main";
    QTest::newRow("MAIN") << "MAIN";
    QTest::newRow("parent path") << "../widgets";
    QTest::newRow("folder") << "a/b";
    QTest::newRow("empty") << "";
}

void tst_WidgetPackages::refusedUninstalls()
{
    QFETCH(QString, id);
    QSettings().setValue(QStringLiteral("main/keep"), 1);
    QVERIFY(fx.write(QStringLiteral("uninstall/main.xml"), "<Uninstall/>"));
    const QByteArray widgets = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(!uninstallWidget(id));
    QCOMPARE(installerLastError(), QStringLiteral("This widget cannot be uninstalled."));
    QCOMPARE(fx.read(QStringLiteral("widgets.xml")), widgets);
    QVERIFY(QSettings().contains(QStringLiteral("main/keep")));
}

void tst_WidgetPackages::duplicateEntriesGoWithTheWidget_data()
{
    QTest::addColumn<bool>("nested"); // the duplicate stands inside a group
    QTest::addColumn<bool>("first");  // ... before the installed entry
    QTest::newRow("a later entry") << false << false;
    QTest::newRow("an earlier entry in a group") << true << true;
    QTest::newRow("a later entry in a group") << true << false;
}

// A hand-edited catalogue may name a widget twice: the readers take its first entry (at any
// depth) and leave the others out. An upgrade changes that first entry, and an uninstall
// takes every entry of the id away: one left behind became the widget's entry once its
// files were gone.
void tst_WidgetPackages::duplicateEntriesGoWithTheWidget()
{
    QFETCH(bool, nested);
    QFETCH(bool, first);
    QVERIFY2(install(clockPackage(manifestOf("1.0"))), qPrintable(installerLastError()));
    QDomDocument catalogue;
    QVERIFY(catalogue.setContent(fx.read(QStringLiteral("widgets.xml"))));
    QDomElement duplicate = catalogue.createElement(QStringLiteral("Widget"));
    duplicate.setAttribute(QStringLiteral("UniqueId"), QStringLiteral("clock"));
    duplicate.setAttribute(QStringLiteral("FriendlyName"), QStringLiteral("Duplicate"));
    duplicate.setAttribute(QStringLiteral("Version"), QStringLiteral("0.5"));
    duplicate.setAttribute(QStringLiteral("Widget"), QStringLiteral("objects/clock/clock.xml"));
    duplicate.setAttribute(QStringLiteral("Icon"), QStringLiteral("objects/clock/icon.xml"));
    QDomElement root = catalogue.documentElement();
    QDomElement holder = root;
    if (nested) {
        holder = catalogue.createElement(QStringLiteral("Group"));
        first ? root.insertBefore(holder, QDomNode()) : root.appendChild(holder);
    }
    holder.appendChild(duplicate);
    QVERIFY(fx.write(QStringLiteral("widgets.xml"), catalogue.toByteArray()));
    const QString taken = first ? QStringLiteral("Duplicate") : QStringLiteral("Clock");
    QCOMPARE(readInstalledWidgets().value(QStringLiteral("clock")).friendlyName, taken);

    // The upgrade question is asked of the entry taken; the upgrade writes that entry.
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(clockPackage(manifestOf("2.0"), QStringLiteral("clock2.zip"))), qPrintable(installerLastError()));
    QCOMPARE(readInstalledWidgets().value(QStringLiteral("clock")).version, QStringLiteral("2"));

    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    const QByteArray left = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY2(!left.contains("clock"), left.constData());
    QCOMPARE(readInstalledWidgets().keys(), QList<QString>{"old"});
}

void tst_WidgetPackages::otherConfigurator()
{
    const QString log = fx.tmp->path() + QStringLiteral("/configurator.log");
    qputenv("KESTROX_FIXTURE_CONFIGURATOR_LOG", QFile::encodeName(log));
    QVERIFY(QFile::copy(QStringLiteral(FIXTURE_CONFIGURATOR), fx.path(QStringLiteral("configurators/Fixture.so"))));
    const QString package = clockPackage(
        "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\" "
        "Configurator=\"Fixture.dll\"/><UniqueID Value=\"clock\"/></WidgetDefinition>");
    QVERIFY2(install(package), qPrintable(installerLastError()));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("installed clock\nuninstall clock\n"));
}

namespace {

bool copyTree(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (!info.isDir())
        return QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries) {
        if (!copyTree(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry))
            return false;
    }
    return true;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(dir.size());
    files.sort();
    return files;
}

} // namespace

void tst_WidgetPackages::samplePackageInDefaultAppDir()
{
    // The data of the default application directory, as the build lays it out.
    const QString copy = fx.tmp->path() + QStringLiteral("/default/");
    for (const char *item : {"widgets.xml", "configurators", "uninstall", "objects", "images", "providers/providers.xml"}) {
        const QString name = QString::fromLatin1(item);
        QVERIFY(QDir().mkpath(QFileInfo(copy + name).absolutePath()));
        QVERIFY2(copyTree(QStringLiteral(KESTROX_APP_DIR "/") + name, copy + name), item);
    }
    fx.app = std::make_unique<RecordingApplication>(copy);
    const QStringList before = filesUnder(copy);
    const QList<QString> idsBefore = readInstalledWidgets().keys();

    QVERIFY2(install(QStringLiteral(KESTROX_SAMPLE_PACKAGE)), qPrintable(installerLastError()));
    QVERIFY(readInstalledWidgets().contains(QStringLiteral("sample")));
    QVERIFY(QFile::exists(copy + QStringLiteral("objects/sample/sample.xml")));
    QFile definitions(copy + QStringLiteral("configurators/simple.xml"));
    // The package's settings block is one the built-in configurator reads: a switch with
    // its label, key and default, so the widget's row gets a settings panel.
    QHash<QString, SimpleConfigurator *> blocks;
    QVERIFY(SimpleConfiguratorParser::read(definitions.fileName(), &blocks));
    SimpleConfigurator *sample = blocks.value(QStringLiteral("sample"));
    QVERIFY(sample);
    QCOMPARE(sample->items.size(), 1);
    QCOMPARE(sample->items.first()->type, QStringLiteral("boolean"));
    QCOMPARE(sample->items.first()->text, QStringLiteral("Rounded corners"));
    QCOMPARE(sample->items.first()->defaultValue, QVariant(false));
    SimpleConfiguratorParser::release(&blocks);

    QVERIFY2(uninstallWidget(QStringLiteral("sample")), qPrintable(installerLastError()));
    QCOMPARE(filesUnder(copy), before);
    QList<QString> idsAfter = readInstalledWidgets().keys();
    std::sort(idsAfter.begin(), idsAfter.end());
    QList<QString> expected = idsBefore;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(idsAfter, expected);
    QVERIFY(definitions.open(QIODevice::ReadOnly));
    QVERIFY(!definitions.readAll().contains("sample"));
}

void tst_WidgetPackages::uninstallSparesProtectedFiles_data()
{
    QTest::addColumn<QString>("value");
    for (const char *value : {"widgets.xml", "Widgets.XML", "configurators/simple.xml", "providers/providers.xml",
                              "uninstall/other.xml", "uninstall", "layouts/LayoutP0.xml", "layouts\\LayoutP0.xml",
                              "main.xml", "Window.xml", "widgetsbar.vga.xml"})
        QTest::newRow(value) << QString::fromLatin1(value);
}

// An Uninstall value naming the installer's own files or the person's layouts is dropped
// from the record at install, and skipped at uninstall in a record written before that.
void tst_WidgetPackages::uninstallSparesProtectedFiles()
{
    QFETCH(QString, value);
    QVERIFY(fx.write(QStringLiteral("uninstall/other.xml"), "<Uninstall/>"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("layouts"))));
    QVERIFY(fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>"));
    for (const char *screen : {"main.xml", "window.xml", "widgetsbar.vga.xml"})
        QVERIFY(fx.write(QLatin1String(screen), "<Screen/>"));
    const QByteArray definitions = fx.read(QStringLiteral("configurators/simple.xml"));
    const QByteArray providers = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(install(clockPackage(manifestOf("1", "clock/icon.xml",
                                            "<Uninstall><File Value=\"" + value.toUtf8() + "\"/><Directory Value=\""
                                                + value.toUtf8() + "\"/></Uninstall>"))));
    QByteArray record = fx.read(QStringLiteral("uninstall/clock.xml"));
    const QString name = value.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    QVERIFY2(!record.contains("/" + name.toUtf8() + "\""), record.constData());

    // A record from before names them all the same.
    const QByteArray older = "<File Name=\"" + fx.path(value).toUtf8() + "\"/><Directory Name=\"" + fx.path(value).toUtf8()
        + "\"/></Uninstall>";
    record.replace("</Uninstall>", older);
    QVERIFY(fx.write(QStringLiteral("uninstall/clock.xml"), record));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("objects/clock/clock.xml"))));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"old\""));
    QCOMPARE(fx.read(QStringLiteral("configurators/simple.xml")), definitions);
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), providers);
    QCOMPARE(fx.read(QStringLiteral("uninstall/other.xml")), QByteArray("<Uninstall/>"));
    QCOMPARE(fx.read(QStringLiteral("layouts/LayoutP0.xml")), QByteArray("<Layout/>"));
    for (const char *screen : {"main.xml", "window.xml", "widgetsbar.vga.xml"})
        QCOMPARE(fx.read(QLatin1String(screen)), QByteArray("<Screen/>"));
}

// The manifest is always a file: an entry "manifest.xml" marked as a folder is refused
// without making a folder of that name, a folder already standing there goes, and a
// package's further folder entry of that name is not extracted.
void tst_WidgetPackages::manifestEntryMarkedAsFolder()
{
    Item marked = file("manifest.xml", manifestOf("1"));
    marked.external = 0x10;
    const QString broken = fx.package(QStringLiteral("broken.zip"), {marked, file("objects/clock/clock.xml", "<Group/>")});
    QVERIFY(!install(broken));
    QCOMPARE(installerLastError(), "Could not get manifest.xml from " + broken);
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("manifest.xml"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));

    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("manifest.xml/inner"))));
    const QString good = fx.package(QStringLiteral("good.zip"),
                                    {file("manifest.xml", manifestOf("1")), folder("MANIFEST.XML/"),
                                     file("objects/clock/clock.xml", "<Group/>"),
                                     file("objects/clock/icon.xml", "<Image/>")});
    QVERIFY2(install(good), qPrintable(installerLastError()));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("manifest.xml"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("MANIFEST.XML"))));
}

// No error is left behind by an install or an uninstall that succeeds, not even one of a
// required provider that failed inside it.
void tst_WidgetPackages::lastErrorClearedBySuccess()
{
    setInstallerLastError(QStringLiteral("earlier"));
    QVERIFY(install(clockPackage(manifestOf("1", "clock/icon.xml",
                                            "<Requires Dll=\"x.dll\" InstallManifest=\"missing.zip\"/>"))));
    QCOMPARE(installerLastError(), QString());
    setInstallerLastError(QStringLiteral("earlier"));
    QVERIFY(uninstallWidget(QStringLiteral("clock")));
    QCOMPARE(installerLastError(), QString());
}

void tst_WidgetPackages::upgradeReplacesOldVersion_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("upgrade") << false;
    QTest::newRow("upgrade with ForceUninstall") << true;
}

// An upgrade puts the new files in place and gives the widget one settings block, the new
// one. With ForceUninstall the old version goes first: its own files, its catalogue marks
// and its settings. Either way the new record lists everything the widget has, so that
// uninstalling it leaves the directory as it was before the first version.
void tst_WidgetPackages::upgradeReplacesOldVersion()
{
    QFETCH(bool, force);
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QByteArray catalogue = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(fx.write(QStringLiteral("widgets.xml"), catalogue.replace("UniqueId=\"clock\"", "UniqueId=\"clock\" Disabled=\"true\"")));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));

    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(clockVersion(2, force)), qPrintable(installerLastError()));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.xml")), QByteArray("<Group v=\"2\"/>"));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/c.xml")), QByteArray("only in 2"));
    QCOMPARE(QFile::exists(fx.path(QStringLiteral("objects/clock/a.xml"))), !force);
    QCOMPARE(fx.read(QStringLiteral("widgets.xml")).contains("Disabled=\"true\""), !force);
    QCOMPARE(QSettings().contains(QStringLiteral("clock/colour")), !force);
    const QByteArray definitions = fx.read(QStringLiteral("configurators/simple.xml"));
    QCOMPARE(definitions.count("UniqueID=\"clock\""), 1);
    QVERIFY(definitions.contains("ConfigPath=\"v2\""));
    QVERIFY(!definitions.contains("ConfigPath=\"v1\""));
    QCOMPARE(fx.read(QStringLiteral("uninstall/clock.xml")).contains("a.xml"), !force);
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.kept"))));

    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::failedUpgradeKeepsInstalledVersion_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("error"); // "%P": the package path
    for (bool force : {false, true}) {
        const char *mode = force ? ", ForceUninstall" : "";
        QTest::addRow("catalogue not writable%s", mode) << "widgets.tmp" << force << "Could not write widgets.tmp.";
        QTest::addRow("record not writable%s", mode) << "uninstall/clock.xml.tmp" << force
                                                   << "Could not write the uninstall record.";
        QTest::addRow("definitions not writable%s", mode) << "configurators/simple.tmp" << force
                                                        << "Could not write configurators/simple.xml.";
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
void tst_WidgetPackages::failedUpgradeKeepsInstalledVersion()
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

void tst_WidgetPackages::interruptedInstallIsUndone_data()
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
void tst_WidgetPackages::interruptedInstallIsUndone()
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

void tst_WidgetPackages::othersFilesRefused_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("the Today screen") << QByteArray("main.xml");
    QTest::newRow("a layout") << QByteArray("layouts/LayoutP0.xml");
    QTest::newRow("a new file under layouts") << QByteArray("layouts/LayoutP9.xml");
    QTest::newRow("another widget's file") << QByteArray("objects/old.xml");
    QTest::newRow("in other letters") << QByteArray("OBJECTS/Old.XML");
    QTest::newRow("through a folder entry") << QByteArray("./objects/old.xml");
    QTest::newRow("the windows' file, not there yet") << QByteArray("window.xml");
    QTest::newRow("a widgets-bar file, not there yet") << QByteArray("WidgetsBar.vga.xml");
}

// A package writes new files and the files its own earlier version recorded, nothing
// else: an entry that would replace another file, or write under "layouts/", fails the
// install, naming the entry, before anything is written.
void tst_WidgetPackages::othersFilesRefused()
{
    QFETCH(QByteArray, entry);
    QVERIFY(fx.write(QStringLiteral("main.xml"), "<Root/>"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("layouts"))));
    QVERIFY(fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>"));
    QVERIFY(fx.write(QStringLiteral("objects/old.xml"), "<Group old=\"1\"/>"));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(clockVersion(1, false, {file(entry, "taken")})));
    QCOMPARE(installerLastError(), QStringLiteral("The package may not write ") + QString::fromUtf8(entry));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::declaredSizesMustFit_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("declared"); // by the 4 MB entry; 0: its own size
    QTest::addColumn<QString>("error");   // "%P": the package path; empty: installed
    QTest::newRow("does not fit") << qint64(3 * 1024 * 1024) << qint64(0)
                                  << "There is not enough free space to install %P";
    QTest::newRow("fits") << qint64(64 * 1024 * 1024) << qint64(0) << QString();
    QTest::newRow("unpacks to more than the bound, whatever the free space")
        << (qint64(1) << 40) << qint64(300 * 1024 * 1024) << "The package unpacks to more than 256 MB: %P";
}

// The entries' declared sizes (a 4 MB file of zeros packs into a few KB) are compared with
// the free space, and their sum with the bound of what a package may unpack to, before
// anything is written.
void tst_WidgetPackages::declaredSizesMustFit()
{
    QFETCH(qint64, free);
    QFETCH(qint64, declared);
    QFETCH(QString, error);
    const QString package = clockVersion(1, false, {file("objects/clock/zeros.bin", QByteArray(4 * 1024 * 1024, '\0'))});
    QVERIFY(QFileInfo(package).size() < 64 * 1024);
    if (declared) {
        // The entry's local header (the first copy of its name) states its size 22 bytes
        // after its start, its central directory record (the last copy) 24 bytes after.
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const int local = bytes.indexOf("objects/clock/zeros.bin") - 30;
        const int record = bytes.lastIndexOf("objects/clock/zeros.bin") - 46;
        QVERIFY(bytes.mid(local, 4) == QByteArray("PK\x03\x04", 4));
        QVERIFY(bytes.mid(record, 4) == QByteArray("PK\x01\x02", 4));
        qToLittleEndian<quint32>(quint32(declared), bytes.data() + local + 22);
        qToLittleEndian<quint32>(quint32(declared), bytes.data() + record + 24);
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
    }
    const QMap<QString, QByteArray> before = fx.snapshot();
    QString probed;
    setInstallerFreeSpaceProbe([free, &probed](const QString &path) {
        probed = path;
        return free;
    });
    const bool ok = install(package);
    setInstallerFreeSpaceProbe({});
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        QCOMPARE(installerLastError(), QString(error).replace(QLatin1String("%P"), package));
        QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    }
    if (!declared)
        QCOMPARE(probed, QDir(fx.appDir()).absolutePath());
}

// A package whose end record counts fewer entries than it holds hides the icon: the
// widget's object and icon files must be there after the extraction, or the install fails
// and takes back what it wrote.
void tst_WidgetPackages::objectFilesMustExist()
{
    QByteArray bytes = build({file("manifest.xml", manifestOf("1")), file("objects/clock/clock.xml", "<Group/>"),
                              file("objects/clock/icon.xml", "<Image/>")});
    // The end of central directory record is the last 22 bytes (no comment); its entry
    // counts stand at offsets 8 and 10.
    const int end = bytes.size() - 22;
    QVERIFY(bytes.mid(end, 4) == QByteArray("PK\x05\x06", 4));
    bytes[end + 8] = 2;
    bytes[end + 10] = 2;
    const QString package = fx.tmp->path() + QStringLiteral("/short.zip");
    QVERIFY(ZipFixture::write(package, bytes));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(package));
    QCOMPARE(installerLastError(), QStringLiteral("The package does not hold the file objects/clock/icon.xml"));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// The folders an extraction makes, those that only its files need included, go again at
// uninstall. An entry whose name is longer than the device's paths (260 characters) is
// passed over without a folder made for it.
void tst_WidgetPackages::madeFoldersGoWithUninstall()
{
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY2(install(clockVersion(1, false, {file("objects/clock/a/b/c/d/deep.xml", "<Group/>")})),
             qPrintable(installerLastError()));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/a/b/c/d/deep.xml")), QByteArray("<Group/>"));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// Temporaries of an extraction that a killed installer left go at the next install that
// writes beside them; one that a writer still holds stays.
void tst_WidgetPackages::staleTemporariesRemoved()
{
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("objects/clock"))));
    auto temporary = [this](const QString &relative, bool old) {
        QVERIFY(fx.write(relative, "half"));
        if (old) {
            const QByteArray path = QFile::encodeName(fx.path(relative));
            const struct timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            QCOMPARE(::utimes(path.constData(), times), 0);
        }
    };
    temporary(QStringLiteral(".kx-unzip-0000aaaa0001"), true);
    temporary(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0002"), true);
    temporary(QStringLiteral(".kx-unzip-0000aaaa0003"), false);
    temporary(QStringLiteral("objects/clock/.kx-unzip-0000aaaa0004"), true);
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

// A manifest over 1 MB is refused before it is extracted.
void tst_WidgetPackages::oversizedManifest()
{
    const QByteArray padding = "<!--" + QByteArray(1024 * 1024, ' ') + "-->";
    const QString package = fx.package(QStringLiteral("big.zip"), {file("manifest.xml", manifestOf("1") + padding),
                                                                   file("objects/clock/clock.xml", "<Group/>"),
                                                                   file("objects/clock/icon.xml", "<Image/>")});
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(package));
    QCOMPARE(installerLastError(), QStringLiteral("Invalid widget install xml (larger than 1 MB)"));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// A manifest that does not read whole is refused with where it broke off, before anything
// is written: one past the bounds of an outside document, in its own elements or in its
// settings block (50,000 levels overflowed the XML reader's stack at every start), and one
// that merely breaks off, whose uninstall list would be missing from the record.
void tst_WidgetPackages::hostileManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("words"); // of the reader, after the place
    const QByteArray deep = QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000);
    const QByteArray entity = "<!DOCTYPE WidgetDefinition [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
    const QByteArray uses = QByteArray("&e;").repeated(2000);
    QTest::newRow("50,000 deep") << manifestOf("1", "clock/icon.xml", deep) << "deeper";
    QTest::newRow("50,000 deep settings block")
        << manifestOf("1", "clock/icon.xml", "<Configuration>" + deep + "</Configuration>") << "deeper";
    QTest::newRow("expanding attribute")
        << entity + manifestOf("1", "clock/icon.xml", "<Other Text=\"" + uses + "\"/>") << "entities";
    QTest::newRow("expanding settings block")
        << entity + manifestOf("1", "clock/icon.xml", "<Configuration><Config Text=\"" + uses + "\"/></Configuration>")
        << "entities";
    const QByteArray whole = manifestOf("1", "clock/icon.xml", "<Uninstall><File Value=\"data/kept.txt\"/></Uninstall>");
    QTest::newRow("breaks off in its uninstall list") << whole.left(whole.indexOf("<File")) << "Premature end";
    // At a manifest's bound.
    for (const HostileXml::Document &d : HostileXml::documents("WidgetDefinition", "a", 1024 * 1024))
        QTest::newRow(d.name) << d.bytes << "";
}

void tst_WidgetPackages::hostileManifest()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, words);
    const QString package = clockPackage(manifest);
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(package));
    const QString error = installerLastError();
    QVERIFY2(error.startsWith(QStringLiteral("Invalid widget install xml (line ")) && error.contains(words),
             qPrintable(error));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// A version that an older installer wrote as "nan" or "inf" reads as 0: the widget can be
// upgraded again.
void tst_WidgetPackages::installedVersionNotANumber()
{
    for (const char *written : {"nan", "inf"}) {
        QVERIFY(fx.write(QStringLiteral("widgets.xml"),
                         "<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock/clock.xml\" "
                         "Icon=\"objects/clock/icon.xml\" FriendlyName=\"Clock\" Version=\"" + QByteArray(written)
                             + "\"/></Widgets>"));
        MessageBoxes::clearRecords();
        MessageBoxes::queueAnswer(IDYES);
        QVERIFY2(install(clockPackage(manifestOf("1.5"))), qPrintable(installerLastError()));
        QCOMPARE(MessageBoxes::records().size(), size_t(1));
        QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("Version=\"1.5\""));
        QVERIFY(uninstallWidget(QStringLiteral("clock")));
    }
}

// A forced upgrade cut short leaves a journal; the roll-back at the next start cannot put
// the old file objects/clock/data back while something stands in the folder the upgrade
// made there. It puts back what it can, keeps the journal and the kept files, and refuses
// installs saying why; once the way is clear, the next start finishes the roll-back, run
// again over the part already done.
void tst_WidgetPackages::unrestorableStepIsSetAside_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a folder holding a file stands in the kept file's place") << false;
    QTest::newRow("the kept file's place lies behind a link") << true;
}

// A forced upgrade killed before its commit leaves kept files that the next start puts
// back; when one can never go back (the person put a file in the folder that took its
// place, or made its folder a link), the journal and the kept files are set aside in a
// folder of their own, said once, and the installer goes on.
void tst_WidgetPackages::unrestorableStepIsSetAside()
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

void tst_WidgetPackages::duplicateEntriesRefused_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("the same name") << QByteArray("objects/h/dup.xml") << QByteArray("objects/h/dup.xml");
    QTest::newRow("in other letters") << QByteArray("objects/h/dup.xml") << QByteArray("Objects/H/DUP.xml");
    QTest::newRow("with the other separator") << QByteArray("objects/h/dup.xml") << QByteArray("objects\\h\\dup.xml");
    QTest::newRow("through a dot") << QByteArray("objects/h/dup.xml") << QByteArray("objects/./h/dup.xml");
    QTest::newRow("a folder and a file") << QByteArray("objects/h/dup.xml/") << QByteArray("objects/h/dup.xml");
}

// A package that names one path twice is refused before anything is written, naming the
// second entry; the package without the second entry installs.
void tst_WidgetPackages::duplicateEntriesRefused()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QMap<QString, QByteArray> before = fx.snapshot();
    const Item firstItem = first.endsWith('/') ? folder(first) : file(first, "first");
    QVERIFY(!install(clockVersion(1, false, {firstItem, file(second, "second")})));
    // (The reader gives names with "/" between folders.)
    QCOMPARE(installerLastError(), QStringLiteral("The package holds two entries for ")
                                       + QString::fromUtf8(second).replace(QLatin1Char('\\'), QLatin1Char('/')));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QVERIFY2(install(clockVersion(1, false, {file("objects/h/dup.xml", "first")})), qPrintable(installerLastError()));
}

// A widget's Uninstall value may name a file it makes as it runs, not there yet. When
// another widget's package then brings that file, it is the other's: the first widget's
// upgrades neither replace it nor set it aside, its new record leaves it out, and its
// uninstall leaves it.
void tst_WidgetPackages::othersFutureFileStaysTheirs()
{
    const QByteArray value = "<Uninstall><File Value=\"shared/data.txt\"/></Uninstall>";
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(widgetPackage("a", "1", {}, value)), qPrintable(installerLastError()));
    QVERIFY(recordOf(QStringLiteral("a")).contains(QStringLiteral("File shared/data.txt")));

    // The file a's record names is a's before it is there: no other package writes it (a
    // roll-back of that package would have to delete a file a's record lists).
    const QMap<QString, QByteArray> withA = fx.snapshot();
    QVERIFY(!install(widgetPackage("b", "1", {file("shared/data.txt", "b's")})));
    QCOMPARE(installerLastError(), QStringLiteral("The package may not write shared/data.txt"));
    QCOMPARE(InstallerFixture::differences(withA, fx.snapshot()), QStringList());

    // a's own next version may bring it, and it goes with a.
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(widgetPackage("a", "2", {file("shared/data.txt", "a's")}, value)), qPrintable(installerLastError()));
    QCOMPARE(fx.read(QStringLiteral("shared/data.txt")), QByteArray("a's"));
    QVERIFY2(uninstallWidget(QStringLiteral("a")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

// An uninstall whose settings definitions cannot be written keeps its journal: installs
// are refused meanwhile, and the next start finishes it, files and record included.
void tst_WidgetPackages::failedUninstallIsFinishedLater()
{
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("configurators/simple.tmp"))));
    QVERIFY(!uninstallWidget(QStringLiteral("clock")));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write configurators/simple.xml.\n"
                                                  "The uninstall is finished at the next start."));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("uninstall/clock.xml"))));

    recoverInterruptedInstall(); // still in the way
    QVERIFY(!install(clockVersion(1)));
    QCOMPARE(installerLastError(), QStringLiteral("An earlier install or uninstall could not be finished: Could not "
                                                  "write configurators/simple.xml."));

    QVERIFY(QDir(fx.path(QStringLiteral("configurators/simple.tmp"))).removeRecursively());
    recoverInterruptedInstall();
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
    QVERIFY(!QSettings().contains(QStringLiteral("clock/colour")));
}

void tst_WidgetPackages::writeFailuresAreSaid_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error"); // "%P": the package path
    QTest::newRow("a full disk at the journal") << "full:0" << "There is not enough free space to install %P";
    QTest::newRow("a full disk at an entry") << "full:524288" << "Could not write objects/clock/zeros.bin";
    QTest::newRow("a read-only directory") << "read-only" << "Could not write uninstall/install.journal.";
    QTest::newRow("a file where a folder goes") << "file" << "Could not write objects/clock/zeros.bin/x.xml";
}

// What cannot be written fails the install, saying what failed, and leaves the directory
// as it was: the journal on a full or read-only disk, and an entry that does not fit
// (a limit on the size of files stands in for the full disk after the free-space check).
void tst_WidgetPackages::writeFailuresAreSaid()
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

// After a forced upgrade the record lists what the install left: the old version's folder
// objects/clock/sub, which the new version no longer has, went at the commit and is not
// listed; every folder listed stands, and the uninstall leaves nothing.
void tst_WidgetPackages::forcedUpgradeRecordsWhatStays()
{
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(clockVersion(2, true, {folder("objects/clock/sub/"), file("objects/clock/sub/v2.txt", "2")})),
             qPrintable(installerLastError()));
    QVERIFY(recordOf(QStringLiteral("clock")).contains(QStringLiteral("Directory objects/clock/sub")));
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(clockVersion(3, true)), qPrintable(installerLastError()));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock/sub"))));
    const QStringList listed = recordOf(QStringLiteral("clock"));
    for (const QString &entry : listed) {
        const QString path = fx.path(entry.section(QLatin1Char(' '), 1));
        if (entry.startsWith(QLatin1String("Directory ")))
            QVERIFY2(QFileInfo(path).isDir(), qPrintable(entry));
    }
    QVERIFY(listed.contains(QStringLiteral("Directory objects/clock")));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

// A list of the person's past the bounds of an outside document is not well-formed: the
// upgrade that needs it fails as for a list it cannot open (one that needs no list goes
// on), and what stands there is left as it is.
void tst_WidgetPackages::hostileLists_data()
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

void tst_WidgetPackages::hostileLists()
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

void tst_WidgetPackages::listsThatCannotBeUsed_data()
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
            << (pipe ? QStringLiteral("This widget cannot be uninstalled.") : QStringLiteral("Could not open clock.xml"));
        QTest::addRow("record, %s, at the start", standing) << "uninstall/clock.xml" << how << "recover" << "";
        QTest::addRow("provider list, %s, upgrade", standing) << "providers/providers.xml" << how << "upgrade" << "";
    }
    // What the upgrade would write is refused: the next reading would refuse it whole.
    QTest::newRow("catalogue written past its bound")
        << "widgets.xml" << "near" << "upgrade" << "Could not write widgets.tmp.";
    QTest::newRow("a link as the definitions' temporary") << "configurators/simple.tmp" << "link" << "upgrade" << "";
    QTest::newRow("a link as the record's temporary") << "uninstall/clock.xml.tmp" << "link" << "upgrade" << "";
}

// The installer reads the person's lists as the engine does, through the bounded reader: a
// pipe standing as one of them (or a link to one) held the installer, and with it the
// install window or the start, until somebody wrote to it, and a file of any size was read
// whole and written back. Such a list reads as missing, the step that needs it fails
// saying so, and what stands there is left as it is. A temporary is made anew, a link at
// its name never written through; and no list is written larger than its reader takes.
void tst_WidgetPackages::listsThatCannotBeUsed()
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

void tst_WidgetPackages::longEntryNamesRefused_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("a 255-byte name in a folder") << "objects/clock/" + QByteArray(255, 'n');
    QTest::newRow("a deep path") << QByteArray("x/").repeated(130) + "f.txt";
}

// An entry whose name is longer than the packages' paths hold (259 characters) would be
// left out, and the widget installed without it: the package is refused.
void tst_WidgetPackages::longEntryNamesRefused()
{
    QFETCH(QByteArray, entry);
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(clockVersion(1, false, {file(entry, "f")})));
    QVERIFY2(installerLastError().startsWith(QStringLiteral("The package holds an entry whose name is too long: ")),
             qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// The file objects/clock/data of version 1 becomes a folder in version 2 and a file again
// in version 3, each by a forced upgrade: the old version's folders go first. A failing
// one leaves the folders as they were, the empty ones too.
void tst_WidgetPackages::forcedUpgradeTurnsFolderIntoFile()
{
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(clockVersion(1, false, {file("objects/clock/data", "a file")})), qPrintable(installerLastError()));
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(clockVersion(2, true, {file("objects/clock/data/x.xml", "<Group/>"), folder("objects/clock/e/"),
                                            folder("objects/clock/e/f/")})),
             qPrintable(installerLastError()));
    QVERIFY(QFileInfo(fx.path(QStringLiteral("objects/clock/data"))).isDir());

    const QString version3 = clockVersion(3, true, {file("objects/clock/data", "a file again")});
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("widgets.tmp")))); // the catalogue cannot be written
    const QMap<QString, QByteArray> withFolder = fx.snapshot();
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY(!install(version3));
    QCOMPARE(InstallerFixture::differences(withFolder, fx.snapshot()), QStringList());

    QVERIFY(QDir().rmdir(fx.path(QStringLiteral("widgets.tmp"))));
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(version3), qPrintable(installerLastError()));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/data")), QByteArray("a file again"));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::sharedFolderGoesWithTheLastWidget_data()
{
    QTest::addColumn<bool>("firstGoesFirst");
    QTest::newRow("the widget that made it goes first") << true;
    QTest::newRow("the widget that made it goes last") << false;
}

// Two widgets write into one folder that the first made: whichever goes last takes it
// with it.
void tst_WidgetPackages::sharedFolderGoesWithTheLastWidget()
{
    QFETCH(bool, firstGoesFirst);
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(widgetPackage("a", "1", {file("objects/common/a.xml", "<Group/>")})), qPrintable(installerLastError()));
    QVERIFY2(install(widgetPackage("b", "1", {file("objects/common/b.xml", "<Group/>")})), qPrintable(installerLastError()));
    const QStringList order = firstGoesFirst ? QStringList{"a", "b"} : QStringList{"b", "a"};
    QVERIFY2(uninstallWidget(order.first()), qPrintable(installerLastError()));
    QVERIFY(QFileInfo(fx.path(QStringLiteral("objects/common"))).isDir());
    QVERIFY2(uninstallWidget(order.last()), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::restoredBackupRecovers_data()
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
void tst_WidgetPackages::restoredBackupRecovers()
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

QTEST_MAIN(tst_WidgetPackages)
#include "tst_WidgetPackages.moc"
