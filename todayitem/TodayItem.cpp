#include "TodayItem.h"

#include "DeviceWindows.h"
#include "InstanceLock.h"
#include "MessageBoxes.h"
#include "Registry.h"
#include "SystemMetrics.h"
#include "TickCount.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const BOOL False = 0;
const BOOL True = 1;
const int MaxDepth = 64;          // guards walks up the parent chain
const int MaxPackedSize = 0xFFFF; // a size travels in 16 bits of lParam
const DWORD ErrorFileNotFound = 2;
const DWORD ErrorInvalidData = 13;

int heightOf(const RECT &r) { return r.bottom - r.top; }

} // namespace

TodayItem::TodayItem(HINSTANCE module, Services s) : module(module), services(std::move(s))
{
    if (!services.tickCount)
        services.tickCount = [] { return TickCount::now(); };
    if (!services.sleep)
        services.sleep = [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (!services.runningLauncher) {
        // A running launcher holds its instance lock in the device folder: launchers of
        // other device folders (another checkout, another user) never count.
        services.runningLauncher = [](int &pid) {
            InstanceLock::Holder holder;
            const bool running = InstanceLock::anyHolder(LauncherLock, holder);
            pid = holder.pid;
            return running;
        };
    }
    if (!services.startProcess) {
        services.startProcess = [this](const std::string &program, const std::vector<std::string> &arguments) {
            return starter.start(program, arguments) > 0;
        };
    }
}

TodayItem::~TodayItem()
{
    // An item window outliving the item would keep a procedure that no longer exists.
    if (itemWindow && DeviceWindows::isWindow(itemWindow))
        DeviceWindows::destroyWindow(itemWindow);
}

bool TodayItem::registerWindowClass()
{
    return DeviceWindows::registerClass(WindowClass, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return itemWindowProc(hwnd, message, wParam, lParam);
    });
}

void TodayItem::unregisterWindowClass()
{
    DeviceWindows::unregisterClass(WindowClass);
}

HWND TodayItem::InitializeCustomItem(TODAYLISTITEM *item, HWND parent)
{
    launcherWindow = 0;
    todayView = parent;
    record = nullptr;
    if (!item || !item->fEnabled)
        return 0;

    const HWND desktop = DeviceWindows::findWindow("DesktopExplorerWindow");
    taskBar = DeviceWindows::findWindow("HHTaskBar");

    HWND top = todayView;
    for (int depth = 0; DeviceWindows::parent(top) && depth < MaxDepth; ++depth)
        top = DeviceWindows::parent(top);
    belowTop = desktop && top == desktop
        && DeviceWindows::windowRect(todayView).top != DeviceWindows::windowRect(desktop).top;

    const int screenWidth = SystemMetrics::screenWidth();
    itemHeight = std::max(screenWidth, SystemMetrics::screenHeight());
    lastHeight = launcherHeight();

    itemWindow = DeviceWindows::createWindow(WindowClass, WS_CHILD | WS_VISIBLE, 0, 0, screenWidth, itemHeight, todayView);
    if (!itemWindow)
        return 0;
    item->cyp = static_cast<DWORD>(itemHeight);
    record = item;

    // Without an installation directory there is nothing to start; the item still shows.
    std::string appPath;
    if (!readAppPath(appPath))
        return itemWindow;

    if (!waitForEarlierLauncher()) {
        // An earlier launcher did not end in time: the Today screen gets no item, so the
        // window made for it goes too.
        DeviceWindows::destroyWindow(itemWindow);
        itemWindow = 0;
        return 0;
    }

    // The launcher's command line: "-today", the item window and the module handle, both
    // in signed decimal; passed as separate arguments, never through a shell.
    const std::string program = appPath + "/" + LauncherFile;
    services.startProcess(program, {"-today", std::to_string(itemWindow), std::to_string(static_cast<long long>(module))});
    return itemWindow;
}

bool TodayItem::readAppPath(std::string &path) const
{
    if (!Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, AppPathKey))
        return false;
    Registry::Value value;
    if (!Registry::value(Registry::HKEY_LOCAL_MACHINE, AppPathKey, AppPathValue, value)) {
        MessageBoxes::show(std::string(), "Oops " + std::to_string(ErrorFileNotFound));
        return false;
    }
    if (value.type != Registry::String) {
        MessageBoxes::show(std::string(), "Oops " + std::to_string(ErrorInvalidData));
        return false;
    }
    path = value.string;
    return true;
}

