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
#include <QMap>
#include <QRegularExpression>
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

std::string readSmallFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096).toStdString() : std::string();
}

// The processor time a process has had so far, all its threads (the scheduler's count in
// nanoseconds where the kernel keeps it, else the clock ticks of /proc/<pid>/stat), in ms.
double processCpuMs(qint64 pid)
{
    double ms = 0;
    bool found = false;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        const std::string schedstat = readSmallFile(task + QStringLiteral("/schedstat"));
        if (!schedstat.empty()) {
            ms += static_cast<double>(std::strtoull(schedstat.c_str(), nullptr, 10)) / 1e6;
            found = true;
        }
    }
    if (found)
        return ms;
    const std::string stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    const QStringList fields = QString::fromStdString(stat.substr(close + 2)).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / ::sysconf(_SC_CLK_TCK);
}

// A child of the process (started by any of its threads) whose name is `name`, or 0.
qint64 childNamed(qint64 pid, const char *name)
{
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        for (const QString &child : QString::fromStdString(readSmallFile(task + QStringLiteral("/children")))
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (readSmallFile(QStringLiteral("/proc/%1/comm").arg(child)) == std::string(name) + "\n")
                return child.toLongLong();
        }
    }
    return 0;
}

QString loadAverage()
{
    return QString::fromStdString(readSmallFile(QStringLiteral("/proc/loadavg"))).section(QLatin1Char(' '), 0, 2);
}

// The order of a start as strace saw it (-f -ttt -T), in ms from the host's start: the Today
// item's pause (the sleep of half a second), the host's and the launcher's connection to
// the X server and the launcher's start. -1 where it was not seen.
struct TraceOrder
{
    double pauseFrom = -1, pauseTo = -1, hostX = -1, launcherStart = -1, launcherX = -1;
    bool pauseOnMain = false; // the pause ran on the host's main thread

    static TraceOrder read(const QString &file);
};

TraceOrder TraceOrder::read(const QString &file)
{
    TraceOrder order;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return order;
    const QRegularExpression line(QStringLiteral("^(?:\\[pid +)?(\\d+)\\]? *(\\d+\\.\\d+) (.*)$"));
    const QRegularExpression duration(QStringLiteral("<(\\d+\\.\\d+)>$"));
    double start = -1;
    QString hostPid;
    QString launcherPid;
    QMap<QString, double> sleeping; // threads in a half-second sleep: when it began
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const QString pid = m.captured(1);
        const double at = m.captured(2).toDouble() * 1000.0;
        const QString call = m.captured(3);
        if (start < 0) {
            start = at;
            hostPid = pid;
        }
        const double t = at - start;
        if (call.startsWith(QLatin1String("execve(")) && call.contains(QLatin1String("/KSTR\""))) {
            launcherPid = pid;
            order.launcherStart = t;
        } else if (call.startsWith(QLatin1String("connect(")) && call.contains(QLatin1String(".X11-unix/X"))) {
            if (pid == hostPid && order.hostX < 0)
                order.hostX = t;
            else if (pid == launcherPid && order.launcherX < 0)
                order.launcherX = t;
        } else if (pid != launcherPid && order.pauseFrom < 0 && call.contains(QLatin1String("nanosleep"))) {
            // One line when nothing came between, else its start and its end ("resumed").
            const bool unfinished = call.contains(QLatin1String("<unfinished"));
            if (call.contains(QLatin1String("tv_nsec=500000000")) && unfinished) {
                sleeping.insert(pid, t);
                continue;
            }
            const QRegularExpressionMatch d = duration.match(call);
            const bool resumed = call.contains(QLatin1String("resumed>")) && sleeping.contains(pid);
            if (!d.hasMatch() || !(resumed || call.contains(QLatin1String("tv_nsec=500000000"))))
                continue;
            order.pauseFrom = resumed ? sleeping.value(pid) : t;
            order.pauseTo = order.pauseFrom + d.captured(1).toDouble() * 1000.0;
            order.pauseOnMain = pid == hostPid;
        }
    }
    return order;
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
    qint64 drawnMs = -1;   // the first probe that showed anything (the host's first drawing)
    qint64 launcherMs = -1;       // the launcher was first seen running
    double hostCpuAtLauncher = -1; // the host's processor time by then, ms
    double hostCpu = -1;           // the host's processor time at the complete frame, ms
    double launcherCpu = -1;       // the launcher's, ms
    TraceOrder trace;              // with tracing
    QString load;                  // the load average when the run ended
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
    void setTrace(const QString &program) { strace = program; }
    RunResult measure();

