// Host start to the first complete Today frame: the Today-screen host on a fresh copy of
// the default application directory, under an X server of its own (Xvfb, display found
// free), with its own device folder, settings and home in a temporary folder. The X screen
// is exactly the device's 240x320 screen, so the host's window covers it; the program
// reads the screen's pixels in a tight loop (one probe takes a millisecond or two) from
// the moment the host is started until they show the complete Today screen: the shell's
// bars, the layout's background, the widgets bar and the clock widget.
//
// What "complete" looks like is learnt first, from a calibration run left to settle (three
// equal pictures half a second apart): its picture, less the texts that show the time (the
// task bar's and the clock's). The calibration picture must show the
// known colours of the default Today screen (the bars, the background image, the clock's
// face); otherwise the scene is wrong and the program fails. Then 10 runs (or the count
// given as the first argument), each from a new copy of the application directory and an
// empty device folder, print their time; min, median and max close the output.
//
// No time is asserted: the program fails only when the calibration picture is wrong, or a
// run never shows the complete frame within 30 s in three starts. A start that did not
// come up (the launcher gave up, say) is reported and tried again.
//
//   bench_FirstFrame [RUNS] [--host PROGRAM --app FOLDER] [--against PROGRAM FOLDER]
//
// --host and --app measure another build's host and application directory (by default
// this build's). --against adds a second build measured in the same run: the two take
// turns run by run (which one starts first alternates), each is calibrated on its own,
// the two complete pictures are compared pixel by pixel, and each gets its own figures.

#include <QCoreApplication>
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
#include <memory>
#include <vector>

#include <csignal>

namespace {

const int ScreenWidth = 240;
const int ScreenHeight = 320;
const int DefaultRuns = 10;
const qint64 RunLimitMs = 30000;     // a run that shows no complete frame by then failed
const int Attempts = 3;              // starts tried for one run before the program fails
const qint64 SettleStartMs = 3000;   // the calibration run is looked at from then on
const qint64 SettleLimitMs = 30000;
const int SettleSamples = 3;         // equal pictures, 500 ms apart, make a settled screen
const int ProbeGapUs = 2000;         // pause between two probes

// Parts of the screen whose pixels follow the clock, never compared: the task bar's time
// (its right half) and the clock widget's time and date texts (the widget stands at
// (122, 12) in the engine's view, which starts below the 26-pixel task bar).
struct Area { int x, y, w, h; };
const Area TimeAreas[] = {{120, 0, 120, 26}, {158, 44, 76, 50}};

// Known pixels of the default Today screen, each with a colour it must be near.
struct KnownPixel { const char *what; int x, y; std::uint32_t rgb; };
const KnownPixel Known[] = {
    {"task bar", 4, 4, 0x1c3f7a},
    {"menu bar", 4, 316, 0x2d2d2d},
    {"widgets bar", 2, 150, 0x182734},
    {"background", 150, 200, 0x154b5e},
    {"background", 200, 280, 0x145b68},
    {"clock's back", 125, 60, 0xdbe1e6},
    {"clock's face", 142, 70, 0xe74c3c},
    {"clock's face", 134, 64, 0xf9f9f4},
    {"note icon in the widgets bar", 30, 55, 0xffe26e},
    {"widgets bar button", 66, 230, 0x2e3846},
};

using Picture = std::vector<std::uint32_t>;

bool inTimeArea(int pixel)
{
    const int x = pixel % ScreenWidth;
    const int y = pixel / ScreenWidth;
    for (const Area &a : TimeAreas) {
        if (x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h)
            return true;
    }
    return false;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    }
    return true;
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

// The complete frame: the settled picture and which of its pixels count.
struct Reference
{
    Picture picture;
    std::vector<bool> counts;

    bool matches(const Picture &p) const
    {
        for (size_t i = 0; i < picture.size(); ++i) {
            if (counts[i] && p[i] != picture[i])
                return false;
        }
        return true;
    }
};

class FirstFrameBench
{
public:
    ~FirstFrameBench() { stopServer(); }

    // The host program and application directory the next starts use.
    void setBuild(const QString &program, const QString &folder)
    {
        host = program;
        appDir = folder;
    }

