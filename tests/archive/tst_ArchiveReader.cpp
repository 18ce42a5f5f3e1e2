/*
 * Exercises the archive reader's C-style API from outside: each test builds a ZIP in memory with
 * the ZipFixture helpers, often patches header bytes, then opens it from memory, a path or a
 * descriptor and checks the ArchiveResult codes, the ArchiveEntry fields and the bytes or files
 * that extraction produces. Handles sit in a unique_ptr whose deleter is archiveClose, so a
 * failing QVERIFY or QCOMPARE that returns early still closes them. init() gives every test a
 * fresh temporary tree, with outer/base as the extraction base and a separate victim folder. The
 * escape and symlink tests then check that nothing changed outside base. archiveLastResult() is
 * read straight after the call it describes, because a later call, even a successful open,
 * replaces it.
 */
#include "ArchiveHandle.h"
#include "ZipFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFixture;

// The installer's ZIP reader: entries with their cleaned names, attributes and times,
// finding, the three sources, extraction to memory, descriptors and files, passwords,
// corruption, and the escape table of hostile names. The time zone is fixed, so DOS
// times convert the same way everywhere.
class tst_ArchiveReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void handleChecks();
    void countAndRange();
    void cleanedNames_data();
    void cleanedNames();
    void attributes_data();
    void attributes();
    void times_data();
    void times();
    void findEntry();
    void resultText();
    void threeSourcesReadTheSame();
    void notAnArchive();
    void onlyRegularFilesOpen_data();
    void onlyRegularFilesOpen();
    void pipeCannotSeek();
    void oversizedEntry();
    void zip64Sizes_data();
    void zip64Sizes();
    void entryNamedWhenDamaged();
    void entriesSharingTheirBytes_data();
    void entriesSharingTheirBytes();
    void memoryInChunks();
    void passwords();
    void corruptedEntryKeepsOldFile();
    void directoryEntry();
    void escapes_data();
    void escapes();
    void longNameIsWhole();
    void baseThroughSymlink();

private:
    // The base sits one level below outer(), so a name that climbs out by a single dot-dot would
    // land in outer(), where escapes() looks for strays.
    QString base() const { return outer() + QStringLiteral("/base"); }
    // Parent of the base; after each escapes() row it must hold only base and base-old.
    QString outer() const { return tmp->path() + QStringLiteral("/outer"); }
    // A folder beside outer() holding v.txt, which the links in escapes() point at; its contents
    // must stay exactly as written.
    QString victim() const { return tmp->path() + QStringLiteral("/victim"); }
    // Paths and names cross the archive API as std::u16string, so these two helpers convert at
    // every call.
    static std::u16string u16(const QString &s) { return s.toStdU16String(); }
    static QString str(const std::u16string &s) { return QString::fromStdU16String(s); }
    // Extracts a whole entry in one call. It returns the markers "<no entry>" or "<failed>"
    // instead of real data, so a QCOMPARE against expected bytes shows which step went wrong.
    static QByteArray readAll(ArchiveHandle *h, int index);

    // Replaced by init() before each test; the previous directory is removed with its contents, so
    // no test sees another's files.
    std::unique_ptr<QTemporaryDir> tmp;
};

namespace {

using HandlePtr = std::unique_ptr<ArchiveHandle, decltype(&archiveClose)>;

// On failure the HandlePtr holds null, and unique_ptr never calls archiveClose for a null pointer,
// so tests can QVERIFY(h) and simply return.
HandlePtr openMemory(const QByteArray &bytes, const char *password = nullptr)
{
    return HandlePtr(archiveOpenMemory(bytes.constData(), std::size_t(bytes.size()), password), &archiveClose);
}

// In the time rows: the entry's DOS time.
constexpr qint64 FromDos = std::numeric_limits<qint64>::min();

// Converts Unix seconds to the 100-nanosecond ticks of the Windows FILETIME scale by scaling and
// adding the epoch offset. Example: 1700000000 gives 17000000000000000 + 116444736000000000 =
// 133444736000000000, and -86400 gives 116443872000000000. The product is formed in signed 64 bits
// before the cast, so times before 1970 still convert.
quint64 fileTime(qint64 unixSeconds)
{
    return quint64(unixSeconds * 10000000 + 116444736000000000LL);
}

// Returns "<missing>" when the file cannot be opened, so an absent file never compares equal to
// expected bytes, while an existing empty file still reads as empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists hidden and system entries too, sorted by name, so leftover dot-files show up in
// comparisons; a folder that does not exist yields an empty list.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

void tst_ArchiveReader::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A fixed zone three hours east of UTC without summer time.
    qputenv("TZ", "<+03>-3");
    // Makes the C library re-read TZ now, so the reader's local-time conversion of DOS fields uses
    // the fixed zone set above.
    tzset();
}

void tst_ArchiveReader::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // Creating the base also creates outer() on the way.
    QVERIFY(QDir().mkpath(base()));
    QVERIFY(QDir().mkpath(victim()));
}

QByteArray tst_ArchiveReader::readAll(ArchiveHandle *h, int index)
{
    ArchiveEntry e;
    if (archiveGetEntry(h, index, &e) != ArchiveSuccess)
        return QByteArray("<no entry>");
    // An empty entry still gets a one-byte buffer, so a non-null pointer and a nonzero size are
    // always passed. The result is truncated back to the real size afterwards, here to 0.
    QByteArray out(qMax(e.uncompressedSize, 1), '\0');
    if (archiveExtractToMemory(h, index, out.data(), std::size_t(out.size())) != ArchiveSuccess)
        return QByteArray("<failed>");
    out.truncate(e.uncompressedSize);
    return out;
}

void tst_ArchiveReader::handleChecks()
{
    ArchiveEntry e;
    // A null handle is rejected with 0x10000, both by lookups and by archiveClose.
    QCOMPARE(archiveGetEntry(nullptr, 0, &e), ArchiveResult(0x10000));
    QCOMPARE(archiveClose(nullptr), ArchiveResult(0x10000));
    ArchiveHandle other;
    // A struct whose kind is 2 is not accepted as an archive handle. Calls on it fail with
    // 0x80000, and that code stays as the last result.
    other.kind = 2;
    QVERIFY(!archiveIsHandle(&other));
    QVERIFY(!archiveIsHandle(nullptr));
    QCOMPARE(archiveGetEntry(&other, 0, &e), ArchiveResult(0x80000));
    QCOMPARE(archiveExtractToFile(&other, 0, u"x"), ArchiveResult(0x80000));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x80000));

    const QByteArray zip = build({file("a.txt", "A")});
    ArchiveHandle *h = archiveOpenMemory(zip.constData(), std::size_t(zip.size()), nullptr);
    QVERIFY(archiveIsHandle(h));
    // A successful open sets the last result back to success, replacing the 0x80000 left by the
    // calls above.
    QCOMPARE(archiveLastResult(), ArchiveSuccess);
    QCOMPARE(archiveClose(h), ArchiveSuccess);
}

