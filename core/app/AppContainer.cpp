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
        embedNatively();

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
    delete todayScreen;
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
    leaveNativeParent();
}

// Under a real window system (X11) the item window is a native window too, and the
// container's own X window becomes its child, so that a person sees the engine inside the
// Today screen. The Today screen gives the item window its X window once the item has
// made it, which may be after we started: so this is tried at construction and again
// with each size message from the item until it works. Offscreen nothing is embedded.
bool AppContainer::embedNatively()
{
    if (nativeParent)
        return true;
    // Natively we sit in the item window exactly while our device window is its child.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !parentWindow || fullscreenMode
        || DeviceWindows::parent(window) != parentWindow)
        return false;
    const std::uint64_t id = DeviceWindows::nativeId(parentWindow);
    if (!id)
        return false;
    winId();
    QWindow *own = windowHandle();
    if (!own)
        return false;
    nativeParent = QWindow::fromWinId(static_cast<WId>(id));
    if (!nativeParent)
        return false;
    own->setParent(nativeParent);
    DeviceWindows::setNativeId(window, static_cast<std::uint64_t>(winId()));
    qCDebug(lcContainer) << "embedded in X window" << id;
    return true;
}

// Takes the container's X window out of the item's (full screen, or the end): hidden
// first, so that it never flashes up as a window of its own on the way.
void AppContainer::leaveNativeParent()
{
    if (!nativeParent)
        return;
    const bool wasVisible = isVisible();
    if (wasVisible)
        QWidget::hide();
    if (QWindow *own = windowHandle())
        own->setParent(nullptr);
    delete nativeParent;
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

// After a size message: sit in the item window if we do not yet, at the place the item
// gave our window, and show a container whose show() had to wait for that.
void AppContainer::settleNatively()
{
    if (fullscreenMode || !window)
        return;
    if (embedNatively()) {
        // Qt keeps the position of a widget with a foreign parent in the window system's
        // screen coordinates, and a resize may move its X window by the item window's
        // offset: the X window itself is put back where the item placed it. The place is
        // given as the window's own geometry, not as a move(): to Qt the container is a
        // window of its own, whose position counts the frame around the Today screen (a
        // window manager's), so a move() to the place would show the X window that far
        // off at its next show (after the widget selector, say).
        const QPoint place = placeInParent();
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
    if (parentWindow && !embedNatively() && QGuiApplication::platformName() == QLatin1String("xcb"))
        showPending = true;
    else
        QWidget::show();
    DeviceWindows::showWindow(window, true);
}

QRect AppContainer::deviceScreen() const
{
    if (!window)
        return QRect();
    // Shown, or sitting in the item window's X window (also hidden, while a window of the
    // engine stands in for it: the X server still knows where its X window lies), the
    // container tells where the screen is; or else the place seen the last time it was
    // shown. The item's own X window cannot tell: Qt places a foreign window only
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

void AppContainer::setFullscreen(bool on)
{
    if (on && !fullscreenMode) {
        DeviceWindows::setStyle(window, savedStyle);
        DeviceWindows::setParent(window, 0);
        leaveNativeParent();
        if (showPending) {
            showPending = false;
            QWidget::show();
        }
        QEvent embedding(QEvent::EmbeddingControl);
        QApplication::sendEvent(this, &embedding);
        // Full screen is the device's screen, never the (larger) screen Qt reports.
        setWindowState(windowState() | Qt::WindowFullScreen);
        inDeviceResize = true;
        setGeometry(0, 0, SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
        inDeviceResize = false;
        DeviceWindows::setWindowPos(window, 0, 0, width(), height(), DeviceWindows::NoZOrder);
        showShellBars(false);
        DeviceWindows::setForegroundWindow(window);
        fullscreenMode = on;
        emit wresized(size());
    } else if (!on && parentWindow && fullscreenMode) {
        showShellBars(true);
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        DeviceWindows::setStyle(window, WS_CHILD);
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
    if (!over) {
        const quint64 top = XTopLevel::holding(DeviceWindows::nativeId(parentWindow));
        if (top && (!todayScreen || todayScreen->winId() != static_cast<WId>(top))) {
            delete todayScreen;
            todayScreen = QWindow::fromWinId(static_cast<WId>(top));
        }
        over = top ? todayScreen : nullptr;
    }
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
    if (!fullscreenMode && o->isWidgetType() && isEngineWindow(static_cast<QWidget *>(o), this)) {
        auto *w = static_cast<QWidget *>(o);
        switch (e->type()) {
        case QEvent::Show:
            standOver(w);
            saveFocus();
            // A window stands in for the engine while it is open; a message box only
            // stands over it, and the Today screen stays drawn behind the box.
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
            if (parentDisabled) {
                DeviceWindows::enableWindow(parentWindow, true);
                parentDisabled = false;
            }
            resetFocus();
            // The engine comes back when the window that stood in for it goes.
            if (hiddenFor == w) {
                hiddenFor = nullptr;
                QWidget::show();
            }
            break;
        case QEvent::Close:
            if (parentWindow)
                DeviceWindows::setForegroundWindow(parentWindow);
            break;
        case QEvent::WindowDeactivate:
            if (w->isModal() && w->isHidden() && parentWindow)
                DeviceWindows::setForegroundWindow(parentWindow);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(o, e);
}