    bool startServer();
    // A fresh copy of the application directory in the run's folder: the engine writes
    // layouts into it and installs the packages waiting in it at its first start.
    bool copyAppDir(const QTemporaryDir &run) const;
    // Starts the host on the run's copy; false when it cannot.
    bool startHost(QProcess &process, const QTemporaryDir &run);
    bool endHost(QProcess &process);
    bool calibrate(Reference &reference);
    // Milliseconds from the host's start to the complete frame; negative on failure.
    qint64 measure(const Reference &reference);

private:
    void stopServer();
    bool waitForBlank();

    QString host;
    QString appDir;
    QProcess server;
    QByteArray display;
    XScreen screen;
    QTemporaryDir home; // the runs' home, caches and runtime folder
};

bool FirstFrameBench::startServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "bench_FirstFrame: Xvfb is needed\n");
        return false;
    }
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
    if (display.size() < 2 || !screen.open(display)) {
        std::fprintf(stderr, "bench_FirstFrame: the X server did not start\n");
        return false;
    }
    return true;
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
    return true;
}

bool FirstFrameBench::startHost(QProcess &process, const QTemporaryDir &run)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("KESTRO_MESSAGEBOX_SINK"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KESTRO_DEVICE_DIR"), run.path() + QStringLiteral("/device"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), run.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), run.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(host, {QStringLiteral("--app-path"), run.path() + QStringLiteral("/app")});
    return process.waitForStarted(10000);
}

bool FirstFrameBench::endHost(QProcess &process)
{
    // SIGTERM ends the host the normal way: it ends the launcher and waits for it.
    if (process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(10000);
            return false;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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

bool FirstFrameBench::calibrate(Reference &reference)
{
    QTemporaryDir run;
    QProcess process;
    if (!copyAppDir(run) || !waitForBlank() || !startHost(process, run))
        return false;
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(SettleStartMs);

    std::vector<Picture> samples;
    bool settled = false;
    while (!settled && clock.elapsed() < SettleLimitMs && process.state() == QProcess::Running) {
        Picture p;
        if (!screen.grab(p))
            break;
        samples.push_back(p);
        if (samples.size() > SettleSamples)
            samples.erase(samples.begin());
        if (int(samples.size()) == SettleSamples) {
            // Settled when nothing outside the time areas changed across the samples.
            settled = true;
            for (int i = 0; i < ScreenWidth * ScreenHeight && settled; ++i) {
                for (int s = 1; s < SettleSamples; ++s)
                    settled = settled && (inTimeArea(i) || samples[s][i] == samples[0][i]);
            }
        }
        if (!settled)
            QThread::msleep(500);
    }
    const bool ended = endHost(process);
    if (!settled || !ended) {
        std::fprintf(stderr, "bench_FirstFrame: the calibration run's Today screen did not settle\n");
        return false;
    }

    reference.picture = samples.back();
    reference.counts.assign(ScreenWidth * ScreenHeight, true);
    int counted = 0;
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
        reference.counts[i] = !inTimeArea(i);
        counted += reference.counts[i] ? 1 : 0;
    }

    // The settled picture is the default Today screen: the shell's bars, the widgets bar,
    // the clock over the layout's background.
    bool right = true;
    for (const KnownPixel &k : Known) {
        const std::uint32_t px = reference.picture[k.y * ScreenWidth + k.x];
        if (!near(px, k.rgb, 8)) {
            std::fprintf(stderr, "bench_FirstFrame: the %s at (%d, %d) is #%06x, not #%06x\n", k.what, k.x, k.y,
                         unsigned(px), unsigned(k.rgb));
            right = false;
        }
    }
    std::printf("calibration: %d of %d pixels compared%s\n", counted, ScreenWidth * ScreenHeight,
                right ? "" : ", wrong picture");
    std::fflush(stdout);
    return right;
}

qint64 FirstFrameBench::measure(const Reference &reference)
{
    QTemporaryDir run;
    QProcess process;
    if (!copyAppDir(run))
        return -1;
    if (!waitForBlank()) {
        std::fprintf(stderr, "bench_FirstFrame: the screen is not blank before the run\n");
        return -1;
    }
    // The time runs from just before the host's start (QProcess's fork) to the probe that
    // saw the complete frame.
    Picture p;
    qint64 shown = -1;
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!startHost(process, run))
        return -1;
    while (sinceStart.elapsed() < RunLimitMs && process.state() == QProcess::Running) {
        if (screen.grab(p) && reference.matches(p)) {
            shown = sinceStart.elapsed();
            break;
        }
        QThread::usleep(ProbeGapUs);
    }
    endHost(process);
    return shown;
}

} // namespace

