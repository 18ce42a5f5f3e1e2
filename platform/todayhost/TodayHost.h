#pragma once

#include "DeviceWindowView.h"
#include "PlatformTypes.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class TodayShell;
class WindowTableWatch;
class XKeyGrab;

// The stand-in for the phone's Today screen, the process that hosts a Today item: it shows
// the shell's windows and the item's (TodayShell, which has made them and started the
// item) and pumps the device messages of its windows in the Qt event loop. It turns the
// device on Ctrl+R wherever the pointer is in its window (or when a scripted run asks), as
// the phone's shell does. Each shell window is drawn by a native widget; under X11 its X
// window is the device window's native window, so the launcher's container can sit inside
// the item window.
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

    // `shell` outlives the host.
    TodayHost(const Options &options, TodayShell &shell);
    ~TodayHost() override;

    // Shows the shell's windows and starts following them, while the item starts.
    void showShell();
    // Once the item has started: shows its window and runs the device messages of the
    // host's windows, the item's among them.
    void attachItem();
    // Saves the screenshot, destroys the item window and waits for the launcher to end,
    // stopping it when it does not; returns the exit code.
    int finish();
    // Turns the device between portrait and landscape (also Ctrl+R anywhere in the window,
    // over the engine's too).
    void turn();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addShellViews();
    DeviceWindowView *addView(HWND hwnd, DeviceWindowView::Look look, const QColor &fill, QWidget *parent);
    void syncViews();
    void queryRefresh();
    bool saveScreenshot(QImage &shot);
    bool engineShown(const QImage &shot, const char **why) const;
    std::vector<int> launcherProcesses() const;
    bool waitForEnd(const std::vector<int> &pids, int timeoutMs);
    void takeTurnKey();

    Options options;            // as given on the command line
    TodayShell &shell;          // the shell's device windows and the item
    DeviceWindowView *todayViewWidget = nullptr; // child of this widget tree
    DeviceWindowView *itemView = nullptr;        // child of todayViewWidget
    QList<DeviceWindowView *> views;             // every view, in creation order
    QSocketNotifier *messages = nullptr;         // wakes us for posted device messages
    std::unique_ptr<XKeyGrab> turnKeyGrab;       // Ctrl+R taken for the whole window (X)
    QSocketNotifier *turnKeyPresses = nullptr;   // wakes us for its presses
    std::unique_ptr<WindowTableWatch> tableWatch; // tells of changes of the window table
    QSocketNotifier *tableChanges = nullptr;     // wakes us for them: views follow their windows
    QTimer *syncTimer = nullptr;                 // views follow their windows where no watch works
    QTimer *refreshTimer = nullptr;              // asks the item whether its height changed
    bool turnAsked = false;                      // a turn asked for before the item had started
};