void tst_ArchiveReader::countAndRange()
{
    QList<Item> items;
    // Entry i holds i*10 copies of the letter 'a'+i: for example f3 is thirty 'd' bytes, and f0 is
    // empty.
    for (int i = 0; i < 7; ++i)
        items << file("f" + QByteArray::number(i), QByteArray(i * 10, char('a' + i)));
    const QByteArray zip = build(items);
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry e;
    // Index -1 asks for the count rather than for an entry: it comes back in e.index (7), with the
    // name, sizes and attributes cleared.
    QCOMPARE(archiveGetEntry(h.get(), -1, &e), ArchiveSuccess);
    QCOMPARE(e.index, 7);
    QVERIFY(e.name.empty());
    QCOMPARE(e.uncompressedSize, 0);
    QCOMPARE(e.compressedSize, 0);
    QCOMPARE(e.attributes, 0u);
    // Valid indices run from 0 to 6; one past the end and anything below -1 give 0x10000.
    QCOMPARE(archiveGetEntry(h.get(), 7, &e), ArchiveResult(0x10000));
    QCOMPARE(archiveGetEntry(h.get(), -2, &e), ArchiveResult(0x10000));
    // Backwards and forwards, and the cached entry again.
    for (int i : {6, 2, 2, 5, 0}) {
        QCOMPARE(archiveGetEntry(h.get(), i, &e), ArchiveSuccess);
        QCOMPARE(e.index, i);
        QCOMPARE(str(e.name), QStringLiteral("f%1").arg(i));
        QCOMPARE(e.uncompressedSize, i * 10);
        QCOMPARE(readAll(h.get(), i), QByteArray(i * 10, char('a' + i)));
    }
    // Extraction checks the index the same way as lookup does.
    QCOMPARE(archiveExtractToMemory(h.get(), 7, &e, 1), ArchiveResult(0x10000));
}

void tst_ArchiveReader::cleanedNames_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("reported");
    // Each row stores a raw name and expects the cleaned one. Drive letters and leading separators
    // are dropped, backslashes become slashes, and a dot-dot cancels the segment before it or is
    // dropped when there is none. For example, in "a\..\..\b" the first ".." cancels "a", the
    // second has nothing to climb, and "b" is left.
    QTest::newRow("drive letter") << QByteArray("C:\\Windows\\x.dll") << "Windows/x.dll";
    QTest::newRow("server share") << QByteArray("\\\\server\\a") << "server/a";
    QTest::newRow("inner dot-dots") << QByteArray("a\\..\\..\\b") << "b";
    QTest::newRow("leading dot-dot") << QByteArray("../b") << "b";
    QTest::newRow("mixed separators") << QByteArray("a/..\\b/c") << "b/c";
    QTest::newRow("forty dot-dots") << QByteArray("../").repeated(40) + "tmp/evil.txt" << "tmp/evil.txt";
    QTest::newRow("backslash dot-dots") << QByteArray("..\\..\\evil.txt") << "evil.txt";
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << "etc/passwd";
    QTest::newRow("plain") << QByteArray("objects/clock/clock.kso") << "objects/clock/clock.kso";
    QTest::newRow("utf-8") << QByteArray("objects/h\xc3\xa9llo.txt") << QString::fromUtf8("objects/h\xc3\xa9llo.txt");
    // A byte that is not valid UTF-8 becomes U+FFFD instead of failing the entry.
    QTest::newRow("not utf-8") << QByteArray("a\xff.txt") << QString::fromUtf16(u"a\uFFFD.txt");
}

void tst_ArchiveReader::cleanedNames()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, reported);
    // The entry under test is placed second, so the lookup has to walk past index 0.
    const QByteArray zip = build({file("first", "1"), file(stored, "data")});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry e;
    QCOMPARE(archiveGetEntry(h.get(), 1, &e), ArchiveSuccess);
    QCOMPARE(str(e.name), reported);
}

void tst_ArchiveReader::attributes_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<quint32>("external");
    QTest::addColumn<quint32>("attributes");
    // Unix rows carry st_mode in the high 16 bits of the external attributes, and the reader maps
    // it to FAT-style bits. 040755, a directory, gives 0x10 for directory plus 0x20 for archive,
    // that is 0x30. A plain file gives 0x20, and 0100444, with no write bit, adds read-only 0x01
    // to give 0x21.
    QTest::newRow("unix directory") << int(Unix) << quint32(040755u << 16) << quint32(0x30);
    QTest::newRow("unix file") << int(Unix) << quint32(0100644u << 16) << quint32(0x20);
    QTest::newRow("unix read-only file") << int(Unix) << quint32(0100444u << 16) << quint32(0x21);
    // FAT rows pass their attribute byte through unchanged.
    QTest::newRow("fat read-only archive") << int(Fat) << quint32(0x21) << quint32(0x21);
    QTest::newRow("fat hidden system") << int(Fat) << quint32(0x06) << quint32(0x06);
    QTest::newRow("fat directory") << int(Fat) << quint32(0x10) << quint32(0x10);
}

void tst_ArchiveReader::attributes()
{
    QFETCH(int, host);
    QFETCH(quint32, external);
    QFETCH(quint32, attributes);
    Item item = file("entry", "x");
    item.host = host;
    item.external = external;
    const QByteArray zip = build({item});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry e;
    QCOMPARE(archiveGetEntry(h.get(), 0, &e), ArchiveSuccess);
    QCOMPARE(e.attributes, attributes);
}

