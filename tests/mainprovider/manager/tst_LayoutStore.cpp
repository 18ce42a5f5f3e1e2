/*
 * Qt Test suite for LayoutStore, which holds a layout's widget entries (name, x, y, z, hidden
 * flag, window) and background, kept separately per index with the current one chosen by
 * currentIndex, and writes them as a one-line XML file. The tests cover the exact bytes written,
 * when save writes and how it clears the dirty flag, and how add and the setters treat present and
 * absent names. They also cover how load handles partial, malformed and oversized documents,
 * failed writes, characters XML cannot hold, copies kept of broken files and links. Through
 * ProviderAccess they check how layoutSets creates layout files and delays saves. init gives each
 * test a fresh temporary directory.
 */
#include "FifoTrap.h"
#include "HostileXml.h"
#include "LayoutStore.h"
#include "ObjectTimer.h"
#include "ProviderAccess.h"
#include "RecordingApplication.h"
#include "SystemMetrics.h"
#include "WidgetInfo.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Every file that save writes begins with this declaration, with nothing between it and <Layout>.
static const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class tst_LayoutStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writtenFileBytes();
    void entriesOfEitherOrderRoundTrip();
    void saveWritesWhenDirtyOrForced_data();
    void saveWritesWhenDirtyOrForced();
    void addOfPresentNameKeepsWindow();
    void absentNames();
    void load_data();
    void load();
    void failedWriteKeepsFlagAndOldFile_data();
    void failedWriteKeepsFlagAndOldFile();
    void unwritableCharactersNeverStopSaves();
    void brokenFileIsKeptBeforeItIsReplaced();
    void saveOverALink_data();
    void saveOverALink();
    void createLayout_data();
    void createLayout();
    void severalChangesWithinTheDelayWriteOnce();

private:
    static QByteArray read(const QString &path);
    static bool write(const QString &path, const QByteArray &bytes);

    // Replaced in init, which deletes the previous directory together with its files.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_LayoutStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_LayoutStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Returns an empty array when the file cannot be opened, so a missing file reads as empty.
QByteArray tst_LayoutStore::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Creates the parent folders first and reports failure if any step fails, including a short write
// or a failed flush.
bool tst_LayoutStore::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

void tst_LayoutStore::writtenFileBytes()
{
    LayoutStore store;
    // Attributes come out in the order Name, X, Y, Z, H, W; the hidden flag is written as
    // H="true", and the & in the background path is escaped as &amp;.
    store.add(QStringLiteral("clockW"), "12", "40", "0.1", 2);
    store.setHidden(QStringLiteral("clockW"), true);
    store.setBackground(QStringLiteral("images/backgrounds/Sea & sky.png"));
    const QString path = dir->filePath(QStringLiteral("layouts/LayoutP0.xml"));
    store.save(path, false);

    QCOMPARE(read(path), Declaration + "<Layout><WidgetInfo Name=\"clockW\" X=\"12\" Y=\"40\" Z=\"0.1\" H=\"true\" "
                                       "W=\"2\"/><Background FileName=\"images/backgrounds/Sea &amp; sky.png\"/>"
                                       "</Layout>");
    // A successful save clears the dirty flag.
    QVERIFY(!store.isDirty());
}

