// Host start to the first complete Today frame: the Today-screen host on a fresh copy of
// the default application directory (or one whose first layout opens N widgets), under an
// X server of its own (Xvfb, display found free), with its own device folder, settings and
// home in a temporary folder. The X screen is exactly the device's 240x320 screen, so the
// host's window covers it; the program reads the screen's pixels in a tight loop (one
// probe takes a millisecond or two) from the moment the host is started.
//
// What "complete" means comes from the engine and from the run itself, never from a pixel
// at a known place, so that any screen and any build can be measured:
// - the launcher says when the engine's start-up is complete (its debug line "start-up
//   complete at", the end of the main provider's EndInitialize: every widget of the layout
//   is loaded);
// - after that line the screen is left to settle (no pixel changes for 1.5 s);
// - the first complete frame is the first probe that showed that settled picture.
// The widgets' clocks show hours and minutes: a run is started only when its minute has
// time enough left, and a run whose start and settled picture fall in different minutes is
// thrown away and started again. The settled picture must show a drawn Today screen (many
// colours, not one plain window) or the run failed.
//
// Every run starts from a new copy of the application directory and an empty device
// folder, and prints the time of its complete frame and of the launcher's line; min,
// median and max of both close the output. No time is asserted: the program fails when a
// run does not settle on a drawn Today screen within 30 s in three starts, and is skipped
// (exit code 77) when Xvfb is missing.
//
//   bench_FirstFrame [RUNS] [--widgets N] [--host PROGRAM --app FOLDER] [--against PROGRAM FOLDER]
//
// --widgets N opens a catalogue of N widgets (the clock, dice and drag-lock samples in
// turn, four a row) in the first layout instead of the default screen. --host and --app
// measure another build's host and application directory (by default this build's).
// --against adds a second build measured in the same run: the two take turns run by run
// (which one starts first alternates), the count of pixels in which their settled pictures
// differ is printed, and each gets its own figures.

#include "BenchEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include <csignal>

namespace {

const int ScreenWidth = 240;
const int ScreenHeight = 320;
const int DefaultRuns = 10;
const qint64 RunLimitMs = 30000;   // a run that has not settled by then failed
const int Attempts = 3;            // starts tried for one run before the program fails
const qint64 SettleMs = 1500;      // no change for this long after the start-up line: settled
const qint64 MinuteRoomMs = 12000; // a run starts only with this much of its minute left
const int ProbeGapUs = 1000;       // pause between two probes
const int LogCheckEvery = 8;       // probes between two looks at the host's output
const int SkipCode = 77;
const char StartUpLine[] = "start-up complete at";

using Picture = std::vector<std::uint32_t>;

// A picture's fingerprint (FNV-1a over its pixels): the runs keep these, not the pictures.
std::uint64_t fingerprint(const Picture &p)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t px : p) {
        h ^= px;
        h *= 1099511628211ull;
    }
    return h;
}

// A drawn Today screen: the bars, the layout's background, widgets; a window the engine
// has not drawn in yet is one plain colour or a smooth gradient.
bool looksDrawn(const Picture &p)
{
    std::unordered_set<std::uint32_t> colours(p.begin(), p.end());
    return colours.size() > 64;
}

// The X screen's root window, read as 0xRRGGBB pixels.
class XScreen
{
public:
    bool open(const QByteArray &display)
    {
        connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        root = screen->root;
        return screen->width_in_pixels == ScreenWidth && screen->height_in_pixels == ScreenHeight;
    }
    ~XScreen()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    bool grab(Picture &picture)
    {
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, ScreenWidth, ScreenHeight, ~0u),
            nullptr);
        if (!reply)
            return false;
        const int length = xcb_get_image_data_length(reply);
        const bool ok = length == ScreenWidth * ScreenHeight * 4;
        if (ok) {
            const auto *data = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(reply));
            picture.resize(ScreenWidth * ScreenHeight);
            for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
                picture[i] = data[i] & 0xffffff;
        }
        std::free(reply);
        return ok;
    }

