#pragma once

#include "PlatformTypes.h"
#include "TodayListItem.h"

#include <QLibrary>
#include <QSize>
#include <QString>

// The device side of the stand-in Today screen: the shell's device windows (the task bar
// "HHTaskBar", the desktop window "DesktopExplorerWindow" with its tray and the Today view,
// and the desktop's menu bar at the bottom of the screen), laid out on the device's screen,
// and the Today item loaded and initialised in the Today view. None of it needs a window
// system: the host starts the item with it before it connects to X, so that the item's
// wait for an earlier launcher (at least one pause of half a second) and the launcher's
// start run while the host makes its own windows.
class TodayShell
{
public:
    TodayShell(const QSize &screen, bool taskBarAway, bool scrollBar);
    ~TodayShell();
    TodayShell(const TodayShell &) = delete;
    TodayShell &operator=(const TodayShell &) = delete;

    // Builds the shell's windows, loads the item library and initialises the item (which
    // starts the launcher). 0 when the item runs; otherwise the host's exit code of what
    // failed, which has been said on the standard error stream.
    int start(const QString &itemLibrary);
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
};