void tst_LayoutStore::entriesOfEitherOrderRoundTrip()
{
    LayoutStore store;
    // Windows run 0, 1, 2, 0, 1 and only w3W is hidden, so each attribute differs between entries.
    for (int i = 0; i < 5; ++i)
        store.add(QStringLiteral("w%1W").arg(i), QString::number(i), QString::number(10 * i), "0.5", i % 3);
    store.setHidden(QStringLiteral("w3W"), true);
    store.setBackground(QStringLiteral("bg.png"));
    const QString path = dir->filePath(QStringLiteral("LayoutL1.xml"));
    store.save(path, false);

    // One line, Background last, whatever order the entries come in.
    const QByteArray bytes = read(path);
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(bytes.endsWith("<Background FileName=\"bg.png\"/></Layout>"));
    QCOMPARE(bytes.count("<WidgetInfo "), 5);

    LayoutStore other;
    // load's second argument puts the entries in index 1, so currentIndex is switched to 1 before
    // count and get read them.
    QVERIFY(other.load(path, 1));
    other.currentIndex = 1;
    QCOMPARE(other.count(), 5);
    QCOMPARE(other.background(), QStringLiteral("bg.png"));
    for (int i = 0; i < 5; ++i) {
        const WidgetInfo *info = other.get(QStringLiteral("w%1W").arg(i));
        QVERIFY(info);
        QCOMPARE(info->x, QString::number(i));
        QCOMPARE(info->y, QString::number(10 * i));
        QCOMPARE(info->z, QStringLiteral("0.5"));
        QCOMPARE(info->window, i % 3);
        QCOMPARE(info->hidden, i == 3);
    }
}

void tst_LayoutStore::saveWritesWhenDirtyOrForced_data()
{
    // A forced save writes an unchanged store only when it has an entry, while a dirty store is
    // written even when it holds no entries.
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("written");

    QTest::newRow("unchanged, empty") << false << false << false << false;
    QTest::newRow("unchanged, empty, forced") << false << false << true << false;
    QTest::newRow("unchanged") << true << false << false << false;
    QTest::newRow("unchanged, forced") << true << false << true << true;
    QTest::newRow("changed to empty") << false << true << false << true;
    QTest::newRow("changed") << true << true << false << true;
    QTest::newRow("changed, forced") << true << true << true << true;
}

void tst_LayoutStore::saveWritesWhenDirtyOrForced()
{
    QFETCH(bool, withEntry);
    QFETCH(bool, dirty);
    QFETCH(bool, force);
    QFETCH(bool, written);

    LayoutStore store;
    if (withEntry)
        store.add(QStringLiteral("a"), "1", "2", "0", 0);
    // Adding and then removing an entry leaves the store dirty yet empty, which is the "changed to
    // empty" case.
    if (dirty && !withEntry) {
        store.add(QStringLiteral("gone"), "1", "2", "0", 0);
        store.remove(QStringLiteral("gone"));
    }
    // A forced save to another file clears the dirty flag for the unchanged rows.
    if (!dirty)
        store.save(dir->filePath(QStringLiteral("earlier.xml")), true);
    QCOMPARE(store.isDirty(), dirty);

    const QString path = dir->filePath(QStringLiteral("layouts/LayoutP0.xml"));
    store.save(path, force);
    QCOMPARE(QFile::exists(path), written);
    // Whether or not it wrote, the save leaves the store clean.
    QVERIFY(!store.isDirty());
    // A file written from an empty store holds no entries.
    if (written)
        QCOMPARE(read(path).count("<WidgetInfo "), withEntry ? 1 : 0);
}

void tst_LayoutStore::addOfPresentNameKeepsWindow()
{
    LayoutStore store;
    QVERIFY(store.add(QStringLiteral("a"), "1", "2", "0.1", 1));
    QVERIFY(store.setHidden(QStringLiteral("a"), true));
    store.save(dir->filePath(QStringLiteral("x.xml")), false);

    // Adding a present name returns true and replaces x, y and z, but keeps the window (1, not 2)
    // and clears the hidden flag.
    QVERIFY(store.add(QStringLiteral("a"), "5", "6", "0.2", 2));
    QVERIFY(store.isDirty());
    QCOMPARE(store.count(), 1);
    const WidgetInfo *info = store.get(QStringLiteral("a"));
    QVERIFY(info);
    QCOMPARE(info->x, QStringLiteral("5"));
    QCOMPARE(info->y, QStringLiteral("6"));
    QCOMPARE(info->z, QStringLiteral("0.2"));
    QCOMPARE(info->window, 1);
    QVERIFY(!info->hidden);
}