private:
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
};

// What one run saw.
struct RunResult
{
    enum Outcome { Measured, Failed, MinuteChanged };
    Outcome outcome = Failed;
    qint64 frameMs = -1;   // the first probe that showed the settled picture
    qint64 startUpMs = -1; // the launcher's start-up line was read
    int changes = 0;       // pictures the screen went through
    Picture settled;
    QString why;           // what failed
};

class FirstFrameBench
{
public:
    ~FirstFrameBench() { stopServer(); }

    bool startServer(const QString &xvfb);
    void setBuild(const QString &program, const QString &folder)
    {
        host = program;
        appDir = folder;
    }
    void setWidgets(int count) { widgets = count; }
    RunResult measure();

private:
    void stopServer();
    bool waitForBlank();
    // A fresh copy of the application directory in the run's folder: the engine writes
    // layouts into it and installs the packages waiting in it at its first start.
    bool copyAppDir(const QTemporaryDir &run) const;
    bool startHost(QProcess &process, const QTemporaryDir &run);
    void endHost(QProcess &process);

    QString host;
    QString appDir;
    int widgets = 0;
    QProcess server;
    QByteArray display;
    XScreen screen;
    QTemporaryDir home; // the runs' home, caches and runtime folder
};

bool FirstFrameBench::startServer(const QString &xvfb)
{
    // -displayfd: the server picks a free display and writes its number once it is ready.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-br")});
    if (!server.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!display.contains('\n') && waited.elapsed() < 30000) {
        server.waitForReadyRead(1000);
        display += server.readAllStandardOutput();
    }
    display = ':' + display.trimmed();
    return display.size() > 1 && screen.open(display);
}

void FirstFrameBench::stopServer()
{
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished(10000);
    }
}

