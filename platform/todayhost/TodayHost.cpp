#include "TodayHost.h"

#include "DeviceWindowView.h"
#include "DeviceWindows.h"
#include "MessageLoop.h"
#include "ProcessList.h"
#include "TodayShell.h"
#include "WindowTableWatch.h"
#include "XKeyGrab.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcHost, "kestrox.todayhost", QtWarningMsg)

namespace {

const char *const LauncherFile = "KSTR";
const int LauncherEndWaitMs = 10000; // the launcher's own clean-up, before it is stopped
const int LauncherStopWaitMs = 3000;

// Sends the signal to those of our launchers that still run.
void stopProcesses(const std::vector<int> &pids, int sig)
{
    for (int pid : pids) {
        if (ProcessList::isRunning(pid))
            ::kill(pid, sig);
    }
}

} // namespace

TodayHost::TodayHost(const Options &options, TodayShell &shell) : QWidget(nullptr), options(options), shell(shell)
{
    setWindowTitle(QStringLiteral("KestroX Today screen"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The device messages wait until the item has started (see attachItem).
    messages = new QSocketNotifier(MessageLoop::wakeFd(), QSocketNotifier::Read, this);
    messages->setEnabled(false);
    connect(messages, &QSocketNotifier::activated, this, [this] {
        MessageLoop::processPending();
        syncViews();
    });
    // The views follow their device windows whenever the window table changes (the
    // launcher moves and shows windows from its own process); only where the system gives
    // no file watch do they look at the table ten times a second.
    tableWatch = std::make_unique<WindowTableWatch>();
    if (tableWatch->valid()) {
        tableChanges = new QSocketNotifier(tableWatch->fd(), QSocketNotifier::Read, this);
        tableChanges->setEnabled(false);
        connect(tableChanges, &QSocketNotifier::activated, this, [this] {
            tableWatch->acknowledge();
            syncViews();
        });
    }
    syncTimer = new QTimer(this);
    connect(syncTimer, &QTimer::timeout, this, &TodayHost::syncViews);
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &TodayHost::queryRefresh);
    // Ctrl+R turns the device while the focus is in the Today screen's window. Under X the
    // key goes to the window under the pointer, which is mostly the launcher's, another
    // process's: there the key is taken for the whole window once it shows (takeTurnKey).
    auto *turnKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    turnKey->setContext(Qt::ApplicationShortcut);
    connect(turnKey, &QShortcut::activated, this, &TodayHost::turn);
}

void TodayHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    takeTurnKey();
}