void tst_LayoutStore::absentNames()
{
    LayoutStore store;
    store.add(QStringLiteral("a"), "1", "2", "0", 0);
    store.save(dir->filePath(QStringLiteral("x.xml")), false);

    // Every lookup and change on an absent name fails or finds nothing, and removing it leaves the
    // clean store clean.
    const QString b = QStringLiteral("b");
    QVERIFY(!store.update(b, "1", "1", "1"));
    QVERIFY(!store.setWindow(b, 1));
    QVERIFY(!store.setHidden(b, true));
    QVERIFY(!store.isHidden(b));
    QVERIFY(!store.contains(b));
    QVERIFY(!store.get(b));
    store.remove(b);
    QVERIFY(!store.isDirty());
    // The other half holds nothing of the current one.
    QVERIFY(!store.contains(QStringLiteral("a"), 1));
}

void tst_LayoutStore::load_data()
{
    // Each row's document is written to LayoutL0.xml, with a null array meaning no file at all;
    // entries are listed in the order a, b, old, with missing attributes as empty text.
    QTest::addColumn<QByteArray>("document"); // null: no file
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("entries"); // "name x y z hidden window", sorted
    QTest::addColumn<QString>("background");

    const QByteArray bg = "<Background FileName=\"new.png\"/>";
    QTest::newRow("full entry") << QByteArray("<Layout><WidgetInfo Name=\"a\" X=\"1\" Y=\"2\" Z=\"0.3\" H=\"true\" W=\"2\"/>" +
                                              bg + "</Layout>")
                                << true << QStringList{"a 1 2 0.3 1 2"} << "new.png";
    QTest::newRow("no W or H: window 0, shown")
        << QByteArray("<Layout><WidgetInfo Name=\"a\" X=\"1\" Y=\"2\" Z=\"0\"/></Layout>") << true
        << QStringList{"a 1 2 0 0 0"} << "old.png";
    // Only lowercase "true" hides an entry, and a W that is no number gives window 0.
    QTest::newRow("H True is not hidden")
        << QByteArray("<Layout><WidgetInfo Name=\"a\" H=\"True\" W=\"x\"/></Layout>") << true
        << QStringList{"a    0 0"} << "old.png";
    // The later duplicate replaces the whole entry, so Y and Z come back empty rather than kept
    // from the first.
    QTest::newRow("duplicate names: the later wins")
        << QByteArray("<Layout><WidgetInfo Name=\"a\" X=\"1\"/><WidgetInfo Name=\"a\" X=\"9\" W=\"1\"/></Layout>") << true
        << QStringList{"a 9   0 1"} << "old.png";
    QTest::newRow("any depth, other elements ignored")
        << QByteArray("<Root><Group><WidgetInfo Name=\"a\"/><Widget Name=\"b\"/></Group>" + bg + "</Root>") << true
        << QStringList{"a    0 0"} << "new.png";
    // Elements completed before the fault are kept and load still returns true; the unfinished
    // Background is not applied.
    QTest::newRow("broken document keeps what was read")
        << QByteArray("<Layout><WidgetInfo Name=\"a\" X=\"1\"/><WidgetInfo Name=\"b\"><Background FileName=\"x\"") << true
        << QStringList{"a 1   0 0", "b    0 0"} << "old.png";
    // A reference to a character XML cannot hold is malformed: nothing of its element is read.
    QTest::newRow("a reference to a character XML cannot hold breaks the document off")
        << QByteArray("<Layout><WidgetInfo Name=\"b\" X=\"1\" Z=\"&#x9;3\"/><WidgetInfo Name=\"a&#xFFFE;\" X=\"1\"/>"
                      "<Background FileName=\"new.png\"/></Layout>")
        << true << QStringList{"b 1  \t3 0 0"} << "old.png";
    // An empty file still clears the old entry but keeps the old background.
    QTest::newRow("empty file") << QByteArray("") << true << QStringList() << "old.png";
    // Past the bounds of an outside document: malformed, with nothing read.
    for (const HostileXml::Document &d : HostileXml::documents("Layout", "a", int(LayoutStore::MaxFileSize)))
        QTest::newRow(d.name) << d.bytes << true << QStringList() << "old.png";
    // Only a missing file makes load return false, yet the old entries are gone in that row too.
    QTest::newRow("no file") << QByteArray() << false << QStringList() << "old.png";
}

