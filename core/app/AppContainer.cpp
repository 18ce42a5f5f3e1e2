#include "AppContainer.h"

#include "DeviceWindows.h"
#include "MessageLoop.h"
#include "ProcessList.h"
#include "SystemMetrics.h"
#include "WindowTableWatch.h"
#include "XTopLevel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcContainer, "kestrox.core.container", QtWarningMsg)

static const char *const ContainerClass = "KestroContainer";

// Sizes from size messages are bounded: any process can post them, and a window of
// 65535 x 65535 pixels would take gigabytes of backing store. Four times the device
// screen's longer side leaves room for any real layout.
static const int MaxScreensPerSide = 4;

static QSize boundedSize(int width, int height)
{
    const int longest = qMax(SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
    const int limit = qMax(1, longest) * MaxScreensPerSide;
    return QSize(qBound(0, width, limit), qBound(0, height, limit));
}

AppContainer::AppContainer(HWND parent, HINSTANCE) : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The container alone ends the run: when the item window goes, or its own window does.
    // Closing the engine's own windows must not: while a window such as the widget
    // selector stands in for the container, the container is hidden, and a picker or a box
    // closing over that window would leave no visible window; Qt would then end every
    // event loop, the selector's with it.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    window = DeviceWindows::createWindow(ContainerClass, WS_POPUP, 0, 0, 0, 0, 0,
                                         [this](HWND h, UINT m, WPARAM w, LPARAM l) { return windowProc(h, m, w, l); });
    // The launcher's window goes by its program's name: task lists leave it out by it.
    DeviceWindows::setWindowText(window, "KSTR");
    messages = new QSocketNotifier(MessageLoop::wakeFd(), QSocketNotifier::Read, this);
    connect(messages, &QSocketNotifier::activated, this, [] { MessageLoop::processPending(); });

    taskBarWindow = DeviceWindows::findWindow("HHTaskBar");
    sipButtonWindow = DeviceWindows::findWindow("MS_SIPBUTTON");
    if (const HWND desktop = DeviceWindows::findWindow("DesktopExplorerWindow"))
        desktopMenuBar = DeviceWindows::menuBar(desktop);

    if (parent) {
        parentWindow = parent;
        savedStyle = DeviceWindows::style(window);
        DeviceWindows::setStyle(window, WS_CHILD);
        DeviceWindows::setParent(window, parentWindow);
        QEvent embedding(QEvent::EmbeddingControl);
        QApplication::sendEvent(this, &embedding);
        sitNatively();

        // The engine's own windows (modal ones above all) disable the item window and
        // take the focus while they are open.
        qApp->installEventFilter(this);

        watchParentWindow();
    }
}

// The item window can vanish without destroying ours (its process died): a container
// left without its item must still end. We look when the window table changes and when
// the item window's process ends (which leaves its windows in the table, gone); only where
// the system tells neither do we look once a second.
void AppContainer::watchParentWindow()
{
    tableWatch = std::make_unique<WindowTableWatch>();
    parentOwnerExit = ProcessList::exitNotice(DeviceWindows::ownerProcess(parentWindow));
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &AppContainer::checkParentWindow);
    if (!tableWatch->valid() || parentOwnerExit < 0) {
        watch->start(1000);
        return;
    }
    tableChanges = new QSocketNotifier(tableWatch->fd(), QSocketNotifier::Read, this);
    connect(tableChanges, &QSocketNotifier::activated, this, [this] {
        tableWatch->acknowledge();
        checkParentWindow();
    });
    parentOwnerEnd = new QSocketNotifier(parentOwnerExit, QSocketNotifier::Read, this);
    connect(parentOwnerEnd, &QSocketNotifier::activated, this, [this, watch] {
        // A process ends once: the notice stays readable, so it is looked at no more. Its
        // windows are gone now; should the table not be readable at this moment, we look
        // again each second until it is.
        parentOwnerEnd->setEnabled(false);
        checkParentWindow();
        watch->start(1000);
    });
    // Gone before the watches began: seen once the event loop runs.
    QTimer::singleShot(0, this, &AppContainer::checkParentWindow);
}

// A window table that cannot be read for the moment says nothing about the item: we stay.
void AppContainer::checkParentWindow()
{
    if (parentWindow && DeviceWindows::presence(parentWindow) == DeviceWindows::Gone) {
        qCDebug(lcContainer) << "item window gone, quitting";
        QCoreApplication::quit();
    }
}

AppContainer::~AppContainer()
{
    // The notifiers go before the descriptors they watch.
    delete tableChanges;
    delete parentOwnerEnd;
    if (parentOwnerExit >= 0)
        ::close(parentOwnerExit);
    if (window) {
        const HWND w = window;
        window = 0;
        DeviceWindows::destroyWindow(w);
    }
    // Our X window leaves the window it sits in before that window's stand-in goes: Qt
    // destroys the windows a window holds with it.
    leaveNativeParent();
    delete itemNative;
    delete todayScreen;
}

