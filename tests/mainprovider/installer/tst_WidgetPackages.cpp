#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorParser.h"
#include "WidgetPackagesFixture.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// Installing, upgrading and uninstalling widget packages over a temporary application
// directory: files, catalogue, uninstall record, configurator definitions, the upgrade
// question (answered by the message-box sink), forced upgrades and folders shared or made.
class tst_WidgetPackages : public QObject, public WidgetPackagesFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpCase("tst_WidgetPackages")); }
    void init() { QVERIFY(setUp()); }
    void cleanup() { fx.tearDown(); }

    void installAndUninstall();
    void manifestEntry_data();
    void manifestEntry();
    void missingIcon();
    void upgrade_data();
    void upgrade();
    void missingUninstallFolder();
    void refusedUninstalls_data();
    void refusedUninstalls();
    void duplicateEntriesGoWithTheWidget_data();
    void duplicateEntriesGoWithTheWidget();
    void otherConfigurator();
    void samplePackageInDefaultAppDir();
    void uninstallSparesProtectedFiles_data();
    void uninstallSparesProtectedFiles();
    void lastErrorClearedBySuccess();
    void upgradeReplacesOldVersion_data();
    void upgradeReplacesOldVersion();
    void madeFoldersGoWithUninstall();
    void installedVersionNotANumber();
    void othersFutureFileStaysTheirs();
    void forcedUpgradeRecordsWhatStays();
    void forcedUpgradeTurnsFolderIntoFile();
    void sharedFolderGoesWithTheLastWidget_data();
    void sharedFolderGoesWithTheLastWidget();
    void letterCaseIsOnePath_data();
    void letterCaseIsOnePath();
    void uninstallTakesEverySpelling_data();
    void uninstallTakesEverySpelling();
    void unreadableRecordChangesNothing_data();
    void unreadableRecordChangesNothing();

private:
    // The widget "cc" in `version` with `extra` entries, ForceUninstall as given.
    QString ccPackage(const QByteArray &version, bool force, const QList<Item> &extra);
};

