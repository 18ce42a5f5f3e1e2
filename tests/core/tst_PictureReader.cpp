// The decoder of the pictures that packages, contacts and people bring: the formats it
// reads from their own bytes, the size of the image each one really makes, the size asked
// for, what besides the pixels it hands the decoder, the work a decode may do and where a
// decode given up stops, and the reason a picture gives no image.
#include "IconFiles.h"
#include "PictureReader.h"
#include "SlowPictures.h"

#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <jpeglib.h>

namespace {

// The processor time the calling thread has used.
qint64 threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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

// A JPEG of CMYK inks as Adobe's programs write them (stored inverted, with an Adobe
// segment), which Qt cannot write.
QByteArray cmykJpeg(const QImage &rgb)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(rgb.width()) * 4);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int k = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            row[size_t(x) * 4] = JSAMPLE(k ? qRed(line[x]) * 255 / k : 0);
            row[size_t(x) * 4 + 1] = JSAMPLE(k ? qGreen(line[x]) * 255 / k : 0);
            row[size_t(x) * 4 + 2] = JSAMPLE(k ? qBlue(line[x]) * 255 / k : 0);
            row[size_t(x) * 4 + 3] = JSAMPLE(k);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    free(out);
    jpeg_destroy_compress(&info);
    return bytes;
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
    void jpegsComeOutAsQtDecodesThem_data();
    void jpegsComeOutAsQtDecodesThem();
    void aDecodeGivenUpStopsWithinItsRunOn_data();
    void aDecodeGivenUpStopsWithinItsRunOn();
    void anOrdinarySetDecodesOnABusyMachine();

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
    PictureReader::Problem got = PictureReader::Problem::TooSlow;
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

void tst_PictureReader::jpegsComeOutAsQtDecodesThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    const QImage photo = SlowPictures::photo(97, 61);
    const QByteArray baseline = SlowPictures::jpeg(photo, false);
    QTest::newRow("baseline, own size") << baseline << QSize();
    QTest::newRow("baseline, halved") << baseline << QSize(48, 30);
    QTest::newRow("baseline, a third and stretched") << baseline << QSize(32, 40);
    QTest::newRow("baseline, larger") << baseline << QSize(200, 122);
    QTest::newRow("progressive") << SlowPictures::jpeg(photo, true) << QSize();
    QTest::newRow("progressive, scaled") << SlowPictures::jpeg(photo, true) << QSize(24, 15);
    QTest::newRow("grey") << SlowPictures::jpeg(photo.convertToFormat(QImage::Format_Grayscale8), false) << QSize();
    QTest::newRow("grey, scaled") << SlowPictures::jpeg(photo.convertToFormat(QImage::Format_Grayscale8), false)
                                  << QSize(30, 30);
    QTest::newRow("CMYK") << cmykJpeg(photo) << QSize();
    QTest::newRow("CMYK, scaled") << cmykJpeg(photo) << QSize(40, 20);
    QByteArray cut = baseline;
    cut.chop(cut.size() / 3);
    QTest::newRow("cut short") << cut << QSize();
}

// JPEG pictures are decoded by the JPEG library itself, so that a decode can be stopped;
// what comes out is what Qt's reader makes of the same picture, pixel for pixel.
void tst_PictureReader::jpegsComeOutAsQtDecodesThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader plain(&buffer, "jpeg");
    if (size.isValid())
        plain.setScaledSize(size);
    const QImage expected = plain.read();
    QVERIFY(!expected.isNull());
    const QImage got = PictureReader::read(bytes, size);
    QCOMPARE(got.format(), expected.format());
    QCOMPARE(got, expected);
}

