// The decoder of the pictures that contacts and people bring: the formats it reads from
// their own bytes, the size of the image each one really makes, the size asked for, and
// the time a decode may hold its caller.
#include "IconFiles.h"
#include "PictureReader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

// A GIF of a logical screen and one frame of one pixel (or of the frames given), each
// frame a colour of a two-colour table: 0 black, 1 white.
QByteArray gif(quint16 screenWidth, quint16 screenHeight, quint16 left = 0, quint16 top = 0, quint16 width = 1,
               quint16 height = 1, int frames = 1)
{
    QByteArray bytes("GIF89a");
    char screen[7];
    qToLittleEndian<quint16>(screenWidth, screen);
    qToLittleEndian<quint16>(screenHeight, screen + 2);
    screen[4] = char(0x80); // a global table of two colours
    screen[5] = 0;
    screen[6] = 0;
    bytes += QByteArray(screen, 7) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i) {
        char frame[10];
        frame[0] = 0x2C;
        qToLittleEndian<quint16>(left, frame + 1);
        qToLittleEndian<quint16>(top, frame + 3);
        qToLittleEndian<quint16>(width, frame + 5);
        qToLittleEndian<quint16>(height, frame + 7);
        frame[9] = 0;
        // Code size 2; codes clear, the frame's colour (white after the first), end.
        bytes += QByteArray(frame, 10) + QByteArray(i == 0 ? "\x02\x02\x44\x01\x00" : "\x02\x02\x4C\x01\x00", 5);
    }
    return bytes + char(0x3B);
}

// An ICO of one image whose directory states `side` x `side` (0 for 256) over `image`.
QByteArray ico(int side, const QByteArray &image)
{
    QByteArray head(22, '\0');
    qToLittleEndian<quint16>(1, head.data() + 2);
    qToLittleEndian<quint16>(1, head.data() + 4);
    head[6] = char(side);
    head[7] = char(side);
    qToLittleEndian<quint16>(1, head.data() + 10);
    qToLittleEndian<quint16>(32, head.data() + 12);
    qToLittleEndian<quint32>(quint32(image.size()), head.data() + 14);
    qToLittleEndian<quint32>(22, head.data() + 18);
    return head + image;
}

// The bitmap Qt's ICO writer makes of a square, with its header's width and height
// (twice the height: image and mask) replaced.
QByteArray icoBitmap(int side, qint32 statedWidth, qint32 statedHeight)
{
    QByteArray bitmap = IconFiles::encoded(IconFiles::square(side, side, Qt::red), "ICO").mid(22);
    qToLittleEndian<qint32>(statedWidth, bitmap.data() + 4);
    qToLittleEndian<qint32>(statedHeight * 2, bitmap.data() + 8);
    return bitmap;
}

QByteArray svg(const QString &reference)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"64\" height=\"64\"><image x=\"0\" y=\"0\" width=\"64\" height=\"64\" "
                          "xlink:href=\"%1\"/><rect width=\"8\" height=\"8\" fill=\"red\"/></svg>")
        .arg(reference)
        .toUtf8();
}

QByteArray bottomUpToTopDown(QByteArray bmp)
{
    char height[4];
    qToLittleEndian<qint32>(-qFromLittleEndian<qint32>(bmp.constData() + 22), height);
    return bmp.replace(22, 4, QByteArray(height, 4));
}

} // namespace

class tst_PictureReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesAreDecodedAtTheSizeAsked_data();
    void picturesAreDecodedAtTheSizeAsked();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused_data();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused();
    void theSizeAskedIsHeldToTheBounds_data();
    void theSizeAskedIsHeldToTheBounds();
    void aDecodeHoldsItsCallerAtMostTheDecodeTime();

private:
    QTemporaryDir dir;
};

void tst_PictureReader::initTestCase()
{
    QVERIFY(dir.isValid());
    // A FIFO nobody writes: a reader that opens it waits for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(IconFiles::write(dir.filePath(QStringLiteral("big.png")), IconFiles::hugePng(4000, 4000)));
}

void tst_PictureReader::picturesAreDecodedAtTheSizeAsked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("colour"); // of the picture's middle
    const QImage red = IconFiles::square(96, 72, Qt::red);
    QTest::newRow("PNG") << IconFiles::encoded(red, "PNG") << QColor(Qt::red);
    QTest::newRow("JPEG") << IconFiles::encoded(red, "JPEG") << QColor(Qt::red);
    QTest::newRow("BMP") << IconFiles::encoded(red, "BMP") << QColor(Qt::red);
    QTest::newRow("BMP stored top down") << bottomUpToTopDown(IconFiles::encoded(red, "BMP")) << QColor(Qt::red);
    QTest::newRow("GIF: its first frame") << gif(4, 4, 0, 0, 4, 4, 3) << QColor(Qt::black);
    QTest::newRow("ICO of a PNG") << ico(32, IconFiles::encoded(IconFiles::square(32, 32, Qt::red), "PNG"))
                                  << QColor(Qt::red);
    QTest::newRow("ICO of a bitmap") << ico(32, icoBitmap(32, 32, 32)) << QColor(Qt::red);
    QTest::newRow("ICO of several images: the first")
        << IconFiles::ico({{16, Qt::red}, {32, Qt::blue, false}}) << QColor(Qt::red);
}

