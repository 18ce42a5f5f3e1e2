#include "DeviceFolder.h"
#include "DeviceIcon.h"
#include "DeviceIcons.h"
#include "SystemMetrics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The shell's icon extraction stand-in: where a file's icons are, which image of an ICO
// file is the large and which the small icon at the screen's icon sizes, PNG and BMP
// files as their own icon, and what is refused. Images are not decoded here, so the
// files hold marked bytes instead of real pictures; the command provider's tests draw
// real ones. Also the icon metrics and the logical pixels per inch they go with.
namespace {

// Expected icons that start with this signature are checked as PNG, all others as DIB.
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

// One picture in an ICO file; its bytes are only compared, never decoded.
struct Image
{
    int side;         // 256 is written as 0, as ICO files do
    int bitCount;
    QByteArray data;  // the image's bytes
};

// Low byte first, so 0x0102 gives the bytes 02 01.
QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff);
}

// Two 16-bit halves, the low half first, giving four little-endian bytes.
QByteArray le32(quint32 v)
{
    return le16(int(v & 0xffff)) + le16(int(v >> 16));
}

// Builds a 6-byte header (reserved 0, type 1, image count), one 16-byte entry per image, then the
// images in list order.
QByteArray ico(const QList<Image> &images)
{
    QByteArray head = le16(0) + le16(1) + le16(images.size());
    QByteArray body;
    // The first image starts just past the directory, so with two images it is at 6 + 16 * 2 = 38
    // and the second at 38 plus the first's size.
    const int first = 6 + 16 * images.size();
    for (const Image &i : images) {
        head += char(i.side % 256);
        head += char(i.side % 256);
        // Colour count and reserved byte, one plane, the bit count, the image's size and its
        // offset, the offset taken before this image is appended.
        head += QByteArray(2, '\0') + le16(1) + le16(i.bitCount) + le32(quint32(i.data.size()))
            + le32(quint32(first + body.size()));
        body += i.data;
    }
    return head + body;
}

// Holds what one extraction returns; the destructor frees both handles, even when a failed
// comparison leaves the test early.
struct Icons
{
    HICON large = nullptr;
    HICON small = nullptr;
    UINT count = 0;
    ~Icons()
    {
        DeviceIcons::destroyIcon(large);
        DeviceIcons::destroyIcon(small);
    }
    // Null gives an empty array, which is how rows that expect no icon compare equal.
    QByteArray bytes(HICON icon) const
    {
        return icon ? QByteArray(reinterpret_cast<const char *>(icon->data.data()), int(icon->data.size()))
                    : QByteArray();
    }
};

} // namespace

Q_DECLARE_METATYPE(Image)

class tst_PlatformIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconSizesFollowTheScreen();
    void logPixels();
    void icoImages_data();
    void icoImages();
    void pngAndBmpServeAsBoth();
    void filesAndIndexes();
    void refused_data();
    void refused();
    void hookSeesEveryRequest();

private:
    bool write(const QString &relative, const QByteArray &bytes);
    QString path(const QString &relative) const { return files->path() + QLatin1Char('/') + relative; }

    // Lasts the whole run; files is recreated by init, so each test writes into an empty folder
    // and the previous one is deleted.
    QTemporaryDir deviceDir;
    std::unique_ptr<QTemporaryDir> files;
};

void tst_PlatformIcons::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
}

void tst_PlatformIcons::init()
{
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
}

void tst_PlatformIcons::cleanup()
{
    // Setting 0 makes the pixels per inch follow the screen again, as logPixels shows.
    SystemMetrics::setScreenSize(240, 320);
    SystemMetrics::setLogPixelsX(0);
    DeviceIcons::setHook(nullptr);
}

bool tst_PlatformIcons::write(const QString &relative, const QByteArray &bytes)
{
    QFile f(path(relative));
    // mkpath creates folders such as "app.exe.icons" first; any failing step makes the write
    // report false.
    return QDir().mkpath(QFileInfo(f).absolutePath()) && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()
        && f.flush();
}

void tst_PlatformIcons::iconSizesFollowTheScreen()
{
    // At 240x320 the large icon is 32 and the small 16; at 480x640 both double.
    QCOMPARE(SystemMetrics::get(SM_CXICON), 32);
    QCOMPARE(SystemMetrics::get(SM_CYSMICON), 16);
    SystemMetrics::setScreenSize(480, 640);
    QCOMPARE(SystemMetrics::get(SM_CYICON), 64);
    QCOMPARE(SystemMetrics::get(SM_CXSMICON), 32);
}

