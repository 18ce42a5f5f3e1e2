/*
 * Tests the installer's free functions on a real application directory supplied by
 * InstallerFixture. It covers reading the provider and widget catalogues, extracting a zip while
 * listing what was created in an uninstall record, and rolling back from such a record. It also
 * covers removing folder trees, comparing file names and the last-error string shared between
 * threads. Packages are zips the fixture builds from Item lists, and files and links are placed
 * inside and beside the directory to check that deletions stay inside it. The last tests install
 * whole widget packages, move the application directory, and then uninstall or install again.
 */
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QtTest>

using namespace ZipFixture;

// The installer's lists (installed providers with their versions, installed widgets), the
// package extraction with its uninstall record, the roll-back, folder removal and the
// file-name comparison. Deletions are checked to stay inside the application directory.
class tst_InstallerRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installedProviders();
    void installedWidgets();
    void recordAndRollBack();
    void ownFilesNeverExtracted();
    void tamperedRecordStaysInside();
    void removeFolderTreeKeepsLinkTargets();
    void sameFileName_data();
    void sameFileName();
    void lastErrorAcrossThreads();
    void movedDirectory_data();
    void movedDirectory();
    void movedDirectoryKeepsOthersFiles();

private:
    // Rebuilt around every test by init and cleanup.
    InstallerFixture fx;
};

void tst_InstallerRecords::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // These names fix the test-mode locations QStandardPaths gives this test.
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallerRecords"));
}

void tst_InstallerRecords::init()
{
    QVERIFY(fx.setUp());
}

void tst_InstallerRecords::cleanup()
{
    fx.tearDown();
}

void tst_InstallerRecords::installedProviders()
{
    // FIXTURE_PROVIDER is copied in as FixtureProvider.so while the catalogue names
    // FixtureProvider.dll. It is the only entry expected to have a nonzero version, 1.2.0, while
    // KSPhoneProvider, with no library present, is expected at 0.0.0.
    QVERIFY(QFile::copy(QStringLiteral(FIXTURE_PROVIDER), fx.path(QStringLiteral("providers/FixtureProvider.so"))));
    QVERIFY(fx.write(QStringLiteral("providers/providers.xml"),
                     "<Providers><Provider File=\"FixtureProvider.dll\"/><Group><Provider File=\"KSPhoneProvider.dll\"/>"
                     "</Group><Provider File=\"../../outside/x.dll\"/><Provider File=\"fixtureprovider.dll\"/></Providers>"));
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    // Four Provider elements give three keys. Keys are lower-cased, so fixtureprovider.dll
    // duplicates FixtureProvider.dll. The entry inside Group still counts, and the path that
    // climbs out is kept as a key unchanged.
    QCOMPARE(providers.size(), 3);
    QVERIFY(providers.contains(QStringLiteral("fixtureprovider.dll")));
    const ProviderRecord fixture = providers.value(QStringLiteral("fixtureprovider.dll"));
    QCOMPARE(fixture.file, QStringLiteral("fixtureprovider.dll"));
    QCOMPARE(QList<int>({fixture.major, fixture.minor, fixture.build}), QList<int>({1, 2, 0}));
    QVERIFY(providers.contains(QStringLiteral("ksphoneprovider.dll")));
    const ProviderRecord phone = providers.value(QStringLiteral("ksphoneprovider.dll"));
    QCOMPARE(QList<int>({phone.major, phone.minor, phone.build}), QList<int>({0, 0, 0}));
    QVERIFY(providers.contains(QStringLiteral("../../outside/x.dll")));

    QFile::remove(fx.path(QStringLiteral("providers/providers.xml")));
    // With no catalogue file the reader returns an empty hash rather than failing.
    QVERIFY(readInstalledProviders().isEmpty());
}