void tst_LayoutStore::load()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, result);
    QFETCH(QStringList, entries);
    QFETCH(QString, background);

    LayoutStore store;
    // The store starts on index 1 with an old entry and background, so each row shows what load
    // replaces and what it keeps.
    store.currentIndex = 1;
    store.add(QStringLiteral("old"), "1", "1", "1", 0);
    store.setBackground(QStringLiteral("old.png"));

    const QString path = dir->filePath(QStringLiteral("LayoutL0.xml"));
    if (!document.isNull())
        QVERIFY(write(path, document));
    // Index -1 loads into the current index, here 1, so index 0 must stay empty.
    QCOMPARE(store.load(path, -1), result);

    // load leaves the store clean whatever the document held.
    QVERIFY(!store.isDirty());
    QCOMPARE(store.background(), background);
    QStringList got;
    for (const QString &name : QStringList{"a", "b", "old"}) {
        if (const WidgetInfo *info = store.get(name))
            got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(info->name, info->x, info->y, info->z)
                       .arg(int(info->hidden))
                       .arg(info->window);
    }
    QCOMPARE(got, entries);
    QCOMPARE(store.count(), entries.size());
    QCOMPARE(store.count(0), 0);
}

void tst_LayoutStore::failedWriteKeepsFlagAndOldFile_data()
{
    QTest::addColumn<QString>("blocker");
    // Three ways to make the save fail: a regular file where the layouts folder goes, a folder
    // where the layout file goes, and a layouts folder without write permission that already holds
    // an older file.
    QTest::newRow("layouts is a file") << "file";
    QTest::newRow("the layout file's place is a folder") << "folder";
    QTest::newRow("read-only layouts folder") << "read-only";
}