bool FirstFrameBench::copyAppDir(const QTemporaryDir &run) const
{
    const QString app = run.path() + QStringLiteral("/app");
    QDirIterator it(appDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = app + file.mid(appDir.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
        QFile::setPermissions(target, QFileInfo(file).permissions());
    }
    if (widgets > 0) {
        QFile::remove(app + QStringLiteral("/widgets.xml"));
        QFile::remove(app + QStringLiteral("/layouts/LayoutP0.xml"));
        return BenchEnvironment::write(app + QStringLiteral("/widgets.xml"), BenchEnvironment::widgetCatalogue(widgets))
            && BenchEnvironment::write(app + QStringLiteral("/layouts/LayoutP0.xml"),
                                       BenchEnvironment::widgetLayout(0, widgets, 40, "BackP.png"));
    }
    return true;
}

bool FirstFrameBench::startHost(QProcess &process, const QTemporaryDir &run)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));
    environment.insert(QStringLiteral("KESTRO_MESSAGEBOX_SINK"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KESTRO_DEVICE_DIR"), run.path() + QStringLiteral("/device"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), run.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), run.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    process.setProcessEnvironment(environment);
    // The launcher writes to the host's error output; a file is read without an event loop.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(run.path() + QStringLiteral("/host.log"));
    process.start(host, {QStringLiteral("--app-path"), run.path() + QStringLiteral("/app")});
    return process.waitForStarted(10000);
}

void FirstFrameBench::endHost(QProcess &process)
{
    // SIGTERM ends the host the normal way: it ends the launcher and waits for it.
    if (process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
}

// Between runs the screen is empty again (black root window) before the next host starts.
bool FirstFrameBench::waitForBlank()
{
    QElapsedTimer waited;
    waited.start();
    Picture p;
    while (waited.elapsed() < 10000) {
        if (screen.grab(p) && std::all_of(p.begin(), p.end(), [](std::uint32_t px) { return px == 0; }))
            return true;
        QThread::msleep(20);
    }
    return false;
}

RunResult FirstFrameBench::measure()
{
    RunResult result;
    QTemporaryDir run;
    if (!run.isValid() || !copyAppDir(run)) {
        result.why = QStringLiteral("cannot copy the application directory");
        return result;
    }
    if (!waitForBlank()) {
        result.why = QStringLiteral("the screen is not blank before the run");
        return result;
    }
    // Clocks show the minute: the run starts early enough in one.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 intoMinute = now.time().second() * 1000 + now.time().msec();
    if (60000 - intoMinute < MinuteRoomMs)
        QThread::msleep(static_cast<unsigned long>(60000 - intoMinute + 100));
    const QDateTime startMinute = QDateTime::currentDateTime();

    QFile log(run.path() + QStringLiteral("/host.log"));
    QProcess process;
    // The time runs from just before the host's start (QProcess's fork) to a probe.
    std::vector<std::pair<qint64, std::uint64_t>> seen; // each new picture: when, which
    Picture p;
    QByteArray said;
    qint64 lastChange = 0;
    int probes = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!startHost(process, run)) {
        result.why = QStringLiteral("the host did not start");
        return result;
    }
    bool settled = false;
    while (!settled && sinceStart.elapsed() < RunLimitMs && process.state() == QProcess::Running) {
        if (!screen.grab(p))
            break;
        const qint64 at = sinceStart.elapsed();
        const std::uint64_t f = fingerprint(p);
        if (seen.empty() || seen.back().second != f) {
            seen.emplace_back(at, f);
            lastChange = at;
        }
        if (result.startUpMs < 0 && ++probes % LogCheckEvery == 0) {
            if (!log.isOpen())
                log.open(QIODevice::ReadOnly);
            if (log.isOpen())
                said += log.readAll();
            if (said.contains(StartUpLine))
                result.startUpMs = at;
        }
        settled = result.startUpMs >= 0 && at - lastChange >= SettleMs && at - result.startUpMs >= SettleMs;
        if (!settled)
            QThread::usleep(ProbeGapUs);
    }
    const QDateTime endMinute = QDateTime::currentDateTime();
    const bool ran = process.state() == QProcess::Running;
    endHost(process);

    if (!settled) {
        result.why = !ran ? QStringLiteral("the host ended")
            : result.startUpMs < 0 ? QStringLiteral("the launcher never said its start-up was complete")
                                   : QStringLiteral("the screen did not settle");
        return result;
    }
    if (startMinute.toString(QStringLiteral("yyyyMMddhhmm")) != endMinute.toString(QStringLiteral("yyyyMMddhhmm"))) {
        result.outcome = RunResult::MinuteChanged;
        return result;
    }
    if (!looksDrawn(p)) {
        result.why = QStringLiteral("the settled screen shows no drawn Today screen");
        return result;
    }
    // The first time the settled picture was on the screen.
    const std::uint64_t final = seen.back().second;
    for (const auto &entry : seen) {
        if (entry.second == final) {
            result.frameMs = entry.first;
            break;
        }
    }
    result.changes = static_cast<int>(seen.size());
    result.settled = p;
    result.outcome = RunResult::Measured;
    return result;
}

} // namespace

// One build measured: its host and application directory and what its runs gave.
struct Contender
{
    QString name;
    QString host;
    QString appDir;
    Picture settled;
    std::vector<qint64> frames;
    std::vector<qint64> startUps;
    int failedStarts = 0;
};

