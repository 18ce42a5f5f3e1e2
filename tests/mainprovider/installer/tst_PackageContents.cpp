#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "PackageExtractor.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QtTest>

using namespace ZipFixture;

// What a widget package holds, entry by entry: every entry is installed or the package is
// refused with what is wrong with it, named (a damaged entry, a name the disk cannot take,
// an entry in "providers/"), before anything changes; packages whose records state their
// sizes in ZIP64 fields install; the messages of packages that cannot install name the
// cause (entries sharing their bytes, a full disk, a package made by zipping the widget's
// folder itself). Nothing here asserts how long an install takes: the package of 65,535
// entries is measured in bench/.
class tst_PackageContents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void damagedEntries_data();
    void damagedEntries();
    void providersOnlyThroughProviderPackages_data();
    void providersOnlyThroughProviderPackages();
    void recordsNeverReachProviders();
    void zip64Package();
    void tooManyEntries();
    void noRoomForTheManifest();
    void zippedFolder();

private:
    // The clock's package: its manifest, its two object files and `extra` entries.
    static QList<Item> clockItems(const QList<Item> &extra = {}, const QByteArray &manifestExtra = QByteArray());
    QString package(const QByteArray &bytes) const;
    bool install(const QString &package) const { return InstallerFixture::install(package); }

    InstallerFixture fx;
};

void tst_PackageContents::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_PackageContents"));
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_PackageContents::init()
{
    QVERIFY(fx.setUp());
    MessageBoxes::clearRecords();
}

void tst_PackageContents::cleanup()
{
    setInstallerFreeSpaceProbe({});
    fx.tearDown();
}

QList<Item> tst_PackageContents::clockItems(const QList<Item> &extra, const QByteArray &manifestExtra)
{
    return QList<Item>{file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" "
                                            "Icon=\"clock/icon.xml\"/><UniqueID Value=\"clock\" Version=\"1\"/>"
                                            + manifestExtra + "</WidgetDefinition>"),
                       folder("objects/clock/"), file("objects/clock/clock.xml", "<Group/>"),
                       file("objects/clock/icon.xml", "<Image/>")}
        + extra;
}

QString tst_PackageContents::package(const QByteArray &bytes) const
{
    const QString path = fx.tmp->path() + QStringLiteral("/clock.zip");
    return ZipFixture::write(path, bytes) ? path : QString();
}

namespace {

// The clock's package with its last entry's name changed in place (same length) in both
// its headers.
QByteArray renamedLast(QList<Item> items, const QByteArray &name)
{
    const QByteArray placeholder = QByteArray(name.size(), 'Q');
    items.last().name = placeholder;
    QByteArray zip = build(items);
    zip.replace(placeholder, name);
    return zip;
}

// The package with the local header of its entry `index` changed at `offset` (XOR 0x55).
QByteArray withLocalByte(const QByteArray &zip, int index, int offset)
{
    QByteArray changed = zip;
    const int local = localHeaderOf(centralRecords(zip).at(index));
    changed[local + offset] = char(changed[local + offset] ^ 0x55);
    return changed;
}

// The package with its entry `index` listed a second time under `name`, pointing at the
// same local header.
QByteArray listedTwice(const QByteArray &zip, int index, const QByteArray &name)
{
    QList<QByteArray> records = centralRecords(zip);
    QByteArray record = records.at(index);
    const int nameLength = qFromLittleEndian<quint16>(record.constData() + 28);
    record.replace(46, nameLength, name);
    qToLittleEndian<quint16>(quint16(name.size()), record.data() + 28);
    records << record;
    return withCentral(zip, records);
}

} // namespace