void tst_ArchiveReader::times_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<qint64>("accessed");
    QTest::addColumn<qint64>("created");
    const qint64 m = 1700000000;
    const qint64 a = 1700000100;
    const qint64 c = 1600000000;
    QTest::newRow("dos fields alone") << QByteArray() << FromDos << FromDos << FromDos;
    // In a UT block the flag bits 1, 2 and 4 announce modification, access and creation times,
    // which follow in that order. Flags 1 therefore carry only m, and the other two times fall
    // back to DOS.
    QTest::newRow("UT flags 1") << timestampBlock(1, {qint32(m)}) << m << FromDos << FromDos;
    QTest::newRow("UT flags 7") << timestampBlock(7, {qint32(m), qint32(a), qint32(c)}) << m << a << c;
    // Flags 6 skips the modification slot, so the two values given are access and creation.
    QTest::newRow("UT flags 6") << timestampBlock(6, {qint32(a), qint32(c)}) << FromDos << a << c;
    // A foreign block with id "xy" and length 3 comes first. The reader has to step over it by its
    // stated length to reach the UT block.
    QTest::newRow("after another block") << QByteArray("xy\x03\x00" "abc", 7) + timestampBlock(3, {qint32(m), qint32(a)})
                                         << m << a << FromDos;
    // Flags 7 claim three times but only one follows: the one present is read, and the missing
    // ones fall back to DOS instead of reading past the block.
    QTest::newRow("block cut short") << timestampBlock(7, {qint32(m)}) << m << FromDos << FromDos;
    // A second UT block is ignored, so c never replaces m.
    QTest::newRow("first UT block only") << timestampBlock(1, {qint32(m)}) + timestampBlock(1, {qint32(c)}) << m
                                         << FromDos << FromDos;
    // A time one day before 1970 has to stay negative through the conversion.
    QTest::newRow("before 1970") << timestampBlock(1, {qint32(-86400)}) << qint64(-86400) << FromDos << FromDos;
}

void tst_ArchiveReader::times()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, modified);
    QFETCH(qint64, accessed);
    QFETCH(qint64, created);
    Item item = file("entry", "x");
    item.dosDateTime = dos(2024, 5, 6, 7, 8, 10);
    // The times under test come from the entry's local header extra field.
    item.localExtra = extra;
    const QByteArray zip = build({item});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry e;
    QCOMPARE(archiveGetEntry(h.get(), 0, &e), ArchiveSuccess);
    // 07:08:10 three hours east of UTC.
    const qint64 dosSeconds = QDateTime(QDate(2024, 5, 6), QTime(4, 8, 10), Qt::UTC).toSecsSinceEpoch();
    // Maps the sentinel to the DOS time, 04:08:10 UTC on the same day, and every time through
    // fileTime, so each row compares FILETIME values.
    auto expected = [dosSeconds](qint64 s) { return fileTime(s == FromDos ? dosSeconds : s); };
    QCOMPARE(e.modificationTime, expected(modified));
    QCOMPARE(e.accessTime, expected(accessed));
    QCOMPARE(e.creationTime, expected(created));
}

void tst_ArchiveReader::findEntry()
{
    // Two entries end in manifest.xml. Only the whole name matches, so the lookup must land on
    // index 2, not on objects/manifest.xml at 0.
    const QByteArray zip = build({file("objects/manifest.xml", "deep"), file("readme", "r"), file("manifest.xml", "top")});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    int index = 99;
    ArchiveEntry e;
    // With the flag set to true the comparison ignores case, so the upper-case name still finds
    // "manifest.xml".
    QCOMPARE(archiveFindEntry(h.get(), u"MANIFEST.XML", true, &index, &e), ArchiveSuccess);
    QCOMPARE(index, 2);
    QCOMPARE(e.index, 2);
    QCOMPARE(str(e.name), QStringLiteral("manifest.xml"));
    // A failed lookup gives 0x500 and also resets the outputs: the index becomes -1 and the entry
    // is cleared.
    QCOMPARE(archiveFindEntry(h.get(), u"MANIFEST.XML", false, &index, &e), ArchiveResult(0x500));
    QCOMPARE(index, -1);
    QCOMPARE(e.index, -1);
    QVERIFY(e.name.empty());
    // The index and entry outputs are optional and may be null.
    QCOMPARE(archiveFindEntry(h.get(), u"manifest.xml", false, &index, nullptr), ArchiveSuccess);
    QCOMPARE(index, 2);
    QCOMPARE(archiveFindEntry(h.get(), u"readme", false, nullptr, nullptr), ArchiveSuccess);
    // A leading part of a name does not match, even when case is ignored.
    QCOMPARE(archiveFindEntry(h.get(), u"manifest", true, &index, nullptr), ArchiveResult(0x500));
    QCOMPARE(readAll(h.get(), 2), QByteArray("top"));
}

void tst_ArchiveReader::resultText()
{
    char16_t buffer[64];
    // The return value is the full length of the text (29 here) whatever the buffer size. A 5-unit
    // buffer receives the first 4 characters and a terminator.
    QCOMPARE(archiveResultText(0x500, buffer, 5), 29);
    QCOMPARE(str(buffer), QStringLiteral("File"));
    // A null buffer of size 0 only measures the text.
    QCOMPARE(archiveResultText(0x500, nullptr, 0), 29);
    QCOMPARE(archiveResultText(0x12345, buffer, 64), 23);
    QCOMPARE(str(buffer), QStringLiteral("unknown zip result code"));
    archiveSetLastResult(0x1000);
    // With code 1 the text given is that of the last result set, 0x1000 here, which passwords()
    // sees for a missing or wrong password.
    QCOMPARE(archiveResultText(1, buffer, 64), 25);
    QCOMPARE(str(buffer), QStringLiteral("Correct password required"));
    QCOMPARE(archiveResultText(0, buffer, 64), 7);
    QCOMPARE(str(buffer), QStringLiteral("Success"));
}