private:
    void stopServer();
    bool waitForBlank();
    // A fresh copy of the application directory in the run's folder: the engine writes
    // layouts into it and installs the packages waiting in it at its first start.
    bool copyAppDir(const QTemporaryDir &run) const;
    bool startHost(QProcess &process, const QTemporaryDir &run);
    void endHost(QProcess &process);
    qint64 hostPid(const QProcess &process) const;

    QString host;
    QString appDir;
    QString strace; // the host runs under it when set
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
    const QStringList arguments{QStringLiteral("--app-path"), run.path() + QStringLiteral("/app")};
    if (strace.isEmpty()) {
        process.start(host, arguments);
    } else {
        process.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-ttt"), QStringLiteral("-T"), QStringLiteral("-e"),
                                          QStringLiteral("trace=execve,connect,nanosleep,clock_nanosleep"), QStringLiteral("-o"),
                                          run.path() + QStringLiteral("/trace.txt"), host}
                          + arguments);
    }
    return process.waitForStarted(10000);
}

// The host's process: the program started, or under strace the child it traces.
qint64 FirstFrameBench::hostPid(const QProcess &process) const
{
    if (strace.isEmpty())
        return process.processId();
    return childNamed(process.processId(), "KestroTodayHost");
}

void FirstFrameBench::endHost(QProcess &process)
{
    // SIGTERM ends the host the normal way: it ends the launcher and waits for it (strace
    // ends with its host).
    if (process.state() != QProcess::NotRunning) {
        const qint64 pid = hostPid(process);
        ::kill(static_cast<pid_t>(pid > 0 ? pid : process.processId()), SIGTERM);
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
    struct Seen
    {
        qint64 at;                // when
        std::uint64_t fingerprint; // which picture
        double hostCpu;           // the processor time of the host and the launcher by then
        double launcherCpu;
    };
    std::vector<Seen> seen; // each new picture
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
    qint64 host = 0;
    qint64 launcher = 0;
    while (!settled && sinceStart.elapsed() < RunLimitMs && process.state() == QProcess::Running) {
        if (!screen.grab(p))
            break;
        const qint64 at = sinceStart.elapsed();
        if (host <= 0)
            host = hostPid(process);
        if (host > 0 && launcher <= 0 && (launcher = childNamed(host, "KSTR")) > 0) {
            result.launcherMs = at;
            result.hostCpuAtLauncher = processCpuMs(host);
        }
        const std::uint64_t f = fingerprint(p);
        if (seen.empty() || seen.back().fingerprint != f) {
            seen.push_back({at, f, host > 0 ? processCpuMs(host) : -1, launcher > 0 ? processCpuMs(launcher) : -1});
            lastChange = at;
            if (result.drawnMs < 0 && std::any_of(p.begin(), p.end(), [](std::uint32_t px) { return px != 0; }))
                result.drawnMs = at;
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
    result.load = loadAverage();
    if (!strace.isEmpty())
        result.trace = TraceOrder::read(run.path() + QStringLiteral("/trace.txt"));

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
    const std::uint64_t final = seen.back().fingerprint;
    for (const Seen &entry : seen) {
        if (entry.fingerprint == final) {
            result.frameMs = entry.at;
            result.hostCpu = entry.hostCpu;
            result.launcherCpu = entry.launcherCpu;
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
    std::vector<RunResult> runs;
    int failedStarts = 0;
};

// Min, median and max of one figure of the runs; figures a run did not see are left out.
static void printFigures(const char *label, const char *what, const std::vector<RunResult> &runs,
                         double (*figure)(const RunResult &))
{
    std::vector<double> values;
    for (const RunResult &r : runs) {
        if (figure(r) >= 0)
            values.push_back(figure(r));
    }
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    std::printf("%s%s: min %.0f ms, median %.1f ms, max %.0f ms (%zu runs)\n", label, what, values.front(), median,
                values.back(), n);
}

static void printRun(const char *label, int run, const RunResult &r)
{
    std::printf("%srun %d: complete frame at %lld ms (start-up line read at %lld ms, %d pictures); first drawing at "
                "%lld ms, launcher seen at %lld ms; processor time: the host %.0f ms before the launcher and %.0f ms "
                "after, the launcher %.0f ms; load %s\n",
                label, run, static_cast<long long>(r.frameMs), static_cast<long long>(r.startUpMs), r.changes,
                static_cast<long long>(r.drawnMs), static_cast<long long>(r.launcherMs), r.hostCpuAtLauncher,
                r.hostCpu - r.hostCpuAtLauncher, r.launcherCpu, qPrintable(r.load));
    if (r.trace.pauseFrom >= 0 || r.trace.launcherStart >= 0) {
        std::printf("%srun %d traced: pause %.0f to %.0f ms (%s), host connects to X at %.0f ms, launcher started at "
                    "%.0f ms and connects to X at %.0f ms\n",
                    label, run, r.trace.pauseFrom, r.trace.pauseTo,
                    r.trace.pauseOnMain ? "the host's main thread" : "a thread of its own", r.trace.hostX,
                    r.trace.launcherStart, r.trace.launcherX);
    }
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int runs = DefaultRuns;
    int widgets = 0;
    QString trace; // strace, with --trace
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
        } else if (a == QLatin1String("--trace")) {
            trace = QStandardPaths::findExecutable(QStringLiteral("strace"));
            if (trace.isEmpty()) {
                std::fprintf(stderr, "bench_FirstFrame: --trace needs strace\n");
                return 2;
            }
        } else if (a.toInt() > 0) {
            runs = a.toInt();
        } else {
            std::fprintf(stderr, "usage: bench_FirstFrame [RUNS] [--widgets N] [--host PROGRAM --app FOLDER] "
                                 "[--against PROGRAM FOLDER] [--trace]\n");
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
    bench.setTrace(trace);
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
            printRun(label(contender).constData(), i + 1, r);
            contender.runs.push_back(r);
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
        const QByteArray name = label(contender);
        const char *l = name.constData();
        printFigures(l, "first complete frame", contender.runs, [](const RunResult &r) { return double(r.frameMs); });
        printFigures(l, "start-up line", contender.runs, [](const RunResult &r) { return double(r.startUpMs); });
        printFigures(l, "first drawing", contender.runs, [](const RunResult &r) { return double(r.drawnMs); });
        printFigures(l, "launcher seen", contender.runs, [](const RunResult &r) { return double(r.launcherMs); });
        printFigures(l, "host processor time before the launcher", contender.runs,
                     [](const RunResult &r) { return r.hostCpuAtLauncher; });
        printFigures(l, "host processor time after the launcher's start, to the frame", contender.runs,
                     [](const RunResult &r) { return r.hostCpuAtLauncher < 0 ? -1 : r.hostCpu - r.hostCpuAtLauncher; });
        printFigures(l, "launcher processor time to the frame", contender.runs,
                     [](const RunResult &r) { return r.launcherCpu; });
        printFigures(l, "traced pause's start", contender.runs, [](const RunResult &r) { return r.trace.pauseFrom; });
        printFigures(l, "traced pause's end", contender.runs, [](const RunResult &r) { return r.trace.pauseTo; });
        printFigures(l, "traced host connection to X", contender.runs, [](const RunResult &r) { return r.trace.hostX; });
        printFigures(l, "traced launcher start", contender.runs, [](const RunResult &r) { return r.trace.launcherStart; });
        printFigures(l, "traced launcher connection to X", contender.runs,
                     [](const RunResult &r) { return r.trace.launcherX; });
        std::printf("%sfailed starts: %d\n", l, contender.failedStarts);
    }
    return 0;
}