void tst_PackageContents::damagedEntries_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("said"); // the installer's words; %P stands for the package's path
    const QList<Item> items = clockItems({file("objects/clock/face.png", "picture")});
    const QByteArray zip = build(items);
    const int face = items.size() - 1;

    QTest::newRow("a local header that disagrees with its record")
        << withLocalByte(zip, face, 14) // the CRC
        << "The package is damaged: its entry objects/clock/face.png does not match its directory.";
    QTest::newRow("a NUL in a name") << renamedLast(items, QByteArray("objects/clock/face\0png", 22))
                                     << "The package holds an entry whose name holds a control character: "
                                        "objects/clock/face\\x00png";
    QTest::newRow("a second record of one local header under a longer name")
        << listedTwice(zip, face, "objects/clock/face-two.png")
        << "The package is damaged: its entry objects/clock/face-two.png does not match its directory.";
    QTest::newRow("a second record of one local header under a name of the same length")
        << listedTwice(zip, face, "objects/clock/fake.png")
        << "Error opening the file %P: two of its entries share their bytes, which no package does.";
    QTest::newRow("data that does not inflate to its CRC")
        << build(clockItems({[] {
               Item stored = file("objects/clock/face.png", "picture");
               stored.method = 0;
               return stored;
           }()})).replace("picture", "pictura")
        << "The package is damaged: the data of its entry objects/clock/face.png cannot be read.";
    QTest::newRow("a file entry that names no file") << build(clockItems({file("objects/..", "x")}))
                                                     << "The package holds an entry that names no file: objects/..";
    QTest::newRow("a link") << build(clockItems({unixItem("objects/clock/link", "/etc/passwd", 0120777)}))
                            << "The package holds an entry that is no file or folder: objects/clock/link";
    // A copy or a download that did not end: no directory at the end, or nothing at all.
    const QString incomplete = QStringLiteral("Error opening the file %P: the package is damaged or incomplete (it may "
                                              "have been cut short while it was copied or downloaded).");
    QTest::newRow("a package cut short in its entries") << zip.left(zip.size() / 2) << incomplete;
    QTest::newRow("a package cut short in its directory") << zip.left(zip.size() - 30) << incomplete;
    QTest::newRow("an empty file") << QByteArray() << incomplete;
    QTest::newRow("a text") << QByteArray("A note, not a package.\n")
                            << "Error opening the file %P: it is not a ZIP package.";
}

// Each damage is found before anything is written: the install is refused with the entry
// named (or the cause, for entries sharing their bytes and a package cut short), as a fault
// of the package that no later try mends, and the directory is as it was.
void tst_PackageContents::damagedEntries()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, said);
    QString path = package(zip);
    if (zip.isEmpty()) { // the fixture writes no empty package
        path = fx.tmp->path() + QStringLiteral("/clock.zip");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    }
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(path));
    QCOMPARE(installerLastError(), QString(said).replace(QStringLiteral("%P"), path));
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

void tst_PackageContents::providersOnlyThroughProviderPackages_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("a library") << QByteArray("providers/x.so");
    QTest::newRow("in other letters") << QByteArray("Providers/X.so");
    QTest::newRow("a folder inside") << QByteArray("providers/sub/");
    QTest::newRow("through a folder entry") << QByteArray("objects/../providers/x.so");
}

// A widget package writes nothing in "providers/", where the engine looks for the libraries
// its provider list names: only provider packages place files there.
void tst_PackageContents::providersOnlyThroughProviderPackages()
{
    QFETCH(QByteArray, entry);
    const QMap<QString, QByteArray> before = fx.snapshot();
    const QString path = package(build(clockItems({entry.endsWith('/') ? folder(entry) : file(entry, "library")})));
    QVERIFY(!install(path));
    QVERIFY2(installerLastError().startsWith(QStringLiteral("The package may not write ")), qPrintable(installerLastError()));
    QVERIFY(installerLastError().endsWith(QStringLiteral(": only provider packages write in providers/.")));
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// Neither a manifest's Uninstall section nor a record written by an earlier installer makes
// an uninstall delete a provider's library.
void tst_PackageContents::recordsNeverReachProviders()
{
    QVERIFY(fx.write(QStringLiteral("providers/KSFixture.so"), "library"));
    QVERIFY(install(package(build(clockItems({}, "<Uninstall><File Value=\"providers/KSFixture.so\"/></Uninstall>")))));
    QVERIFY(!fx.read(QStringLiteral("uninstall/clock.xml")).contains("providers/"));

    // As an earlier installer wrote it, had the package brought the library itself.
    QDomDocument record;
    QVERIFY(record.setContent(fx.read(QStringLiteral("uninstall/clock.xml"))));
    QDomElement library = record.createElement(QStringLiteral("File"));
    library.setAttribute(QStringLiteral("Name"), QDir(fx.appDir()).absolutePath() + QStringLiteral("/providers/KSFixture.so"));
    record.documentElement().appendChild(library);
    QVERIFY(fx.write(QStringLiteral("uninstall/clock.xml"), record.toByteArray()));

    QVERIFY2(uninstallWidget(QStringLiteral("clock")), qPrintable(installerLastError()));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("objects/clock/clock.xml"))));
    QCOMPARE(fx.read(QStringLiteral("providers/KSFixture.so")), QByteArray("library"));
}

