#include "PictureReader.h"

#include "RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

// What is handed to Qt's reader, in which format, and the size of the image it makes.
struct Plan
{
    QByteArray bytes;
    QByteArray format;
    QSize decoded;
};

bool within(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= PictureReader::MaxSide && height <= PictureReader::MaxSide
        && width * height <= PictureReader::MaxPixels;
}

const uchar *data(const QByteArray &bytes)
{
    return reinterpret_cast<const uchar *>(bytes.constData());
}

bool isPng(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// A PNG decodes to the size of its header chunk.
bool planPng(const QByteArray &bytes, Plan &plan)
{
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return false;
    const quint32 width = qFromBigEndian<quint32>(data(bytes) + 16);
    const quint32 height = qFromBigEndian<quint32>(data(bytes) + 20);
    if (!within(width, height))
        return false;
    plan = {bytes, "png", QSize(int(width), int(height))};
    return true;
}

// A JPEG decodes to the size of its first frame header, once per scan: a progressive one
// of many scans takes that many passes over the whole picture.
bool planJpeg(const QByteArray &bytes, Plan &plan)
{
    const uchar *d = data(bytes);
    const int n = bytes.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    QSize size;
    int scans = 0;
    int at = 2;
    while (at + 1 < n) {
        if (d[at] != 0xFF || d[at + 1] == 0xFF) { // bytes between segments, fill bytes
            ++at;
            continue;
        }
        const uchar marker = d[at + 1];
        if (marker == 0xD9) // the end of the picture
            break;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (at + 4 > n)
            break;
        const int length = (d[at + 2] << 8) | d[at + 3];
        if (length < 2)
            return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !size.isValid()) {
            if (at + 9 > n)
                return false;
            size = QSize((d[at + 7] << 8) | d[at + 8], (d[at + 5] << 8) | d[at + 6]);
        }
        at += 2 + length;
        if (marker == 0xDA) {
            if (++scans > PictureReader::MaxJpegScans)
                return false;
            // The scan's coded data runs to the next marker that is neither a stuffed
            // 0xFF nor a restart.
            while (at + 1 < n && !(d[at] == 0xFF && d[at + 1] != 0 && !(d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7)))
                ++at;
        }
    }
    if (!size.isValid() || !within(size.width(), size.height()))
        return false;
    plan = {bytes, "jpeg", size};
    return true;
}

// A BMP decodes to the size of its information header (a negative height is a picture
// stored top down).
bool planBmp(const QByteArray &bytes, Plan &plan)
{
    if (bytes.size() < 26)
        return false;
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
    if (!within(width, height))
        return false;
    plan = {bytes, "bmp", QSize(int(width), int(height))};
    return true;
}