static void printFigures(const char *label, const char *what, std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? double(times[n / 2]) : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    std::printf("%s%s: min %lld ms, median %.1f ms, max %lld ms (%zu runs)\n", label, what,
                static_cast<long long>(times.front()), median, static_cast<long long>(times.back()), n);
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int runs = DefaultRuns;
    int widgets = 0;
    std::vector<Contender> contenders(1);
    contenders[0].host = QStringLiteral(KESTROX_TODAYHOST);
    contenders[0].appDir = QStringLiteral(KESTROX_APP_DIR);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--host") && i + 1 < arguments.size()) {
            contenders[0].host = arguments.at(++i);
        } else if (a == QLatin1String("--app") && i + 1 < arguments.size()) {
            contenders[0].appDir = arguments.at(++i);
        } else if (a == QLatin1String("--widgets") && i + 1 < arguments.size()) {
            widgets = std::max(0, arguments.at(++i).toInt());
        } else if (a == QLatin1String("--against") && i + 2 < arguments.size() && contenders.size() == 1) {
            Contender other;
            other.host = arguments.at(++i);
            other.appDir = arguments.at(++i);
            contenders.push_back(other);
        } else if (a.toInt() > 0) {
            runs = a.toInt();
        } else {
            std::fprintf(stderr, "usage: bench_FirstFrame [RUNS] [--widgets N] [--host PROGRAM --app FOLDER] "
                                 "[--against PROGRAM FOLDER]\n");
            return 2;
        }
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("bench_FirstFrame: skipped, Xvfb is needed\n");
        return SkipCode;
    }
    std::printf("screen: %s\n", widgets > 0 ? qPrintable(QStringLiteral("%1 widgets open").arg(widgets))
                                            : "the default Today screen");
    for (size_t c = 0; c < contenders.size(); ++c) {
        Contender &contender = contenders[c];
        contender.appDir = QDir::cleanPath(QFileInfo(contender.appDir).absoluteFilePath());
        contender.name = contenders.size() == 1 ? QString() : (c == 0 ? QStringLiteral("this") : QStringLiteral("against"));
        std::printf("%s%s%s, %s\n", qPrintable(contender.name), contender.name.isEmpty() ? "" : ": ",
                    qPrintable(contender.host), qPrintable(contender.appDir));
    }
    const auto label = [](const Contender &c) {
        return c.name.isEmpty() ? QByteArray() : c.name.toUtf8() + ' ';
    };

    FirstFrameBench bench;
    bench.setWidgets(widgets);
    if (!bench.startServer(xvfb)) {
        std::fprintf(stderr, "bench_FirstFrame: the X server did not start\n");
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            Contender &contender = contenders[(k + i) % contenders.size()];
            bench.setBuild(contender.host, contender.appDir);
            RunResult r;
            for (int attempt = 0; attempt < Attempts && r.outcome != RunResult::Measured;) {
                r = bench.measure();
                if (r.outcome == RunResult::MinuteChanged) {
                    std::printf("%srun %d: the minute changed during the run; started again\n",
                                label(contender).constData(), i + 1);
                    continue;
                }
                ++attempt;
                if (r.outcome == RunResult::Failed) {
                    ++contender.failedStarts;
                    std::printf("%srun %d: %s\n", label(contender).constData(), i + 1, qPrintable(r.why));
                }
            }
            if (r.outcome != RunResult::Measured) {
                std::fprintf(stderr, "bench_FirstFrame: %srun %d never showed a complete Today frame\n",
                             label(contender).constData(), i + 1);
                return 1;
            }
            std::printf("%srun %d: complete frame at %lld ms (start-up line read at %lld ms, %d pictures)\n",
                        label(contender).constData(), i + 1, static_cast<long long>(r.frameMs),
                        static_cast<long long>(r.startUpMs), r.changes);
            std::fflush(stdout);
            contender.frames.push_back(r.frameMs);
            contender.startUps.push_back(r.startUpMs);
            if (contender.settled.empty())
                contender.settled = r.settled;
        }
    }
    if (contenders.size() > 1) {
        // Both builds should show the same Today screen, or their times do not compare
        // (the clocks' minutes may differ between the two pictures, and the picture of the
        // 30-widget screen differs from one start to the next even for one build).
        int differ = 0;
        for (size_t i = 0; i < contenders[0].settled.size(); ++i)
            differ += contenders[0].settled[i] != contenders[1].settled[i] ? 1 : 0;
        std::printf("the two settled pictures differ in %d pixels\n", differ);
    }
    for (const Contender &contender : contenders) {
        printFigures(label(contender).constData(), "first complete frame", contender.frames);
        printFigures(label(contender).constData(), "start-up line", contender.startUps);
        std::printf("%sfailed starts: %d\n", label(contender).constData(), contender.failedStarts);
    }
    return 0;
}
