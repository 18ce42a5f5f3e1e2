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

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// The processor time the calling thread has used.
qint64 threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts the process's peak memory afresh; false where the system cannot.
bool resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// The process's peak resident memory, in bytes.
qint64 peakMemory()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A busy machine, kept inside the thread that makes it: while it lives, the processor
// time the thread spends is `factor` times its work, as a decode on a loaded machine takes
// several times the processor time it takes on a quiet one. A timer of the thread's own
// processor time signals the thread every few milliseconds, and the signal spins for
// `factor` - 1 times the time the thread worked since the last spin. No other thread is
// made busy.
class BusyThread
{
public:
    explicit BusyThread(int factor)
    {
        extra = factor - 1;
        struct sigaction action{};
        action.sa_handler = spin;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, &previous);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signalNumber();
        event._sigev_un._tid = gettid();
        made = timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) == 0;
        lastSpin = threadNanoseconds();
        if (made)
            arm();
    }
    ~BusyThread()
    {
        if (made)
            timer_delete(timer);
        sigaction(signalNumber(), &previous, nullptr);
    }
    BusyThread(const BusyThread &) = delete;
    BusyThread &operator=(const BusyThread &) = delete;
    bool isMade() const { return made; }

private:
    static int signalNumber() { return SIGRTMIN + 5; }
    // The next signal after a millisecond of the thread's processor time (the system
    // gives it at its next tick), armed anew after each spin, whose own time would
    // otherwise set it off again at once.
    static void arm()
    {
        itimerspec next{};
        next.it_value.tv_nsec = 1000000;
        timer_settime(timer, 0, &next, nullptr);
    }
    static void spin(int)
    {
        const qint64 now = threadNanoseconds();
        const qint64 until = now + (now - lastSpin) * extra;
        while (threadNanoseconds() < until) {
        }
        lastSpin = threadNanoseconds();
        arm();
    }
    static qint64 threadNanoseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    static inline timer_t timer{};
    static inline int extra = 0;          // the spin's share of each worked time
    static inline qint64 lastSpin = 0;    // the thread's processor time when it last spun
    struct sigaction previous{};
    bool made = false;
};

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

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// A JPEG segment: its marker, length and body.
QByteArray jpegSegment(uchar marker, const QByteArray &body)
{
    QByteArray head(4, '\xff');
    head[1] = char(marker);
    qToBigEndian<quint16>(quint16(body.size() + 2), head.data() + 2);
    return head + body;
}

