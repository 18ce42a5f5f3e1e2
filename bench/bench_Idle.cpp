// An idle Today screen: the Today-screen host on a copy of the default application
// directory, shown on a private X server (Xvfb), left alone once its first frame is on the
// screen. For a fixed time it counts the context switches (voluntary and not) and the CPU
// time of every thread of every process involved: the host with the Today item's threads,
// the launcher KSTR (and anything else the host started) and the X server. A thread that
// sleeps until something happens costs nothing here; one that polls shows up by name.
// With strace at hand, the system calls of the same processes are counted afterwards, in a
// window of their own (tracing slows what it traces).
//
//   bench_Idle [--seconds N] [--settle N] [--strace-seconds N] [--host PROGRAM] [--app FOLDER]
//              [--widgets N]
//
// --host and --app measure another build's host and application directory with the same
// program (by default this build's). --widgets N opens a catalogue of N widgets (the clock,
// dice and drag-lock samples in turn) in the first layout instead of the default screen.
// It fails when the Today screen does not come up, a process ends while it is measured,
// or the engine shows a message box; with no Xvfb here it is skipped (exit code 77).

#include "BenchEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const int StartTimeoutMs = 90000; // for the Today screen to come up; never a measured time
const int SkipCode = 77;

// The shell's colours: the task bar's fill and the menu bar's fill.
const QRgb TaskBarFill = qRgb(0x1c, 0x3f, 0x7a);
const QRgb MenuBarFill = qRgb(0x2d, 0x2d, 0x2d);
const int BarHeight = 26; // a bar on the 240x320 screen

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<int> numericEntries(const std::string &folder)
{
    std::vector<int> list;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return list;
    while (dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (end && *end == 0 && n > 0)
            list.push_back(static_cast<int>(n));
    }
    ::closedir(dir);
    return list;
}

// The parent of a process, 0 when it cannot be read.
int parentOf(int pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int ppid = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? ppid : 0;
}

// Every process below `root`, children before grandchildren.
std::vector<int> descendants(int root)
{
    std::vector<int> found;
    std::vector<int> parents{root};
    const std::vector<int> all = numericEntries("/proc");
    while (!parents.empty()) {
        std::vector<int> next;
        for (int pid : all) {
            if (std::find(parents.begin(), parents.end(), parentOf(pid)) != parents.end())
                next.push_back(pid);
        }
        found.insert(found.end(), next.begin(), next.end());
        parents = next;
    }
    return found;
}

// One thread as /proc shows it at one moment.
struct ThreadSample
{
    std::string comm;
    std::uint64_t voluntary = 0;
    std::uint64_t nonvoluntary = 0;
    double cpuMs = 0; // user and system time so far
};

std::uint64_t statusField(const std::string &status, const char *name)
{
    const std::string::size_type at = status.find(name);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + std::strlen(name), nullptr, 10);
}

// The threads of a process, by thread id.
std::map<int, ThreadSample> sampleThreads(int pid)
{
    static const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::map<int, ThreadSample> threads;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    for (int tid : numericEntries(base)) {
        const std::string dir = base + std::to_string(tid);
        const std::string status = readFile(dir + "/status");
        const std::string stat = readFile(dir + "/stat");
        if (status.empty() || stat.empty())
            continue;
        ThreadSample t;
        t.comm = readFile(dir + "/comm");
        while (!t.comm.empty() && t.comm.back() == '\n')
            t.comm.pop_back();
        t.voluntary = statusField(status, "\nvoluntary_ctxt_switches:");
        t.nonvoluntary = statusField(status, "\nnonvoluntary_ctxt_switches:");
        // Fields 14 and 15 (utime, stime) come 11 and 12 fields after the state (field 3).
        const std::string::size_type close = stat.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            std::uint64_t utime = 0;
            std::uint64_t stime = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14)
                    utime = std::strtoull(field.c_str(), nullptr, 10);
                if (i == 15)
                    stime = std::strtoull(field.c_str(), nullptr, 10);
            }
            t.cpuMs = static_cast<double>(utime + stime) * msPerTick;
        }
        // The scheduler's own count in nanoseconds, where the kernel keeps it, is finer
        // than the clock ticks of stat.
        const std::string schedstat = readFile(dir + "/schedstat");
        if (!schedstat.empty())
            t.cpuMs = static_cast<double>(std::strtoull(schedstat.c_str(), nullptr, 10)) / 1e6;
        threads[tid] = t;
    }
    return threads;
}