// One build measured: its host and application directory, what its complete frame looks
// like and the times of its runs.
struct Contender
{
    QString name;
    QString host;
    QString appDir;
    Reference reference;
    std::vector<qint64> times;
    int failedStarts = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int runs = DefaultRuns;
    std::vector<Contender> contenders(1);
    contenders[0].host = QStringLiteral(KESTROX_TODAYHOST);
    contenders[0].appDir = QStringLiteral(KESTROX_APP_DIR);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--host") && i + 1 < arguments.size()) {
            contenders[0].host = arguments.at(++i);
        } else if (a == QLatin1String("--app") && i + 1 < arguments.size()) {
            contenders[0].appDir = arguments.at(++i);
        } else if (a == QLatin1String("--against") && i + 2 < arguments.size() && contenders.size() == 1) {
            Contender other;
            other.host = arguments.at(++i);
            other.appDir = arguments.at(++i);
            contenders.push_back(other);
        } else if (a.toInt() > 0) {
            runs = a.toInt();
        } else {
            std::fprintf(stderr,
                         "usage: bench_FirstFrame [RUNS] [--host PROGRAM --app FOLDER] [--against PROGRAM FOLDER]\n");
            return 2;
        }
    }
    for (size_t c = 0; c < contenders.size(); ++c) {
        Contender &contender = contenders[c];
        contender.appDir = QDir::cleanPath(QFileInfo(contender.appDir).absoluteFilePath());
        contender.name = contenders.size() == 1 ? QString() : (c == 0 ? QStringLiteral("this") : QStringLiteral("against"));
        if (contenders.size() > 1)
            std::printf("%s: %s, %s\n", qPrintable(contender.name), qPrintable(contender.host),
                        qPrintable(contender.appDir));
    }
    const auto label = [](const Contender &c) {
        return c.name.isEmpty() ? QByteArray() : c.name.toUtf8() + ' ';
    };

    FirstFrameBench bench;
    if (!bench.startServer())
        return 1;
    for (Contender &contender : contenders) {
        bench.setBuild(contender.host, contender.appDir);
        bool calibrated = false;
        for (int attempt = 0; attempt < Attempts && !calibrated; ++attempt)
            calibrated = bench.calibrate(contender.reference);
        if (!calibrated)
            return 1;
    }
    if (contenders.size() > 1) {
        // Both builds must show the same Today screen, or their times do not compare.
        const Reference &a = contenders[0].reference;
        const Reference &b = contenders[1].reference;
        int differ = 0;
        for (size_t i = 0; i < a.picture.size(); ++i)
            differ += a.counts[i] && a.picture[i] != b.picture[i] ? 1 : 0;
        std::printf("the two complete frames differ in %d pixels\n", differ);
    }

    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            Contender &contender = contenders[(k + i) % contenders.size()];
            bench.setBuild(contender.host, contender.appDir);
            qint64 ms = -1;
            for (int attempt = 0; attempt < Attempts && ms < 0; ++attempt) {
                ms = bench.measure(contender.reference);
                if (ms < 0) {
                    ++contender.failedStarts;
                    std::printf("%srun %d: no complete Today frame within %lld ms\n", label(contender).constData(),
                                i + 1, static_cast<long long>(RunLimitMs));
                }
            }
            if (ms < 0) {
                std::fprintf(stderr, "bench_FirstFrame: %srun %d never showed a complete Today frame\n",
                             label(contender).constData(), i + 1);
                return 1;
            }
            std::printf("%srun %d: %lld ms\n", label(contender).constData(), i + 1, static_cast<long long>(ms));
            std::fflush(stdout);
            contender.times.push_back(ms);
        }
    }
    for (Contender &contender : contenders) {
        std::vector<qint64> &times = contender.times;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? double(times[n / 2]) : (times[n / 2 - 1] + times[n / 2]) / 2.0;
        std::printf("%sfirst frame: min %lld ms, median %.1f ms, max %lld ms (%zu runs, %d failed starts)\n",
                    label(contender).constData(), static_cast<long long>(times.front()), median,
                    static_cast<long long>(times.back()), n, contender.failedStarts);
    }
    return 0;
}