void tst_InstallerRecords::installedWidgets()
{
    // Two entries share id a, so two ids result. Widget a has no Version and is expected to read
    // "0", and its object path resolves against the application directory.
    QVERIFY(fx.write(QStringLiteral("widgets.xml"),
                     "<Widgets><Widget UniqueId=\"a\" Widget=\"objects/a1.xml\" Icon=\"objects/a1.icon.xml\" "
                     "FriendlyName=\"A1\"/><Widget UniqueId=\"b\" Disabled=\"true\" Version=\"2.5\" Configurator=\"C.dll\"/>"
                     "<Widget UniqueId=\"a\" Widget=\"objects/a2.xml\" FriendlyName=\"A2\"/></Widgets>"));
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    QCOMPARE(widgets.size(), 2);
    const InstalledWidgetRecord a = widgets.value(QStringLiteral("a"));
    // The first entry of an id is the widget's, as for every reader of the catalogue.
    QCOMPARE(a.friendlyName, QStringLiteral("A1"));
    QCOMPARE(a.objectPath, fx.path(QStringLiteral("objects/a1.xml")));
    QCOMPARE(a.version, QStringLiteral("0"));
    const InstalledWidgetRecord b = widgets.value(QStringLiteral("b"));
    QCOMPARE(b.version, QStringLiteral("2.5"));
    QCOMPARE(b.configurator, QStringLiteral("C.dll"));
}

void tst_InstallerRecords::recordAndRollBack()
{
    const QString package = fx.package(QStringLiteral("clock.zip"),
                                       {folder("objects/"), folder("objects/clock/"),
                                        file("objects/clock/clock.kso", "<Group/>")});
    QDomDocument record;
    record.setContent(QStringLiteral("<Uninstall />"));
    // The record starts as a bare Uninstall element. Extraction appends a Directory or File
    // element with an absolute Name for each folder or file it creates.
    QVERIFY(extractPackageWithRecord(package, record, QDir(fx.appDir())));
    const QString app = QDir(fx.appDir()).absolutePath();
    QStringList listed;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed << e.tagName() + QLatin1Char(' ') + e.attribute(QStringLiteral("Name"));
    // Only the folders the extraction made: objects/ was there before.
    QCOMPARE(listed, QStringList({"Directory " + app + "/objects/clock/", "File " + app + "/objects/clock/clock.kso"}));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.kso")), QByteArray("<Group/>"));

    // objects/ still holds the fixture's own files and stays; objects/clock/ goes.
    QVERIFY(fx.write(QStringLiteral("objects/keep.xml"), "keep"));
    // Roll-back removes the listed file and then the empty objects/clock/, but not objects/, which
    // was never listed.
    QVERIFY(rollBackFromRecord(record));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("objects/clock/clock.kso"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))));
    QVERIFY(QFileInfo(fx.path(QStringLiteral("objects"))).isDir());

    // A missing archive fails and leaves the open-failure text with the full path as the shared
    // last error.
    QVERIFY(!extractPackageWithRecord(fx.tmp->path() + QStringLiteral("/missing.zip"), record, QDir(fx.appDir())));
    QCOMPARE(installerLastError(), "Error opening the file " + fx.tmp->path() + QStringLiteral("/missing.zip"));
}

