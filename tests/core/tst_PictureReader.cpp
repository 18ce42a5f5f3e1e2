// The decoder of the pictures that packages, contacts and people bring: the formats it
// reads from their own bytes, the size of the image each one really makes, the size asked
// for, what besides the pixels it hands the decoder, the time a decode may hold its caller
// and the pictures behind it, and the reason a picture gives no image.
#include "HeldDecodes.h"
#include "IconFiles.h"
#include "PictureReader.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <thread>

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

// An 8 x 8 red PNG with `chunks` put after its header.
QByteArray pngWith(const QByteArray &chunks)
{
    const QByteArray png = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
    return png.left(33) + chunks + png.mid(33);
}

// A compressed text chunk ("zTXt") of `text`, which the PNG library would inflate.
QByteArray compressedText(const QByteArray &keyword, const QByteArray &text)
{
    return IconFiles::pngChunk("zTXt", keyword + '\0' + '\0' + qCompress(text, 9).mid(4));
}

// An 8 x 8 red picture with a comment and an sRGB colour profile, as Qt writes them.
QByteArray withMetadata(const char *format)
{
    QImage image = IconFiles::square(8, 8, Qt::red);
    image.setColorSpace(QColorSpace::SRgb);
    image.setText(QStringLiteral("Comment"), QStringLiteral("a picture"));
    return IconFiles::encoded(image, format);
}

// A 2 x 1 GIF whose graphic control makes colour 0 (its left pixel) transparent, behind a
// comment, application data and plain text; its right pixel is colour 1, white.
QByteArray transparentGifWithExtensions()
{
    QByteArray bytes("GIF89a");
    bytes += QByteArray("\x02\x00\x01\x00\x80\x00\x00", 7) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    bytes += QByteArray("\x21\xfe\x05hello\x00", 9);                          // a comment
    bytes += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // application data
    bytes += QByteArray("\x21\x01\x0c", 3) + QByteArray(12, '\0') + QByteArray("\x02hi\x00", 4); // plain text
    bytes += QByteArray("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);               // transparent colour 0
    // The frame: 2 x 1, code size 2; codes clear, 0, 1, end.
    bytes += QByteArray("\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10) + QByteArray("\x02\x02\x44\x0a\x00", 5);
    return bytes + char(0x3B);
}

// A progressive JPEG frame of 8 x 8 followed by `scans` empty scans.
QByteArray jpegOfScans(int scans)
{
    QByteArray bytes("\xff\xd8", 2);
    bytes += QByteArray("\xff\xc2\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    for (int i = 0; i < scans; ++i)
        bytes += QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    return bytes + QByteArray("\xff\xd9", 2);
}

QByteArray bottomUpToTopDown(QByteArray bmp)
{
    char height[4];
    qToLittleEndian<qint32>(-qFromLittleEndian<qint32>(bmp.constData() + 22), height);
    return bmp.replace(22, 4, QByteArray(height, 4));
}

} // namespace

Q_DECLARE_METATYPE(PictureReader::Problem)

class tst_PictureReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesAreDecodedAtTheSizeAsked_data();
    void picturesAreDecodedAtTheSizeAsked();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused_data();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused();
    void aPictureFileSaysWhyItGaveNoImage_data();
    void aPictureFileSaysWhyItGaveNoImage();
    void theSizeAskedIsHeldToTheBounds_data();
    void theSizeAskedIsHeldToTheBounds();
    void onlyWhatMakesThePixelsIsDecoded_data();
    void onlyWhatMakesThePixelsIsDecoded();
    void aSlowDecodeHoldsNoPictureBehindIt();
    void decodesGivenUpHoldAtMostTheirThreads();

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
    using Problem = PictureReader::Problem;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Problem>("problem");
    // An SVG draws the files it names; the first of these waits on a FIFO for ever.
    QTest::newRow("SVG naming a FIFO") << svg(dir.filePath(QStringLiteral("fifo"))) << Problem::NotAPicture;
    QTest::newRow("SVG naming a picture file") << svg(dir.filePath(QStringLiteral("big.png"))) << Problem::NotAPicture;
    QTest::newRow("SVG of its own") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                                                  "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>")
                                    << Problem::NotAPicture;
    QTest::newRow("XPM") << IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "XPM") << Problem::NotAPicture;
    QTest::newRow("not a picture") << QByteArray("BEGIN:VCARD") << Problem::NotAPicture;
    // A container states one size and holds a larger image.
    QTest::newRow("ICO stating 16 x 16 holding a 20000 x 20000 PNG") << ico(16, IconFiles::hugePng(20000, 20000))
                                                                     << Problem::TooLarge;
    QTest::newRow("ICO whose bitmap states 20000 x 20000") << ico(0, icoBitmap(32, 20000, 20000)) << Problem::TooLarge;
    QTest::newRow("GIF of a 4000 x 65535 screen (35 bytes)") << gif(4000, 65535) << Problem::TooLarge;
    QTest::newRow("GIF of a 10 x 65290 screen") << gif(10, 65290) << Problem::TooLarge;
    QTest::newRow("PNG stating 20000 x 20000") << IconFiles::hugePng(20000, 20000) << Problem::TooLarge;
    QTest::newRow("JPEG of 101 scans") << jpegOfScans(101) << Problem::TooLarge;
    QTest::newRow("PNG cut short in its header") << pngWith(QByteArray()).left(30) << Problem::Damaged;
    QByteArray scrambled = pngWith(QByteArray());
    scrambled.replace(scrambled.indexOf("IDAT") + 4, 8, QByteArray(8, '\x55'));
    QTest::newRow("PNG whose image data is scrambled") << scrambled << Problem::Damaged;
}