// Under X: Ctrl+R pressed anywhere in the Today screen's window, over the engine's window
// too, comes to the host, which turns the device. Taken once, as the window first shows.
void TodayHost::takeTurnKey()
{
    if (turnKeyGrab || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    turnKeyGrab = std::make_unique<XKeyGrab>();
    if (!turnKeyGrab->grab(static_cast<std::uint64_t>(winId()), 'r', XKeyGrab::Control)) {
        qCWarning(lcHost) << "Ctrl+R could not be taken for the Today screen: it turns the device only over the "
                             "shell's own bars";
    }
    if (turnKeyGrab->fd() < 0)
        return;
    turnKeyPresses = new QSocketNotifier(turnKeyGrab->fd(), QSocketNotifier::Read, this);
    connect(turnKeyPresses, &QSocketNotifier::activated, this, [this] {
        for (int presses = turnKeyGrab->takePresses(); presses > 0; --presses)
            turn();
    });
}

TodayHost::~TodayHost()
{
    delete tableChanges; // before the watch's descriptor closes
    tableChanges = nullptr;
    delete turnKeyPresses; // before the grab's connection closes
    turnKeyPresses = nullptr;
}

DeviceWindowView *TodayHost::addView(HWND hwnd, DeviceWindowView::Look look, const QColor &fill, QWidget *parent)
{
    auto *view = new DeviceWindowView(hwnd, look, fill, parent);
    views << view;
    return view;
}

// The shell's views: later siblings lie above earlier ones in X, the bars over the desktop.
void TodayHost::addShellViews()
{
    DeviceWindowView *desktopView = addView(shell.desktop, DeviceWindowView::Plain, QColor(0xdf, 0xe7, 0xf2), this);
    todayViewWidget = addView(shell.todayView, DeviceWindowView::TodayView, QColor(0x4a, 0x7f, 0xc8), desktopView);
    DeviceWindowView *taskBarView = addView(shell.taskBar, DeviceWindowView::TaskBar, QColor(0x1c, 0x3f, 0x7a), this);
    taskBarView->setTexts(QStringLiteral("Today"), QString());
    DeviceWindowView *menuBarView = addView(shell.menuBar, DeviceWindowView::MenuBar, QColor(0x2d, 0x2d, 0x2d), this);
    menuBarView->setTexts(QStringLiteral("Calendar"), QStringLiteral("Contacts"));
}

// Turns the device, as the phone's shell does when the screen turns: the screen's width
// and height swap (every process reads the new size from the device folder), the shell's
// windows are laid out anew, and the Today view gives the item window the new width, whose
// size message makes the item place the launcher again. The engine then sees its view
// turn between portrait and landscape.
void TodayHost::turn()
{
    // The item reads the screen while it starts: the turn waits for its start to end.
    if (!itemView) {
        turnAsked = true;
        return;
    }
    if (!shell.turn()) {
        qCWarning(lcHost) << "cannot write the turned screen size into the device folder";
        return;
    }
    setFixedSize(shell.screen());
    syncViews();
    update();
    std::printf("Turned the device: %dx%d\n", shell.screen().width(), shell.screen().height());
    std::fflush(stdout);
}

void TodayHost::paintEvent(QPaintEvent *)
{
    // Only a window resized by hand shows more than the device's screen, whose windows
    // draw themselves: the rest is plain, never left undrawn.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
}

void TodayHost::showShell()
{
    setFixedSize(shell.screen());
    addShellViews();
    show();
    QCoreApplication::processEvents();
    syncViews();
    if (tableChanges)
        tableChanges->setEnabled(true);
    else
        syncTimer->start(100);
}

void TodayHost::attachItem()
{
    // The item's window gets its X window now, before any message from the launcher is
    // handled, so the container finds it when the item first sizes it.
    itemView = addView(shell.itemWindow, DeviceWindowView::Plain, Qt::white, todayViewWidget);
    qCDebug(lcHost) << "item window" << shell.itemWindow << "of height" << shell.itemRecord().cyp;
    messages->setEnabled(true);
    MessageLoop::processPending();
    syncViews();
    refreshTimer->start(2000);
    if (turnAsked)
        turn();
}

void TodayHost::syncViews()
{
    for (DeviceWindowView *view : qAsConst(views))
        view->sync();
}

void TodayHost::queryRefresh()
{
    // The Today screen asks its items from time to time whether their height changed,
    // and lays out an item that says so again.
    const HWND itemWindow = shell.itemWindow;
    if (!itemWindow || !DeviceWindows::isWindow(itemWindow))
        return;
    TODAYLISTITEM &record = shell.itemRecord();
    if (DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&record), 0)) {
        const RECT view = DeviceWindows::clientRect(shell.todayView);
        DeviceWindows::setWindowPos(itemWindow, 0, 0, view.right, static_cast<int>(record.cyp),
                                    DeviceWindows::NoMove | DeviceWindows::NoZOrder);
    }
}

void TodayHost::closeEvent(QCloseEvent *event)
{
    // The window stays up until the run has ended (the screenshot is taken of it).
    event->ignore();
    QCoreApplication::quit();
}