// Real pictures, one of each format, that take a decoder long; a tiny budget gives each
// up early in its decode. Each stops within its run-on (the processor time past its
// budget, measured against the same read given up at once, which is the time outside the
// decode): MaxRunOnMilliseconds for a GIF, whose first step clears its whole image, a
// tenth of it for the others, which stop within a row or a kilobyte. It keeps nothing,
// and a small picture after it decodes. A JPEG's decode went on to build the whole image
// when its reads failed, and a PNG's inflated 8 KB at a time.
void tst_PictureReader::aDecodeGivenUpStopsWithinItsRunOn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("runOn"); // ms of processor time at most
    const QImage photo = SlowPictures::photo(4096, 4096);
    const QByteArray plain = IconFiles::encoded(IconFiles::square(4096, 4096, Qt::red), "PNG");
    const qint64 step = PictureReader::MaxRunOnMilliseconds / 10;
    QTest::newRow("JPEG, progressive in 10 scans") << SlowPictures::jpeg(photo, true) << step;
    QTest::newRow("JPEG, baseline") << SlowPictures::jpeg(photo, false) << step;
    QTest::newRow("PNG") << plain << step;
    QTest::newRow("BMP") << IconFiles::encoded(SlowPictures::photo(2300, 2300), "BMP") << step;
    QTest::newRow("GIF") << SlowPictures::gif(2048, 2048) << qint64(PictureReader::MaxRunOnMilliseconds);
    QTest::newRow("ICO of a PNG") << SlowPictures::icoOf(plain) << step;
}

void tst_PictureReader::aDecodeGivenUpStopsWithinItsRunOn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, runOn);
#ifdef KESTROX_SANITIZED
    // Every byte our reading device hands the decoder costs several times the work in an
    // instrumented build.
    runOn *= 5;
#endif
    const qint64 budget = 2;
    const QByteArray small = IconFiles::encoded(IconFiles::square(64, 48, Qt::red), "PNG");
    PictureReader::Problem problem = PictureReader::Problem::None;
    // The read given up at once: what the caller spends outside the decode.
    PictureReader::setProcessorBudget(0);
    qint64 before = threadMilliseconds();
    QVERIFY(PictureReader::read(bytes, QSize(), &problem).isNull());
    const qint64 outside = threadMilliseconds() - before;
    QCOMPARE(problem, PictureReader::Problem::TooSlow);

    PictureReader::setProcessorBudget(budget);
    before = threadMilliseconds();
    const QImage image = PictureReader::read(bytes, QSize(48, 48), &problem);
    const qint64 used = threadMilliseconds() - before;
    QVERIFY(image.isNull());
    QCOMPARE(problem, PictureReader::Problem::TooSlow);
    QVERIFY2(used - outside <= budget + runOn,
             qPrintable(QStringLiteral("%1 ms of processor time, %2 outside the decode").arg(used).arg(outside)));

    QCOMPARE(PictureReader::read(small, QSize(), &problem).size(), QSize(64, 48));
    QCOMPARE(problem, PictureReader::Problem::None);
    PictureReader::setProcessorBudget(PictureReader::MaxDecodeProcessorMilliseconds);
}

// Pictures within the bounds decode whatever else the machine does: a decode's budget is
// its own processor time, not the clock on the wall. The test keeps every processor busy
// twice over while it decodes an ordinary set, the slowest pictures among them.
void tst_PictureReader::anOrdinarySetDecodesOnABusyMachine()
{
    QList<QPair<QString, QByteArray>> set;
    set.append({"4096 x 4096 JPEG, progressive in 10 scans", SlowPictures::jpeg(SlowPictures::photo(4096, 4096), true)});
    set.append({"4000 x 3000 photo", SlowPictures::jpeg(SlowPictures::photo(4000, 3000), false)});
    set.append({"4096 x 4096 PNG", IconFiles::encoded(IconFiles::square(4096, 4096, Qt::red), "PNG")});
    for (int i = 0; i < 20; ++i) {
        set.append({QStringLiteral("1024 x 1024 PNG %1").arg(i),
                    IconFiles::encoded(IconFiles::square(1024, 1024, QColor::fromHsv(i * 17, 255, 255)), "PNG")});
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2 * std::max(1, QThread::idealThreadCount()); ++i) {
        busy.emplace_back([&stop] {
            volatile quint64 spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }
    QStringList refused;
    for (const auto &picture : qAsConst(set)) {
        PictureReader::Problem problem = PictureReader::Problem::None;
        if (PictureReader::read(picture.second, QSize(), &problem).isNull())
            refused << picture.first + QStringLiteral(": ") + PictureReader::describe(problem);
    }
    stop = true;
    for (std::thread &thread : busy)
        thread.join();
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QStringLiteral("; "))));
}

QTEST_MAIN(tst_PictureReader)
#include "tst_PictureReader.moc"