bool running(int pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string::size_type close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string loadAverage()
{
    std::string load = readFile("/proc/loadavg");
    while (!load.empty() && load.back() == '\n')
        load.pop_back();
    return load;
}

// A private X server, found a free display number by itself (-displayfd).
struct XServer
{
    pid_t pid = -1;
    QString display;

    bool start(const QString &program)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const QByteArray path = QFile::encodeName(program);
        std::vector<const char *> argv{path.constData(), "-displayfd", "3", "-screen", "0", "800x600x24",
                                       "-nolisten", "tcp", "-noreset", nullptr};
        const int rc = posix_spawn(&pid, path.constData(), &actions, nullptr, const_cast<char **>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid = -1;
            return false;
        }
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return !number.trimmed().isEmpty();
    }

    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The host's window on the X screen, found by its task bar: the top-left pixel of the
// bar's fill. Null when the bar is not on the screen.
QPoint hostOrigin(const QImage &screen)
{
    for (int y = 0; y < screen.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((line[x] & 0xffffff) == (TaskBarFill & 0xffffff))
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

// The first complete Today frame: both bars drawn, and the engine's view between them
// showing a picture (more than a few colours), where the item window alone would be
// plain white and the Today view a smooth gradient.
bool todayFrameComplete(const QImage &screen)
{
    const QPoint origin = hostOrigin(screen);
    if (origin.x() < 0 || origin.x() + 240 > screen.width() || origin.y() + 320 > screen.height())
        return false;
    if ((screen.pixel(origin + QPoint(1, 318)) & 0xffffff) != (MenuBarFill & 0xffffff))
        return false;
    std::map<QRgb, int> colours;
    for (int y = BarHeight; y < 320 - BarHeight; y += 2) {
        for (int x = 0; x < 240; x += 2)
            ++colours[screen.pixel(origin + QPoint(x, y)) & 0xffffff];
    }
    int common = 0; // colours that cover at least 0.5 % of the view
    const int total = (120 * (320 - 2 * BarHeight) / 2);
    for (const auto &entry : colours)
        common += entry.second * 200 >= total ? 1 : 0;
    return colours.size() > 64 && common >= 2;
}

QImage grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Copies the files and links below `from` to the same places below `to`.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QFileInfo info(file);
        const bool ok = info.isSymLink() ? QFile::link(info.symLinkTarget(), target) : QFile::copy(file, target);
        if (!ok)
            return false;
    }
    return true;
}

struct Process
{
    int pid = 0;
    QString role;
};

// Counts the system calls of the processes for `seconds` with strace (every thread).
// -1 when strace is not here or says nothing usable.
double syscallsPerSecond(const std::vector<Process> &processes, int seconds, const QString &folder,
                         std::vector<std::pair<double, QByteArray>> *calls)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty() || seconds <= 0)
        return -1;
    const QString out = folder + QStringLiteral("/strace.txt");
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-o"), out};
    for (const Process &p : processes)
        arguments << QStringLiteral("-p") << QString::number(p.pid);
    QProcess tracer;
    tracer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tracer.start(strace, arguments);
    if (!tracer.waitForStarted())
        return -1;
    QThread::sleep(static_cast<unsigned long>(seconds));
    ::kill(static_cast<pid_t>(tracer.processId()), SIGINT);
    tracer.waitForFinished(30000);
    // The summary's last line: "100.00  seconds  usecs/call  calls  [errors]  total".
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Each call's row, "% time  seconds  usecs/call  calls  [errors]  syscall", as calls
    // per second, the most frequent first.
    const QList<QByteArray> lines = file.readAll().split('\n');
    double total = -1;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.last() == "total")
            total = fields.at(3).toDouble() / seconds;
        else if (fields.size() >= 5 && !fields.first().startsWith('%') && !fields.first().startsWith('-'))
            calls->emplace_back(fields.at(3).toDouble() / seconds, fields.last());
    }
    std::sort(calls->begin(), calls->end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    return total;
}