// The Today screen's top-level X window, the one that holds the item window's: it shows
// the device's whole screen. Null without X, or while the item window has no X window.
QWindow *AppContainer::todayScreenWindow()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !parentWindow)
        return nullptr;
    const quint64 top = XTopLevel::holding(DeviceWindows::nativeId(parentWindow));
    if (!top)
        return nativeParent == todayScreen ? todayScreen : nullptr;
    // The one we sit in is kept: Qt would destroy our window with its stand-in.
    if ((!todayScreen || todayScreen->winId() != static_cast<WId>(top)) && nativeParent != todayScreen) {
        delete todayScreen;
        todayScreen = QWindow::fromWinId(static_cast<WId>(top));
    }
    return todayScreen;
}

// Under a real window system (X11) the device's windows are native windows too, and the
// container's own X window sits in the native window of its device parent, so that a
// person sees the engine where the device has it: embedded, in the item window's X window,
// inside the Today screen; in full screen, in the Today screen's own X window, which shows
// the device's screen, covering it above the shell's bars. As a window of its own in full
// screen it would be the window manager's to size, to the whole display, and one that a
// window manager holds would not come back into the item window. The Today screen gives
// the item window its X window once the item has made it, which may be after we started:
// so this is tried at construction and again with each size message from the item until
// it works. Offscreen nothing is embedded.
bool AppContainer::sitNatively()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !parentWindow || !window)
        return false;
    QWindow *target = nullptr;
    if (fullscreenMode) {
        target = todayScreenWindow();
    } else if (DeviceWindows::parent(window) == parentWindow) {
        // Embedded, natively too, exactly while our device window is the item window's child.
        const std::uint64_t id = DeviceWindows::nativeId(parentWindow);
        if (id && !itemNative)
            itemNative = QWindow::fromWinId(static_cast<WId>(id));
        target = id ? itemNative : nullptr;
    }
    if (!target)
        return false;
    if (nativeParent == target)
        return true;
    winId();
    QWindow *own = windowHandle();
    if (!own)
        return false;
    own->setParent(target);
    nativeParent = target;
    DeviceWindows::setNativeId(window, static_cast<std::uint64_t>(winId()));
    // Over the shell's bars, the Today screen's other windows.
    if (fullscreenMode)
        own->raise();
    qCDebug(lcContainer) << (fullscreenMode ? "covers the Today screen, X window" : "embedded in X window")
                         << target->winId();
    return true;
}

// Takes the container's X window out of the window it sits in (full screen where the
// Today screen has no X window, or the end): hidden first, so that it never flashes up as
// a window of its own on the way.
void AppContainer::leaveNativeParent()
{
    if (!nativeParent)
        return;
    const bool wasVisible = isVisible();
    if (wasVisible)
        QWidget::hide();
    if (QWindow *own = windowHandle())
        own->setParent(nullptr);
    nativeParent = nullptr;
    if (wasVisible && window)
        QWidget::show();
}

// Where the item placed our window inside its own.
QPoint AppContainer::placeInParent() const
{
    const RECT own = DeviceWindows::windowRect(window);
    const RECT parent = DeviceWindows::windowRect(parentWindow);
    return QPoint(own.left - parent.left, own.top - parent.top);
}

// After a size message: sit in the item window (in full screen, the Today screen's) if we
// do not yet, at the place the device has our window, and show a container whose show()
// had to wait for that.
void AppContainer::settleNatively()
{
    if (!window)
        return;
    if (sitNatively()) {
        // Qt keeps the position of a widget with a foreign parent in the window system's
        // screen coordinates, and a resize may move its X window by the item window's
        // offset: the X window itself is put back where the item placed it. The place is
        // given as the window's own geometry, not as a move(): to Qt the container is a
        // window of its own, whose position counts the frame around the Today screen (a
        // window manager's), so a move() to the place would show the X window that far
        // off at its next show (after the widget selector, say).
        const RECT at = DeviceWindows::windowRect(window); // on the screen in full screen
        const QPoint place = fullscreenMode ? QPoint(at.left, at.top) : placeInParent();
        setGeometry(QRect(place, size()));
        if (QWindow *own = windowHandle())
            own->setPosition(place);
    }
    if (showPending) {
        showPending = false;
        QWidget::show();
    }
}