QString tst_WidgetPackages::ccPackage(const QByteArray &version, bool force, const QList<Item> &extra)
{
    const QByteArray manifest = "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"cc\" Widget=\"cc/w.xml\" Icon=\"cc/i.xml\"/><UniqueID Value=\"cc\" Version=\""
        + version + "\"/></WidgetDefinition>";
    return fx.package(QStringLiteral("cc") + QString::fromLatin1(version) + QStringLiteral(".zip"),
                      QList<Item>{file("manifest.xml", manifest), file("objects/cc/w.xml", "<Group/>"),
                                  file("objects/cc/i.xml", "<Image/>")}
                          + extra);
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
                           << "There is another widget with the same ID and higher version already installed.\n"
                              "Clock 1 is installed; this package holds the older version 0.5. It stays in install/ "
                              "and installs once the installed version is uninstalled.";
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

void tst_WidgetPackages::missingUninstallFolder()
{
    QVERIFY(QDir(fx.path(QStringLiteral("uninstall"))).removeRecursively());
    QVERIFY(!install(clockPackage(manifestOf("1"))));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write the uninstall record."));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
    // Nothing of it is listed either: a listed widget without a record could never go.
    QVERIFY(!fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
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

void tst_WidgetPackages::letterCaseIsOnePath_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("upgrade") << false;
    QTest::newRow("upgrade with ForceUninstall") << true;
}

// Paths that differ only in letter case are one path, as on the device. Version 1 has
// objects/cc/Sub/a.xml; version 2 names objects/cc/sub/a.xml and objects/cc/SUB/b.xml:
// both land in the folder Sub that stands, a.xml with version 2's bytes, the record lists
// every file where it is, and the uninstall leaves nothing of the widget.
void tst_WidgetPackages::letterCaseIsOnePath()
{
    QFETCH(bool, force);
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(ccPackage("1", false, {file("objects/cc/Sub/a.xml", "a of 1")})), qPrintable(installerLastError()));
    MessageBoxes::queueAnswer(IDYES);
    QVERIFY2(install(ccPackage("2", force, {file("objects/cc/sub/a.xml", "a of 2"), file("objects/cc/SUB/b.xml", "b of 2")})),
             qPrintable(installerLastError()));
    QStringList widgetFolder = QDir(fx.path(QStringLiteral("objects/cc"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    widgetFolder.sort();
    QCOMPARE(widgetFolder, QStringList({QStringLiteral("Sub"), QStringLiteral("i.xml"), QStringLiteral("w.xml")}));
    QCOMPARE(fx.read(QStringLiteral("objects/cc/Sub/a.xml")), QByteArray("a of 2"));
    QCOMPARE(fx.read(QStringLiteral("objects/cc/Sub/b.xml")), QByteArray("b of 2"));
    const QStringList record = recordOf(QStringLiteral("cc"));
    QVERIFY2(record.contains(QStringLiteral("File objects/cc/Sub/a.xml")), qPrintable(record.join(QLatin1Char('\n'))));
    QVERIFY2(record.contains(QStringLiteral("File objects/cc/Sub/b.xml")), qPrintable(record.join(QLatin1Char('\n'))));
    QVERIFY2(uninstallWidget(QStringLiteral("cc")), qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::uninstallTakesEverySpelling_data()
{
    QTest::addColumn<QString>("rename"); // the widget's folder renamed to this, if anything
    QTest::addColumn<QString>("beside"); // a second spelling of its file made beside, if anything
    QTest::newRow("the folder renamed in another letter case") << "objects/CC/SUB" << QString();
    QTest::newRow("a second spelling of a file beside it (an earlier installer's)") << QString() << "objects/cc/sub/A.XML";
}

// A record lists a path in one spelling; the disk may hold it in another, or in two (an
// earlier installer wrote a second folder beside the first): the uninstall takes every
// spelling of each file and of each folder left empty.
void tst_WidgetPackages::uninstallTakesEverySpelling()
{
    QFETCH(QString, rename);
    QFETCH(QString, beside);
    const QMap<QString, QByteArray> empty = fx.snapshot();
    QVERIFY2(install(ccPackage("1", false, {file("objects/cc/Sub/a.xml", "a")})), qPrintable(installerLastError()));
    if (!rename.isEmpty()) {
        QVERIFY(QDir().rename(fx.path(QStringLiteral("objects/cc/Sub")), fx.path(QStringLiteral("objects/cc/SUB"))));
        QVERIFY(QDir().rename(fx.path(QStringLiteral("objects/cc")), fx.path(QStringLiteral("objects/CC"))));
    }
    if (!beside.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(fx.path(beside)).absolutePath()));
        QVERIFY(fx.write(beside, "a"));
    }
    QVERIFY2(uninstallWidget(QStringLiteral("cc")), qPrintable(installerLastError()));
    QCOMPARE(installerLastError(), QString());
    QCOMPARE(InstallerFixture::differences(empty, fx.snapshot()), QStringList());
}

void tst_WidgetPackages::unreadableRecordChangesNothing_data()
{
    QTest::addColumn<bool>("atStart"); // an uninstall committed and cut short, found at the next start
    QTest::newRow("an uninstall") << false;
    QTest::newRow("an uninstall cut short, at the next start") << true;
}

// An uninstall record that is not well-formed names no file the uninstall could trust: the
// uninstall says so, naming the record and the place of its fault, and changes nothing:
// the widget stays listed with its files, settings block and settings, and no journal is
// left to hold up the next install. Found at a start, it is said once.
void tst_WidgetPackages::unreadableRecordChangesNothing()
{
    QFETCH(bool, atStart);
    QVERIFY2(install(clockVersion(1)), qPrintable(installerLastError()));
    QSettings().setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    const QByteArray record = fx.read(QStringLiteral("uninstall/clock.xml"));
    QVERIFY(fx.write(QStringLiteral("uninstall/clock.xml"), record.left(record.indexOf("<File"))));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QString said;
    if (atStart) {
        QVERIFY(fx.write(QStringLiteral("uninstall/install.journal"), "uninstall\tclock\ncommit\n"));
        recoverInterruptedInstall();
        QCOMPARE(MessageBoxes::records().size(), size_t(1));
        said = QString::fromStdString(MessageBoxes::records().front().text);
        QVERIFY2(said.startsWith(QStringLiteral("An earlier install or uninstall could not be finished: ")), qPrintable(said));
        said = said.section(QStringLiteral(": "), 1);
    } else {
        QVERIFY(!uninstallWidget(QStringLiteral("clock")));
        said = installerLastError();
    }
    QVERIFY2(said.startsWith(QStringLiteral("Could not open uninstall/clock.xml: line ")), qPrintable(said));
    QVERIFY2(said.endsWith(QStringLiteral("\nNothing of clock was uninstalled.")), qPrintable(said));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    QCOMPARE(QSettings().value(QStringLiteral("clock/colour")).toString(), QStringLiteral("4red"));

    MessageBoxes::clearRecords();
    recoverInterruptedInstall();
    QCOMPARE(MessageBoxes::records().size(), size_t(0));
    // Mended, the record serves again.
    QVERIFY(fx.write(QStringLiteral("uninstall/clock.xml"), record));
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
}

QTEST_MAIN(tst_WidgetPackages)
#include "tst_WidgetPackages.moc"