// A JPEG stating `width` x `height` pixels of `components` colour components whose scans
// hold no data, which the JPEG library reads as zeros (so a few hundred bytes decode to
// the whole picture): baseline, or progressive in `scans` scans (the first of the DC
// coefficients, each other of one band of the first component). With `hidden`, its frame
// header stands behind a stuffed zero (0xFF 0x00, which the library passes over) whose
// next two bytes, read as the length of a segment, lead past it to a decoy frame header
// of 16 x 16 that the library reads as the body of an application segment.
QByteArray statedJpeg(int width, int height, int components, int scans, bool hidden = false)
{
    const bool progressive = scans > 1;
    const auto frame = [&](int w, int h) {
        QByteArray body(6, '\0');
        body[0] = 8;
        qToBigEndian<quint16>(quint16(h), body.data() + 1);
        qToBigEndian<quint16>(quint16(w), body.data() + 3);
        body[5] = char(components);
        for (int c = 0; c < components; ++c)
            body += bytesOf({c + 1, 0x11, 0});
        return jpegSegment(progressive ? 0xC2 : 0xC0, body);
    };
    // One code of one bit for symbol 0: a DC difference of 0, an AC end of band.
    const auto huffman = [](char tableClass) {
        QByteArray body(18, '\0');
        body[0] = tableClass;
        body[1] = 1;
        return jpegSegment(0xC4, body);
    };
    QByteArray quantisation(65, '\x01');
    quantisation[0] = 0;
    const QByteArray headers = jpegSegment(0xDB, quantisation) + frame(width, height) + huffman(0x00) + huffman(0x10);
    // The first scan: every component's DC coefficients (at most four in a scan), or all
    // of them in a baseline picture.
    const int inScan = std::min(components, 4);
    QByteArray first(1, char(inScan));
    for (int c = 0; c < inScan; ++c)
        first += bytesOf({c + 1, 0});
    first += bytesOf({0, progressive ? 0 : 63, 0});
    QByteArray body = jpegSegment(0xDA, first);
    for (int i = 1; i < scans; ++i)
        body += jpegSegment(0xDA, bytesOf({1, 1, 0, 1, 63, 0}));
    body += QByteArray("\xff\xd9", 2);
    if (!hidden)
        return QByteArray("\xff\xd8", 2) + headers + body;
    const QByteArray decoy = frame(16, 16);
    QByteArray skipped(4, '\0');
    skipped[0] = char(0xFF);
    qToBigEndian<quint16>(quint16(2 + headers.size() + 4), skipped.data() + 2);
    return QByteArray("\xff\xd8", 2) + skipped + headers + jpegSegment(0xE1, decoy) + body;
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
    void cleanup();
    void picturesAreDecodedAtTheSizeAsked_data();
    void picturesAreDecodedAtTheSizeAsked();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused_data();
    void picturesBeyondTheBoundsOrNamingFilesAreRefused();
    void jpegBoundsAreTheLibrarysOwn_data();
    void jpegBoundsAreTheLibrarysOwn();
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
    void theGuiThreadDecodesWhileAnotherThreadDoes();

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

// Every test leaves the decode budget as it found it, also when it fails.
void tst_PictureReader::cleanup()
{
    PictureReader::setProcessorBudget(PictureReader::MaxDecodeProcessorMilliseconds);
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
                                                                     << Problem::TooWide;
    QTest::newRow("ICO whose bitmap states 20000 x 20000") << ico(0, icoBitmap(32, 20000, 20000)) << Problem::TooWide;
    QTest::newRow("GIF of a 4000 x 65535 screen (35 bytes)") << gif(4000, 65535) << Problem::TooWide;
    QTest::newRow("GIF of a 10 x 65290 screen") << gif(10, 65290) << Problem::TooWide;
    QTest::newRow("GIF of a 5000 x 5000 screen") << gif(5000, 5000) << Problem::TooLarge;
    QTest::newRow("PNG stating 20000 x 20000") << IconFiles::hugePng(20000, 20000) << Problem::TooWide;
    QTest::newRow("PNG stating 5000 x 4000") << IconFiles::hugePng(5000, 4000) << Problem::TooLarge;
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

void tst_PictureReader::jpegBoundsAreTheLibrarysOwn_data()
{
    using Problem = PictureReader::Problem;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Problem>("problem"); // None: it decodes
    QTest::addColumn<qint64>("pixelBytes"); // what its image would take; 0: not looked at
    const qint64 mb = 1024 * 1024;
    QTest::newRow("frame hidden behind a stuffed zero, 60000 x 250")
        << statedJpeg(60000, 250, 3, 1, true) << Problem::TooWide << qint64(60000) * 250 * 4;
    QTest::newRow("frame hidden behind a stuffed zero, grey 12000 x 12000")
        << statedJpeg(12000, 12000, 1, 1, true) << Problem::TooWide << qint64(12000) * 12000;
    QTest::newRow("frame hidden behind a stuffed zero, progressive 8192 x 8192")
        << statedJpeg(8192, 8192, 3, 10, true) << Problem::TooLarge << qint64(8192) * 8192 * 4;
    QTest::newRow("101 scans") << statedJpeg(64, 64, 1, 101) << Problem::TooManyScans << qint64(0);
    QTest::newRow("ten colour components") << statedJpeg(2048, 2048, 10, 1) << Problem::TooManyComponents
                                           << 40 * mb;
    // Each scan passes over every pixel: 17 of 4096 x 4096 are more work than the bound.
    QTest::newRow("4096 x 4096 in 17 scans") << statedJpeg(4096, 4096, 1, 17) << Problem::TooMuchWork << qint64(0);
    QTest::newRow("4096 x 4096 in 16 scans") << statedJpeg(4096, 4096, 1, 16) << Problem::None << qint64(0);
    QTest::newRow("8192 x 2048, stated plainly") << statedJpeg(8192, 2048, 3, 1) << Problem::None << qint64(0);
}

// The bounds of a JPEG are held against what the JPEG library itself reads, once it has
// read the frame header and as it meets each scan, before it makes any pixel: a reading of
// the segments beforehand passed over a stuffed zero as if it were a segment, checked a
// decoy header instead, and files of a few hundred bytes decoded to 60000 x 250 pixels, to
// 12000 x 12000 in 2.4 s, or were refused only after 4 s and 405 MB. The process's peak
// memory shows that no image was made.
void tst_PictureReader::jpegBoundsAreTheLibrarysOwn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PictureReader::Problem, problem);
    QFETCH(qint64, pixelBytes);
    const bool measured = pixelBytes > 0 && resetPeakMemory();
    const qint64 before = peakMemory();
    PictureReader::Problem got = PictureReader::Problem::Damaged;
    const QImage image = PictureReader::read(bytes, QSize(), &got);
    QCOMPARE(got, problem);
    QCOMPARE(image.isNull(), problem != PictureReader::Problem::None);
    if (measured) {
        const qint64 grown = peakMemory() - before;
        QVERIFY2(grown < pixelBytes / 4, qPrintable(QStringLiteral("%1 MB more at the peak").arg(grown >> 20)));
    }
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
}

