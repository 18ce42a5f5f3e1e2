#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "IProgressHandler.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorParser.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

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
    void ownFilesStay();
    void missingUninstallFolder();
    void failedCatalogueWrite();
    void refusedUninstalls_data();
    void refusedUninstalls();
    void otherConfigurator();
    void samplePackageInDefaultAppDir();
    void uninstallSparesProtectedFiles_data();
    void uninstallSparesProtectedFiles();
    void manifestEntryMarkedAsFolder();
    void lastErrorClearedBySuccess();

private:
    struct Progress : IProgressHandler
    {
        QList<int> steps;
        void onprogress(int percent) override { steps << percent; }
    };
    using Providers = QHash<QString, ProviderRecord *>;
    using Widgets = QHash<QString, InstalledWidgetRecord *>;

    QString clockPackage(const QByteArray &manifest, const QString &name = QStringLiteral("clock.zip"));
    bool install(const QString &package, Progress *progress = nullptr);
    static QByteArray manifestOf(const QByteArray &version, const QByteArray &icon = "clock/icon.xml",
                                 const QByteArray &extra = QByteArray());
    QStringList appFiles() const;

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
    std::unique_ptr<Providers> providers(readInstalledProviders());
    std::unique_ptr<Widgets> widgets(readInstalledWidgets());
    const bool ok = installWidgetPackage(package, providers.get(), widgets.get(), progress);
    qDeleteAll(*providers);
    qDeleteAll(*widgets);
    return ok;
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

    std::unique_ptr<Widgets> widgets(readInstalledWidgets());
    const InstalledWidgetRecord *clock = widgets->value(QStringLiteral("clock"));
    QVERIFY(clock);
    QCOMPARE(clock->version, QStringLiteral("1.5"));
    QCOMPARE(clock->configurator, QStringLiteral("KSConfigurators.dll"));
    QCOMPARE(clock->objectPath, fx.path(QStringLiteral("objects/clock/clock.xml")));
    QVERIFY(widgets->contains(QStringLiteral("old")));
    qDeleteAll(*widgets);

    QDomDocument record;
    QFile recordFile(fx.path(QStringLiteral("uninstall/clock.xml")));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    QVERIFY(record.setContent(&recordFile));
    recordFile.close();
    const QString app = QDir(fx.appDir()).absolutePath();
    QStringList listed;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed << e.tagName() + QLatin1Char(' ') + e.attribute(QStringLiteral("Name")).mid(app.size());
    QCOMPARE(listed, QStringList({"Directory /objects/", "Directory /objects/clock/",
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
    std::unique_ptr<Widgets> left(readInstalledWidgets());
    QCOMPARE(left->keys(), QList<QString>{"old"});
    QCOMPARE(left->value(QStringLiteral("old"))->friendlyName, QStringLiteral("Old"));
    qDeleteAll(*left);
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
    const QString package = fx.package(QStringLiteral("p.zip"),
                                       {file(stored, manifestOf("1")), file("objects/clock/clock.xml", "<Group/>")});
    QCOMPARE(install(package), found);
    if (!found)
        QCOMPARE(installerLastError(), "Could not get manifest.xml from " + package);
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

void tst_WidgetPackages::ownFilesStay()
{
    QVERIFY(fx.write(QStringLiteral("uninstall/other.xml"), "<Uninstall/>"));
    const QString package = fx.package(QStringLiteral("evil.zip"),
                                       {file("manifest.xml", manifestOf("1")), file("widgets.xml", "<Widgets/>"),
                                        file("uninstall/other.xml", "<Uninstall><File Name=\"/\"/></Uninstall>"),
                                        file("objects/clock/clock.xml", "<Group/>")});
    QVERIFY(install(package));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"old\""));
    QCOMPARE(fx.read(QStringLiteral("uninstall/other.xml")), QByteArray("<Uninstall/>"));
}

void tst_WidgetPackages::missingUninstallFolder()
{
    QVERIFY(QDir(fx.path(QStringLiteral("uninstall"))).removeRecursively());
    QVERIFY(!install(clockPackage(manifestOf("1"))));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write the uninstall record."));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
    // As it always did: the catalogue entry stays.
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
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
    for (const char *item : {"widgets.xml", "configurators", "uninstall", "objects", "providers/providers.xml"}) {
        const QString name = QString::fromLatin1(item);
        QVERIFY(QDir().mkpath(QFileInfo(copy + name).absolutePath()));
        QVERIFY2(copyTree(QStringLiteral(KESTROX_APP_DIR "/") + name, copy + name), item);
    }
    fx.app = std::make_unique<RecordingApplication>(copy);
    const QStringList before = filesUnder(copy);
    std::unique_ptr<Widgets> widgetsBefore(readInstalledWidgets());
    const QList<QString> idsBefore = widgetsBefore->keys();
    qDeleteAll(*widgetsBefore);

    QVERIFY2(install(QStringLiteral(KESTROX_SAMPLE_PACKAGE)), qPrintable(installerLastError()));
    std::unique_ptr<Widgets> installed(readInstalledWidgets());
    QVERIFY(installed->contains(QStringLiteral("sample")));
    qDeleteAll(*installed);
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
    std::unique_ptr<Widgets> after(readInstalledWidgets());
    QList<QString> idsAfter = after->keys();
    qDeleteAll(*after);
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
                              "uninstall/other.xml", "uninstall", "layouts/LayoutP0.xml", "layouts\\LayoutP0.xml"})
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
                                     folder("pvmanifest.xml/"), file("objects/clock/clock.xml", "<Group/>"),
                                     file("objects/clock/icon.xml", "<Image/>")});
    QVERIFY2(install(good), qPrintable(installerLastError()));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("manifest.xml"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("MANIFEST.XML"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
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

QTEST_MAIN(tst_WidgetPackages)
#include "tst_WidgetPackages.moc"