void AppContainer::show()
{
    if (fullscreenMode)
        return;
    saveFocus();
    // Under X11 an embedded container shows once it sits in the item window (at the item's
    // first size message at the latest): shown before, it would appear as a window of its
    // own, at Qt's default size.
    if (parentWindow && !sitNatively() && QGuiApplication::platformName() == QLatin1String("xcb"))
        showPending = true;
    else
        QWidget::show();
    DeviceWindows::showWindow(window, true);
}

QRect AppContainer::deviceScreen() const
{
    if (!window)
        return QRect();
    // Shown, or sitting in the item window's X window or the Today screen's (also hidden,
    // while a window of the engine stands in for it: the X server still knows where its X
    // window lies), the container tells where the screen is; or else the place seen the
    // last time it was shown. The item's own X window cannot tell: Qt places a foreign window only
    // relative to its X parent.
    if (isVisible() || nativeParent) {
        const RECT own = DeviceWindows::windowRect(window);
        screenOrigin = mapToGlobal(QPoint(0, 0)) - QPoint(own.left, own.top);
        screenKnown = true;
    }
    if (!screenKnown)
        return QRect();
    return QRect(screenOrigin, QSize(SystemMetrics::screenWidth(), SystemMetrics::screenHeight()));
}

void AppContainer::showShellBars(bool show)
{
    for (HWND bar : {taskBarWindow, sipButtonWindow, desktopMenuBar}) {
        if (bar)
            DeviceWindows::showWindow(bar, show);
    }
}

// Full screen is the device's screen, never the (larger) screen Qt reports: our device
// window and the widget take it whole, and under X our X window covers the Today screen.
void AppContainer::coverScreen()
{
    const QSize screen(SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
    DeviceWindows::setWindowPos(window, 0, 0, screen.width(), screen.height(), DeviceWindows::NoZOrder);
    inDeviceResize = true;
    resize(screen);
    inDeviceResize = false;
    settleNatively();
}

void AppContainer::setFullscreen(bool on)
{
    // The styles change around the window's visibility: the engine stays shown, on the
    // device as on the screen.
    const LONG shown = DeviceWindows::style(window) & WS_VISIBLE;
    if (on && !fullscreenMode) {
        DeviceWindows::setStyle(window, savedStyle | shown);
        DeviceWindows::setParent(window, 0);
        fullscreenMode = true;
        QEvent embedding(QEvent::EmbeddingControl);
        QApplication::sendEvent(this, &embedding);
        // The device's screen is no screen of the window system's: Qt's full-screen state
        // would ask for the whole display. The container covers the device's screen.
        coverScreen();
        if (nativeParent != todayScreen || !nativeParent) {
            // No Today screen's window to cover (offscreen): a window of its own.
            leaveNativeParent();
            if (showPending) {
                showPending = false;
                QWidget::show();
            }
        }
        showShellBars(false);
        DeviceWindows::setForegroundWindow(window);
        emit wresized(size());
    } else if (!on && parentWindow && fullscreenMode) {
        showShellBars(true);
        DeviceWindows::setStyle(window, WS_CHILD | shown);
        DeviceWindows::setParent(window, parentWindow);
        QEvent embedding(QEvent::EmbeddingControl);
        QApplication::sendEvent(this, &embedding);
        DeviceWindows::setForegroundWindow(parentWindow);
        fullscreenMode = false;
        settleNatively();
    }
    fullscreenMode = on;
    if (parentWindow)
        DeviceWindows::postMessage(parentWindow, WM_LAUNCHER_FULLSCREEN, on ? 1 : 0, 0);
}

void AppContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!inDeviceResize && window) {
        const RECT r = DeviceWindows::windowRect(window);
        if (r.right - r.left != width() || r.bottom - r.top != height())
            DeviceWindows::setWindowPos(window, 0, 0, width(), height(),
                                        DeviceWindows::NoMove | DeviceWindows::NoZOrder);
    }
}

LRESULT AppContainer::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    long result = 0;
    winEvent(&msg, &result);
    return result;
}

