#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class QSocketNotifier;
class QWindow;
class WindowTableWatch;

// The native top of the engine's window tree: a widget whose device window is made a
// child of the Today item's window, so that the application view inside it shows in the
// Today screen. It turns the item's size messages into wresized(), keeps the focus
// bookkeeping of an embedded window, hides and shows the shell bars around full screen,
// and tells the item which state it is in. Destruction of its window ends the event loop.
class KESTROCORE_EXPORT AppContainer : public QWidget
{
    Q_OBJECT
public:
    AppContainer(HWND parent, HINSTANCE instance);
    ~AppContainer() override;

    void show();
    void setFullscreen(bool on);

    // The container's device window (the handle the Today item sizes and posts to).
    HWND containerWindow() const { return window; }
    // The device's screen in the window system's coordinates, found from where the
    // container's window lies on both; empty until the container was first shown or sat
    // in the item window.
    QRect deviceScreen() const;

    // Handles a message for the container's device window; true when handled.
    bool winEvent(MSG *msg, long *result);
    bool eventFilter(QObject *o, QEvent *e) override;

    HWND parentWindow = 0;      // the Today item window; 0 when none was given
    HWND previousFocus = 0;     // window that had the focus before the container took it
    bool parentDisabled = false; // the parent is disabled for a modal window
    bool fullscreenMode = false; // the container is a top-level full-screen window
    LONG savedStyle = 0;        // the container window's own style before it became a child
    HWND taskBarWindow = 0;     // "HHTaskBar"
    HWND sipButtonWindow = 0;   // "MS_SIPBUTTON"
    HWND desktopMenuBar = 0;    // menu bar of "DesktopExplorerWindow"

signals:
    void wresized(QSize s);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveFocus();
    void resetFocus();
    void showShellBars(bool show);
    QWindow *todayScreenWindow();
    bool sitNatively();
    void leaveNativeParent();
    void settleNatively();
    void coverScreen();
    QPoint placeInParent() const;
    LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void watchParentWindow();
    void checkParentWindow();
    void standOver(QWidget *w);

    HWND window = 0;                      // the container's own device window
    QSocketNotifier *messages = nullptr;  // wakes us for posted device messages
    bool inDeviceResize = false;          // a WM_SIZE is resizing the widget
    QWindow *nativeParent = nullptr;      // the X window we sit in: itemNative or todayScreen
    QWindow *itemNative = nullptr;        // the item window's X window; owned
    bool showPending = false;             // shown before we could sit in the item window
    QPointer<QWidget> hiddenFor;          // the window whose showing hid the container
    std::unique_ptr<WindowTableWatch> tableWatch; // tells of changes of the window table
    QSocketNotifier *tableChanges = nullptr; // wakes us for them
    int parentOwnerExit = -1;             // readable once the item window's process ended
    QSocketNotifier *parentOwnerEnd = nullptr; // wakes us for that
    mutable QPoint screenOrigin;          // the device screen's origin, as last found
    mutable bool screenKnown = false;     // screenOrigin was found once
    QWindow *todayScreen = nullptr;       // the Today screen's top-level X window (the device's screen); owned
    QList<QPointer<QWidget>> openWindows; // the engine's windows shown, oldest first
};