// A package whose records give 0xFFFFFFFF sizes, with the real ones in ZIP64 extra fields,
// installs as any other.
void tst_PackageContents::zip64Package()
{
    QList<Item> items = clockItems({file("objects/clock/face.png", QByteArray(100000, 'p'))});
    items.removeAt(1); // the folder entry
    QVERIFY2(install(package(zip64(items))), qPrintable(installerLastError()));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/face.png")), QByteArray(100000, 'p'));
    QCOMPARE(fx.read(QStringLiteral("objects/clock/clock.xml")), QByteArray("<Group/>"));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
}

// A package of more entries than a package may hold is refused with its own message before
// any entry is looked at, and changes nothing.
void tst_PackageContents::tooManyEntries()
{
    QList<Item> items = clockItems();
    for (int i = items.size(); i <= PackageExtractor::MaxEntries; ++i) {
        Item item = file("objects/clock/f" + QByteArray::number(i) + ".txt", QByteArray());
        item.method = 0;
        items << item;
    }
    const QString path = package(build(items));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(path));
    QCOMPARE(installerLastError(), QStringLiteral("The package holds %1 entries, more than the %2 a package may hold: ")
                                           .arg(PackageExtractor::MaxEntries + 1)
                                           .arg(PackageExtractor::MaxEntries)
                                       + path);
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());

    // At the bound, the package is planned whole (and then found too large for a disk
    // without room, which costs no file written).
    items.removeLast();
    setInstallerFreeSpaceProbe([](const QString &) { return qint64(2 * 1024 * 1024); });
    const QString atBound = package(build(items));
    QVERIFY(!install(atBound));
    QCOMPARE(installerLastError(), QStringLiteral("There is not enough free space to install ") + atBound);
}

// With no room on the disk even for the manifest's copy, the install says there is no room
// (a failure that may pass), not that the package holds no manifest.
void tst_PackageContents::noRoomForTheManifest()
{
    setInstallerFreeSpaceProbe([](const QString &) { return qint64(4096); });
    const QString path = package(build(clockItems()));
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(path));
    QCOMPARE(installerLastError(), QStringLiteral("There is not enough free space to install ") + path);
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::MayPass);
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

// A package made by zipping the widget's folder itself holds everything under that folder:
// the install says where manifest.xml lies and how to make the package.
void tst_PackageContents::zippedFolder()
{
    QList<Item> items;
    for (Item item : clockItems()) {
        item.name.prepend("Clock/");
        items << item;
    }
    const QString path = package(build(QList<Item>{folder("Clock/")} + items));
    QVERIFY(!install(path));
    QCOMPARE(installerLastError(), QStringLiteral("Could not get manifest.xml from ") + path
                                       + QStringLiteral("\nIt lies in the folder Clock/ of the package: make the package "
                                                        "from inside that folder, so that manifest.xml is at its top."));
    QCOMPARE(installerLastErrorKind(), InstallerErrorKind::PackageFault);
}

QTEST_MAIN(tst_PackageContents)
#include "tst_PackageContents.moc"