void tst_InstallerRecords::ownFilesNeverExtracted()
{
    const QByteArray widgets = fx.read(QStringLiteral("widgets.xml"));
    QVERIFY(fx.write(QStringLiteral("uninstall/other.xml"), "<Uninstall/>"));
    // Besides one ordinary file, the package names the widget catalogue, uninstall records in
    // either case, the providers catalogue, a configurator, pvmanifest.xml and a ./ spelling of
    // widgets.xml.
    const QString package = fx.package(
        QStringLiteral("evil.zip"),
        {file("widgets.xml", "<Widgets/>"), file("WIDGETS.TMP", "x"), file("uninstall/other.xml", "<Uninstall><File Name=\"/\"/></Uninstall>"),
         file("Uninstall/new.xml", "x"), folder("uninstall/"), file("providers/providers.xml", "<Providers/>"),
         file("configurators/simple.xml", "x"), file("pvmanifest.xml", "x"), file("./widgets.xml", "x"),
         file("objects/fine.xml", "fine")});
    QDomDocument record;
    record.setContent(QStringLiteral("<Uninstall />"));
    // Extraction still succeeds with those entries present.
    QVERIFY(extractPackageWithRecord(package, record, QDir(fx.appDir())));
    QCOMPARE(fx.read(QStringLiteral("widgets.xml")), widgets);
    QCOMPARE(fx.read(QStringLiteral("uninstall/other.xml")), QByteArray("<Uninstall/>"));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("uninstall/new.xml"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QCOMPARE(fx.read(QStringLiteral("objects/fine.xml")), QByteArray("fine"));
    // A single child, objects/fine.xml, shows every other entry was skipped without being written.
    QCOMPARE(record.documentElement().childNodes().count(), 1);
}

void tst_InstallerRecords::tamperedRecordStaysInside()
{
    // Targets outside the application directory: a file, an empty folder, and a file in app-other
    // reached both through .. and directly.
    const QString outside = fx.tmp->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(fx.tmp->path() + QStringLiteral("/app-other")));
    QFile o1(outside + QStringLiteral("/victim.txt"));
    QVERIFY(o1.open(QIODevice::WriteOnly));
    o1.close();
    QFile o2(fx.tmp->path() + QStringLiteral("/app-other/x"));
    QVERIFY(o2.open(QIODevice::WriteOnly));
    o2.close();
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/emptydir")));
    // linkout is a directory link and filelink a file link, both inside the application directory
    // but pointing outside.
    QVERIFY(QFile::link(outside, fx.path(QStringLiteral("linkout"))));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim.txt"), fx.path(QStringLiteral("filelink"))));
    const QString app = QDir(fx.appDir()).absolutePath();
    QDomDocument record;
    // The record also names paths through those links, the directory itself and its parent.
    record.setContent(QStringLiteral("<Uninstall>"
                                     "<File Name=\"%1/victim.txt\"/>"
                                     "<File Name=\"%2/../app-other/x\"/>"
                                     "<File Name=\"%3/x\"/>"
                                     "<File Name=\"%2/linkout/victim.txt\"/>"
                                     "<File Name=\"%2/filelink\"/>"
                                     "<Directory Name=\"%1/emptydir\"/>"
                                     "<Directory Name=\"%2/linkout/emptydir\"/>"
                                     "<Directory Name=\"%2/linkout\"/>"
                                     "<Directory Name=\"%2\"/>"
                                     "<Directory Name=\"%2/..\"/>"
                                     "</Uninstall>")
                          .arg(outside, app, fx.tmp->path() + QStringLiteral("/app-other")));
    // Roll-back reports success even though every outside target is kept.
    QVERIFY(rollBackFromRecord(record));
    QVERIFY(QFile::exists(outside + QStringLiteral("/victim.txt")));
    QVERIFY(QFile::exists(fx.tmp->path() + QStringLiteral("/app-other/x")));
    QVERIFY(QFileInfo(outside + QStringLiteral("/emptydir")).isDir());
    // Directory entries for the directory itself and for its parent must not remove it.
    QVERIFY(QFileInfo(app).isDir());
    // The links inside the application directory go themselves.
    QVERIFY(!QFileInfo(fx.path(QStringLiteral("filelink"))).isSymLink());
    QVERIFY(!QFileInfo(fx.path(QStringLiteral("linkout"))).isSymLink());
}