void tst_PictureReader::picturesAreDecodedAtTheSizeAsked()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, colour);
    const QImage shown = PictureReader::read(bytes, QSize(48, 36));
    QCOMPARE(shown.size(), QSize(48, 36));
    const QColor got(shown.pixel(24, 18));
    // JPEG keeps colours only nearly.
    QVERIFY2(qAbs(got.red() - colour.red()) <= 8 && qAbs(got.green() - colour.green()) <= 8
                 && qAbs(got.blue() - colour.blue()) <= 8,
             qPrintable(got.name()));
    QVERIFY(!PictureReader::read(bytes, QSize()).isNull());
}

void tst_PictureReader::picturesBeyondTheBoundsOrNamingFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An SVG draws the files it names; the first of these waits on a FIFO for ever.
    QTest::newRow("SVG naming a FIFO") << svg(dir.filePath(QStringLiteral("fifo")));
    QTest::newRow("SVG naming a picture file") << svg(dir.filePath(QStringLiteral("big.png")));
    QTest::newRow("SVG of its own") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                                                  "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>");
    QTest::newRow("XPM") << IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "XPM");
    // A container states one size and holds a larger image.
    QTest::newRow("ICO stating 16 x 16 holding a 20000 x 20000 PNG") << ico(16, IconFiles::hugePng(20000, 20000));
    QTest::newRow("ICO whose bitmap states 20000 x 20000") << ico(0, icoBitmap(32, 20000, 20000));
    QTest::newRow("GIF of a 4000 x 65535 screen (35 bytes)") << gif(4000, 65535);
    QTest::newRow("GIF of a 10 x 65290 screen") << gif(10, 65290);
    QTest::newRow("PNG stating 20000 x 20000") << IconFiles::hugePng(20000, 20000);
    QTest::newRow("not a picture") << QByteArray("BEGIN:VCARD");
}

void tst_PictureReader::picturesBeyondTheBoundsOrNamingFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(PictureReader::read(bytes, QSize(48, 36)).isNull());
    QVERIFY(PictureReader::read(bytes, QSize()).isNull());
}

void tst_PictureReader::theSizeAskedIsHeldToTheBounds_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("bounded");
    QTest::addColumn<bool>("decode"); // an 8 x 8 picture at the size asked: only small results
    QTest::newRow("within") << QSize(48, 36) << QSize(48, 36) << true;
    QTest::newRow("12000 x 12000") << QSize(12000, 12000) << QSize(4096, 4096) << false;
    QTest::newRow("10000 x 10000") << QSize(10000, 10000) << QSize(4096, 4096) << false;
    QTest::newRow("long and thin") << QSize(9000, 10) << QSize(8192, 9) << true;
    QTest::newRow("tall") << QSize(100, 20000) << QSize(40, 8192) << true;
    QTest::newRow("empty stays") << QSize(0, 20000) << QSize(0, 20000) << false;
}

// The size a script asks for is held to the bounds of the pictures themselves, its
// proportions kept: an 8 x 8 picture asked at 12000 x 12000 would take half a gigabyte.
void tst_PictureReader::theSizeAskedIsHeldToTheBounds()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, bounded);
    QFETCH(bool, decode);
    QCOMPARE(PictureReader::boundedSize(asked), bounded);
    if (decode) {
        const QByteArray picture = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
        QCOMPARE(PictureReader::read(picture, asked).size(), bounded);
    }
}

// A decode that takes longer than the decode time leaves its caller with nothing at that
// time, and so does one queued behind it; the decoding goes on for the next picture.
void tst_PictureReader::aDecodeHoldsItsCallerAtMostTheDecodeTime()
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int decodes = 0;
    PictureReader::setDecodeHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++decodes;
        released.wait(lock, [&] { return release; });
    });
    const QByteArray picture = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(PictureReader::read(picture, QSize(4, 4)).isNull());
    QVERIFY(timer.elapsed() >= PictureReader::MaxDecodeMilliseconds - 50);
    QVERIFY(PictureReader::read(picture, QSize(4, 4)).isNull()); // queued behind the first
    QVERIFY(timer.elapsed() < 10000);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    PictureReader::setDecodeHook(nullptr);
    QCOMPARE(PictureReader::read(picture, QSize(4, 4)).size(), QSize(4, 4));
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(decodes, 1); // the one given up before it began was not decoded
}

QTEST_MAIN(tst_PictureReader)
#include "tst_PictureReader.moc"
