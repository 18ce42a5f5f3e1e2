#pragma once

#include "PlatformTypes.h"
#include "TodayListItem.h"

#include <QLibrary>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// The device side of the stand-in Today screen: the shell's device windows (the task bar
// "HHTaskBar", the desktop window "DesktopExplorerWindow" with its tray and the Today view,
// and the desktop's menu bar at the bottom of the screen), laid out on the device's screen,
// and the Today item loaded and initialised in the Today view. None of it needs a window
// system. The item's initialisation blocks while it waits for an earlier launcher (at
// least one pause of half a second) before it starts the launcher: it runs on a thread of
// its own, so that the host makes its own windows and draws them meanwhile, while the
// item's window belongs to the host's thread, which runs the item's procedures once the
// initialisation has ended (nothing of the item runs on two threads at once).
class TodayShell
{
public:
    // The longest the item's initialisation may take: the item gives up on an earlier
    // launcher after 120 s.
    static constexpr int ItemStartLimitMs = 150000;

    TodayShell(const QSize &screen, bool taskBarAway, bool scrollBar);
    ~TodayShell();
    TodayShell(const TodayShell &) = delete;
    TodayShell &operator=(const TodayShell &) = delete;

    // Builds the shell's windows and loads the item library. 0 when the item can be
    // initialised; otherwise the host's exit code of what failed, which has been said on
    // the standard error stream.
    int prepare(const QString &itemLibrary);
    // Initialises the item (which starts the launcher) on a thread of its own, its window
    // made for the calling thread; `ended` is called on the item's thread once it is done.
    void startItem(const std::function<void()> &ended);
    bool itemStartEnded() const { return startEnded.load(); }
    // After itemStartEnded(): 0 when the item runs (itemWindow is its window), otherwise
    // the host's exit code, said on the standard error stream.
    int itemStarted();
    // Turns the device: the screen's sides swap (every process reads the new size from the
    // device folder), the shell is laid out anew and the item window takes the new width.
    // False, with nothing changed, when the new size cannot be written.
    bool turn();
    // Destroys the item window (the launcher's window sits in it and goes too).
    void endItem();
    // Destroys the shell's windows and unloads the item.
    void finish();

    QSize screen() const { return screenSize; }
    TODAYLISTITEM &itemRecord() { return record; }

    HWND taskBar = 0;    // "HHTaskBar"
    HWND desktop = 0;    // "DesktopExplorerWindow"
    HWND trayHolder = 0; // the desktop's first child, holding the tray
    HWND tray = 0;       // the tray (the engine may move it off the screen)
    HWND todayView = 0;  // the Today view, parent of the item window
    HWND menuBar = 0;    // the desktop's menu bar
    HWND itemWindow = 0; // the item's window, as InitializeCustomItem returned it

private:
    bool build();
    void place();
    void destroyWindows();

    QSize screenSize;      // the device's screen; a turn swaps its sides
    bool taskBarOff;       // the task bar is off the top of the screen
    bool scrollBar;        // the Today view starts with a vertical scroll bar
    QLibrary library;      // the Today item library
    TODAYLISTITEM record;  // the item's record, kept for the item's lifetime
    InitializeCustomItemFunction initialize = nullptr; // the item's InitializeCustomItem
    std::thread starter;                 // runs the item's initialisation
    std::atomic<bool> startEnded{false}; // the initialisation has returned
    HWND startedWindow = 0;              // what it returned, read once it has ended
};
