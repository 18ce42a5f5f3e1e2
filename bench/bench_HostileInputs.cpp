// Pictures, recurrence rules and a shortcut made to exhaust the engine, each decoded, listed
// or launched in a process of its own: the time it takes and the most memory the process
// held above what it held before it began (VmHWM, set anew once the input is made, less
// VmRSS then). Prints one line per input and fails only when one cannot be run; the figures
// are read, not asserted.
//   bench_HostileInputs            every input, each in a child process
//   bench_HostileInputs <input>    that one input in this process
#include "DeviceFolder.h"
#include "ICalendarReader.h"
#include "PictureReader.h"
#include "PimDate.h"
#include "PimItem.h"
#include "PimItems.h"
#include "PimStore.h"
#include "ProcessMemory.h"
#include "ShellExecute.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace {

// A line of /proc/self/status in kB.
QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// A PNG chunk: its length, type, data and CRC.
QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return be32(quint32(data.size())) + body
        + be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// A PNG of width x height black pixels, one bit each, compressed to a few tens of KB.
QByteArray hugePng(quint32 width, quint32 height)
{
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const QByteArray raw(int((1 + (width + 7) / 8) * height), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(raw, 9).mid(4))
        + chunk("IEND", QByteArray());
}

// An 8 x 8 PNG carrying `chunks` compressed texts of almost 8 MB each (the most the PNG
// library inflates one to), about 7.8 KB apiece.
QByteArray pngOfTexts(int chunks)
{
    const QByteArray header = be32(8) + be32(8) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray raw(8 * (1 + 8 * 3), '\0');
    const QByteArray text = chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(7900000, 'a'), 9).mid(4));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + text.repeated(chunks)
        + chunk("IDAT", qCompress(raw, 9).mid(4)) + chunk("IEND", QByteArray());
}

QByteArray gif(quint16 screenWidth, quint16 screenHeight, quint16 frameWidth, quint16 frameHeight, int frames)
{
    QByteArray bytes("GIF89a");
    char screen[7] = {};
    qToLittleEndian<quint16>(screenWidth, screen);
    qToLittleEndian<quint16>(screenHeight, screen + 2);
    screen[4] = char(0x80);
    bytes += QByteArray(screen, 7) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    char frame[10] = {0x2C};
    qToLittleEndian<quint16>(frameWidth, frame + 5);
    qToLittleEndian<quint16>(frameHeight, frame + 7);
    const QByteArray one = QByteArray(frame, 10) + QByteArray("\x02\x02\x44\x01\x00", 5);
    for (int i = 0; i < frames; ++i)
        bytes += one;
    return bytes + char(0x3B);
}

QByteArray icoOf(const QByteArray &png)
{
    QByteArray head(22, '\0');
    head[2] = 1;
    head[4] = 1;
    head[6] = head[7] = 16;
    qToLittleEndian<quint32>(quint32(png.size()), head.data() + 14);
    qToLittleEndian<quint32>(22, head.data() + 18);
    return head + png;
}

QString picture(const QByteArray &bytes, const QSize &size)
{
    const QImage image = PictureReader::read(bytes, size);
    return image.isNull() ? QStringLiteral("refused") : QStringLiteral("%1 x %2").arg(image.width()).arg(image.height());
}

// Ten appointments whose rules no date can match, listed as getAppointments lists them.
QString neverMatching(int listings)
{
    const char *const rules[] = {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=DAILY;BYMONTHDAY=31;BYMONTH=4",
                                 "FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=2,4", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
                                 "FREQ=WEEKLY;BYDAY=MO,TU;BYSETPOS=100", "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=100",
                                 "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=31",
                                 "FREQ=SECONDLY;INTERVAL=2;BYSECOND=1", "FREQ=MINUTELY;INTERVAL=2;BYMINUTE=1"};
    QDir().mkpath(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)));
    int oid = 1;
    for (const char *rule : rules) {
        QFile file(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)) + QStringLiteral("/%1.ics").arg(oid++));
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write");
        file.write(QByteArray("BEGIN:VEVENT\r\nSUMMARY:Never\r\nDTSTART:19700101T100000\r\nDURATION:PT1H\r\nRRULE:")
                   + rule + "\r\nEND:VEVENT\r\n");
    }
    PimStore store;
    if (!store.logon(0))
        return QStringLiteral("no store");
    int listed = 0;
    QElapsedTimer timer;
    timer.start();
    QString times;
    for (int i = 0; i < listings; ++i) {
        timer.restart();
        PimItems all;
        store.items(PimStore::Calendar, all);
        all.setIncludeRecurrences(true);
        PimItems found;
        all.restrict("[Start] >= <" + std::to_string(PimDate::now()), found);
        listed += found.count();
        times += QStringLiteral(" %1 ms").arg(timer.elapsed());
    }
    return QStringLiteral("%1 listed; listings took%2").arg(listed).arg(times);
}