bool AppContainer::winEvent(MSG *msg, long *result)
{
    if (!window || msg->hwnd != window)
        return false;
    switch (msg->message) {
    case WM_DESTROY:
        // Our window goes with the item window (or the item destroys it in full screen):
        // either way nobody can see the engine any more, so the launcher ends.
        window = 0;
        QCoreApplication::quit();
        *result = 0;
        return !fullscreenMode;
    case WM_SIZE:
        // The item placed our window: the widget follows it.
        inDeviceResize = true;
        resize(boundedSize(LOWORD(msg->lParam), HIWORD(msg->lParam)));
        inDeviceResize = false;
        settleNatively();
        return false;
    case WM_SETFOCUS:
        if (fullscreenMode && !QApplication::activeModalWidget()) {
            showShellBars(false);
            return false;
        }
        {
            const Qt::FocusReason reason = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
                ? Qt::BacktabFocusReason : Qt::TabFocusReason;
            QFocusEvent focusIn(QEvent::FocusIn, reason);
            QApplication::sendEvent(this, &focusIn);
        }
        if (fullscreenMode)
            showShellBars(true);
        return false;
    case WM_KILLFOCUS:
        if (fullscreenMode)
            showShellBars(true);
        return false;
    case WM_LAUNCHER_SIZE: {
        // In full screen the item tells the screen's size: the device may have turned.
        if (fullscreenMode)
            coverScreen();
        settleNatively();
        emit wresized(boundedSize(LOWORD(msg->lParam), HIWORD(msg->lParam)));
        if (fullscreenMode) {
            const HWND fg = DeviceWindows::foregroundWindow();
            if (fg == DeviceWindows::desktopWindow() || fg == window)
                showShellBars(false);
        }
        return false;
    }
    default:
        return false;
    }
}

void AppContainer::saveFocus()
{
    if (fullscreenMode || previousFocus)
        return;
    previousFocus = DeviceWindows::focus();
    if (!previousFocus)
        previousFocus = parentWindow;
}

void AppContainer::resetFocus()
{
    if (fullscreenMode)
        return;
    DeviceWindows::setFocus(previousFocus ? previousFocus : parentWindow);
}

// Under X an engine's window (a box, the selector, a picker) is a top-level window of its
// own, while the engine itself sits inside the Today screen, a window of another process.
// Shown, it stands over the engine's window it was opened from, or else over the Today
// screen: the window manager keeps it above that window, gives it the focus, and gives the
// focus back to it on a click on the Today screen while the window is open. Without that,
// the window manager knew it only as a window of the launcher, and a click on the Today
// screen put a modal box behind it, where the engine waited for it unseen. Called as the
// window shows, before it is mapped: the window system reads whom it stands over then.
void AppContainer::standOver(QWidget *w)
{
    openWindows.removeAll(w);
    openWindows.removeAll(nullptr);
    QWindow *own = w->windowHandle();
    if (!nativeParent || !own)
        return;
    QWindow *over = nullptr;
    for (int i = openWindows.size() - 1; i >= 0 && !over; --i) {
        QWidget *open = openWindows.at(i);
        if (open->isVisible() && open->windowHandle())
            over = open->windowHandle();
    }
    if (!over)
        over = todayScreenWindow();
    openWindows.append(w);
    if (over)
        own->setTransientParent(over);
    // Asked for as it maps: a box that comes up by itself (a script's alert, a picture
    // that did not load) takes the keyboard too.
    w->activateWindow();
}

// Windows of the engine's own (dialogs, the list editor, message boxes), as opposed to the
// container itself and to popups, menus and tool tips.
static bool isEngineWindow(const QWidget *w, const QWidget *container)
{
    if (w == container || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool AppContainer::eventFilter(QObject *o, QEvent *e)
{
    if (!o->isWidgetType() || !isEngineWindow(static_cast<QWidget *>(o), this))
        return QObject::eventFilter(o, e);
    auto *w = static_cast<QWidget *>(o);
    // Under X the engine sits inside the Today screen in full screen too: its windows
    // stand over it then as well. The device's own bookkeeping is for the embedded engine.
    switch (e->type()) {
    case QEvent::Show:
        standOver(w);
        if (fullscreenMode)
            break;
        saveFocus();
        // A window stands in for the engine while it is open; a message box only stands
        // over it, and the Today screen stays drawn behind the box.
        if (isVisible() && !qobject_cast<QMessageBox *>(w)) {
            hide();
            hiddenFor = w;
        }
        if (w->isModal() && !parentDisabled && parentWindow) {
            DeviceWindows::enableWindow(parentWindow, false);
            parentDisabled = true;
        }
        break;
    case QEvent::Hide:
        openWindows.removeAll(w);
        // What a window did as it showed is undone as it goes, also when full screen came
        // on meanwhile: the item window is enabled again and the engine comes back.
        if (parentDisabled) {
            DeviceWindows::enableWindow(parentWindow, true);
            parentDisabled = false;
        }
        resetFocus(); // nothing in full screen
        if (hiddenFor == w) {
            hiddenFor = nullptr;
            QWidget::show();
        }
        break;
    case QEvent::Close:
        if (!fullscreenMode && parentWindow)
            DeviceWindows::setForegroundWindow(parentWindow);
        break;
    case QEvent::WindowDeactivate:
        if (!fullscreenMode && w->isModal() && w->isHidden() && parentWindow)
            DeviceWindows::setForegroundWindow(parentWindow);
        break;
    default:
        break;
    }
    return QObject::eventFilter(o, e);
}