void tst_InstallerRecords::removeFolderTreeKeepsLinkTargets()
{
    const QString outside = fx.tmp->path() + QStringLiteral("/outside");
    // ../outside from the application directory is the same folder as outside, so keep.txt is what
    // both links point to.
    QVERIFY(fx.write(QStringLiteral("../outside/keep.txt"), "keep"));
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("temp/a/b"))));
    QVERIFY(fx.write(QStringLiteral("temp/a/b/f.txt"), "f"));
    QVERIFY(fx.write(QStringLiteral("temp/g.txt"), "g"));
    QVERIFY(QFile::link(outside, fx.path(QStringLiteral("temp/a/out"))));
    QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), fx.path(QStringLiteral("temp/keep-link"))));
    // The tree holds a nested folder, files, a link to the outside folder and a link to the
    // outside file.
    removeFolderTree(QDir(fx.path(QStringLiteral("temp"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("temp"))));
    // Only keep.txt remains outside, so following the links removed nothing there and added
    // nothing.
    QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"keep.txt"});

    // Nothing outside the application directory, and a link to outside goes itself.
    removeFolderTree(QDir(outside));
    // removeFolderTree called on the outside folder left it as it was.
    QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
    // temp is now itself a link to outside: the link goes, its target's contents stay.
    QVERIFY(QFile::link(outside, fx.path(QStringLiteral("temp"))));
    removeFolderTree(QDir(fx.path(QStringLiteral("temp"))));
    QVERIFY(!QFileInfo(fx.path(QStringLiteral("temp"))).isSymLink());
    QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
}

void tst_InstallerRecords::sameFileName_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // Only the part after the last slash or backslash counts, with case ignored, so differing
    // folders still match.
    QTest::newRow("folders and case") << "\\Apps\\K\\objects/clock/icon.png" << "clock/ICON.PNG" << true;
    QTest::newRow("other names") << "objects/a/icon.png" << "objects/b/icon2.png" << false;
    // "xicon.png" ends in "icon.png" but is a different name.
    QTest::newRow("longer name") << "icon.png" << "xicon.png" << false;
    QTest::newRow("bare names") << "Icon.png" << "icon.PNG" << true;
    // Both end in a slash, so both names are empty and compare equal.
    QTest::newRow("empty names") << "a/" << "b/" << true;
}

void tst_InstallerRecords::sameFileName()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Both argument orders are checked, so the comparison must be symmetric.
    QCOMPARE(::sameFileName(a, b), same);
    QCOMPARE(::sameFileName(b, a), same);
}

void tst_InstallerRecords::lastErrorAcrossThreads()
{
    setInstallerLastError(QString());
    // A writer sets 2000 errors while the main thread reads.
    QThread *writer = QThread::create([] {
        for (int i = 0; i < 2000; ++i)
            setInstallerLastError(QStringLiteral("error %1").arg(i));
    });
    writer->start();
    for (int i = 0; i < 2000; ++i)
        QVERIFY(installerLastError().isEmpty() || installerLastError().startsWith(QLatin1String("error ")));
    // Waits up to 60 seconds; the thread object is deleted only after it has finished.
    QVERIFY(writer->wait(60000));
    delete writer;
    // The writer's last value is what the main thread sees, so the error is one value shared
    // across threads, not one per thread.
    QCOMPARE(installerLastError(), QStringLiteral("error 1999"));
}

namespace {

// The widget `id` with its object files and `extra` files of its own.
QList<Item> widgetItems(const QByteArray &id, int extra, const QList<Item> &more = {})
{
    // id serves as FriendlyName, UniqueID and the object folder, so with extra 33 the package puts
    // 35 files in objects/<id>/: w.xml, i.xml and f0 to f32.
    QList<Item> items{file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"" + id + "\" Widget=\"" + id
                                               + "/w.xml\" Icon=\"" + id + "/i.xml\"/><UniqueID Value=\"" + id
                                               + "\"/></WidgetDefinition>"),
                      folder("objects/" + id + "/"), file("objects/" + id + "/w.xml", "<Group/>"),
                      file("objects/" + id + "/i.xml", "<Image/>")};
    for (int i = 0; i < extra; ++i)
        items << file("objects/" + id + "/f" + QByteArray::number(i) + ".xml", "f");
    // more comes after the widget's own items.
    return items + more;
}

// Moves the application directory elsewhere and makes the application answer the new one;
// its path, ending in "/".
QString moveDirectory(InstallerFixture &fx)
{
    const QString moved = fx.tmp->path() + QStringLiteral("/moved/app/");
    // rename needs the moved/ parent to exist. An empty return marks a failed move, which the
    // callers check for.
    if (!QDir().mkpath(fx.tmp->path() + QStringLiteral("/moved")) || !QDir().rename(fx.appDir(), moved))
        return QString();
    // Pointing the fixture's application object at the new path makes the installer calls that
    // follow use the moved directory.
    fx.app->dir = moved;
    return moved;
}

} // namespace

