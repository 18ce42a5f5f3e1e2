#include "PictureReader.h"

#include "DecodeBudget.h"
#include "JpegReader.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QImageReader>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <zlib.h>

namespace {

using PictureReader::Problem;

// What is handed to the decoder, and in which format.
struct Plan
{
    QByteArray bytes;
    QByteArray format;
};

const uchar *data(const QByteArray &bytes)
{
    return reinterpret_cast<const uchar *>(bytes.constData());
}

bool isPng(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// The chunks a PNG's pixels are made of: the critical ones (header, palette, image data,
// end, and any other the decoder must refuse when it does not know it) and the
// transparency. Every other ancillary chunk is metadata: text, compressed text and colour
// profiles, which the PNG library would inflate (up to megabytes each) and Qt would keep.
bool makesPngPixels(const char *type)
{
    const bool critical = !(type[0] & 0x20);
    return critical || std::memcmp(type, "tRNS", 4) == 0;
}

// The PNG library reads a picture's image data a chunk (or 8 KB of one) at a time and
// inflates and filters what it read before it reads again: 8 KB can inflate to 8 MB of
// rows. The decoder is handed the image data in chunks of at most this many bytes, so
// that it reads, and a decode given up stops, at least once for every megabyte of rows.
constexpr int PngDataPiece = 1024;

// A chunk of `type` holding `data`, with its CRC.
QByteArray pngChunk(const char *type, const char *data, int length)
{
    QByteArray chunk(8 + length + 4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(length), chunk.data());
    std::memcpy(chunk.data() + 4, type, 4);
    std::memcpy(chunk.data() + 8, data, size_t(length));
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(4 + length));
    qToBigEndian<quint32>(quint32(crc), chunk.data() + 8 + length);
    return chunk;
}

// Image data in chunks of PngDataPiece bytes at most.
void appendPngData(QByteArray &kept, const char *data, qint64 length)
{
    for (qint64 piece = 0; piece < length; piece += PngDataPiece)
        kept += pngChunk("IDAT", data + piece, int(std::min<qint64>(PngDataPiece, length - piece)));
}

// A PNG decodes to the size of its header chunk; the decoder gets its pixels' chunks only,
// its image data in pieces.
Problem planPng(const QByteArray &bytes, Plan &plan)
{
    const qint64 n = bytes.size();
    if (n < 33 || bytes.mid(12, 4) != "IHDR")
        return Problem::Damaged;
    const quint32 width = qFromBigEndian<quint32>(data(bytes) + 16);
    const quint32 height = qFromBigEndian<quint32>(data(bytes) + 20);
    const Problem problem = PictureReader::boundsProblem(width, height);
    if (problem != Problem::None)
        return problem;
    QByteArray kept = bytes.left(8);
    kept.reserve(int(n + n / PngDataPiece * 12 + 12));
    qint64 at = 8;
    while (at + 8 <= n) {
        const char *type = bytes.constData() + at + 4;
        const qint64 length = qint64(qFromBigEndian<quint32>(data(bytes) + at));
        const qint64 end = at + 12 + length; // past its CRC
        const bool keep = makesPngPixels(type);
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        if (end > n) { // cut short: the decoder sees as much of it as there is
            if (imageData)
                appendPngData(kept, bytes.constData() + at + 8, n - at - 8);
            else if (keep)
                kept += bytes.mid(int(at));
            break;
        }
        if (imageData && length > PngDataPiece) {
            // Its CRC is checked here, as the decoder would, before it is cut in pieces.
            const uLong crc = crc32(crc32(0, nullptr, 0), data(bytes) + at + 4, uInt(4 + length));
            if (quint32(crc) != qFromBigEndian<quint32>(data(bytes) + at + 8 + length))
                return Problem::Damaged;
            appendPngData(kept, bytes.constData() + at + 8, length);
        } else if (keep) {
            kept += bytes.mid(int(at), int(end - at));
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at = end;
    }
    plan = {kept, "png"};
    return Problem::None;
}

// Segments a JPEG's decoder keeps whole in memory and that its pixels do not need: the
// comments and the application segments (Exif, colour profiles, ...) but the JFIF (APP0)
// and Adobe (APP14) ones, which say how the colours are stored and are read in passing.
bool droppedJpegSegment(uchar marker)
{
    return marker == 0xFE || (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE);
}

// A JPEG is handed over without the segments it does not need. Its bounds are not checked
// here but by the JPEG library as it reads the picture (JpegReader): what the library
// reads is what its work follows, whatever a reading of the segments here would find.
Problem planJpeg(const QByteArray &bytes, Plan &plan)
{
    const uchar *d = data(bytes);
    const int n = bytes.size();
    if (n < 4)
        return Problem::Damaged;
    QByteArray kept;
    int copied = 0; // bytes up to here are in `kept` or dropped
    int last = n;   // the end of the picture
    int at = 2;
    while (at + 1 < n) {
        if (d[at] != 0xFF || d[at + 1] == 0xFF) { // bytes between segments, fill bytes
            ++at;
            continue;
        }
        const uchar marker = d[at + 1];
        if (marker == 0x00) { // a stuffed zero is no marker: the decoder passes over it
            at += 2;
            continue;
        }
        if (marker == 0xD9) { // the end of the picture
            last = at + 2;
            break;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (at + 4 > n)
            break;
        const int length = (d[at + 2] << 8) | d[at + 3];
        if (length < 2)
            return Problem::Damaged;
        const int end = at + 2 + length;
        if (droppedJpegSegment(marker)) {
            kept += bytes.mid(copied, at - copied);
            copied = std::min(end, n);
        }
        at = end;
        if (marker == 0xDA) {
            // The scan's coded data runs to the next marker that is neither a stuffed
            // 0xFF nor a restart.
            while (at + 1 < n && !(d[at] == 0xFF && d[at + 1] != 0 && !(d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7)))
                ++at;
        }
    }
    if (last > copied)
        kept += bytes.mid(copied, last - copied);
    plan = {kept, "jpeg"};
    return Problem::None;
}

// A BMP decodes to the size of its information header (a negative height is a picture
// stored top down).
Problem planBmp(const QByteArray &bytes, Plan &plan)
{
    if (bytes.size() < 26)
        return Problem::Damaged;
    const quint32 headerSize = qFromLittleEndian<quint32>(data(bytes) + 14);
    qint64 width = 0;
    qint64 height = 0;
    if (headerSize == 12) {
        width = qFromLittleEndian<quint16>(data(bytes) + 18);
        height = qFromLittleEndian<quint16>(data(bytes) + 20);
    } else {
        width = qFromLittleEndian<qint32>(data(bytes) + 18);
        height = std::llabs(qFromLittleEndian<qint32>(data(bytes) + 22));
    }
    const Problem problem = PictureReader::boundsProblem(width, height);
    if (problem != Problem::None)
        return problem;
    plan = {bytes, "bmp"};
    return Problem::None;
}

// A GIF's reader makes one image the size of the logical screen (of the first frame's
// reach where the screen states none) and draws every frame into it: only the first frame
// is handed over, and the larger of the two sizes must fit. Of the extensions before it
// only its graphic control (its transparent colour) is handed over; comments, application
// data and plain text are not.
Problem planGif(const QByteArray &bytes, Plan &plan)
{
    const uchar *d = data(bytes);
    const int n = bytes.size();
    if (n < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return Problem::NotAPicture;
    const int screenWidth = qFromLittleEndian<quint16>(d + 6);
    const int screenHeight = qFromLittleEndian<quint16>(d + 8);
    qint64 at = 13;
    if (d[10] & 0x80)
        at += 3 << ((d[10] & 7) + 1);
    const qint64 headerEnd = at;
    // Sub-blocks up to the empty one; false when they run past the end.
    const auto skipBlocks = [&]() {
        while (at < n && d[at] != 0)
            at += d[at] + 1;
        if (at >= n)
            return false;
        ++at;
        return true;
    };
    QByteArray control; // the last graphic control before the frame
    while (at < n) {
        if (d[at] == 0x21) { // an extension: its label, then sub-blocks
            const qint64 begin = at;
            const bool isControl = at + 1 < n && d[at + 1] == 0xF9;
            at += 2;
            if (!skipBlocks())
                return Problem::Damaged;
            // A graphic control is one block of four bytes.
            if (isControl && at - begin == 8 && d[begin + 2] == 4)
                control = bytes.mid(int(begin), 8);
            continue;
        }
        if (d[at] != 0x2C || at + 10 > n) // no image before the trailer or the end
            return Problem::Damaged;
        const qint64 frameStart = at;
        const qint64 left = qFromLittleEndian<quint16>(d + at + 1);
        const qint64 top = qFromLittleEndian<quint16>(d + at + 3);
        const qint64 width = std::max<qint64>(screenWidth, left + qFromLittleEndian<quint16>(d + at + 5));
        const qint64 height = std::max<qint64>(screenHeight, top + qFromLittleEndian<quint16>(d + at + 7));
        const uchar flags = d[at + 9];
        at += 10;
        if (flags & 0x80)
            at += 3 << ((flags & 7) + 1);
        ++at; // the code size
        const Problem problem = PictureReader::boundsProblem(width, height);
        if (problem != Problem::None)
            return problem;
        // A frame whose data runs to the end is decoded as far as it goes.
        if (at > n || !skipBlocks())
            at = n;
        plan = {bytes.left(int(headerEnd)) + control + bytes.mid(int(frameStart), int(at - frameStart)) + char(0x3B),
                "gif"};
        return Problem::None;
    }
    return Problem::Damaged;
}

// An ICO (or cursor) file: its first image, a PNG planned as such, or a bitmap whose size
// the directory states (or its own header, where the directory says 256).
Problem planIco(const QByteArray &bytes, Plan &plan)
{
    if (bytes.size() < 22)
        return Problem::NotAPicture;
    const uchar *d = data(bytes);
    const quint16 type = qFromLittleEndian<quint16>(d + 2);
    if (qFromLittleEndian<quint16>(d) != 0 || (type != 1 && type != 2) || qFromLittleEndian<quint16>(d + 4) == 0)
        return Problem::NotAPicture;
    const quint32 length = qFromLittleEndian<quint32>(d + 14);
    const quint32 offset = qFromLittleEndian<quint32>(d + 18);
    if (offset > quint32(bytes.size()) || length > quint32(bytes.size()) - offset)
        return Problem::Damaged;
    const QByteArray image = bytes.mid(int(offset), int(length));
    if (isPng(image))
        return planPng(image, plan);
    if (image.size() < 12)
        return Problem::Damaged;
    const qint64 width = d[6] ? d[6] : qint64(qFromLittleEndian<qint32>(data(image) + 4));
    const qint64 height = d[7] ? d[7] : qint64(qFromLittleEndian<qint32>(data(image) + 8)) / 2;
    const Problem problem = PictureReader::boundsProblem(width, height);
    if (problem != Problem::None)
        return problem;
    // The file of that one image.
    QByteArray single = bytes.left(22);
    qToLittleEndian<quint16>(1, single.data() + 4);
    qToLittleEndian<quint32>(22, single.data() + 18);
    plan = {single + image, "ico"};
    return Problem::None;
}

Problem planFor(const QByteArray &bytes, Plan &plan)
{
    if (isPng(bytes))
        return planPng(bytes, plan);
    if (bytes.startsWith("\xFF\xD8"))
        return planJpeg(bytes, plan);
    if (bytes.startsWith("BM"))
        return planBmp(bytes, plan);
    if (bytes.startsWith("GIF8"))
        return planGif(bytes, plan);
    return planIco(bytes, plan);
}

// The bytes of a picture as Qt's decoders read them, each read through readData: once the
// decode's budget is spent every read fails, and the decoder stops at its next one (PNG
// asks for its image data some kilobytes at a time, GIF 4 KB at a time, BMP and ICO a row
// or less at a time). A QBuffer would not do: some readers take its memory whole.
class PictureBytes : public QIODevice
{
public:
    PictureBytes(const QByteArray &bytes, const DecodeBudget &budget) : bytes(bytes), budget(budget) {}
    qint64 size() const override { return bytes.size(); }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        if (budget.spent())
            return -1;
        const qint64 n = std::min(maxSize, qint64(bytes.size()) - pos());
        if (n <= 0)
            return 0;
        std::memcpy(out, bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray bytes;
    const DecodeBudget &budget;
};

QImage decodeWithQt(const Plan &plan, const QSize &size, const DecodeBudget &budget, Problem &problem)
{
    PictureBytes device(plan.bytes, budget);
    problem = Problem::Damaged;
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QImage();
    QImageReader reader(&device, plan.format);
    reader.setAutoDetectImageFormat(false);
    // The size the decoder itself reads from the picture's header, before it makes a pixel:
    // where it states more than the plan found, it is what the decode would follow.
    const QSize stated = reader.size();
    if (stated.isValid()) {
        const Problem bounds = PictureReader::boundsProblem(stated.width(), stated.height());
        if (bounds != Problem::None && bounds != Problem::Damaged) {
            problem = bounds;
            return QImage();
        }
    }
    if (!size.isEmpty())
        reader.setScaledSize(size);
    QImage image;
    if (!reader.read(&image) || image.isNull() || budget.spent())
        return QImage();
    // A reader that cannot decode scaled still ends at the size asked.
    if (!size.isEmpty() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    problem = image.isNull() ? Problem::Damaged : Problem::None;
    return image;
}

// Qt loads a format's reader the first time it is asked for: that is done here, before the
// budget of the first picture runs, once per format (the loading is not the picture's work).
void loadReader(const QByteArray &format)
{
    static std::mutex mutex;
    static QSet<QByteArray> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded.contains(format))
        return;
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    QImageReader reader(&empty, format);
    reader.setAutoDetectImageFormat(false);
    reader.canRead();
    loaded.insert(format);
}

std::atomic<qint64> processorBudget{PictureReader::MaxDecodeProcessorMilliseconds};

// Whether the caller is the GUI thread, which draws the screen.
bool onGuiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Pictures of the threads other than the GUI thread are decoded one at a time, in the
// order they came: such a caller waits for the decodes of the callers before it, each of
// them bounded by its budget. The GUI thread takes no turn: what it draws now never waits
// behind another thread's picture.
std::mutex turnMutex;
std::condition_variable turnChanged;
quint64 nextTurn = 0;    // the turn the next caller takes
quint64 servingTurn = 0; // the turn that decodes now

class DecodingTurn
{
public:
    DecodingTurn() : taken(!onGuiThread())
    {
        if (!taken)
            return;
        std::unique_lock<std::mutex> lock(turnMutex);
        const quint64 own = nextTurn++;
        turnChanged.wait(lock, [own] { return servingTurn == own; });
    }
    ~DecodingTurn()
    {
        if (!taken)
            return;
        {
            std::lock_guard<std::mutex> lock(turnMutex);
            ++servingTurn;
        }
        turnChanged.notify_all();
    }
    DecodingTurn(const DecodingTurn &) = delete;
    DecodingTurn &operator=(const DecodingTurn &) = delete;

private:
    const bool taken; // a turn of the threads other than the GUI thread
};

QImage decode(const Plan &plan, const QSize &size, Problem &problem)
{
    const bool jpeg = plan.format == "jpeg";
    if (!jpeg)
        loadReader(plan.format);
    const DecodingTurn turn;
    const DecodeBudget budget(processorBudget.load());
    QImage image = jpeg ? JpegReader::read(plan.bytes, size, budget, problem) : decodeWithQt(plan, size, budget, problem);
    if (budget.spent())
        problem = Problem::TooSlow;
    return problem == Problem::None ? image : QImage();
}

} // namespace

QSize PictureReader::boundedSize(const QSize &size)
{
    if (size.isEmpty())
        return size;
    const double width = size.width();
    const double height = size.height();
    const double scale = std::min({1.0, MaxSide / width, MaxSide / height, std::sqrt(MaxPixels / (width * height))});
    if (scale >= 1.0)
        return size;
    qint64 w = std::min<qint64>(MaxSide, std::max<qint64>(1, qint64(width * scale + 1e-6)));
    qint64 h = std::min<qint64>(MaxSide, std::max<qint64>(1, qint64(height * scale + 1e-6)));
    while (w * h > MaxPixels) {
        if (w >= h)
            --w;
        else
            --h;
    }
    return QSize(int(w), int(h));
}

QImage PictureReader::read(const QByteArray &bytes, const QSize &size, Problem *problem)
{
    Problem found = Problem::None;
    Plan plan;
    found = planFor(bytes, plan);
    QImage image;
    if (found == Problem::None)
        image = decode(plan, boundedSize(size), found);
    if (problem)
        *problem = found;
    return image;
}

QImage PictureReader::readFile(const QString &path, const QSize &size, Problem *problem, qint64 maxBytes)
{
    std::string bytes;
    RegularFile::Problem fileProblem = RegularFile::Missing;
    const size_t limit = size_t(qBound<qint64>(0, maxBytes, qint64(MaxFileSize)));
    if (!path.isEmpty() && RegularFile::read(QFile::encodeName(path).toStdString(), limit, bytes, fileProblem))
        return read(QByteArray::fromStdString(bytes), size, problem);
    if (problem) {
        switch (fileProblem) {
        case RegularFile::NoProblem:
        case RegularFile::Unreadable:
            *problem = Problem::Unreadable;
            break;
        case RegularFile::Missing:
            *problem = Problem::Missing;
            break;
        case RegularFile::NotRegular:
            *problem = Problem::NotAFile;
            break;
        case RegularFile::TooLarge:
            *problem = Problem::FileTooLarge;
            break;
        }
    }
    return QImage();
}

// A bound as a person reads it: 16,777,216.
static QString number(qint64 value)
{
    return QLocale(QLocale::English).toString(value);
}

QString PictureReader::describe(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        return QStringLiteral("does not exist");
    case Problem::NotAFile:
        return QStringLiteral("is not a regular file");
    case Problem::FileTooLarge:
        return QStringLiteral("is larger than a picture file of its kind may be");
    case Problem::Unreadable:
        return QStringLiteral("cannot be read");
    case Problem::NotAPicture:
        return QStringLiteral("is no PNG, JPEG, BMP, GIF or ICO picture");
    case Problem::TooWide:
        return QStringLiteral("is more than %1 pixels wide or high").arg(number(MaxSide));
    case Problem::TooLarge:
        return QStringLiteral("is larger than %1 pixels in all").arg(number(MaxPixels));
    case Problem::TooManyScans:
        return QStringLiteral("is a JPEG of more than %1 scans").arg(number(MaxJpegScans));
    case Problem::TooMuchWork:
        return QStringLiteral("is a JPEG whose pixels times its scans pass %1").arg(number(MaxJpegScanPixels));
    case Problem::TooManyComponents:
        return QStringLiteral("is a JPEG of more than %1 colour components").arg(number(MaxJpegComponents));
    case Problem::Damaged:
        return QStringLiteral("is damaged: its pixels could not be decoded");
    case Problem::TooSlow:
        return QStringLiteral("took more than %1 ms of processor time to decode").arg(number(MaxDecodeProcessorMilliseconds));
    }
    return QString();
}

PictureReader::Problem PictureReader::boundsProblem(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return Problem::Damaged;
    if (width > MaxSide || height > MaxSide)
        return Problem::TooWide;
    if (width * height > MaxPixels)
        return Problem::TooLarge;
    return Problem::None;
}

PictureReader::Problem PictureReader::jpegScansProblem(qint64 width, qint64 height, int scans)
{
    if (scans > MaxJpegScans)
        return Problem::TooManyScans;
    if (width > 0 && height > 0 && width * height * scans > MaxJpegScanPixels)
        return Problem::TooMuchWork;
    return Problem::None;
}

void PictureReader::setProcessorBudget(qint64 milliseconds)
{
    processorBudget = milliseconds;
}