void tst_ArchiveReader::threeSourcesReadTheSame()
{
    Item big = file("objects/big.bin", QByteArray(100000, '\0'));
    for (int i = 0; i < big.data.size(); ++i)
        big.data[i] = char((i * 7919) % 251);
    // Gives the entry a UT modification time, checked later on the extracted file.
    big.localExtra = timestampBlock(1, {1700000000});
    const QByteArray zip = build({folder("objects/"), big, file("objects/small.txt", "small"),
                                  file("empty.txt", QByteArray())});
    QVERIFY(!zip.isEmpty());
    const QString zipPath = tmp->filePath(QStringLiteral("a.zip"));
    QVERIFY(write(zipPath, zip));
    const QString prefixed = tmp->filePath(QStringLiteral("prefixed.bin"));
    // The second copy starts 1234 bytes into its file, and the descriptor is left positioned at
    // that point.
    const QByteArray prefix(1234, 'P');
    QVERIFY(write(prefixed, prefix + zip));
    const int fd = ::open(QFile::encodeName(prefixed).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::lseek(fd, prefix.size(), SEEK_SET), off_t(prefix.size()));

    // One archive opened three ways: by path, by descriptor and from memory. Each must then list
    // and extract identically.
    HandlePtr fromFile(archiveOpenFile(u16(zipPath), nullptr), &archiveClose);
    HandlePtr fromHandle(archiveOpenHandle(fd, nullptr), &archiveClose);
    HandlePtr fromMemory = openMemory(zip);
    QVERIFY(fromFile && fromHandle && fromMemory);

    int n = 0;
    for (ArchiveHandle *h : {fromFile.get(), fromHandle.get(), fromMemory.get()}) {
        ++n;
        ArchiveEntry count;
        QCOMPARE(archiveGetEntry(h, -1, &count), ArchiveSuccess);
        // Four entries: the folder, the big file, the small file and the empty file.
        QCOMPARE(count.index, 4);
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            ArchiveEntry e;
            QCOMPARE(archiveGetEntry(h, i, &e), ArchiveSuccess);
            names << str(e.name);
        }
        QCOMPARE(names, QStringList({"objects/", "objects/big.bin", "objects/small.txt", "empty.txt"}));
        QCOMPARE(readAll(h, 1), big.data);
        QCOMPARE(readAll(h, 2), QByteArray("small"));

        // To a file under the base, with the entry's modification time.
        const QString target = QStringLiteral("copy%1/big.bin").arg(n);
        QCOMPARE(archiveSetBaseDirectory(h, u16(base())), ArchiveSuccess);
        // The copyN folder does not exist yet, so extraction to a file must create missing parent
        // folders under the base.
        QCOMPARE(archiveExtractToFile(h, 1, u16(target)), ArchiveSuccess);
        QCOMPARE(fileBytes(base() + "/" + target), big.data);
        // The file's modification time is taken from the UT block (1700000000), not from the DOS
        // fields.
        QCOMPARE(QFileInfo(base() + "/" + target).lastModified().toSecsSinceEpoch(), qint64(1700000000));
        // An empty entry still produces a file, of size zero.
        QCOMPARE(archiveExtractToFile(h, 3, u16(QStringLiteral("copy%1/empty.txt").arg(n))), ArchiveSuccess);
        QCOMPARE(QFileInfo(base() + QStringLiteral("/copy%1/empty.txt").arg(n)).size(), qint64(0));

        // To a descriptor, which stays open.
        const QString out = tmp->filePath(QStringLiteral("out%1.bin").arg(n));
        const int outFd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(outFd >= 0);
        // Extraction writes at the descriptor's current position and leaves it open, so the "!"
        // written afterwards follows "small" in the file.
        QCOMPARE(archiveExtractToHandle(h, 2, outFd), ArchiveSuccess);
        // A directory entry sent to a descriptor writes no bytes and still succeeds.
        QCOMPARE(archiveExtractToHandle(h, 0, outFd), ArchiveSuccess); // a directory: nothing
        QCOMPARE(::write(outFd, "!", 1), ssize_t(1));
        ::close(outFd);
        QCOMPARE(fileBytes(out), QByteArray("small!"));
    }
    // Closing the handle made from fd must not close fd itself, as the lseek after it shows.
    fromHandle.reset();
    // The caller's descriptor stays open.
    QVERIFY(::lseek(fd, 0, SEEK_SET) == 0);
    ::close(fd);
}

