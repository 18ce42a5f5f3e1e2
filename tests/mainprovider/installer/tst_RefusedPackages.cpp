#include "HostileXml.h"
#include "WidgetPackagesFixture.h"

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// Widget packages the installer refuses before it writes anything, naming what is wrong:
// entries that would replace the installer's own or other widgets' files, sizes that do
// not fit, missing object files, a manifest that is too large, damaged or a folder,
// entries named twice or too long.
class tst_RefusedPackages : public QObject, public WidgetPackagesFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpCase("tst_RefusedPackages")); }
    void init() { QVERIFY(setUp()); }
    void cleanup() { fx.tearDown(); }

    void ownFilesStay_data();
    void ownFilesStay();
    void manifestEntryMarkedAsFolder();
    void othersFilesRefused_data();
    void othersFilesRefused();
    void declaredSizesMustFit_data();
    void declaredSizesMustFit();
    void objectFilesMustExist();
    void oversizedManifest();
    void hostileManifest_data();
    void hostileManifest();
    void duplicateEntriesRefused_data();
    void duplicateEntriesRefused();
    void longEntryNamesRefused_data();
    void longEntryNamesRefused();
};

void tst_RefusedPackages::ownFilesStay_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("the catalogue") << QByteArray("widgets.xml");
    QTest::newRow("another widget's record") << QByteArray("uninstall/other.xml");
    QTest::newRow("a temporary in other letters") << QByteArray("WIDGETS.TMP");
    QTest::newRow("a folder named as a manifest copy") << QByteArray("pvmanifest.xml/");
}

// A widget package that would write one of the installer's own files is refused, naming the
// entry, and changes nothing: it is installed whole or not at all.
void tst_RefusedPackages::ownFilesStay()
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

// The manifest is always a file: an entry "manifest.xml" marked as a folder is refused
// without making a folder of that name, a folder already standing there goes, and a
// package's further folder entry of that name is not extracted.
void tst_RefusedPackages::manifestEntryMarkedAsFolder()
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

void tst_RefusedPackages::othersFilesRefused_data()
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
void tst_RefusedPackages::othersFilesRefused()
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

void tst_RefusedPackages::declaredSizesMustFit_data()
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
void tst_RefusedPackages::declaredSizesMustFit()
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
void tst_RefusedPackages::objectFilesMustExist()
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

// A manifest over 1 MB is refused before it is extracted.
void tst_RefusedPackages::oversizedManifest()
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
void tst_RefusedPackages::hostileManifest_data()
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

void tst_RefusedPackages::hostileManifest()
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

void tst_RefusedPackages::duplicateEntriesRefused_data()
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
void tst_RefusedPackages::duplicateEntriesRefused()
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

void tst_RefusedPackages::longEntryNamesRefused_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("a 255-byte name in a folder") << "objects/clock/" + QByteArray(255, 'n');
    QTest::newRow("a deep path") << QByteArray("x/").repeated(130) + "f.txt";
}

// An entry whose name is longer than the packages' paths hold (259 characters) would be
// left out, and the widget installed without it: the package is refused.
void tst_RefusedPackages::longEntryNamesRefused()
{
    QFETCH(QByteArray, entry);
    const QMap<QString, QByteArray> before = fx.snapshot();
    QVERIFY(!install(clockVersion(1, false, {file(entry, "f")})));
    QVERIFY2(installerLastError().startsWith(QStringLiteral("The package holds an entry whose name is too long: ")),
             qPrintable(installerLastError()));
    QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
}

QTEST_MAIN(tst_RefusedPackages)
#include "tst_RefusedPackages.moc"
