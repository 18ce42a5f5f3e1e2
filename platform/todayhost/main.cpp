// KestroTodayHost: the stand-in for the phone's Today screen. It shows the shell's Today
// screen, loads the Today item library (by default the one in the registry's "AppPath"
// folder) and runs until its window is closed, it is told to stop (SIGINT, SIGTERM) or the
// timed run is over; then it ends the item and waits for the launcher to end.

#include "Registry.h"
#include "TodayHost.h"
#include "WindowedStart.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const AppPathKey = "Software\\KestroX";
const char *const AppPathValue = "AppPath";
const char *const ItemLibraryFile = "libKestroTodayItem.so";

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

} // namespace

int main(int argc, char *argv[])
{
    WindowedStart windowed;
    QApplication application(argc, argv);
    windowed.applicationMade();
    QCoreApplication::setApplicationName(QStringLiteral("KestroTodayHost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Today screen that hosts the KestroX Today item."));
    parser.addHelpOption();
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("Screen size, WIDTHxHEIGHT (default 240x320)."),
                                          QStringLiteral("size"), QStringLiteral("240x320"));
    const QCommandLineOption vgaOption(QStringLiteral("vga"), QStringLiteral("A VGA screen: 480x640."));
    const QCommandLineOption taskBarOption(QStringLiteral("taskbar-away"),
                                           QStringLiteral("The task bar is off the top of the screen."));
    const QCommandLineOption scrollBarOption(QStringLiteral("scrollbar"),
                                             QStringLiteral("The Today view starts with a vertical scroll bar."));
    const QCommandLineOption quitOption(QStringLiteral("quit-after"),
                                        QStringLiteral("End the run after this many seconds."),
                                        QStringLiteral("seconds"));
    const QCommandLineOption turnOption(QStringLiteral("turn-after"),
                                        QStringLiteral("Turn the device after this many seconds (Ctrl+R turns it too)."),
                                        QStringLiteral("seconds"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the Today screen to this PNG file at the end."),
                                              QStringLiteral("file"));
    const QCommandLineOption itemOption(QStringLiteral("item"),
                                        QStringLiteral("The Today item library (default: the one in AppPath)."),
                                        QStringLiteral("file"));
    const QCommandLineOption appPathOption(QStringLiteral("app-path"),
                                           QStringLiteral("Write this folder into the registry as AppPath first."),
                                           QStringLiteral("folder"));
    parser.addOptions({screenOption, vgaOption, taskBarOption, scrollBarOption, quitOption, turnOption,
                       screenshotOption, itemOption, appPathOption});
    parser.process(application);

    TodayHost::Options options;
    if (parser.isSet(vgaOption)) {
        options.screen = QSize(480, 640);
    } else {
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^([0-9]{1,4})x([0-9]{1,4})$")).match(parser.value(screenOption));
        options.screen = size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
        if (options.screen.width() < 64 || options.screen.height() < 64)
            return fail(QStringLiteral("bad screen size \"%1\"").arg(parser.value(screenOption)));
    }
    options.taskBarAway = parser.isSet(taskBarOption);
    options.scrollBar = parser.isSet(scrollBarOption);
    options.screenshot = parser.value(screenshotOption);

    int quitAfter = 0;
    int turnAfter = 0;
    for (const auto &[option, seconds] : {std::make_pair(&quitOption, &quitAfter), std::make_pair(&turnOption, &turnAfter)}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *seconds = parser.value(*option).toInt(&ok);
        if (!ok || *seconds <= 0 || *seconds > 86400)
            return fail(QStringLiteral("bad number of seconds \"%1\"").arg(parser.value(*option)));
    }

    if (parser.isSet(appPathOption)) {
        const QFileInfo folder(parser.value(appPathOption));
        if (!folder.isDir())
            return fail(QStringLiteral("no such folder \"%1\"").arg(parser.value(appPathOption)));
        const QString path = QDir::cleanPath(folder.absoluteFilePath());
        if (!Registry::setString(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, path.toStdString()))
            return fail(QStringLiteral("cannot write AppPath into the device registry"));
    }

    options.itemLibrary = parser.value(itemOption);
    if (options.itemLibrary.isEmpty()) {
        Registry::Value appPath;
        if (!Registry::value(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, appPath)
            || appPath.type != Registry::String)
            return fail(QStringLiteral("no AppPath in the device registry: give --app-path or --item"));
        options.itemLibrary = QString::fromStdString(appPath.string) + QLatin1Char('/') + QLatin1String(ItemLibraryFile);
    }

    quitOnStopSignals(&application);
    TodayHost host(options);
    if (const int failed = host.start())
        return failed;
    loopListens = 1;
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter * 1000, &application, &QCoreApplication::quit);
    if (turnAfter > 0)
        QTimer::singleShot(turnAfter * 1000, &host, &TodayHost::turn);
    application.exec();
    return host.finish();
}