void tst_ArchiveReader::notAnArchive()
{
    // 620 bytes of text with no ZIP structure at all.
    const QByteArray junk = QByteArray("This is no ZIP archive at all.\n").repeated(20);
    const QString path = tmp->filePath(QStringLiteral("junk.zip"));
    QVERIFY(write(path, junk));
    // Path, memory and descriptor opens all return null and leave 0x200 as the last result.
    QVERIFY(!archiveOpenFile(u16(path), nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
    QVERIFY(!archiveOpenMemory(junk.constData(), std::size_t(junk.size()), nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QVERIFY(!archiveOpenHandle(fd, nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
    // A failed open leaves the caller's descriptor open.
    QVERIFY(::fcntl(fd, F_GETFD) != -1); // still the caller's
    ::close(fd);
    // A path that does not exist and a null memory block give the same 0x200.
    QVERIFY(!archiveOpenFile(u16(tmp->filePath(QStringLiteral("missing.zip"))), nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
    QVERIFY(!archiveOpenMemory(nullptr, 0, nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
}

void tst_ArchiveReader::onlyRegularFilesOpen_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"fifo", "link to a fifo", "folder", "link to a folder"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Only a regular file (after links) opens as an archive: a FIFO would block the open for
// ever. Each is refused at once.
void tst_ArchiveReader::onlyRegularFilesOpen()
{
    QFETCH(QString, kind);
    const QString path = tmp->filePath(QStringLiteral("x.zip"));
    const QString fifo = tmp->filePath(QStringLiteral("fifo"));
    // The FIFO is created for every row; the folder rows simply leave it unused.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind == QLatin1String("fifo"))
        QVERIFY(QFile::rename(fifo, path));
    else if (kind == QLatin1String("link to a fifo"))
        QVERIFY(QFile::link(fifo, path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else {
        QVERIFY(QDir().mkpath(tmp->filePath(QStringLiteral("folder"))));
        QVERIFY(QFile::link(tmp->filePath(QStringLiteral("folder")), path));
    }
    // The open must fail at once with 0x200. Opening a FIFO with no writer would block, so this
    // line hanging would also show a fault.
    QVERIFY(!archiveOpenFile(u16(path), nullptr));
    QCOMPARE(archiveLastResult(), ArchiveResult(0x200));
}

void tst_ArchiveReader::pipeCannotSeek()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const QByteArray zip = build({file("a", "b")});
    // The whole archive is written into the pipe before opening, so its data is available and only
    // the lack of seeking can make the open fail. The one-entry archive is small enough that the
    // write returns without a reader.
    QCOMPARE(::write(fds[1], zip.constData(), size_t(zip.size())), ssize_t(zip.size()));
    QVERIFY(!archiveOpenHandle(fds[0], nullptr));
    // A descriptor that cannot seek is refused with 0x2000000.
    QCOMPARE(archiveLastResult(), ArchiveResult(0x2000000));
    ::close(fds[0]);
    ::close(fds[1]);
}

// An entry that declares more than the 32-bit size field holds is reported with the
// largest size, never a small one cut from it, and is not extracted.
void tst_ArchiveReader::oversizedEntry()
{
    QByteArray zip = build({file("big.bin", QByteArray(1000, 'z'))});
    // The local header starts at byte 0, and the central record is located by its signature.
    const int central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    QVERIFY(central > 0);
    QVERIFY(zip.startsWith(QByteArray("PK\x03\x04", 4)));
    for (int i = 0; i < 4; ++i) {
        zip[central + 24 + i] = char(0xff); // uncompressed size 4 GB - 1, in the central and the local header
        // The uncompressed size lies at offset 22 in the local header and at offset 24 in the
        // central record. Both copies are set alike, so the two headers still agree with each
        // other.
        zip[22 + i] = char(0xff);
    }
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry entry;
    QCOMPARE(archiveGetEntry(h.get(), 0, &entry), ArchiveResult(0));
    // 0xFFFFFFFF does not fit the int field, so the reader reports INT32_MAX instead of a value
    // cut down from it.
    QCOMPARE(entry.uncompressedSize, std::numeric_limits<std::int32_t>::max());
    archiveSetBaseDirectory(h.get(), u16(base()));
    // Extraction to a file is refused with 0x700, and the base stays empty.
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"big.bin"), ArchiveResult(0x700));
    QVERIFY(entriesOf(base()).isEmpty());
    char buffer[64];
    QCOMPARE(archiveExtractToMemory(h.get(), 0, buffer, sizeof buffer), ArchiveResult(0x700));
}

void tst_ArchiveReader::zip64Sizes_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<bool>("whole"); // whether the entries read whole
    const QList<Item> items{file("objects/a.xml", QByteArray(3000, 'a')), unixItem("objects/b.txt", "bee", 0100644),
                            file("objects/c.xml", "<Group/>")};
    QList<Item> stored = items;
    // Method 0 stores the data as is, so the stored row checks size handling without inflation.
    for (Item &item : stored)
        item.method = 0;
    QTest::newRow("deflated") << zip64(items) << true;
    QTest::newRow("stored") << zip64(stored) << true;
    // Sizes that state more than the data holds: the entry ends early, and nothing past
    // its stored bytes is read.
    QTest::newRow("the extra field states more than there is") << zip64(stored, 5000) << false;
}

// Sizes of 0xFFFFFFFF in the records with the real ones in the ZIP64 extra field (as tools
// write when asked for ZIP64) are read from the extra field: the entries report and
// extract with their own sizes, and stand apart.
void tst_ArchiveReader::zip64Sizes()
{
    QFETCH(QByteArray, zip);
    QFETCH(bool, whole);
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    const QList<QByteArray> expected{QByteArray(3000, 'a'), "bee", "<Group/>"};
    archiveSetBaseDirectory(h.get(), u16(base()));
    for (int i = 0; i < 3; ++i) {
        ArchiveEntry entry;
        QCOMPARE(archiveGetEntry(h.get(), i, &entry), ArchiveResult(0));
        // In the over-stated row every entry reports the 5000 from its extra field, even though
        // its data is shorter.
        QCOMPARE(entry.uncompressedSize, whole ? expected.at(i).size() : 5000);
        // The cleaned name serves as the target path, which creates objects/ below the base.
        const ArchiveResult extracted = archiveExtractToFile(h.get(), i, entry.name);
        // An entry whose stated size exceeds its data fails with 0x5000000 instead of reading on
        // into the next entry.
        QCOMPARE(extracted, whole ? ArchiveResult(0) : ArchiveResult(0x5000000));
        if (whole)
            QCOMPARE(fileBytes(base() + QLatin1Char('/') + str(entry.name)), expected.at(i));
    }
    // A failed extraction leaves no file behind, not even a partial one.
    if (!whole)
        QCOMPARE(entriesOf(base() + QStringLiteral("/objects")), QStringList());
}

// An entry whose local header does not match its central record cannot be read (0x700),
// and is still named, so that a caller can say which one.
void tst_ArchiveReader::entryNamedWhenDamaged()
{
    QByteArray zip = build({file("a.txt", "a"), file("objects/b.xml", "<Group/>")});
    // Locates the local header of the second entry through its central record, so that the patch
    // hits that entry alone.
    const int local = localHeaderOf(centralRecords(zip).at(1));
    zip[local + 14] = char(zip[local + 14] ^ 0x55); // the CRC the local header states
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry entry;
    // Lookup fails with 0x700, yet the entry still carries its index and name, while its size is
    // reported as 0.
    QCOMPARE(archiveGetEntry(h.get(), 1, &entry), ArchiveResult(0x700));
    QCOMPARE(entry.index, 1);
    QCOMPARE(str(entry.name), QStringLiteral("objects/b.xml"));
    QCOMPARE(entry.uncompressedSize, 0);
}

void tst_ArchiveReader::entriesSharingTheirBytes_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<bool>("opens");
    // A megabyte of zeros compresses to very little, so fifty records pointing at it would claim
    // fifty megabytes from a small archive.
    const Item megabyte = file("objects/big000.bin", QByteArray(1024 * 1024, '\0'));
    QTest::newRow("fifty records of one local entry") << listedManyTimes(megabyte, 50) << false;
    // Even two records sharing one local entry are enough to refuse the archive.
    QTest::newRow("two records of one local entry") << listedManyTimes(megabyte, 2) << false;
    QTest::newRow("an entry within another's data") << nested("holder.bin", file("inner.txt", "inner data")) << false;
    // The same entry listed once opens normally, so the refusal above comes only from the sharing.
    QTest::newRow("one record of the entry") << listedManyTimes(megabyte, 1) << true;
    const QByteArray three = build({file("a.txt", "a"), folder("b/"), file("b/c.txt", "c")});
    QList<QByteArray> reversed = centralRecords(three);
    std::reverse(reversed.begin(), reversed.end());
    // The central records are written in reverse order against their data; order alone must not
    // refuse an archive.
    QTest::newRow("entries listed in another order than their data") << withCentral(three, reversed) << true;
}

// Entries whose local headers or data share bytes are no archive: fifty records of one
// megabyte-entry would extract fifty megabytes from one, and the installer would check
// each record's size as if it were apart. Such an archive does not open (0x700), whatever
// the order of the records; entries apart open in any order.
void tst_ArchiveReader::entriesSharingTheirBytes()
{
    QFETCH(QByteArray, zip);
    QFETCH(bool, opens);
    QVERIFY(!zip.isEmpty());
    HandlePtr h = openMemory(zip);
    QCOMPARE(bool(h), opens);
    if (!opens) {
        QCOMPARE(archiveLastResult(), ArchiveResult(0x700));
        return;
    }
    ArchiveEntry count;
    QCOMPARE(archiveGetEntry(h.get(), -1, &count), ArchiveResult(0));
    // count.index holds the number of entries, as in countAndRange.
    for (int i = 0; i < count.index; ++i) {
        ArchiveEntry entry;
        QCOMPARE(archiveGetEntry(h.get(), i, &entry), ArchiveResult(0));
        // Directory entries have no data, so only files are read back.
        if (!(entry.attributes & ArchiveEntry::Directory))
            QCOMPARE(readAll(h.get(), i).size(), entry.uncompressedSize);
    }
}

void tst_ArchiveReader::memoryInChunks()
{
    QByteArray data;
    // "0,1,...,999," is 10*2 + 90*3 + 900*4 = 3890 bytes.
    for (int i = 0; i < 1000; ++i)
        data += QByteArray::number(i) + ',';
    const QByteArray zip = build({file("other", "o"), file("numbers.txt", data)});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    QByteArray joined;
    char chunk[7];
    ArchiveResult r = ArchiveMoreData;
    int calls = 0;
    // Each call fills the next 7 bytes and returns ArchiveMoreData until the last one. The cap of
    // 10000 calls stops a loop that never ends.
    while (r == ArchiveMoreData && calls < 10000) {
        r = archiveExtractToMemory(h.get(), 1, chunk, sizeof chunk);
        ++calls;
        // The final call fills only what is left: after 555 full calls 3885 bytes are joined, so
        // the last call adds 5.
        const int left = data.size() - joined.size();
        joined.append(chunk, qMin<int>(sizeof chunk, left));
    }
    QCOMPARE(r, ArchiveSuccess);
    QCOMPARE(joined, data);
    // 3890 bytes in 7-byte chunks take (3890 + 6) / 7 = 556 calls.
    QCOMPARE(calls, (data.size() + 6) / 7);
    // Another entry in between starts the first one over.
    QCOMPARE(archiveExtractToMemory(h.get(), 1, chunk, sizeof chunk), ArchiveMoreData);
    QCOMPARE(readAll(h.get(), 0), QByteArray("o"));
    QCOMPARE(archiveExtractToMemory(h.get(), 1, chunk, sizeof chunk), ArchiveMoreData);
    // Extracting entry 0 in between resets entry 1, so the chunk holds its first 7 bytes,
    // "0,1,2,3".
    QCOMPARE(QByteArray(chunk, 7), data.left(7));
}

void tst_ArchiveReader::passwords()
{
    Item secret = file("secret.txt", QByteArray("the secret text ").repeated(50));
    // The deflated entry and its stored copy share one password. The stored copy checks decryption
    // without inflation.
    secret.password = "open sesame";
    Item stored = secret;
    stored.name = "stored.txt";
    stored.method = 0;
    const QByteArray zip = build({file("plain.txt", "plain"), secret, stored});
    QVERIFY(!zip.isEmpty());
    QByteArray out(4096, '\0');

    HandlePtr none = openMemory(zip);
    // Without a password both encrypted entries give 0x1000, and no file appears under the base.
    QCOMPARE(archiveExtractToMemory(none.get(), 1, out.data(), std::size_t(out.size())), ArchiveResult(0x1000));
    QCOMPARE(archiveSetBaseDirectory(none.get(), u16(base())), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(none.get(), 2, u"stored.txt"), ArchiveResult(0x1000));
    QVERIFY(!QFile::exists(base() + "/stored.txt"));
    // The unencrypted entry still reads on a handle that cannot decrypt the others.
    QCOMPARE(readAll(none.get(), 0), QByteArray("plain"));

    // A password one character longer is treated as missing: 0x1000 for both encrypted entries.
    HandlePtr wrong = openMemory(zip, "open sesame!");
    QCOMPARE(archiveExtractToMemory(wrong.get(), 1, out.data(), std::size_t(out.size())), ArchiveResult(0x1000));
    QCOMPARE(archiveExtractToMemory(wrong.get(), 2, out.data(), std::size_t(out.size())), ArchiveResult(0x1000));
    QCOMPARE(readAll(wrong.get(), 0), QByteArray("plain"));

    HandlePtr right = openMemory(zip, "open sesame");
    QCOMPARE(readAll(right.get(), 1), secret.data);
    QCOMPARE(readAll(right.get(), 2), secret.data);
    QCOMPARE(readAll(right.get(), 0), QByteArray("plain"));
    QCOMPARE(archiveSetBaseDirectory(right.get(), u16(base())), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(right.get(), 1, u"secret.txt"), ArchiveSuccess);
    QCOMPARE(fileBytes(base() + "/secret.txt"), secret.data);
}

void tst_ArchiveReader::corruptedEntryKeepsOldFile()
{
    Item item = file("data.txt", QByteArray("0123456789abcdef").repeated(64));
    // Stored, so the byte flipped below lies in the raw data that the CRC covers.
    item.method = 0;
    QByteArray zip = build({item});
    // Flip one byte of the stored data: the entry no longer matches its CRC.
    const int at = zip.indexOf("0123456789abcdef") + 100;
    zip[at] = char(zip[at] ^ 0x20);
    QVERIFY(write(base() + "/data.txt", "old contents"));
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    QCOMPARE(archiveSetBaseDirectory(h.get(), u16(base())), ArchiveSuccess);
    // The CRC mismatch gives 0x5000000, and the existing data.txt keeps its old contents.
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"data.txt"), ArchiveResult(0x5000000));
    QCOMPARE(fileBytes(base() + "/data.txt"), QByteArray("old contents"));
    QCOMPARE(entriesOf(base()), QStringList{"data.txt"}); // no temporary file left
    QByteArray out(2048, '\0');
    // Memory and descriptor extraction report the same code for the damaged entry.
    QCOMPARE(archiveExtractToMemory(h.get(), 0, out.data(), std::size_t(out.size())), ArchiveResult(0x5000000));
    const QString handleOut = tmp->filePath(QStringLiteral("h.bin"));
    const int fd = ::open(QFile::encodeName(handleOut).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QCOMPARE(archiveExtractToHandle(h.get(), 0, fd), ArchiveResult(0x5000000));
    ::close(fd);

    // A deflated entry with a damaged byte fails to inflate or to match its CRC.
    Item packed = file("x.txt", QByteArray("abcdefgh").repeated(500));
    QByteArray damaged = build({packed});
    // The data starts after the 30-byte fixed local header and the name, with no local extra
    // field: for "x.txt" at byte 35, so byte 39 is flipped.
    const int dataStart = 30 + packed.name.size();
    damaged[dataStart + 4] = char(damaged[dataStart + 4] ^ 0x55);
    HandlePtr d = openMemory(damaged);
    QVERIFY(d);
    QCOMPARE(archiveSetBaseDirectory(d.get(), u16(base())), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(d.get(), 0, u"x.txt"), ArchiveResult(0x5000000));
    // The failed inflation or CRC check leaves no x.txt behind.
    QVERIFY(!QFile::exists(base() + "/x.txt"));
}

void tst_ArchiveReader::directoryEntry()
{
    const QByteArray zip = build({folder("w/x/"), unixItem("u/", QByteArray(), 040755)});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    // Apps/K does not exist when it is set as the base. Extracting a directory entry creates it
    // together with the entry's folders.
    const QString apps = base() + QStringLiteral("/Apps/K");
    QCOMPARE(archiveSetBaseDirectory(h.get(), u16(apps)), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"w/x/"), ArchiveSuccess);
    QVERIFY(QFileInfo(apps + "/w/x").isDir());
    QCOMPARE(archiveExtractToFile(h.get(), 1, u"u/"), ArchiveSuccess);
    QVERIFY(QFileInfo(apps + "/u").isDir());
    // Three dot-dots from base/Apps/K reach outer(). The target is refused with 0x200, and nothing
    // is created there.
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"../../../escape/"), ArchiveResult(0x200));
    QVERIFY(!QFile::exists(outer() + "/escape"));
}

namespace {

// How escapes() prepares the base before extracting: Plain leaves it empty, LinkAtTarget puts a
// symlink where the file will go, the three FolderLink setups make sub a link to victim, to
// base-old or to a real folder inside base, and DeepBase nests the base over 300 characters deep.
enum Setup { Plain, LinkAtTarget, FolderLinkOutside, FolderLinkToSibling, FolderLinkInside, DeepBase };

} // namespace

void tst_ArchiveReader::escapes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<quint32>("unixMode"); // 0: a FAT file
    QTest::addColumn<int>("setup");
    QTest::addColumn<quint32>("result");
    QTest::addColumn<QString>("landed"); // relative to the base; empty: nothing written

    // The dot-dot and root rows succeed because escapes() extracts to the cleaned name, which
    // keeps them inside the base.
    QTest::newRow("drive letter") << QByteArray("C:\\evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("drive letter then dot-dots") << QByteArray("C:..\\..\\evil.txt") << 0u << int(Plain) << 0u
                                                << "evil.txt";
    QTest::newRow("leading slash") << QByteArray("/evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("leading backslashes") << QByteArray("\\\\evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("dot-dot slash") << QByteArray("../evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("dot-dot backslash") << QByteArray("..\\..\\evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("inner dot-dots") << QByteArray("a/b/../../../evil.txt") << 0u << int(Plain) << 0u << "evil.txt";
    QTest::newRow("forty dot-dots") << QByteArray("../").repeated(40) + "tmp/evil.txt" << 0u << int(Plain) << 0u
                                    << "tmp/evil.txt";
    // "a/.." cancels to nothing, and a name left empty is refused.
    QTest::newRow("trailing dot-dot") << QByteArray("a/..") << 0u << int(Plain) << 0x200u << "";
    QTest::newRow("dot-dot alone") << QByteArray("..") << 0u << int(Plain) << 0x200u << "";
    // The Unix type bits in these modes mark a symlink (0120000), a FIFO (010000), a character
    // device (020000) and a socket (0140000); each is refused.
    QTest::newRow("symlink entry") << QByteArray("link") << 0120777u << int(Plain) << 0x200u << "";
    QTest::newRow("fifo entry") << QByteArray("fifo") << 010644u << int(Plain) << 0x200u << "";
    QTest::newRow("device entry") << QByteArray("dev") << 020644u << int(Plain) << 0x200u << "";
    QTest::newRow("socket entry") << QByteArray("sock") << 0140644u << int(Plain) << 0x200u << "";
    QTest::newRow("unix file") << QByteArray("plain.txt") << 0100644u << int(Plain) << 0u << "plain.txt";
    // A symlink already stands at t.txt pointing at v.txt. Extraction must replace it with a real
    // file, not write through it.
    QTest::newRow("link at the target") << QByteArray("t.txt") << 0u << int(LinkAtTarget) << 0u << "t.txt";
    QTest::newRow("folder link outside") << QByteArray("sub/x.txt") << 0u << int(FolderLinkOutside) << 0x200u << "";
    // "outer/base-old" begins with the text "outer/base". A bare string-prefix check would let the
    // link through, so this row needs a comparison by whole path segments.
    QTest::newRow("folder link to sibling") << QByteArray("sub/x.txt") << 0u << int(FolderLinkToSibling) << 0x200u
                                            << "";
    // A link that resolves inside the base is followed, and the data lands in real/.
    QTest::newRow("folder link inside") << QByteArray("sub/x.txt") << 0u << int(FolderLinkInside) << 0u
                                        << "real/x.txt";
    // The 0x01 stands where a NUL is patched in after building.
    QTest::newRow("NUL in name") << QByteArray("evil\x01" "NUL.txt") << 0u << int(Plain) << 0x200u << "";
    QTest::newRow("control character") << QByteArray("evil\x1f.txt") << 0u << int(Plain) << 0x200u << "";
    // Bytes past 0x7f are no control characters, whatever the sign of a char.
    QTest::newRow("utf-8 name") << QByteArray("h\xc3\xa9llo.txt") << 0u << int(Plain) << 0u << "h\xc3\xa9llo.txt";
    // Thirty segments of 11 characters add 330 characters to the base.
    QTest::newRow("base deeper than 260") << QByteArray("deep.txt") << 0u << int(DeepBase) << 0u << "deep.txt";
}

void tst_ArchiveReader::escapes()
{
    QFETCH(QByteArray, stored);
    QFETCH(quint32, unixMode);
    QFETCH(int, setup);
    QFETCH(quint32, result);
    QFETCH(QString, landed);

    // minizip writes names as C strings: a NUL is patched in afterwards.
    const bool withNul = stored.contains("\x01" "NUL");
    // A unixMode of 0 builds a FAT entry, so only the Unix rows carry type bits.
    Item item = unixMode ? unixItem(stored, "payload", unixMode) : file(stored, "payload");
    item.method = 0;
    QByteArray zip = build({item});
    QVERIFY(!zip.isEmpty());
    if (withNul)
        zip.replace(QByteArray("evil\x01" "NUL"), QByteArray("evil\0NUL", 8));

    QVERIFY(write(victim() + "/v.txt", "victim"));
    // base-old exists in every row, so the sibling check always has a real folder to inspect.
    QVERIFY(QDir().mkpath(outer() + "/base-old"));
    QString baseDir = base();
    switch (setup) {
    case LinkAtTarget:
        QVERIFY(QFile::link(victim() + "/v.txt", base() + "/t.txt"));
        break;
    case FolderLinkOutside:
        QVERIFY(QFile::link(victim(), base() + "/sub"));
        break;
    case FolderLinkToSibling:
        QVERIFY(QFile::link(outer() + "/base-old", base() + "/sub"));
        break;
    case FolderLinkInside:
        QVERIFY(QDir().mkpath(base() + "/real"));
        QVERIFY(QFile::link(base() + "/real", base() + "/sub"));
        break;
    case DeepBase:
        baseDir = base() + QStringLiteral("/abcdefghij").repeated(30);
        QVERIFY(baseDir.size() > 300);
        break;
    }

    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    QCOMPARE(archiveSetBaseDirectory(h.get(), u16(baseDir)), ArchiveSuccess);
    ArchiveEntry e;
    QCOMPARE(archiveGetEntry(h.get(), 0, &e), ArchiveSuccess);
    // The target is the cleaned name, so each row tests name cleaning and the path checks
    // together.
    QCOMPARE(archiveExtractToFile(h.get(), 0, e.name), ArchiveResult(result));

    if (!landed.isEmpty()) {
        const QFileInfo info(baseDir + "/" + landed);
        // The landed file must be a regular file holding the payload; in the LinkAtTarget row this
        // proves the link was replaced.
        QVERIFY2(info.exists() && !info.isSymLink(), qPrintable(info.filePath()));
        QCOMPARE(fileBytes(info.filePath()), QByteArray("payload"));
    }
    // Nothing beside the base, nothing in the other folders, no link made.
    QCOMPARE(entriesOf(outer()), QStringList({"base", "base-old"}));
    QCOMPARE(entriesOf(outer() + "/base-old"), QStringList());
    QCOMPARE(entriesOf(victim()), QStringList{"v.txt"});
    QCOMPARE(fileBytes(victim() + "/v.txt"), QByteArray("victim"));
    // A refused Plain row leaves nothing in the base.
    if (setup == Plain && landed.isEmpty())
        QCOMPARE(entriesOf(base()), QStringList());
    if (setup == Plain || setup == DeepBase) {
        // Walks the whole base: no symlink may have been created, and no entry whose name starts
        // with ".kx-" may be left behind.
        QDirIterator it(base(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            QVERIFY2(!it.fileInfo().isSymLink(), qPrintable(it.filePath()));
            QVERIFY2(!it.fileName().startsWith(QLatin1String(".kx-")), qPrintable(it.filePath()));
        }
    }
}

void tst_ArchiveReader::longNameIsWhole()
{
    // Names longer than 260 characters are read and written whole.
    const QByteArray name = QByteArray("objects/") + QByteArray("n").repeated(200) + "/" + QByteArray("m").repeated(200)
        + ".txt";
    const QByteArray zip = build({file(name, "long")});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    ArchiveEntry e;
    QCOMPARE(archiveGetEntry(h.get(), 0, &e), ArchiveSuccess);
    QCOMPARE(str(e.name), QString::fromLatin1(name));
    int index = -1;
    // The long name is found by an exact lookup, and the extraction below creates its
    // 200-character folder.
    QCOMPARE(archiveFindEntry(h.get(), e.name, false, &index, nullptr), ArchiveSuccess);
    QCOMPARE(index, 0);
    QCOMPARE(archiveSetBaseDirectory(h.get(), u16(base())), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(h.get(), 0, e.name), ArchiveSuccess);
    QCOMPARE(fileBytes(base() + "/" + QString::fromLatin1(name)), QByteArray("long"));
}

void tst_ArchiveReader::baseThroughSymlink()
{
    // A base reached through a link: targets are compared with the resolved base.
    const QString linkedBase = tmp->filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(base(), linkedBase));
    const QByteArray zip = build({file("a/b.txt", "b")});
    HandlePtr h = openMemory(zip);
    QVERIFY(h);
    // The base is given through the link and with a trailing backslash, which is taken as a
    // separator.
    QCOMPARE(archiveSetBaseDirectory(h.get(), u16(linkedBase + "\\")), ArchiveSuccess);
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"a/b.txt"), ArchiveSuccess);
    QCOMPARE(fileBytes(base() + "/a/b.txt"), QByteArray("b"));
    // A backslash inside a target also separates folders, so the data lands in a/c.txt.
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"a\\c.txt"), ArchiveSuccess);
    QCOMPARE(fileBytes(base() + "/a/c.txt"), QByteArray("b"));
    // A relative target that climbs above the resolved base is refused with 0x200.
    QCOMPARE(archiveExtractToFile(h.get(), 0, u"../outer-x.txt"), ArchiveResult(0x200));
    // An absolute target is the caller's choice.
    const QString absolute = victim() + "/abs/b.txt";
    QCOMPARE(archiveExtractToFile(h.get(), 0, u16(absolute)), ArchiveSuccess);
    QCOMPARE(fileBytes(absolute), QByteArray("b"));
}

// Writes the seeds of the fuzz target "zip" (valid packages and the hostile fixtures)
// into the folder KESTROX_FUZZ_SEEDS names; skipped in ordinary runs.
QTEST_MAIN(tst_ArchiveReader)
#include "tst_ArchiveReader.moc"