void tst_InstallerRecords::movedDirectory_data()
{
    QTest::addColumn<bool>("earlierRecord"); // written by an installer that noted no Base
    QTest::newRow("a record that notes its directory") << false;
    QTest::newRow("a record of an earlier installer") << true;
}

// An uninstall after the application directory was moved: a record that notes the
// directory it was written in deletes the widget's files where they are now; one of an
// earlier installer, whose paths all lie outside, deletes none of them and says so beside
// its success, naming how many and the first, instead of reporting a plain success.
void tst_InstallerRecords::movedDirectory()
{
    QFETCH(bool, earlierRecord);
    QVERIFY2(InstallerFixture::install(fx.package(QStringLiteral("clock.zip"), widgetItems("clock", 33))),
             qPrintable(installerLastError()));
    if (earlierRecord) {
        QDomDocument record;
        QVERIFY(record.setContent(fx.read(QStringLiteral("uninstall/clock.xml"))));
        // Without Base, the record's absolute paths cannot be matched to the new location and
        // still point at the old one after the move.
        record.documentElement().removeAttribute(QStringLiteral("Base"));
        QVERIFY(fx.write(QStringLiteral("uninstall/clock.xml"), record.toByteArray()));
    }
    const QString oldApp = QDir(fx.appDir()).absolutePath();
    const QString moved = moveDirectory(fx);
    QVERIFY(!moved.isEmpty());
    // 35 is w.xml, i.xml and the 33 extra files, all moved along with the directory.
    QCOMPARE(QDir(moved + QStringLiteral("objects/clock")).entryList(QDir::Files).size(), 35);

    // The uninstall succeeds in both cases and removes the record.
    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QVERIFY(!QFile::exists(moved + QStringLiteral("uninstall/clock.xml")));
    if (earlierRecord) {
        QCOMPARE(QDir(moved + QStringLiteral("objects/clock")).entryList(QDir::Files).size(), 35);
        // The message counts the 35 files left in place and names the first one listed, w.xml
        // under the old path.
        QCOMPARE(installerLastError(),
                 QStringLiteral("The uninstall record of clock names 35 files that are not in the application directory "
                                "(it was moved since they were installed); they were left where they are, the first ")
                     + oldApp + QStringLiteral("/objects/clock/w.xml."));
    } else {
        QVERIFY(!QFileInfo::exists(moved + QStringLiteral("objects/clock")));
        QCOMPARE(installerLastError(), QString());
    }
}

// Another widget's record, written before the directory was moved, still names its files:
// a package may not write them.
void tst_InstallerRecords::movedDirectoryKeepsOthersFiles()
{
    // Widget a's package also writes shared/data.txt, so a's record lists it.
    QVERIFY2(InstallerFixture::install(fx.package(QStringLiteral("a.zip"), widgetItems("a", 0, {file("shared/data.txt", "a's")}))),
             qPrintable(installerLastError()));
    const QString moved = moveDirectory(fx);
    QVERIFY(!moved.isEmpty());
    QVERIFY(QFile::remove(moved + QStringLiteral("shared/data.txt"))); // a's, not there for now
    // Installing b, which writes the same path, is refused even though the file is gone and a's
    // record holds the pre-move path, so record entries are expected to be matched against the
    // moved directory.
    QVERIFY(!InstallerFixture::install(fx.package(QStringLiteral("b.zip"), widgetItems("b", 0, {file("shared/data.txt", "b's")}))));
    QCOMPARE(installerLastError(), QStringLiteral("The package may not write shared/data.txt"));
    // The refused install leaves nothing at that path.
    QVERIFY(!QFile::exists(moved + QStringLiteral("shared/data.txt")));
}

QTEST_MAIN(tst_InstallerRecords)
#include "tst_InstallerRecords.moc"
