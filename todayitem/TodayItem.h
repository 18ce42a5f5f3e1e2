#pragma once

#include "PlatformTypes.h"
#include "ProcessStarter.h"
#include "TodayListItem.h"

#include <functional>
#include <string>
#include <vector>

// The Today-screen item: creates the item window in the Today view, starts the launcher
// with that window's handle, and from then on keeps the launcher's window placed and sized
// to the part of the Today screen that is free for it, or to the whole screen while the
// engine is in full-screen mode. The library holds one per process; tests make their own
// with fake services.
//
// Messages with the launcher's container window (all posted, never sent):
//   WM_LAUNCHER_SIZE from the launcher: wParam = its window, announcing it;
//   WM_LAUNCHER_SIZE to the launcher: lParam = MAKELPARAM(width, height) it must take;
//   WM_LAUNCHER_FULLSCREEN from the launcher: wParam = 1 entering full screen, 0 leaving.
class TodayItem
{
public:
    // What the item asks of the system; an empty member means the real service.
    struct Services
    {
        std::function<DWORD()> tickCount;
        std::function<void(DWORD ms)> sleep;
        // Whether a launcher of this device folder still runs; `pid` its process when known.
        std::function<bool(int &pid)> runningLauncher;
        std::function<bool(const std::string &program, const std::vector<std::string> &arguments)> startProcess;
    };

    static constexpr const char *WindowClass = "Kestro";
    static constexpr const char *LauncherFile = "KSTR";
    static constexpr const char *LauncherLock = "KSTR-"; // prefix of the launchers' instance locks
    static constexpr const char *AppPathKey = "Software\\KestroX";
    static constexpr const char *AppPathValue = "AppPath";
    static constexpr DWORD LauncherWaitLimit = 120000; // ms an earlier launcher may take to end
    static constexpr DWORD LauncherPollInterval = 500; // ms between looks at the process list

    explicit TodayItem(HINSTANCE module, Services services = Services());
    ~TodayItem();
    TodayItem(const TodayItem &) = delete;
    TodayItem &operator=(const TodayItem &) = delete;

    // The window class "Kestro", whose procedure is this item's itemWindowProc.
    bool registerWindowClass();
    void unregisterWindowClass();

    HWND InitializeCustomItem(TODAYLISTITEM *item, HWND parent);
    static BOOL CustomItemOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // The height free for the launcher below the top of the Today view and above a menu
    // bar at the bottom of the screen, at most what the screen has below the view's top.
    int launcherHeight() const;
    void relayoutItem(bool force);
    void attachLauncher(HWND launcher);
    LRESULT itemWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window() const { return itemWindow; }
    HWND launcher() const { return launcherWindow; }

private:
    void placeLauncher(int width, int height);
    bool waitForEarlierLauncher();
    bool readAppPath(std::string &path) const;

    HINSTANCE module = 0;        // the library's module handle
    Services services;           // clock, sleep, running launcher and process start
    ProcessStarter starter;      // the real process start, reaping the launcher
    HWND itemWindow = 0;         // the window of class "Kestro"
    HWND todayView = 0;          // the parent window given to InitializeCustomItem
    TODAYLISTITEM *record = nullptr; // the Today screen's record given to InitializeCustomItem
    HWND taskBar = 0;            // "HHTaskBar", found at initialisation
    HWND launcherWindow = 0;     // the launcher's container window, once announced
    int itemHeight = 0;          // the height reported to the Today screen
    int lastHeight = 0;          // the launcher height last applied
    bool scrollBarRemoved = false; // the Today view's vertical scroll bar was taken off
    bool belowTop = false;       // the Today view sits in the desktop window below its top
    bool fullscreen = false;     // the launcher is in full-screen mode
    bool relayoutGuard = false;  // the item is resizing its own window
};
