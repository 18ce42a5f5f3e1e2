// KestroTodayHost: the stand-in for the phone's Today screen. It shows the shell's Today
// screen, loads the Today item library (by default the one in the registry's "AppPath"
// folder) and runs until its window is closed, it is told to stop (SIGINT, SIGTERM) or the
// timed run is over; then it ends the item and waits for the launcher to end.

#include "DeviceFolder.h"
#include "InstanceLock.h"
#include "ProcessList.h"
#include "Registry.h"
#include "TodayHost.h"
#include "TodayShell.h"
#include "WindowedStart.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const AppPathKey = "Software\\KestroX";
const char *const AppPathValue = "AppPath";
const char *const ItemLibraryFile = "libKestroTodayItem.so";
// The run command's update of the person's application directory, which holds the
// folder's lock while it brings the folder up to date.
const char *const UpdateProgram = "KestroAppDirUpdate";

int signalPipe[2] = {-1, -1};
// Set once the event loop will see the pipe; until then (while the item initialises, which
// may wait for an earlier launcher) a stop signal ends the host at once.
volatile sig_atomic_t loopListens = 0;

void onStopSignal(int sig)
{
    if (!loopListens) {
        // No launcher of ours runs yet, and one started a moment ago quits by itself once
        // the item window is gone: end as the signal's default would.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const char byte = 1;
    const ssize_t n = ::write(signalPipe[1], &byte, 1);
    (void)n;
}

// SIGINT and SIGTERM end the run the normal way, so the launcher is ended too.
void quitOnStopSignals(QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int fail(const QString &text)
{
    std::fprintf(stderr, "KestroTodayHost: %s\n", qPrintable(text));
    return 2;
}

// Whether the command line asks for the help text, which is printed without a display.
bool asksForHelp(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all")
            return true;
    }
    return false;
}

// Whether the window system Qt will be asked for can be reached: the X11 platform (Qt's
// default here) needs DISPLAY. Another platform, or one named on the command line, is the
// person's choice and is left to Qt.
bool displayReachable(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument.startsWith("-platform="))
            return true;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Says which engine already runs on this device folder: the process of its Today screen,
// its program and the application directory it was started on (the registry's "AppPath",
// which that Today screen wrote).
int alreadyRunning()
{
    InstanceLock::Holder holder;
    InstanceLock::holder(InstanceLock::TodayScreen, holder);
    const std::string program = holder.pid > 0 ? ProcessList::executablePath(holder.pid) : std::string();
    Registry::Value appPath;
    const bool knownPath = Registry::value(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, appPath)
        && appPath.type == Registry::String;
    const std::string process = holder.pid > 0 ? std::to_string(holder.pid) : std::string("(not known yet)");
    std::fprintf(stderr,
                 "KestroTodayHost: the engine already runs on the device folder %s: its Today screen is process %s "
                 "(%s), showing the application directory %s. Close that Today screen (or stop process %s) first, or "
                 "give another device folder in KESTRO_DEVICE_DIR.\n",
                 DeviceFolder::path().c_str(), process.c_str(), program.empty() ? "KestroTodayHost" : program.c_str(),
                 knownPath ? appPath.string.c_str() : "(not known)", process.c_str());
    return TodayHost::AlreadyRunning;
}

// Says which engine already runs on this application directory (from whatever device
// folder): the process of its Today screen, its program and its device folder.
int appFolderInUse(const QString &appFolder, const std::string &lockFile)
{
    InstanceLock::Holder holder;
    InstanceLock::holderOfFile(lockFile, holder);
    const std::string program = holder.pid > 0 ? ProcessList::executablePath(holder.pid) : std::string();
    const std::string process = holder.pid > 0 ? std::to_string(holder.pid) : std::string("(not known yet)");
    if (holder.pid > 0 && InstanceLock::programOf(holder.pid) == UpdateProgram) {
        std::fprintf(stderr,
                     "KestroTodayHost: another run is updating the application directory %s: its update is process %s "
                     "(%s), still at work after 10 seconds. Start again when it has finished.\n",
                     qPrintable(appFolder), process.c_str(), program.c_str());
        return TodayHost::AlreadyRunning;
    }
    std::fprintf(stderr,
                 "KestroTodayHost: the engine already runs on the application directory %s: its Today screen is "
                 "process %s (%s), on the device folder %s. Close that Today screen (or stop process %s) first: two "
                 "engines on one application directory would write over each other's layouts, widgets and "
                 "settings.\n",
                 qPrintable(appFolder), process.c_str(), program.empty() ? "KestroTodayHost" : program.c_str(),
                 holder.deviceFolder.empty() ? "(not known)" : holder.deviceFolder.c_str(), process.c_str());
    return TodayHost::AlreadyRunning;
}

// The command line: every option of the host.
struct CommandLine
{
    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("The Today screen that hosts the KestroX Today item."));
        parser.addHelpOption();
        parser.addOptions({screen, vga, taskBar, scrollBar, quit, turn, screenshot, item, appPath});
    }

    QCommandLineParser parser;
    const QCommandLineOption screen{QStringLiteral("screen"), QStringLiteral("Screen size, WIDTHxHEIGHT (default 240x320)."),
                                    QStringLiteral("size"), QStringLiteral("240x320")};
    const QCommandLineOption vga{QStringLiteral("vga"), QStringLiteral("A VGA screen: 480x640.")};
    const QCommandLineOption taskBar{QStringLiteral("taskbar-away"),
                                     QStringLiteral("The task bar is off the top of the screen.")};
    const QCommandLineOption scrollBar{QStringLiteral("scrollbar"),
                                       QStringLiteral("The Today view starts with a vertical scroll bar.")};
    const QCommandLineOption quit{QStringLiteral("quit-after"), QStringLiteral("End the run after this many seconds."),
                                  QStringLiteral("seconds")};
    const QCommandLineOption turn{QStringLiteral("turn-after"),
                                  QStringLiteral("Turn the device after this many seconds (Ctrl+R turns it too)."),
                                  QStringLiteral("seconds")};
    const QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                        QStringLiteral("Save the Today screen to this PNG file at the end; the run "
                                                       "fails when it shows no frame of the engine."),
                                        QStringLiteral("file")};
    const QCommandLineOption item{QStringLiteral("item"),
                                  QStringLiteral("The Today item library (default: the one in AppPath)."),
                                  QStringLiteral("file")};
    const QCommandLineOption appPath{QStringLiteral("app-path"),
                                     QStringLiteral("Write this folder into the registry as AppPath first."),
                                     QStringLiteral("folder")};
};

} // namespace