void tst_PlatformIcons::logPixels()
{
    // 96 on the 240-wide screen and 192 on the 480-wide one; a set value wins until 0 is set
    // again.
    QCOMPARE(SystemMetrics::logPixelsX(), 96);
    SystemMetrics::setScreenSize(480, 640);
    QCOMPARE(SystemMetrics::logPixelsX(), 192);
    QVERIFY(SystemMetrics::setLogPixelsX(131));
    QCOMPARE(SystemMetrics::logPixelsX(), 131);
    QVERIFY(SystemMetrics::setLogPixelsX(0));
    QCOMPARE(SystemMetrics::logPixelsX(), 192);
}

void tst_PlatformIcons::icoImages_data()
{
    QTest::addColumn<bool>("vga");
    QTest::addColumn<QList<Image>>("images");
    QTest::addColumn<QByteArray>("large");
    QTest::addColumn<QByteArray>("small");

    const QByteArray png32 = PngSignature + "32";
    // On the small screen 32 is large and 16 small, whichever comes first in the file.
    QTest::newRow("large and small") << false << QList<Image>{{16, 8, "dib16"}, {32, 32, png32}} << png32
                                     << QByteArray("dib16");
    QTest::newRow("large only: no small icon") << false << QList<Image>{{32, 8, "dib32"}} << QByteArray("dib32")
                                               << QByteArray();
    QTest::newRow("small only: no large icon") << false << QList<Image>{{16, 8, "dib16"}} << QByteArray()
                                               << QByteArray("dib16");
    // Among images of one size the highest bit count is taken, here 32 over 4 and 8.
    QTest::newRow("the deepest of one size") << false
                                             << QList<Image>{{32, 4, "four"}, {32, 32, "deep"}, {32, 8, "eight"}}
                                             << QByteArray("deep") << QByteArray();
    QTest::newRow("no image of either size") << false << QList<Image>{{48, 32, "big"}, {24, 32, "mid"}}
                                             << QByteArray() << QByteArray();
    QTest::newRow("VGA: 64 large, 32 small") << true << QList<Image>{{16, 8, "a"}, {32, 8, "b"}, {64, 8, "c"}}
                                             << QByteArray("c") << QByteArray("b");
    // The 256 image is stored with side 0, and is taken as neither size.
    QTest::newRow("256 written as 0") << false << QList<Image>{{256, 32, "huge"}, {32, 32, "ok"}}
                                      << QByteArray("ok") << QByteArray();
}

void tst_PlatformIcons::icoImages()
{
    QFETCH(bool, vga);
    QFETCH(QList<Image>, images);
    QFETCH(QByteArray, large);
    QFETCH(QByteArray, small);
    if (vga)
        SystemMetrics::setScreenSize(480, 640);
    QVERIFY(write(QStringLiteral("app.exe"), "program"));
    QVERIFY(write(QStringLiteral("app.exe.icons/0.ico"), ico(images)));
    Icons icons;
    icons.count = DeviceIcons::extractIconEx(path(QStringLiteral("app.exe")).toStdString(), 0, &icons.large,
                                             &icons.small);
    QCOMPARE(icons.bytes(icons.large), large);
    QCOMPARE(icons.bytes(icons.small), small);
    // The count is the number of icons found, 0, 1 or 2.
    QCOMPARE(int(icons.count), int(!large.isEmpty()) + int(!small.isEmpty()));
    if (icons.large) {
        QCOMPARE(icons.large->format, large.startsWith(PngSignature) ? DeviceIcon::Png : DeviceIcon::Dib);
        // The width is the screen's large icon size, not read from the marked bytes.
        QCOMPARE(icons.large->width, vga ? 64 : 32);
    }
}

void tst_PlatformIcons::pngAndBmpServeAsBoth()
{
    // The size 48 by 42 is read from the bytes after the signature, not from the screen.
    const QByteArray png = PngSignature + QByteArray::fromHex("0000000d49484452000000300000002a");
    QVERIFY(write(QStringLiteral("picture.png"), png));
    // The upper-case extension is still taken as a bitmap.
    QVERIFY(write(QStringLiteral("picture.BMP"), "BM-bitmap"));
    Icons fromPng;
    QCOMPARE(int(DeviceIcons::extractIconEx(path("picture.png").toStdString(), 0, &fromPng.large, &fromPng.small)), 2);
    QCOMPARE(fromPng.bytes(fromPng.large), png);
    QCOMPARE(fromPng.bytes(fromPng.small), png);
    QCOMPARE(fromPng.large->format, DeviceIcon::Png);
    QCOMPARE(fromPng.large->width, 48);
    QCOMPARE(fromPng.large->height, 42);
    Icons fromBmp;
    // A null small pointer is allowed, and then only one icon is counted.
    QCOMPARE(int(DeviceIcons::extractIconEx(path("picture.BMP").toStdString(), 0, &fromBmp.large, nullptr)), 1);
    QCOMPARE(fromBmp.large->format, DeviceIcon::Bmp);
    QVERIFY(!fromBmp.small);
}