void tst_LayoutStore::failedWriteKeepsFlagAndOldFile()
{
    QFETCH(QString, blocker);
    const QString layouts = dir->filePath(QStringLiteral("layouts"));
    const QString path = layouts + QStringLiteral("/LayoutP0.xml");
    const QByteArray old = Declaration + "<Layout><Background FileName=\"old.png\"/></Layout>";

    if (blocker == QLatin1String("file")) {
        QVERIFY(write(layouts, "not a folder"));
    } else if (blocker == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    } else {
        // The root user can write regardless of folder permissions, so that row is skipped.
        if (::geteuid() == 0)
            QSKIP("folder permissions do not hold for root");
        QVERIFY(write(path, old));
        QVERIFY(QFile::setPermissions(layouts, QFile::ReadOwner | QFile::ExeOwner));
    }

    LayoutStore store;
    store.add(QStringLiteral("a"), "1", "2", "0", 0);
    store.save(path, false);
    // The failed save keeps the dirty flag, so the change is still pending for a later save.
    QVERIFY(store.isDirty());
    if (blocker == QLatin1String("read-only")) {
        // In the read-only case the old file stays untouched and no temporary or other file is
        // left beside it.
        QCOMPARE(read(path), old);
        QCOMPARE(QDir(layouts).entryList(QDir::Files), QStringList{QStringLiteral("LayoutP0.xml")});
    }

    // Once the folder is usable again, the next save writes the change.
    QFile::setPermissions(layouts, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each row's own blocker is removed here, while the permission call above runs in every row.
    if (blocker == QLatin1String("file"))
        QVERIFY(QFile::remove(layouts));
    else if (blocker == QLatin1String("folder"))
        QVERIFY(QDir(path).removeRecursively());
    store.save(path, false);
    QVERIFY(!store.isDirty());
    QVERIFY(read(path).contains("<WidgetInfo Name=\"a\""));
}

// Values a script or a file brings may hold characters no XML document can: they are
// dropped as they come in, so the layout file stays writable and readable.
void tst_LayoutStore::unwritableCharactersNeverStopSaves()
{
    const QString pair = QString::fromUtf8("\xf0\x9f\x95\x90"); // one character beyond the first plane
    LayoutStore store;
    // U+0001, the lone surrogate 0xD800 and U+FFFF cannot be written to XML and are dropped,
    // leaving "1", "2" and "0.5".
    store.add(QStringLiteral("clockW"), QStringLiteral("1\u0001"), QString(QChar(0xD800)) + QStringLiteral("2"),
              QStringLiteral("0.5\uFFFF"), 1);
    // The control character is dropped from the name too, which becomes "diceW".
    store.add(QStringLiteral("dice\u001FW"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("0"), 0);
    // The background keeps the surrogate pair, a valid character, and loses only U+0001.
    store.setBackground(QStringLiteral("images/a\u0001b") + pair + QStringLiteral(".png"));
    const QString path = dir->filePath(QStringLiteral("layouts/LayoutP0.xml"));
    store.save(path, false);
    QVERIFY(!store.isDirty());

    LayoutStore again;
    QVERIFY(again.load(path));
    QCOMPARE(again.count(), 2);
    const WidgetInfo *clock = again.get(QStringLiteral("clockW"));
    QVERIFY(clock);
    QCOMPARE(clock->x, QStringLiteral("1"));
    QCOMPARE(clock->y, QStringLiteral("2"));
    QCOMPARE(clock->z, QStringLiteral("0.5"));
    QVERIFY(again.get(QStringLiteral("diceW")));
    QCOMPARE(again.background(), QStringLiteral("images/ab") + pair + QStringLiteral(".png"));

    // Later changes are saved as ever.
    again.update(QStringLiteral("clockW"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("0"));
    again.save(path, false);
    QVERIFY(!again.isDirty());
    QVERIFY(read(path).contains("<WidgetInfo Name=\"clockW\" X=\"7\" Y=\"8\""));
}

// A file that breaks off loads only the entries before the fault; the save over it would
// lose the rest for good, so the broken file is kept beside it first, once per load.
void tst_LayoutStore::brokenFileIsKeptBeforeItIsReplaced()
{
    const QString path = dir->filePath(QStringLiteral("layouts/LayoutP0.xml"));
    // The document stops inside a third tag, so load keeps a and b.
    const QByteArray broken = "<Layout><WidgetInfo Name=\"a\" X=\"1\"/><WidgetInfo Name=\"b\" X=\"2\"/><Wid";
    QVERIFY(write(path, broken));

    LayoutStore store;
    QVERIFY(store.load(path));
    QCOMPARE(store.count(), 2);
    store.add(QStringLiteral("c"), "3", "3", "0", 0);
    // Before overwriting, save copies the file exactly as it was loaded to the path plus ".bad".
    store.save(path, false);
    QVERIFY(!store.isDirty());
    QCOMPARE(read(path + QStringLiteral(".bad")), broken);
    QVERIFY(read(path).contains("<WidgetInfo Name=\"c\""));

    // Later saves of the same load write over the (now well-formed) file alone.
    store.update(QStringLiteral("c"), "4", "4", "0");
    store.save(path, false);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             (QStringList{QStringLiteral("LayoutP0.xml"), QStringLiteral("LayoutP0.xml.bad")}));

    // A second fault keeps its own copy; the first one stays as it was.
    const QByteArray other = broken + "<";
    QVERIFY(write(path, other));
    QVERIFY(store.load(path));
    store.add(QStringLiteral("d"), "5", "5", "0", 0);
    store.save(path, false);
    QCOMPARE(read(path + QStringLiteral(".bad")), broken);
    // The copy for the second fault is named with the suffix ".bad2" because ".bad" is already
    // taken.
    QCOMPARE(read(path + QStringLiteral(".bad2")), other);

    // A well-formed or empty file leaves nothing beside it.
    const QString clean = dir->filePath(QStringLiteral("layouts/LayoutL0.xml"));
    for (const QByteArray &document : {QByteArray("<Layout/>"), QByteArray()}) {
        QVERIFY(write(clean, document));
        QVERIFY(store.load(clean));
        store.add(QStringLiteral("e"), "6", "6", "0", 0);
        store.save(clean, false);
        QVERIFY(!QFileInfo::exists(clean + QStringLiteral(".bad")));
    }
}

void tst_LayoutStore::saveOverALink_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a link to a pipe") << "pipe";
    QTest::newRow("a link to nothing") << "nothing";
    QTest::newRow("a link to a layout file elsewhere") << "file";
}

// A layout file may be a link to a file kept elsewhere, which the save writes. A link to
// anything else is replaced by the layout file: nothing is written through it, and
// nothing is made where it points.
void tst_LayoutStore::saveOverALink()
{
    QFETCH(QString, target);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString path = dir->filePath(QStringLiteral("layouts/LayoutP0.xml"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString pointed = elsewhere.filePath(QStringLiteral("LayoutP0.xml"));
    // In the pipe row the link points at a named pipe made by FifoWriterTrap; the other rows point
    // at a regular file or at nothing.
    std::unique_ptr<FifoWriterTrap> fifo;
    if (target == QLatin1String("pipe")) {
        fifo = std::make_unique<FifoWriterTrap>(pointed);
        QVERIFY(fifo->isMade());
    } else if (target == QLatin1String("file")) {
        QVERIFY(write(pointed, Declaration + "<Layout/>"));
    }
    // The layout path itself is the link.
    QVERIFY(QFile::link(pointed, path));

    LayoutStore store;
    store.add(QStringLiteral("a"), "1", "2", "0", 0);
    store.save(path, false);
    QVERIFY(!store.isDirty());
    QVERIFY(read(path).contains("<WidgetInfo Name=\"a\""));
    // The save succeeds in every row, but the path stays a link only when it pointed at a regular
    // file.
    QCOMPARE(QFileInfo(path).isSymLink(), target == QLatin1String("file"));
    // After finish, the trap must not report being sprung, and the pipe must still be there rather
    // than replaced by a regular file.
    if (fifo) {
        fifo->finish();
        QVERIFY(!fifo->sprung());
        QVERIFY(QFileInfo::exists(pointed) && !QFileInfo(pointed).isFile());
    }
    // A dangling link is replaced without its target being created.
    if (target == QLatin1String("nothing"))
        QVERIFY(!QFileInfo::exists(pointed));
}

void tst_LayoutStore::createLayout_data()
{
    // The background depends on screen size and orientation: 240x320 gives BackP or BackL, and
    // 480x640 gives BackBigP or BackBigL. The file is LayoutP or LayoutL plus the set.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("viewLandscape");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("cache");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("background");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("currentSet");

    const QSize qvga(240, 320);
    const QSize vga(480, 640);
    QTest::newRow("240x320 portrait") << qvga << false << false << true << "LayoutP2.xml"
                                      << "images/backgrounds/BackP.png" << 0 << "2";
    // With the landscape cache on, a landscape layout is built in index 1, and without it in index
    // 0; portrait rows use 0.
    QTest::newRow("240x320 landscape with the cache")
        << qvga << true << true << true << "LayoutL2.xml" << "images/backgrounds/BackL.png" << 1 << "2";
    QTest::newRow("240x320 landscape without the cache")
        << qvga << true << true << false << "LayoutL2.xml" << "images/backgrounds/BackL.png" << 0 << "2";
    QTest::newRow("480x640 portrait") << vga << false << false << true << "LayoutP2.xml"
                                      << "images/backgrounds/BackBigP.png" << 0 << "2";
    QTest::newRow("480x640 landscape") << vga << true << true << true << "LayoutL2.xml"
                                       << "images/backgrounds/BackBigL.png" << 1 << "2";
    // When the requested orientation differs from the view's, the file is still created but
    // currentSet stays "0".
    QTest::newRow("other orientation keeps the current set")
        << vga << false << true << true << "LayoutL2.xml" << "images/backgrounds/BackBigL.png" << 1 << "0";
}

void tst_LayoutStore::createLayout()
{
    QFETCH(QSize, screen);
    QFETCH(bool, viewLandscape);
    QFETCH(bool, landscape);
    QFETCH(bool, cache);
    QFETCH(QString, file);
    QFETCH(QString, background);
    QFETCH(int, index);
    QFETCH(QString, currentSet);

    // The screen size must be accepted before the application and provider are made.
    QVERIFY(SystemMetrics::setScreenSize(screen.width(), screen.height()));
    RecordingApplication app(dir->path());
    app.landscapeMode = viewLandscape;
    ProviderAccess provider;
    provider.InitializeScript(&app);
    provider.layoutSets.setLandscapeCache(cache);
    provider.layoutSets.store().currentIndex = index;
    // An entry placed in the target index shows that createLayout empties that index and leaves it
    // clean.
    provider.layoutSets.store().add(QStringLiteral("old"), "1", "1", "1", 0);

    provider.layoutSets.createLayout(landscape, QStringLiteral("2"));

    // The new file holds only the declaration and the background chosen for the size and
    // orientation.
    QCOMPARE(read(dir->filePath(QStringLiteral("layouts/") + file)),
             Declaration + "<Layout><Background FileName=\"" + background.toUtf8() + "\"/></Layout>");
    // No other layout file is written.
    QCOMPARE(QDir(dir->filePath(QStringLiteral("layouts"))).entryList(QDir::Files), QStringList{file});
    QCOMPARE(provider.layoutSets.store().count(index), 0);
    QVERIFY(!provider.layoutSets.store().isDirty(index));
    QCOMPARE(provider.layoutSets.store().currentSet, currentSet);
}

void tst_LayoutStore::severalChangesWithinTheDelayWriteOnce()
{
    RecordingApplication app(dir->path());
    app.landscapeMode = true;
    ProviderAccess provider;
    provider.InitializeScript(&app);
    // A landscape view with set "1" makes the save target LayoutL1.xml.
    provider.layoutSets.store().currentSet = QStringLiteral("1");
    const QString path = dir->filePath(QStringLiteral("layouts/LayoutL1.xml"));

    for (int i = 0; i < 3; ++i) {
        provider.layoutSets.store().add(QStringLiteral("w%1W").arg(i), "1", "2", "0", 0);
        provider.layoutSets.setSaveTimer();
    }
    // Each change restarts the one delayed save, 10 s after the last change.
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(&provider.layoutSets);
    // Three calls to setSaveTimer leave exactly one timer registered on layoutSets, with the full
    // 10 000 ms interval.
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().interval, 10000);
    QVERIFY(!QFile::exists(path));

    // Fires the registered timer directly instead of waiting 10 s.
    ObjectTimer::fire(&provider.layoutSets, ObjectTimer::of(&provider.layoutSets));
    QVERIFY(QFile::exists(path));
    QCOMPARE(read(path).count("<WidgetInfo "), 3);
    // After firing, no timer is left: ObjectTimer reports 0 and the dispatcher lists none, while
    // all three entries went into the one file.
    QCOMPARE(ObjectTimer::of(&provider.layoutSets), 0);
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&provider.layoutSets).isEmpty());
    QVERIFY(!provider.layoutSets.store().isDirty());
}

QTEST_MAIN(tst_LayoutStore)
#include "tst_LayoutStore.moc"