int main(int argc, char *argv[])
{
    CommandLine line;
    if (asksForHelp(argc, argv)) {
        // The help is printed (and the program ends) before any window system is asked for.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("KestroTodayHost"));
        line.parser.process(application);
        return 0;
    }
    if (!displayReachable(argc, argv))
        return fail(QStringLiteral("no display to show the Today screen on (DISPLAY is not set): run it on an X "
                                   "server, under xvfb-run, or without a window with QT_QPA_PLATFORM=offscreen"));

    // The Today item starts the launcher only after its wait for an earlier one (at least one
    // pause of half a second): it is started before this process connects to X, on a thread
    // of its own, so that the host makes its application and its windows and draws them
    // while the pause lasts. The command line is read without Qt's application; one that
    // holds options of Qt's own as well is read once the application, which takes those
    // out, is made.
    WindowedStart windowed;
    std::unique_ptr<QApplication> application;
    const auto makeApplication = [&] {
        application = std::make_unique<QApplication>(argc, argv);
        windowed.applicationMade([] { QAccessible::isActive(); });
        QCoreApplication::setApplicationName(QStringLiteral("KestroTodayHost"));
    };
    QCommandLineParser &parser = line.parser;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        makeApplication();
        parser.process(*application);
    }

    // One Today screen per device folder, held for the whole run and taken before anything
    // of the device changes (the registry's AppPath belongs to the one that runs). A folder
    // that cannot hold the lock cannot hold the shell either: start() says so.
    InstanceLock instance;
    if (instance.acquire(InstanceLock::TodayScreen) == InstanceLock::HeldElsewhere)
        return alreadyRunning();

    TodayHost::Options options;
    if (parser.isSet(line.vga)) {
        options.screen = QSize(480, 640);
    } else {
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^([0-9]{1,4})x([0-9]{1,4})$")).match(parser.value(line.screen));
        options.screen = size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
        if (options.screen.width() < 64 || options.screen.height() < 64)
            return fail(QStringLiteral("bad screen size \"%1\"").arg(parser.value(line.screen)));
    }
    options.taskBarAway = parser.isSet(line.taskBar);
    options.scrollBar = parser.isSet(line.scrollBar);
    options.screenshot = parser.value(line.screenshot);

    int quitAfter = 0;
    int turnAfter = 0;
    for (const auto &[option, seconds] : {std::make_pair(&line.quit, &quitAfter), std::make_pair(&line.turn, &turnAfter)}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *seconds = parser.value(*option).toInt(&ok);
        if (!ok || *seconds <= 0 || *seconds > 86400)
            return fail(QStringLiteral("bad number of seconds \"%1\"").arg(parser.value(*option)));
    }

    // The application directory: the one given, else the registry's AppPath.
    QString appFolder;
    if (parser.isSet(line.appPath)) {
        const QFileInfo folder(parser.value(line.appPath));
        if (!folder.isDir())
            return fail(QStringLiteral("no such folder \"%1\"").arg(parser.value(line.appPath)));
        appFolder = QDir::cleanPath(folder.absoluteFilePath());
    } else {
        Registry::Value appPath;
        if (Registry::value(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, appPath)
            && appPath.type == Registry::String)
            appFolder = QString::fromStdString(appPath.string);
    }

    // One engine per application directory too, held for the whole run and taken before
    // the registry names it: the device folder's lock goes with that folder, and an
    // engine on another device folder writes the same layouts and catalogue. A folder that
    // cannot hold the lock (one the person may not write) is run without it.
    InstanceLock appInstance;
    if (!appFolder.isEmpty()) {
        const std::string lockFile = InstanceLock::appFolderLock(QFile::encodeName(appFolder).toStdString());
        // The run command's update of the folder holds the lock for a moment (another
        // run's, started just before this one): it is waited for.
        if (appInstance.acquireFileAfter(lockFile, UpdateProgram, 10000) == InstanceLock::HeldElsewhere)
            return appFolderInUse(appFolder, lockFile);
    }

    if (parser.isSet(line.appPath)
        && !Registry::setString(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, appFolder.toStdString())) {
        const std::string why = Registry::lastProblem();
        return fail(QStringLiteral("cannot write AppPath into the device registry")
                    + (why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why)));
    }

    options.itemLibrary = parser.value(line.item);
    if (options.itemLibrary.isEmpty()) {
        Registry::Value appPath;
        if (!Registry::value(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, appPath)
            || appPath.type != Registry::String)
            return fail(QStringLiteral("no AppPath in the device registry: give --app-path or --item"));
        options.itemLibrary = QString::fromStdString(appPath.string) + QLatin1Char('/') + QLatin1String(ItemLibraryFile);
    }

    TodayShell shell(options.screen, options.taskBarAway, options.scrollBar);
    if (const int failed = shell.prepare(options.itemLibrary))
        return failed;
    // The loop that waits for the item's start, once the application exists: the item's
    // thread wakes it when it sees one, and the host looks whether the start ended before it
    // waits, so that one of the two sees the other.
    std::atomic<QEventLoop *> waiting{nullptr};
    shell.startItem([&waiting] {
        if (!waiting.load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [&waiting] {
                if (QEventLoop *loop = waiting.load())
                    loop->quit();
            },
            Qt::QueuedConnection);
    });
    if (!application)
        makeApplication();
    quitOnStopSignals(application.get());
    TodayHost host(options, shell);
    host.showShell();
    {
        // A stop signal still ends the host at once meanwhile (loopListens is not set).
        QEventLoop loop;
        waiting.store(&loop);
        QTimer::singleShot(TodayShell::ItemStartLimitMs, &loop, &QEventLoop::quit);
        if (!shell.itemStartEnded())
            loop.exec();
        waiting.store(nullptr);
    }
    if (!shell.itemStartEnded()) {
        // Its thread cannot be stopped: the process ends without waiting for it.
        std::fprintf(stderr, "KestroTodayHost: the Today item did not end its start within %d s\n",
                     TodayShell::ItemStartLimitMs / 1000);
        std::fflush(nullptr);
        std::_Exit(TodayHost::ItemNotStarted);
    }
    if (const int failed = shell.itemStarted())
        return failed;
    host.attachItem();
    loopListens = 1;
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter * 1000, application.get(), &QCoreApplication::quit);
    if (turnAfter > 0)
        QTimer::singleShot(turnAfter * 1000, &host, &TodayHost::turn);
    application->exec();
    return host.finish();
}
