#include "TodayShell.h"

#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "SystemMetrics.h"
#include "TodayHost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

LRESULT quietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

} // namespace

TodayShell::TodayShell(const QSize &screen, bool taskBarAway, bool scrollBar)
    : screenSize(screen), taskBarOff(taskBarAway), scrollBar(scrollBar)
{
    std::snprintf(record.szName, sizeof record.szName, "%s", "KestroX");
    record.fEnabled = 1;
}

TodayShell::~TodayShell()
{
    if (starter.joinable())
        starter.detach(); // see the host's main(): the process ends without it
    destroyWindows();
}

bool TodayShell::build()
{
    if (!SystemMetrics::setScreenSize(screenSize.width(), screenSize.height()))
        return false;
    desktop = DeviceWindows::createWindow("DesktopExplorerWindow", WS_VISIBLE, 0, 0, 0, 0, 0, quietProc);
    trayHolder = DeviceWindows::createWindow("TrayHolder", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, desktop, quietProc);
    tray = DeviceWindows::createWindow("Tray", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, trayHolder, quietProc);
    todayView = DeviceWindows::createWindow("TodayView", WS_CHILD | WS_VISIBLE | (scrollBar ? WS_VSCROLL : 0), 0, 0,
                                            0, 0, desktop, quietProc);
    menuBar = DeviceWindows::createWindow("MenuBar", WS_VISIBLE, 0, 0, 0, 0, 0, quietProc);
    taskBar = DeviceWindows::createWindow("HHTaskBar", WS_VISIBLE, 0, 0, 0, 0, 0, quietProc);
    if (!desktop || !trayHolder || !tray || !todayView || !menuBar || !taskBar)
        return false;
    DeviceWindows::setMenuBar(desktop, menuBar);
    place();
    DeviceWindows::setForegroundWindow(desktop);
    return true;
}

// Lays the shell's windows out on the device's screen as it is now: the task bar at the
// top (or just below the screen, away), the desktop below it down to the bottom, the Today
// view and the tray over the desktop, the menu bar over the desktop's bottom strip.
void TodayShell::place()
{
    const int w = SystemMetrics::screenWidth();
    const int h = SystemMetrics::screenHeight();
    const int bar = SystemMetrics::get(SM_CYMENU);
    const int desktopTop = taskBarOff ? 0 : bar;
    const int desktopHeight = h - desktopTop;
    const int viewHeight = desktopHeight - bar;
    DeviceWindows::setWindowPos(desktop, 0, desktopTop, w, desktopHeight);
    DeviceWindows::setWindowPos(trayHolder, 0, 0, w, desktopHeight);
    DeviceWindows::setWindowPos(tray, 0, viewHeight, w, bar);
    DeviceWindows::setWindowPos(todayView, 0, 0, w, viewHeight);
    DeviceWindows::setWindowPos(menuBar, 0, h - bar, w, bar);
    DeviceWindows::setWindowPos(taskBar, 0, taskBarOff ? h : 0, w, bar);
}

int TodayShell::prepare(const QString &itemLibrary)
{
    // The device's windows, its screen size and its registry are files of the device
    // folder: where they cannot be written there is no Today screen to show.
    if (!build()) {
        const int error = errno;
        std::fprintf(stderr,
                     "KestroTodayHost: the device folder %s cannot be written (%s); the Today screen's windows "
                     "and screen size are kept there. Give a writable folder in KESTRO_DEVICE_DIR.\n",
                     DeviceFolder::path().c_str(), error ? std::strerror(error) : "unknown error");
        return TodayHost::DeviceFolderUnusable;
    }

    library.setFileName(itemLibrary);
    if (!library.load()) {
        std::fprintf(stderr, "KestroTodayHost: cannot load the Today item: %s\n", qPrintable(library.errorString()));
        return TodayHost::ItemNotLoaded;
    }
    initialize = reinterpret_cast<InitializeCustomItemFunction>(library.resolve(TodayItemInitializeName));
    if (!initialize) {
        std::fprintf(stderr, "KestroTodayHost: the Today item has no %s\n", TodayItemInitializeName);
        return TodayHost::ItemNotLoaded;
    }
    return TodayHost::Ended;
}

void TodayShell::startItem(const std::function<void()> &ended)
{
    const std::uint64_t host = DeviceWindows::currentThread();
    starter = std::thread([this, host, ended] {
        DeviceWindows::createFor(host);
        startedWindow = initialize(&record, todayView);
        startEnded.store(true);
        ended();
    });
}

int TodayShell::itemStarted()
{
    if (starter.joinable())
        starter.join();
    itemWindow = startedWindow;
    record.hwndCustom = itemWindow;
    if (!itemWindow) {
        // The item says itself why it gave up (an earlier launcher that would not end);
        // a Today screen without the item would only show its empty background.
        std::fprintf(stderr, "KestroTodayHost: the Today item did not start\n");
        return TodayHost::ItemNotStarted;
    }
    return TodayHost::Ended;
}

bool TodayShell::turn()
{
    screenSize.transpose();
    if (!SystemMetrics::setScreenSize(screenSize.width(), screenSize.height())) {
        screenSize.transpose();
        return false;
    }
    place();
    if (itemWindow && DeviceWindows::isWindow(itemWindow))
        DeviceWindows::setWindowPos(itemWindow, 0, 0, screenSize.width(), static_cast<int>(record.cyp));
    return true;
}

void TodayShell::endItem()
{
    if (itemWindow && DeviceWindows::isWindow(itemWindow))
        DeviceWindows::destroyWindow(itemWindow);
    itemWindow = 0;
}

void TodayShell::destroyWindows()
{
    for (HWND hwnd : {itemWindow, taskBar, menuBar, todayView, tray, trayHolder, desktop}) {
        if (hwnd && DeviceWindows::isWindow(hwnd))
            DeviceWindows::destroyWindow(hwnd);
    }
    itemWindow = taskBar = menuBar = todayView = tray = trayHolder = desktop = 0;
}

void TodayShell::finish()
{
    destroyWindows();
    if (library.isLoaded())
        library.unload();
}
