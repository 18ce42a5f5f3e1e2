#pragma once

#include "DeviceWindowView.h"
#include "PlatformTypes.h"
#include "TodayListItem.h"

#include <QImage>
#include <QLibrary>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class WindowTableWatch;

// The stand-in for the phone's Today screen, the process that hosts a Today item. It
// builds the shell's windows (the task bar "HHTaskBar", the desktop window
// "DesktopExplorerWindow" with its tray and the Today view, and the desktop's menu bar at
// the bottom of the screen), loads the item library, lets the item initialise in the
// Today view and then pumps the device messages of its windows in the Qt event loop. It
// turns the device on Ctrl+R (or when a scripted run asks), as the phone's shell does. Each
// shell window is drawn by a native widget; under X11 its X window is the device window's
// native window, so the launcher's container can sit inside the item window.
class TodayHost : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QSize screen = QSize(240, 320); // the device's screen
        bool taskBarAway = false;       // the task bar is off the top of the screen
        bool scrollBar = false;         // the Today view starts with a vertical scroll bar
        QString itemLibrary;            // the Today item library to load
        QString screenshot;             // PNG written when the run ends; empty: none
    };

    // Exit codes of the host (2 is a bad command line or no display).
    enum {
        Ended = 0,
        ItemNotLoaded = 1,
        LauncherStopped = 3,
        ItemNotStarted = 4,
        DeviceFolderUnusable = 5,
        AlreadyRunning = 6, // another Today screen runs on this device folder or application directory
        NoTodayFrame = 7    // the screenshot asked for shows no frame of the engine
    };

    explicit TodayHost(const Options &options);
    ~TodayHost() override;

    // Builds and shows the shell, loads the item library and initialises the item (which
    // starts the launcher). Ended when the Today screen runs; otherwise the exit code of
    // what failed, which has been said on the standard error stream.
    int start();
    // Saves the screenshot, destroys the item window and waits for the launcher to end,
    // stopping it when it does not; returns the exit code.
    int finish();
    // Turns the device between portrait and landscape (also Ctrl+R in the window).
    void turn();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool buildShell();
    void placeShell();
    void destroyShell();
    DeviceWindowView *addView(HWND hwnd, DeviceWindowView::Look look, const QColor &fill, QWidget *parent);
    void syncViews();
    void queryRefresh();
    bool saveScreenshot(QImage &shot);
    bool engineShown(const QImage &shot, const char **why) const;
    std::vector<int> launcherProcesses() const;
    bool waitForEnd(const std::vector<int> &pids, int timeoutMs);

    Options options;            // as given on the command line; a turn swaps the screen's sides
    QLibrary library;           // the Today item library
    TODAYLISTITEM record;       // the item's record, kept for the item's lifetime
    HWND taskBar = 0;           // "HHTaskBar"
    HWND desktop = 0;           // "DesktopExplorerWindow"
    HWND trayHolder = 0;        // the desktop's first child, holding the tray
    HWND tray = 0;              // the tray (the engine may move it off the screen)
    HWND todayView = 0;         // the Today view, parent of the item window
    HWND menuBar = 0;           // the desktop's menu bar
    HWND itemWindow = 0;        // the item's window, as InitializeCustomItem returned it
    DeviceWindowView *todayViewWidget = nullptr; // child of this widget tree
    DeviceWindowView *itemView = nullptr;        // child of todayViewWidget
    QList<DeviceWindowView *> views;             // every view, in creation order
    QSocketNotifier *messages = nullptr;         // wakes us for posted device messages
    std::unique_ptr<WindowTableWatch> tableWatch; // tells of changes of the window table
    QSocketNotifier *tableChanges = nullptr;     // wakes us for them: views follow their windows
    QTimer *syncTimer = nullptr;                 // views follow their windows where no watch works
    QTimer *refreshTimer = nullptr;              // asks the item whether its height changed
};