// A GIF's reader makes one image the size of the logical screen (of the first frame's
// reach where the screen states none) and draws every frame into it: only the first frame
// is handed over, and the larger of the two sizes must fit.
bool planGif(const QByteArray &bytes, Plan &plan)
{
    const uchar *d = data(bytes);
    const int n = bytes.size();
    if (n < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return false;
    const int screenWidth = qFromLittleEndian<quint16>(d + 6);
    const int screenHeight = qFromLittleEndian<quint16>(d + 8);
    qint64 at = 13;
    if (d[10] & 0x80)
        at += 3 << ((d[10] & 7) + 1);
    // Sub-blocks up to the empty one; false when they run past the end.
    const auto skipBlocks = [&]() {
        while (at < n && d[at] != 0)
            at += d[at] + 1;
        if (at >= n)
            return false;
        ++at;
        return true;
    };
    while (at < n) {
        if (d[at] == 0x21) { // an extension: its label, then sub-blocks
            at += 2;
            if (!skipBlocks())
                return false;
            continue;
        }
        if (d[at] != 0x2C || at + 10 > n) // no image before the trailer or the end
            return false;
        const qint64 left = qFromLittleEndian<quint16>(d + at + 1);
        const qint64 top = qFromLittleEndian<quint16>(d + at + 3);
        const qint64 width = std::max<qint64>(screenWidth, left + qFromLittleEndian<quint16>(d + at + 5));
        const qint64 height = std::max<qint64>(screenHeight, top + qFromLittleEndian<quint16>(d + at + 7));
        const uchar flags = d[at + 9];
        at += 10;
        if (flags & 0x80)
            at += 3 << ((flags & 7) + 1);
        ++at; // the code size
        if (!within(width, height))
            return false;
        // A frame whose data runs to the end is decoded as far as it goes.
        if (at > n || !skipBlocks())
            at = n;
        plan = {bytes.left(int(at)) + char(0x3B), "gif", QSize(int(width), int(height))};
        return true;
    }
    return false;
}

// An ICO (or cursor) file: its first image, a PNG decoded as such, or a bitmap whose size
// the directory states (or its own header, where the directory says 256).
bool planIco(const QByteArray &bytes, Plan &plan)
{
    if (bytes.size() < 22)
        return false;
    const uchar *d = data(bytes);
    const quint16 type = qFromLittleEndian<quint16>(d + 2);
    if (qFromLittleEndian<quint16>(d) != 0 || (type != 1 && type != 2) || qFromLittleEndian<quint16>(d + 4) == 0)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(d + 14);
    const quint32 offset = qFromLittleEndian<quint32>(d + 18);
    if (offset > quint32(bytes.size()) || length > quint32(bytes.size()) - offset)
        return false;
    const QByteArray image = bytes.mid(int(offset), int(length));
    if (isPng(image))
        return planPng(image, plan);
    if (image.size() < 12)
        return false;
    const qint64 width = d[6] ? d[6] : qint64(qFromLittleEndian<qint32>(data(image) + 4));
    const qint64 height = d[7] ? d[7] : qint64(qFromLittleEndian<qint32>(data(image) + 8)) / 2;
    if (!within(width, height))
        return false;
    // The file of that one image.
    QByteArray single = bytes.left(22);
    qToLittleEndian<quint16>(1, single.data() + 4);
    qToLittleEndian<quint32>(22, single.data() + 18);
    plan = {single + image, "ico", QSize(int(width), int(height))};
    return true;
}

bool planFor(const QByteArray &bytes, Plan &plan)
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

QImage decode(const Plan &plan, const QSize &size)
{
    QBuffer buffer;
    buffer.setData(plan.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, plan.format);
    reader.setAutoDetectImageFormat(false);
    if (!size.isEmpty())
        reader.setScaledSize(size);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return QImage();
    // A reader that cannot decode scaled still ends at the size asked.
    if (!size.isEmpty() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::mutex hookMutex;
std::function<void()> &decodeHook()
{
    static std::function<void()> hook;
    return hook;
}

// The decoding thread: one decode at a time, made when first needed and ended with the
// application (which then waits for a decode still running).
std::mutex threadMutex;
QThreadPool *decoder = nullptr;

QThreadPool *decodingThread()
{
    std::lock_guard<std::mutex> lock(threadMutex);
    if (!decoder && QCoreApplication::instance()) {
        decoder = new QThreadPool; // deleted by the post routine below
        decoder->setMaxThreadCount(1);
        qAddPostRoutine([] {
            QThreadPool *ending = nullptr;
            {
                std::lock_guard<std::mutex> lock(threadMutex);
                std::swap(ending, decoder);
            }
            delete ending;
        });
    }
    return decoder;
}

// One decode handed to the decoding thread. A caller that stops waiting marks it given up:
// a decode not begun by then is skipped, one running keeps nothing.
struct DecodeJob
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool givenUp = false;
    Plan plan;
    QSize size;
    QImage image;
};

// Qt loads a format's reader the first time it is asked for: that is done here, before the
// decode time runs, once per format (a slow start of the process is not the picture's).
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

QImage decodeInTime(Plan plan, const QSize &size)
{
    QThreadPool *thread = decodingThread();
    if (!thread)
        return decode(plan, size);
    loadReader(plan.format);
    auto job = std::make_shared<DecodeJob>();
    job->plan = std::move(plan);
    job->size = size;
    thread->start(QRunnable::create([job] {
        Plan plan;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->givenUp)
                return;
            plan = job->plan;
        }
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            hook = decodeHook();
        }
        if (hook)
            hook();
        QImage image = decode(plan, job->size);
        std::lock_guard<std::mutex> lock(job->mutex);
        if (!job->givenUp)
            job->image = std::move(image);
        job->done = true;
        job->finished.notify_all();
    }));
    std::unique_lock<std::mutex> lock(job->mutex);
    if (!job->finished.wait_for(lock, std::chrono::milliseconds(PictureReader::MaxDecodeMilliseconds),
                                [&job] { return job->done; })) {
        job->givenUp = true;
        job->plan = Plan();
        return QImage();
    }
    return std::move(job->image);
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

QImage PictureReader::read(const QByteArray &bytes, const QSize &size)
{
    Plan plan;
    if (!planFor(bytes, plan))
        return QImage();
    return decodeInTime(std::move(plan), boundedSize(size));
}

QImage PictureReader::readFile(const QString &path, const QSize &size)
{
    std::string bytes;
    if (path.isEmpty() || !RegularFile::read(QFile::encodeName(path).toStdString(), MaxFileSize, bytes))
        return QImage();
    return read(QByteArray::fromStdString(bytes), size);
}

void PictureReader::setDecodeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    decodeHook() = std::move(hook);
}