bool TodayHost::saveScreenshot(QImage &image)
{
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen())
        shot = screen()->grabWindow(winId());
    else
        shot = grab();
    image = shot.toImage();
    if (shot.isNull() || !shot.save(options.screenshot, "PNG")) {
        qCWarning(lcHost).noquote() << "cannot save the screenshot to" << options.screenshot;
        return false;
    }
    std::printf("Today screen saved to %s\n", qPrintable(options.screenshot));
    std::fflush(stdout);
    return true;
}

// Whether the Today screen shows the engine: the launcher's window stands, shown, in the
// item's window, or in full screen on the screen itself, and, where the screenshot holds
// the windows of other processes (X11), its part of the picture is more than one flat
// colour (the empty item window is plain white).
bool TodayHost::engineShown(const QImage &shot, const char **why) const
{
    *why = "never appeared on the Today screen";
    if (!shell.itemWindow || !DeviceWindows::isWindow(shell.itemWindow))
        return false;
    std::vector<HWND> candidates = DeviceWindows::children(shell.itemWindow);
    const std::vector<int> launchers = launcherProcesses();
    for (HWND top : DeviceWindows::topLevelWindows()) {
        if (std::find(launchers.begin(), launchers.end(), DeviceWindows::ownerProcess(top)) != launchers.end())
            candidates.push_back(top);
    }
    for (HWND candidate : candidates) {
        if (!DeviceWindows::isVisible(candidate))
            continue;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return true;
        const RECT r = DeviceWindows::windowRect(candidate);
        const QRect area = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)) & shot.rect();
        if (area.isEmpty())
            continue;
        *why = "had drawn nothing yet";
        const QRgb first = shot.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shot.pixel(x, y) != first)
                    return true;
            }
        }
    }
    return false;
}

std::vector<int> TodayHost::launcherProcesses() const
{
    std::vector<int> pids;
    std::vector<ProcessList::Process> processes;
    if (!ProcessList::snapshot(processes))
        return pids;
    for (const ProcessList::Process &p : processes) {
        if (p.parentPid == ::getpid() && p.exeFile == LauncherFile)
            pids.push_back(p.pid);
    }
    return pids;
}

bool TodayHost::waitForEnd(const std::vector<int> &pids, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool running = false;
        for (int pid : pids)
            running = running || ProcessList::isRunning(pid);
        if (!running)
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        MessageLoop::processPending();
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

int TodayHost::finish()
{
    if (tableChanges)
        tableChanges->setEnabled(false);
    syncTimer->stop();
    refreshTimer->stop();
    // A screenshot is the proof of a run without a display: one that shows no frame of the
    // engine (its launcher never placed its window, or had drawn nothing yet) fails the run.
    bool noFrame = false;
    QImage shot;
    const char *why = "";
    if (!options.screenshot.isEmpty() && saveScreenshot(shot) && !engineShown(shot, &why)) {
        noFrame = true;
        std::fprintf(stderr, "KestroTodayHost: the screenshot %s shows no frame of the engine: its window %s when the "
                             "run ended\n",
                     qPrintable(options.screenshot), why);
    }

    // The launchers the item started are children of this process. Destroying the item
    // window destroys the container's window with it, and the launcher ends.
    const std::vector<int> launchers = launcherProcesses();
    shell.endItem();

    int code = Ended;
    if (!waitForEnd(launchers, LauncherEndWaitMs)) {
        qCWarning(lcHost) << "the launcher did not end; stopping it";
        stopProcesses(launchers, SIGTERM);
        if (!waitForEnd(launchers, LauncherStopWaitMs)) {
            stopProcesses(launchers, SIGKILL);
            waitForEnd(launchers, LauncherStopWaitMs);
        }
        code = LauncherStopped;
    }
    if (noFrame && code == Ended)
        code = NoTodayFrame;

    // The item's X window goes only now: the launcher's window sat in it until it ended.
    if (itemView) {
        views.removeAll(itemView);
        delete itemView;
        itemView = nullptr;
    }
    shell.finish();
    return code;
}