// Pictures within the bounds decode whatever else the machine does: their work is bounded
// by their pixels and scans, and the processor time of a decode is only a backstop far
// above what they take. The slowest of an ordinary set decode while every millisecond of
// their decoding thread's processor time takes ten (four in an instrumented build, which
// is slow already), as on a machine at load 50; one photo in about twenty-two was refused
// there.
void tst_PictureReader::anOrdinarySetDecodesOnABusyMachine()
{
#ifdef KESTROX_SANITIZED
    const int factor = 4;
#else
    const int factor = 10;
#endif
    QList<QPair<QString, QByteArray>> set;
    set.append({"4096 x 4096 JPEG, progressive in 10 scans", SlowPictures::jpeg(SlowPictures::photo(4096, 4096), true)});
    set.append({"4000 x 3000 photo", SlowPictures::jpeg(SlowPictures::photo(4000, 3000), false)});
    set.append({"4096 x 4096 PNG", IconFiles::encoded(IconFiles::square(4096, 4096, Qt::red), "PNG")});
    for (int i = 0; i < 20; ++i) {
        set.append({QStringLiteral("1024 x 1024 PNG %1").arg(i),
                    IconFiles::encoded(IconFiles::square(1024, 1024, QColor::fromHsv(i * 17, 255, 255)), "PNG")});
    }
    QStringList refused;
    {
        const BusyThread busy(factor);
        QVERIFY(busy.isMade());
        for (const auto &picture : qAsConst(set)) {
            PictureReader::Problem problem = PictureReader::Problem::None;
            if (PictureReader::read(picture.second, QSize(), &problem).isNull())
                refused << picture.first + QStringLiteral(": ") + PictureReader::describe(problem);
        }
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QStringLiteral("; "))));
}

// A picture the GUI thread needs now does not wait behind the picture another thread is
// decoding: a 32 x 32 PNG waited 406 ms behind a 4096 x 4096 PNG of the decoding thread.
// The other thread decodes a slow picture over and over; the GUI thread's picture is
// decoded while one of those decodes runs, and comes back before it ends (tried a few
// times, since a decode of the other thread may end by chance meanwhile).
void tst_PictureReader::theGuiThreadDecodesWhileAnotherThreadDoes()
{
    // A few hundred bytes that take long to decode: the other thread is inside its decode
    // nearly all the time, not reading the picture's segments before it.
    const QByteArray slow = statedJpeg(4096, 4096, 3, 16);
    const QByteArray small = IconFiles::encoded(IconFiles::square(32, 32, Qt::red), "PNG");
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::thread decoding([&] {
        while (!stop) {
            ++started;
            // Small, so that little is left to free once the decode has ended.
            PictureReader::read(slow, QSize(16, 16));
            ++ended;
        }
    });
    bool overtook = false;
    int running = 0;
    for (int attempt = 0; attempt < 5 && !overtook; ++attempt) {
        // Wait until the other thread is well inside a decode of its own: one that started
        // after the one before has ended, seen at a poll rather than at once.
        QTRY_VERIFY_WITH_TIMEOUT(started >= running + 2 && started == ended + 1, 60000);
        running = started;
        QCOMPARE(PictureReader::read(small, QSize()).size(), QSize(32, 32));
        overtook = started == running && ended == running - 1;
    }
    stop = true;
    decoding.join();
    QVERIFY(overtook);
}

QTEST_MAIN(tst_PictureReader)
#include "tst_PictureReader.moc"