bool TodayItem::waitForEarlierLauncher()
{
    const DWORD start = services.tickCount();
    bool told = false;
    bool running;
    do {
        int pid = 0;
        running = services.runningLauncher(pid);
        if (running && !told) {
            // Said once: the Today screen stays blank while the item waits.
            std::fprintf(stderr, "KestroTodayItem: a launcher of this device folder (process %d) still runs; "
                                 "waiting up to %u s for it to end\n",
                         pid, static_cast<unsigned>(LauncherWaitLimit / 1000));
            told = true;
        }
        if (running && services.tickCount() - start > LauncherWaitLimit)
            return false;
        services.sleep(LauncherPollInterval);
    } while (running);
    return true;
}

int TodayItem::launcherHeight() const
{
    const RECT client = DeviceWindows::clientRect(todayView);
    const RECT view = DeviceWindows::windowRect(todayView);
    const int clientHeight = heightOf(client);
    const int screenWidth = SystemMetrics::screenWidth();
    const int screenHeight = SystemMetrics::screenHeight();
    int result = clientHeight;

    // The menu bar of the first ancestor that has one; failing that, of the last window
    // reached (the Today view itself when it has no parent).
    HWND reached = todayView;
    HWND menuBar = 0;
    HWND up = DeviceWindows::parent(todayView);
    for (int depth = 0; up && !menuBar && depth < MaxDepth; ++depth) {
        reached = up;
        menuBar = DeviceWindows::menuBar(up);
        up = DeviceWindows::parent(up);
    }
    if (!menuBar)
        menuBar = DeviceWindows::menuBar(reached);

    if (menuBar && !scrollBarRemoved) {
        const RECT bar = DeviceWindows::windowRect(menuBar);
        const int barHeight = heightOf(bar);
        const auto atBottomOf = [&](int edge) { return edge - barHeight - 2 <= bar.top && bar.top < edge - 2; };
        const bool counts = (atBottomOf(screenHeight) || atBottomOf(screenWidth))
            && (DeviceWindows::style(menuBar) & WS_VISIBLE) && DeviceWindows::isEnabled(menuBar);
        if (counts) {
            const int taskBarHeight = heightOf(DeviceWindows::windowRect(taskBar));
            const int barTop = screenHeight - barHeight;
            if (view.bottom == screenHeight && view.top == 0)
                result = clientHeight - taskBarHeight - barHeight;
            else if (view.bottom == screenHeight)
                result = clientHeight - barHeight;
            else if (view.top == 0)
                result = client.bottom <= barTop ? clientHeight - taskBarHeight : barTop - client.top - taskBarHeight;
            else
                result = view.top + client.bottom <= barTop ? clientHeight : barTop - client.top - view.top;
        }
    }
    return std::min(result, screenHeight - view.top);
}

void TodayItem::placeLauncher(int width, int height)
{
    // The size travels in two 16-bit halves of lParam: keep it in range rather than let
    // a negative or huge height wrap into a different size.
    width = std::clamp(width, 0, MaxPackedSize);
    height = std::clamp(height, 0, MaxPackedSize);
    DeviceWindows::setWindowPos(launcherWindow, 0, 0, width, height, DeviceWindows::NoZOrder);
    DeviceWindows::postMessage(launcherWindow, WM_LAUNCHER_SIZE, 0, MAKELPARAM(width, height));
}

void TodayItem::relayoutItem(bool force)
{
    if (relayoutGuard)
        return;
    const int screenWidth = SystemMetrics::screenWidth();
    const int screenHeight = SystemMetrics::screenHeight();
    if (fullscreen) {
        DeviceWindows::postMessage(launcherWindow, WM_LAUNCHER_SIZE, 0,
                                   MAKELPARAM(std::clamp(screenWidth, 0, MaxPackedSize),
                                              std::clamp(screenHeight, 0, MaxPackedSize)));
        return;
    }

    const RECT bar = DeviceWindows::windowRect(taskBar);
    const bool taskBarAway = bar.top != 0;
    if (belowTop) {
        DeviceWindows::setWindowPos(itemWindow, 0, taskBarAway ? 0 : heightOf(bar), 0, 0,
                                    DeviceWindows::NoSize | DeviceWindows::NoZOrder);
    }
    if (scrollBarRemoved) {
        DeviceWindows::setWindowPos(todayView, 0, 0, screenWidth, heightOf(DeviceWindows::windowRect(todayView)),
                                    DeviceWindows::NoMove | DeviceWindows::NoZOrder);
        relayoutGuard = true;
        DeviceWindows::setWindowPos(itemWindow, 0, 0, screenWidth, heightOf(DeviceWindows::windowRect(todayView)),
                                    DeviceWindows::NoZOrder);
        relayoutGuard = false;
    }
    if (!launcherWindow)
        return;

    const int height = launcherHeight();
    if (height == lastHeight && !force)
        return;
    lastHeight = height;
    if (taskBarAway)
        placeLauncher(screenWidth, screenHeight);
    else
        placeLauncher(screenWidth, height);
}