void tst_PlatformIcons::filesAndIndexes()
{
    QVERIFY(write(QStringLiteral("lib.dll"), "library"));
    QVERIFY(write(QStringLiteral("lib.dll.icons/-5.ico"), ico({{32, 8, "minus five"}})));
    QVERIFY(write(QStringLiteral("lib.dll.icons/3.ico"), ico({{32, 8, "three"}})));
    QVERIFY(write(QStringLiteral("icon.ico"), ico({{32, 8, "itself"}})));
    const QString lib = path(QStringLiteral("lib.dll"));
    // Negative indexes name their file with the sign, as "-5.ico".
    QCOMPARE(QString::fromStdString(DeviceIcons::iconFile(lib.toStdString(), -5)), lib + ".icons/-5.ico");
    for (const auto &c : {std::make_pair(-5, QByteArray("minus five")), std::make_pair(3, QByteArray("three"))}) {
        Icons icons;
        DeviceIcons::extractIconEx(lib.toStdString(), c.first, &icons.large, &icons.small);
        QCOMPARE(icons.bytes(icons.large), c.second);
    }
    // A path written the device's way.
    Icons backslashed;
    QString devicePath = lib;
    devicePath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Backslashes are turned into the same file as slashes.
    DeviceIcons::extractIconEx(devicePath.toStdString(), 3, &backslashed.large, nullptr);
    QCOMPARE(backslashed.bytes(backslashed.large), QByteArray("three"));
    // An icon file named directly is its own icon 0, and has no other.
    Icons itself;
    DeviceIcons::extractIconEx(path("icon.ico").toStdString(), 0, &itself.large, nullptr);
    QCOMPARE(itself.bytes(itself.large), QByteArray("itself"));
    Icons other;
    // Index 1 of a named icon file finds nothing and counts 0.
    QCOMPARE(int(DeviceIcons::extractIconEx(path("icon.ico").toStdString(), 1, &other.large, nullptr)), 0);
}

void tst_PlatformIcons::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // One 5-byte image: 6 + 16 + 5 = 27 bytes, with the entry's size at bytes 14 to 17 and its
    // offset at 18 to 21.
    const QByteArray entry = ico({{32, 8, "image"}});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no icon file") << QByteArray("hello, world");
    // Type 2 at bytes 2 and 3 replaces type 1; the rest is kept.
    QTest::newRow("cursor file") << QByteArray(le16(0) + le16(2)) + entry.mid(4);
    QTest::newRow("no images") << QByteArray(le16(0) + le16(1) + le16(0));
    // 12 bytes end inside the 16-byte entry, which needs 22.
    QTest::newRow("directory cut short") << entry.left(12);
    QTest::newRow("image cut short") << entry.left(entry.size() - 2);
    // An offset far past the file's end; its addition with the size must not wrap round into
    // range.
    QTest::newRow("image beyond the end") << QByteArray(entry.left(18) + le32(0xfffffff0u) + entry.mid(22));
    // A size of 0 is refused even though the offset is valid.
    QTest::newRow("empty image") << QByteArray(entry.left(14) + le32(0) + entry.mid(18));
}

void tst_PlatformIcons::refused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(write(QStringLiteral("x.exe"), "program"));
    QVERIFY(write(QStringLiteral("x.exe.icons/0.ico"), bytes));
    Icons icons;
    // A non-null value beforehand shows that a refusal writes null rather than leaving the pointer
    // as it was.
    icons.large = reinterpret_cast<HICON>(&icons); // must be cleared
    QCOMPARE(int(DeviceIcons::extractIconEx(path("x.exe").toStdString(), 0, &icons.large, &icons.small)), 0);
    QVERIFY(!icons.large);
    QVERIFY(!icons.small);
}

void tst_PlatformIcons::hookSeesEveryRequest()
{
    QList<QPair<QString, int>> seen;
    DeviceIcons::setHook([&seen](const std::string &file, int index) {
        seen << qMakePair(QString::fromStdString(file), index);
    });
    // Only the icon folder exists, not present.exe itself, so no icon is returned.
    QVERIFY(write(QStringLiteral("present.exe.icons/0.ico"), ico({{32, 8, "orphan"}})));
    HICON large = nullptr;
    // The icons of a file that is not there are not looked for.
    QCOMPARE(int(DeviceIcons::extractIconEx(path("present.exe").toStdString(), 0, &large, nullptr)), 0);
    QCOMPARE(int(DeviceIcons::extractIconEx("/no/such/file.exe", 7, &large, nullptr)), 0);
    // The hook still sees both requests, with the file as given and the index.
    QCOMPARE(seen, (QList<QPair<QString, int>>{{path("present.exe"), 0}, {"/no/such/file.exe", 7}}));
    // Destroying a null handle reports false.
    QVERIFY(!DeviceIcons::destroyIcon(nullptr));
}

QTEST_GUILESS_MAIN(tst_PlatformIcons)
#include "tst_PlatformIcons.moc"