// A picture refused says why, for the warning that leaves it out.
void tst_PictureReader::picturesBeyondTheBoundsOrNamingFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PictureReader::Problem, problem);
    PictureReader::Problem got = PictureReader::Problem::None;
    QVERIFY(PictureReader::read(bytes, QSize(48, 36), &got).isNull());
    QCOMPARE(got, problem);
    QVERIFY(PictureReader::read(bytes, QSize()).isNull());
    QVERIFY(!PictureReader::describe(problem).isEmpty());
}

void tst_PictureReader::aPictureFileSaysWhyItGaveNoImage_data()
{
    using Problem = PictureReader::Problem;
    QTest::addColumn<QString>("name");       // in the test's folder
    QTest::addColumn<qint64>("maxBytes");    // the file's bound
    QTest::addColumn<Problem>("problem");    // None: the picture is read
    const QByteArray png = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
    QVERIFY(IconFiles::write(dir.filePath(QStringLiteral("small.png")), png));
    QVERIFY(IconFiles::write(dir.filePath(QStringLiteral("text.png")), QByteArray("BEGIN:VCARD")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("fifo")), dir.filePath(QStringLiteral("fifo-link.png"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    const qint64 fits = PictureReader::MaxFileSize;
    QTest::newRow("a picture") << QStringLiteral("small.png") << fits << Problem::None;
    QTest::newRow("a picture just within its bound") << QStringLiteral("small.png") << qint64(png.size()) << Problem::None;
    QTest::newRow("nothing at the path") << QStringLiteral("none.png") << fits << Problem::Missing;
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << fits << Problem::NotAFile;
    QTest::newRow("a link to a FIFO") << QStringLiteral("fifo-link.png") << fits << Problem::NotAFile;
    QTest::newRow("a folder") << QStringLiteral("folder.png") << fits << Problem::NotAFile;
    QTest::newRow("a file over its bound") << QStringLiteral("small.png") << qint64(png.size() - 1)
                                           << Problem::FileTooLarge;
    QTest::newRow("a file of no picture") << QStringLiteral("text.png") << fits << Problem::NotAPicture;
}

// The one reader of picture files: read, decoded, and the reason when there is no image.
void tst_PictureReader::aPictureFileSaysWhyItGaveNoImage()
{
    QFETCH(QString, name);
    QFETCH(qint64, maxBytes);
    QFETCH(PictureReader::Problem, problem);
    PictureReader::Problem got = PictureReader::Problem::Busy;
    const QImage image = PictureReader::readFile(dir.filePath(name), QSize(4, 4), &got, maxBytes);
    QCOMPARE(got, problem);
    QCOMPARE(image.isNull(), problem != PictureReader::Problem::None);
    if (!image.isNull())
        QCOMPARE(image.size(), QSize(4, 4));
    else
        QVERIFY(!PictureReader::describe(problem).isEmpty());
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

void tst_PictureReader::onlyWhatMakesThePixelsIsDecoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour"); // there, alpha included
    const QByteArray texts = IconFiles::pngChunk("tEXt", QByteArray("Title\0a picture", 15))
        + compressedText("Comment", QByteArray(64 * 1024, 'x')).repeated(3)
        + IconFiles::pngChunk("iTXt", QByteArray("Note\0\1\0\0\0", 9) + qCompress(QByteArray(4096, 'y')).mid(4));
    QTest::newRow("PNG with texts and compressed texts") << pngWith(texts) << QPoint(4, 4) << QColor(Qt::red);
    QTest::newRow("PNG with a colour profile and a comment") << withMetadata("PNG") << QPoint(4, 4) << QColor(Qt::red);
    QTest::newRow("ICO of a PNG with compressed texts") << ico(8, pngWith(texts)) << QPoint(4, 4) << QColor(Qt::red);
    QTest::newRow("JPEG with a colour profile and a comment") << withMetadata("JPEG") << QPoint(4, 4)
                                                              << QColor(Qt::red);
    QByteArray exif = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "JPEG");
    exif.insert(2, QByteArray("\xff\xe1\x00\x10" "Exif\0\0MM\0\x2a\0\0\0\x08", 18));
    QTest::newRow("JPEG with an Exif segment") << exif << QPoint(4, 4) << QColor(Qt::red);
    // What the pixels need stays: a palette's transparency, a GIF's transparent colour.
    QImage indexed(8, 8, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)});
    indexed.fill(0);
    QTest::newRow("PNG of a palette with transparency") << IconFiles::encoded(indexed, "PNG") << QPoint(4, 4)
                                                        << QColor(0, 0, 0, 0);
    QTest::newRow("GIF with extensions: its transparent colour")
        << transparentGifWithExtensions() << QPoint(0, 0) << QColor(0, 0, 0, 0);
    QTest::newRow("GIF with extensions: its opaque colour")
        << transparentGifWithExtensions() << QPoint(1, 0) << QColor(Qt::white);
}