void TodayItem::attachLauncher(HWND launcher)
{
    launcherWindow = launcher;
    const int screenWidth = SystemMetrics::screenWidth();
    const LONG viewStyle = DeviceWindows::style(todayView);
    if (viewStyle & WS_VSCROLL) {
        scrollBarRemoved = true;
        DeviceWindows::setStyle(todayView, viewStyle & ~WS_VSCROLL);
        DeviceWindows::setWindowPos(todayView, 0, 0, screenWidth, heightOf(DeviceWindows::windowRect(todayView)),
                                    DeviceWindows::NoMove | DeviceWindows::NoZOrder);
        lastHeight = 0;
        DeviceWindows::setWindowPos(itemWindow, 0, 0, screenWidth, heightOf(DeviceWindows::windowRect(itemWindow)),
                                    DeviceWindows::NoZOrder);
        // The item window's WM_SIZE sizes the launcher when that placing changed its size;
        // when it did not, no WM_SIZE comes and the launcher would wait for ever, so the
        // relayout runs here (it posts nothing when the WM_SIZE already did the work).
        relayoutItem(false);
        return;
    }
    // With the task bar away the launcher takes the whole screen, as every relayout gives
    // it: the height below the Today view's top still counts the task bar's room, and the
    // launcher would leave a band of the item window bare above the menu bar.
    if (DeviceWindows::windowRect(taskBar).top != 0)
        placeLauncher(screenWidth, SystemMetrics::screenHeight());
    else
        placeLauncher(screenWidth, launcherHeight());
}

LRESULT TodayItem::itemWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // In full screen the launcher's window is no child of ours: it would outlive us.
        if (fullscreen && launcherWindow)
            DeviceWindows::destroyWindow(launcherWindow);
        if (hwnd == itemWindow)
            itemWindow = 0;
        return 0;
    case WM_SIZE:
        relayoutItem(false);
        return 0;
    case WM_PAINT:
        if (fullscreen && launcherWindow && DeviceWindows::foregroundWindow() == DeviceWindows::desktopWindow())
            DeviceWindows::setForegroundWindow(launcherWindow);
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_LAUNCHER_SIZE:
        // Only the launcher's announcement carries a window; a size message (wParam 0)
        // is for the launcher, not for us.
        if (wParam != 0)
            attachLauncher(static_cast<HWND>(wParam));
        return 0;
    case WM_LAUNCHER_FULLSCREEN:
        fullscreen = wParam != 0;
        if (launcherWindow) {
            if (fullscreen)
                DeviceWindows::setForegroundWindow(launcherWindow);
            else
                relayoutItem(true);
        }
        return 0;
    case WM_TODAYCUSTOM_CLEARCACHE:
        return 0;
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: {
        // The Today screen asks, with the item's record, whether the item changed height.
        // Any process of the user can post this message with any number: only the record
        // the Today screen gave us is ever written, never an address a message names.
        if (!record || wParam != reinterpret_cast<WPARAM>(record))
            return False;
        if (record->cyp != static_cast<DWORD>(itemHeight)) {
            record->cyp = static_cast<DWORD>(itemHeight);
            return True;
        }
        return False;
    }
    default:
        return 0;
    }
}

BOOL TodayItem::CustomItemOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // The shell's dialog set-up: a Done button, the dialog over the whole screen.
        DeviceWindows::setWindowPos(dialog, 0, 0, SystemMetrics::screenWidth(), SystemMetrics::screenHeight(),
                                    DeviceWindows::NoZOrder);
        return True;
    case WM_COMMAND:
        if (LOWORD(static_cast<LPARAM>(wParam)) == IDOK)
            DeviceWindows::destroyWindow(dialog);
        return True;
    default:
        return False;
    }
}