int intOption(const QStringList &arguments, const QString &name, int fallback)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int seconds = std::max(1, intOption(arguments, QStringLiteral("--seconds"), 20));
    const int settle = std::max(0, intOption(arguments, QStringLiteral("--settle"), 2));
    const int straceSeconds = intOption(arguments, QStringLiteral("--strace-seconds"), 10);
    const auto stringOption = [&arguments](const QString &name, const QString &fallback) {
        const int at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
    };
    const QString hostProgram = stringOption(QStringLiteral("--host"), QStringLiteral(TODAYHOST_PROGRAM));
    const QString sourceAppDir = stringOption(QStringLiteral("--app"), QStringLiteral(KESTROX_APP_DIR));
    const int widgets = std::max(0, intOption(arguments, QStringLiteral("--widgets"), 0));

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("bench_Idle: no Xvfb here, skipped\n");
        return SkipCode;
    }

    // Everything the run keeps lives in a folder of its own: the home, settings, data,
    // cache and runtime folders, the device folder and the application directory.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString home = root.path();
    for (const char *sub : {"home", "config", "data", "cache", "runtime", "device"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString appDir = home + QStringLiteral("/app");
    if (!copyTree(sourceAppDir, appDir)) {
        std::fprintf(stderr, "bench_Idle: cannot copy the application directory %s\n", qPrintable(sourceAppDir));
        return 1;
    }
    if (widgets > 0
        && (!BenchEnvironment::write(appDir + QStringLiteral("/widgets.xml"), BenchEnvironment::widgetCatalogue(widgets))
            || !BenchEnvironment::write(appDir + QStringLiteral("/layouts/LayoutP0.xml"),
                                        BenchEnvironment::widgetLayout(0, widgets, 40, "BackP.png")))) {
        std::fprintf(stderr, "bench_Idle: cannot write the catalogue of %d widgets\n", widgets);
        return 1;
    }

    XServer server;
    if (!server.start(xvfb)) {
        std::fprintf(stderr, "bench_Idle: the X server did not start\n");
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto put = [&environment](const char *name, const QString &value) {
        environment.insert(QString::fromLatin1(name), value);
        qputenv(name, QFile::encodeName(value));
    };
    put("DISPLAY", server.display);
    put("QT_QPA_PLATFORM", QStringLiteral("xcb"));
    put("HOME", home + QStringLiteral("/home"));
    put("XDG_CONFIG_HOME", home + QStringLiteral("/config"));
    put("XDG_DATA_HOME", home + QStringLiteral("/data"));
    put("XDG_CACHE_HOME", home + QStringLiteral("/cache"));
    put("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    put("KESTRO_DEVICE_DIR", home + QStringLiteral("/device"));
    put("KESTRO_MESSAGEBOX_SINK", QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));

    // This program looks at the X screen through Qt; it stays quiet while it measures.
    QGuiApplication application(argc, argv);

    QProcess host;
    QByteArray output;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer started;
    started.start();
    host.start(hostProgram,
               {QStringLiteral("--app-path"), appDir, QStringLiteral("--quit-after"), QStringLiteral("900")});
    if (!host.waitForStarted()) {
        std::fprintf(stderr, "bench_Idle: the Today-screen host did not start\n");
        return 1;
    }
    const int hostPid = static_cast<int>(host.processId());

    // The engine says when its start-up is complete; the frame is complete once the X
    // screen shows the Today screen with the engine's picture in it.
    bool framed = false;
    while (!framed && started.elapsed() < StartTimeoutMs && host.state() == QProcess::Running) {
        host.waitForReadyRead(100);
        output += host.readAll();
        if (output.contains("start-up complete at"))
            framed = todayFrameComplete(grabScreen());
    }
    const qint64 firstFrameMs = started.elapsed();
    if (!framed) {
        std::fprintf(stderr, "bench_Idle: no complete Today frame within %d s; the host said:\n%s\n",
                     StartTimeoutMs / 1000, output.constData());
        return 1;
    }
    if (settle > 0)
        QThread::sleep(static_cast<unsigned long>(settle));

    std::vector<Process> processes{{hostPid, QStringLiteral("host")}};
    for (int pid : descendants(hostPid)) {
        const std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
        processes.push_back({pid, QString::fromStdString(comm).trimmed() == QLatin1String("KSTR")
                                      ? QStringLiteral("launcher") : QStringLiteral("child")});
    }
    processes.push_back({static_cast<int>(server.pid), QStringLiteral("X server")});
    const bool launcherFound = std::any_of(processes.begin(), processes.end(),
                                           [](const Process &p) { return p.role == QLatin1String("launcher"); });
    if (!launcherFound) {
        std::fprintf(stderr, "bench_Idle: the host runs no launcher KSTR\n");
        return 1;
    }

    const std::string loadBefore = loadAverage();
    std::vector<std::map<int, ThreadSample>> before;
    for (const Process &p : processes)
        before.push_back(sampleThreads(p.pid));
    QElapsedTimer window;
    window.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    std::vector<std::map<int, ThreadSample>> after;
    for (const Process &p : processes)
        after.push_back(sampleThreads(p.pid));
    const double elapsed = static_cast<double>(window.elapsed()) / 1000.0;
    const std::string loadAfter = loadAverage();

    const QString screen = widgets > 0 ? QStringLiteral("%1 widgets open").arg(widgets)
                                       : QStringLiteral("the default screen");
    std::printf("bench_Idle: the Today screen (%s) of the host %s on a copy of the application directory %s, "
                "first frame %lld ms after the host's start, measured for %.1f s from %d s after it\n",
                qPrintable(screen), qPrintable(hostProgram), qPrintable(sourceAppDir),
                static_cast<long long>(firstFrameMs), elapsed, settle);
    std::printf("load average before: %s, after: %s\n\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("%-10s %7s %7s  %-16s %11s %11s %11s %10s\n", "process", "pid", "thread", "name", "wakeups/s",
                "voluntary/s", "preempted/s", "CPU ms/s");
    double allWakeups = 0;
    double allCpu = 0;
    bool ended = false;
    for (size_t i = 0; i < processes.size(); ++i) {
        const Process &p = processes[i];
        if (!running(p.pid)) {
            std::fprintf(stderr, "bench_Idle: the %s (process %d) ended while it was measured\n",
                         qPrintable(p.role), p.pid);
            ended = true;
        }
        double processWakeups = 0;
        double processCpu = 0;
        for (const auto &[tid, end] : after[i]) {
            ThreadSample start; // a thread that began during the window counts from nothing
            const auto it = before[i].find(tid);
            if (it != before[i].end())
                start = it->second;
            const double voluntary = static_cast<double>(end.voluntary - start.voluntary) / elapsed;
            const double preempted = static_cast<double>(end.nonvoluntary - start.nonvoluntary) / elapsed;
            const double cpu = (end.cpuMs - start.cpuMs) / elapsed;
            processWakeups += voluntary + preempted;
            processCpu += cpu;
            std::printf("%-10s %7d %7d  %-16s %11.2f %11.2f %11.2f %10.2f%s\n", qPrintable(p.role), p.pid, tid,
                        end.comm.c_str(), voluntary + preempted, voluntary, preempted, cpu,
                        it == before[i].end() ? "  (new)" : "");
        }
        for (const auto &[tid, start] : before[i]) {
            if (!after[i].count(tid))
                std::printf("%-10s %7d %7d  %-16s %11s (ended during the window)\n", qPrintable(p.role), p.pid, tid,
                            start.comm.c_str(), "-");
        }
        std::printf("%-10s %7d %7s  %-16s %11.2f %11s %11s %10.2f\n\n", qPrintable(p.role), p.pid, "all", "",
                    processWakeups, "", "", processCpu);
        allWakeups += processWakeups;
        allCpu += processCpu;
    }
    std::printf("overall: %.2f wake-ups per second, %.2f ms CPU per second\n", allWakeups, allCpu);

    std::vector<std::pair<double, QByteArray>> calls;
    const double syscalls = ended ? -1 : syscallsPerSecond(processes, straceSeconds, home, &calls);
    if (syscalls >= 0) {
        std::printf("system calls: %.1f per second (strace -f -c over %d s, after the window above)\n", syscalls,
                    straceSeconds);
        for (const auto &call : calls)
            std::printf("  %-20s %8.1f per second\n", call.second.constData(), call.first);
    } else
        std::printf("system calls: not counted (no strace here, or it could not attach)\n");
    std::fflush(stdout);

    const QString boxes = home + QStringLiteral("/device/messageboxes.log");
    const bool boxShown = QFileInfo(boxes).size() > 0;
    if (boxShown) {
        QFile log(boxes);
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_Idle: the engine showed a message box:\n%s\n", log.readAll().constData());
    }

    ::kill(hostPid, SIGTERM);
    if (!host.waitForFinished(60000))
        host.kill();
    return ended || boxShown ? 1 : 0;
}