// One weekly appointment in a named zone a thousand years on, listed once as
// getAppointments lists it, and its first year of times (as a window that reached it would
// list them, before the listing: a window found empty is remembered).
QString farFutureInAZone()
{
    QDir().mkpath(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)));
    QFile file(QString::fromStdString(PimStore::folderPath(PimStore::Calendar)) + QStringLiteral("/1.ics"));
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write");
    file.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Far\r\nDTSTART;TZID=Europe/Berlin:29720130T180000\r\n"
               "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    PimStore store;
    if (!store.logon(0))
        return QStringLiteral("no store");
    PimItems all;
    store.items(PimStore::Calendar, all);
    all.setIncludeRecurrences(true);
    PimItem appointment;
    if (!all.item(1, appointment))
        return QStringLiteral("not read");
    QElapsedTimer timer;
    timer.start();
    const size_t times =
        ICalendarReader::occurrences(appointment, appointment.start, appointment.start + 365, 1000).size();
    const qint64 yearMs = timer.elapsed();
    PimItems found;
    all.restrict("[Start] >= <" + std::to_string(PimDate::now()), found);
    return QStringLiteral("%1 listed; its first year: %2 times in %3 ms").arg(found.count()).arg(times).arg(yearMs);
}

// A shortcut of 64 GB, sparse (it takes no disk), whose first line names "true": launched
// as KSCmd.launch launches it, through the shell.
std::function<QString()> sparseShortcut(const QString &folder)
{
    const QString path = folder + QStringLiteral("/tool.lnk");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("4#true\n") != 7 || !file.resize(Q_INT64_C(64) << 30))
        return [] { return QStringLiteral("cannot write"); };
    file.close();
    return [path] {
        const QByteArray name = QFile::encodeName(path);
        SHELLEXECUTEINFO info;
        info.lpFile = name.constData();
        info.nShow = SW_SHOW;
        return ShellExecute::execute(info) ? QStringLiteral("started") : QStringLiteral("refused");
    };
}

// An input: made first (not measured), then decoded, listed or launched (measured).
struct Input
{
    const char *name;
    std::function<std::function<QString()>(const QString &folder)> make;
};

std::function<QString()> pictureOf(const QByteArray &bytes, const QSize &size)
{
    return [bytes, size] { return picture(bytes, size); };
}

const std::vector<Input> &inputs()
{
    static const std::vector<Input> all = {
        {"svg-fifo",
         [](const QString &folder) {
             const QString fifo = folder + QStringLiteral("/fifo");
             ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
             return pictureOf(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"48\" height=\"48\">"
                                             "<image width=\"48\" height=\"48\" xlink:href=\"%1\"/></svg>")
                                  .arg(fifo)
                                  .toUtf8(),
                              QSize(48, 48));
         }},
        {"ico-20000-png", [](const QString &) { return pictureOf(icoOf(hugePng(20000, 20000)), QSize(48, 48)); }},
        {"gif-35-bytes", [](const QString &) { return pictureOf(gif(4000, 65535, 1, 1, 1), QSize(48, 48)); }},
        {"asked-12000", [](const QString &) { return pictureOf(hugePng(8, 8), QSize(12000, 12000)); }},
        {"gif-4096-stated", [](const QString &) { return pictureOf(gif(4096, 4096, 4096, 4096, 1), QSize(48, 48)); }},
        {"gif-100000-frames", [](const QString &) { return pictureOf(gif(16, 16, 1, 1, 100000), QSize(48, 48)); }},
        {"png-140-texts", [](const QString &) { return pictureOf(pngOfTexts(140), QSize(48, 48)); }},
        {"never-matching-rules", [](const QString &) { return std::function<QString()>([] { return neverMatching(2); }); }},
        {"far-future-in-a-zone", [](const QString &) { return std::function<QString()>(farFutureInAZone); }},
        {"shortcut-64gb-sparse", sparseShortcut},
    };
    return all;
}

int runOne(const QString &name)
{
    QTemporaryDir folder;
    qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(folder.path() + QStringLiteral("/device")));
    DeviceFolder::reset();
    for (const Input &input : inputs()) {
        if (name != QLatin1String(input.name))
            continue;
        const std::function<QString()> run = input.make(folder.path());
        // The peak so far is the making's: start it anew from here.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const long before = processStatusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const QString result = run();
        const qint64 ms = timer.elapsed();
        const long peak = peakKiB();
        std::printf("%-22s %7lld ms %7.1f MB above the start  %s\n", input.name, static_cast<long long>(ms),
                    (peak - before) / 1024.0, qPrintable(result));
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "no input %s\n", qPrintable(name));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1)
        return runOne(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (const Input &input : inputs()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(input.name)});
        if (!child.waitForFinished(120000) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