// The decoder is handed only what it needs to make the pixels: the texts, comments and
// colour profiles that the readers would inflate and keep never reach it (with them, a
// few hundred kilobytes of compressed texts became gigabytes), and the pixels are the
// same.
void tst_PictureReader::onlyWhatMakesThePixelsIsDecoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QImage shown = PictureReader::read(bytes, QSize());
    QVERIFY(!shown.isNull());
    const QColor got = shown.pixelColor(at);
    QVERIFY2(qAbs(got.red() - colour.red()) <= 8 && qAbs(got.green() - colour.green()) <= 8
                 && qAbs(got.blue() - colour.blue()) <= 8 && qAbs(got.alpha() - colour.alpha()) <= 8,
             qPrintable(got.name(QColor::HexArgb)));
    QCOMPARE(shown.textKeys(), QStringList());
    QVERIFY(!shown.colorSpace().isValid());
}

// A decode that takes longer than the decode time leaves its caller with nothing at that
// time, said as too slow; a picture queued behind it meanwhile is not failed with it: its
// time counts from its own start, and it is decoded beside the one given up.
void tst_PictureReader::aSlowDecodeHoldsNoPictureBehindIt()
{
    const QByteArray picture = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
    HeldDecodes held([](int number) { return number == 1; });
    QImage slow;
    PictureReader::Problem slowProblem = PictureReader::Problem::None;
    QElapsedTimer timer;
    timer.start();
    std::thread first([&] { slow = PictureReader::read(picture, QSize(4, 4), &slowProblem); });
    held.waitUntilBegun(1);
    QImage behind;
    PictureReader::Problem behindProblem = PictureReader::Problem::None;
    std::thread second([&] { behind = PictureReader::read(picture, QSize(4, 4), &behindProblem); });
    first.join();
    second.join();
    QVERIFY(timer.elapsed() >= PictureReader::MaxDecodeMilliseconds - 50);
    QVERIFY(slow.isNull());
    QCOMPARE(slowProblem, PictureReader::Problem::TooSlow);
    QCOMPARE(behindProblem, PictureReader::Problem::None);
    QCOMPARE(behind.size(), QSize(4, 4));
    QCOMPARE(held.count(), 2);
}

// Decodes given up while they still run hold a thread each, MaxHeldThreads of them at
// most beside the decoding thread: past that a picture waits its queue time and is given
// up unbegun, as busy. Once they end, pictures decode again.
void tst_PictureReader::decodesGivenUpHoldAtMostTheirThreads()
{
    const QByteArray picture = IconFiles::encoded(IconFiles::square(8, 8, Qt::red), "PNG");
    {
        HeldDecodes held([](int) { return true; });
        int reads = 0;
        PictureReader::Problem problem = PictureReader::Problem::None;
        while (problem != PictureReader::Problem::Busy && reads <= PictureReader::MaxHeldThreads + 2) {
            ++reads;
            QVERIFY(PictureReader::read(picture, QSize(4, 4), &problem).isNull());
            QVERIFY(problem == PictureReader::Problem::TooSlow || problem == PictureReader::Problem::Busy);
        }
        QCOMPARE(problem, PictureReader::Problem::Busy);
        QVERIFY(reads <= PictureReader::MaxHeldThreads + 2);
        QCOMPARE(held.count(), reads - 1); // the busy one never began
    }
    QTRY_COMPARE(PictureReader::read(picture, QSize(4, 4)).size(), QSize(4, 4));
}

QTEST_MAIN(tst_PictureReader)
#include "tst_PictureReader.moc"
