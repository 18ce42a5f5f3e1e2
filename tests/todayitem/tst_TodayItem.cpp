/*
 * Tests TodayItem, the item that InitializeCustomItem places in a Today view, against a small
 * shell built from DeviceWindows: it waits for an earlier launcher, starts the program named by
 * the AppPath registry value and sizes the window that launcher hands back. Each test builds the
 * shell with buildShell, creates the item window through initialize and, where needed, plays the
 * launcher with attach. It then sends or posts WM_SIZE, WM_LAUNCHER_FULLSCREEN or the Today
 * messages and checks the sizes recorded in launcherMessages. The clock, sleep, launcher lookup
 * and process start are lambdas set in init over the fake-system fields, so waits run at once and
 * are counted. The last tests drive the real ProcessList and ProcessStarter with real child
 * processes and /proc.
 */
#include "DeviceWindows.h"
#include "MessageBoxes.h"
#include "MessageLoop.h"
#include "ProcessList.h"
#include "ProcessStarter.h"
#include "Registry.h"
#include "SystemMetrics.h"
#include "TodayItem.h"
#include "TodayListItem.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawn when processListLiveOnly starts its sleeper
// child.
extern char **environ;

namespace {

// Registry key under HKEY_LOCAL_MACHINE whose AppPath value names the folder the launcher is
// started from; init rewrites it before every test.
const char *const Key = "Software\\KestroX";
// Module handle given to every TodayItem; launcherCommandLine expects its decimal form as the
// launcher's last argument.
const HINSTANCE Module = 305419896;

// Window procedure for every shell window and for the options dialog: it handles no message and
// returns 0 for each.
LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Linear search that stops at the first entry with that pid, copying it into found when found is
// not null; an empty list gives false.
bool listed(const std::vector<ProcessList::Process> &list, int pid, ProcessList::Process *found = nullptr)
{
    for (const ProcessList::Process &p : list) {
        if (p.pid == pid) {
            if (found)
                *found = p;
            return true;
        }
    }
    return false;
}

} // namespace

// The Today item on a small stand-in shell owned by the test thread: a 240x320 screen, the
// task bar (26 high) at the top, the desktop's menu bar (26 high) at the bottom, and a
// Today view whose place varies. The item runs with a fake clock, sleep, process list and
// process start; the launcher's window is a window of the test that records the sizes the
// item posts to it.
class tst_TodayItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void launcherHeight_data();
    void launcherHeight();
    void attachSizesLauncher();
    void unchangedHeightPostsNothing();
    void fullScreenAndBack();
    void taskBarAwayTakesWholeScreen();
    void taskBarAwayFromTheStart();
    void belowTheTopMovesItem();
    void scrollBarTakenOff();
    void ownResizeDoesNotRelayout();
    void heightClampedBeforePacking();
    void sizeMessageWithoutWindowIgnored();
    void destroyInFullScreen_data();
    void destroyInFullScreen();
    void queryRefresh();
    void disabledItem();
    void waitForEarlierLauncher_data();
    void waitForEarlierLauncher();
    void waitsForLaunchersOfThisDeviceFolderOnly();
    void waitGivesUp();
    void launcherCommandLine_data();
    void launcherCommandLine();
    void appPathUnreadable_data();
    void appPathUnreadable();
    void optionsDialog();
    void libraryEntryPointsAndClass();
    void processListLiveOnly();
    void starterReapsAndUsesNoShell();
    void starterSleepsUntilAChildEnds();

private:
    // InDesktop makes the view a child of the desktop, InHolder puts a full-screen holder between
    // them so the menu bar belongs to a grandparent, and Alone makes the view a top-level window
    // carrying the menu bar itself.
    enum Parentage { InDesktop, InHolder, Alone };
    bool buildShell(const QRect &view, LONG viewStyle = 0, Parentage parentage = InDesktop,
                    bool belowDesktopTop = false);
    HWND initialize();
    bool attach();
    static void pump();
    QList<QSize> launcherSizes() const;
    int height(HWND hwnd) const;

    HWND desktop = 0;
    HWND holder = 0;
    HWND todayView = 0;
    HWND taskBar = 0;
    HWND menuBar = 0;
    HWND launcher = 0;
    HWND itemWindow = 0;
    // Record handed to InitializeCustomItem; the item writes its height into cyp, and queryRefresh
    // shows the item answers WM_TODAYCUSTOM_QUERYREFRESHCACHE only for this record's address.
    TODAYLISTITEM record;
    std::unique_ptr<TodayItem> item;
    QList<MSG> launcherMessages; // WM_LAUNCHER_SIZE received by the launcher's window

    // The fake system.
    DWORD now = 1000;
    QList<DWORD> sleeps;
    // Number of looks for a running launcher so far; the lookup service raises it before asking
    // runningLauncher, so the first look is poll 1.
    int polls = 0;
    std::function<int(int poll)> runningLauncher; // the launcher seen at each look, 0 for none
    QList<QStringList> starts;
    // Value of polls when startProcess was called, or -1 while nothing has been started.
    int startedAfterPoll = -1;
};

void tst_TodayItem::init()
{
    // Message boxes must go to the recording sink, so appPathUnreadable can read them from
    // MessageBoxes::records instead of a dialog blocking the test.
    QVERIFY(MessageBoxes::sinkActive());
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    // The key is deleted first so that values another test wrote, such as a DWORD AppPath, do not
    // survive into this one.
    Registry::deleteKey(Registry::HKEY_LOCAL_MACHINE, Key);
    QVERIFY(Registry::setString(Registry::HKEY_LOCAL_MACHINE, Key, "AppPath", "/opt/kestrox"));
    MessageBoxes::clearRecords();
    now = 1000;
    sleeps.clear();
    polls = 0;
    runningLauncher = nullptr;
    starts.clear();
    startedAfterPoll = -1;
    launcherMessages.clear();
    record = TODAYLISTITEM();

    TodayItem::Services services;
    services.tickCount = [this] { return now; };
    // Sleeping only records the time and advances the clock, so a wait of many polls finishes at
    // once while the item still sees time pass.
    services.sleep = [this](DWORD ms) {
        sleeps << ms;
        now += ms;
    };
    // With no runningLauncher set every look reports pid 0, so initialize finds no earlier
    // launcher after a single look.
    services.runningLauncher = [this](int &pid) {
        ++polls;
        pid = runningLauncher ? runningLauncher(polls) : 0;
        return pid > 0;
    };
    // Records program and arguments as one string list and always reports success, so no real
    // process is started.
    services.startProcess = [this](const std::string &program, const std::vector<std::string> &arguments) {
        QStringList line(QString::fromStdString(program));
        for (const std::string &a : arguments)
            line << QString::fromStdString(a);
        starts << line;
        startedAfterPoll = polls;
        return true;
    };
    item = std::make_unique<TodayItem>(Module, services);
    // Registering here means each test works with a freshly registered class; cleanup unregisters
    // it again.
    QVERIFY(item->registerWindowClass());
}

void tst_TodayItem::cleanup()
{
    // Resetting the item first lets its own window go before the shell windows it is a child of.
    item.reset(); // takes its window along
    // The launcher comes first because, while still a child of the item window, it may already be
    // gone; isWindow skips every handle destroyed earlier.
    for (HWND w : {launcher, todayView, holder, menuBar, taskBar, desktop}) {
        if (w && DeviceWindows::isWindow(w))
            DeviceWindows::destroyWindow(w);
    }
    desktop = holder = todayView = taskBar = menuBar = launcher = itemWindow = 0;
    DeviceWindows::unregisterClass(TodayItem::WindowClass);
    // Drains what the destruction left queued so none of it reaches the next test's windows.
    pump();
}

bool tst_TodayItem::buildShell(const QRect &view, LONG viewStyle, Parentage parentage, bool belowDesktopTop)
{
    // The desktop starts at the view's top unless the view is to sit below its top.
    const int desktopTop = belowDesktopTop ? 0 : view.y();
    // Example: a view at y 26 without belowDesktopTop gives a desktop from 26 to 320 with the view
    // at desktop-relative y 0; with belowDesktopTop the desktop starts at 0 and the view sits 26
    // below its top.
    desktop = DeviceWindows::createWindow("DesktopExplorerWindow", WS_VISIBLE, 0, desktopTop, 240, 320 - desktopTop, 0,
                                          quiet);
    taskBar = DeviceWindows::createWindow("HHTaskBar", WS_VISIBLE, 0, 0, 240, 26, 0, quiet);
    menuBar = DeviceWindows::createWindow("MenuBar", WS_VISIBLE, 0, 294, 240, 26, 0, quiet);
    HWND parent = desktop;
    // Child positions are relative to the parent, so the view's screen top stays view.y() for each
    // parentage; the holder sits at the desktop's own origin.
    int y = view.y() - desktopTop;
    if (parentage == InHolder)
        parent = holder = DeviceWindows::createWindow("Holder", WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, desktop, quiet);
    if (parentage == Alone) {
        parent = 0;
        y = view.y();
    }
    todayView = DeviceWindows::createWindow("TodayView", (parent ? WS_CHILD : 0) | WS_VISIBLE | viewStyle, view.x(), y,
                                            view.width(), view.height(), parent, quiet);
    // The item has to find this menu bar through the view's ancestors, or on the view itself when
    // it is alone.
    DeviceWindows::setMenuBar(parentage == Alone ? todayView : desktop, menuBar);
    return todayView != 0;
}

HWND tst_TodayItem::initialize()
{
    // Returns 0 when the item refuses, as for a disabled record or a wait that gives up; the
    // record is passed by address, so the item can write into it.
    itemWindow = item->InitializeCustomItem(&record, todayView);
    return itemWindow;
}

bool tst_TodayItem::attach()
{
    // The launcher's window starts as a 0 by 0 child of the item window at its origin; only the
    // item's WM_LAUNCHER_SIZE messages are recorded, and every message is answered with 0.
    launcher = DeviceWindows::createWindow("KestroContainer", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, itemWindow,
                                           [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                               if (message == WM_LAUNCHER_SIZE) {
                                                   MSG msg;
                                                   msg.hwnd = hwnd;
                                                   msg.message = message;
                                                   msg.wParam = wParam;
                                                   msg.lParam = lParam;
                                                   launcherMessages << msg;
                                               }
                                               return 0;
                                           });
    // The launcher announces its window by posting WM_LAUNCHER_SIZE with the handle in wParam; a
    // posted message does nothing until pump delivers it.
    if (!launcher || !DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_SIZE, static_cast<WPARAM>(launcher), 0))
        return false;
    pump();
    // Attaching counts as done only when the item has taken this handle as its launcher.
    return item->launcher() == launcher;
}

void tst_TodayItem::pump()
{
    // Loops until a pass handles nothing, so messages the item posts while handling others, such
    // as the sizes it sends to the launcher, are delivered too.
    while (MessageLoop::processPending() > 0) {
    }
}

QList<QSize> tst_TodayItem::launcherSizes() const
{
    QList<QSize> sizes;
    for (const MSG &m : launcherMessages)
        sizes << QSize(LOWORD(m.lParam), HIWORD(m.lParam));
    return sizes;
}

int tst_TodayItem::height(HWND hwnd) const
{
    // Both edges are screen coordinates, so the difference is the window's height whatever its
    // parent.
    const RECT r = DeviceWindows::windowRect(hwnd);
    return r.bottom - r.top;
}

void tst_TodayItem::launcherHeight_data()
{
    QTest::addColumn<QRect>("view");
    QTest::addColumn<int>("parentage");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("expected");

    // With the menu bar at the bottom, its top L = 294.
    QTest::newRow("view over the whole screen: less task bar and menu bar")
        << QRect(0, 0, 240, 320) << int(InDesktop) << "bottom" << 268;
    QTest::newRow("view down to the screen's bottom: less the menu bar")
        << QRect(0, 50, 240, 270) << int(InDesktop) << "bottom" << 244;
    QTest::newRow("view at the top above the menu bar: less the task bar")
        << QRect(0, 0, 240, 200) << int(InDesktop) << "bottom" << 174;
    QTest::newRow("view at the top reaching the menu bar: down to L, less the task bar")
        << QRect(0, 0, 240, 300) << int(InDesktop) << "bottom" << 268;
    QTest::newRow("view below the top above the menu bar: its height")
        << QRect(0, 40, 240, 200) << int(InDesktop) << "bottom" << 200;
    QTest::newRow("view below the top reaching the menu bar: down to L")
        << QRect(0, 40, 240, 270) << int(InDesktop) << "bottom" << 254;
    // These rows repeat the 0-to-200 case, 200 - 26 = 174, with the menu bar found through a
    // holder or on the view itself.
    QTest::newRow("menu bar of a grandparent") << QRect(0, 0, 240, 200) << int(InHolder) << "bottom" << 174;
    QTest::newRow("menu bar of the view itself") << QRect(0, 0, 240, 200) << int(Alone) << "bottom" << 174;
    QTest::newRow("no menu bar: the view's height") << QRect(0, 26, 240, 268) << int(InDesktop) << "none" << 268;
    // The view from 100 to 400 is cut at the screen's bottom, 320 - 100 = 220.
    QTest::newRow("no menu bar, capped at the screen's bottom")
        << QRect(0, 100, 240, 300) << int(InDesktop) << "none" << 220;
    // Against the 174 of the matching row above, these rows show the task bar is taken off only
    // while a menu bar counts, leaving the view's plain 200.
    QTest::newRow("hidden menu bar does not count") << QRect(0, 0, 240, 200) << int(InDesktop) << "hidden" << 200;
    QTest::newRow("disabled menu bar does not count") << QRect(0, 0, 240, 200) << int(InDesktop) << "disabled" << 200;
    QTest::newRow("menu bar at the top does not count") << QRect(0, 0, 240, 200) << int(InDesktop) << "top" << 200;
    QTest::newRow("menu bar at the bottom of a landscape screen")
        << QRect(0, 0, 240, 200) << int(InDesktop) << "y214" << 174;
    // A bar at 292 ends at 318, 2 pixels above the screen's bottom, and still counts; at 291 it
    // ends 3 pixels up and the height falls back to 200.
    QTest::newRow("menu bar 2 pixels up still counts") << QRect(0, 0, 240, 200) << int(InDesktop) << "y292" << 174;
    QTest::newRow("menu bar 3 pixels up does not") << QRect(0, 0, 240, 200) << int(InDesktop) << "y291" << 200;
}

void tst_TodayItem::launcherHeight()
{
    QFETCH(QRect, view);
    QFETCH(int, parentage);
    QFETCH(QString, menu);
    QFETCH(int, expected);

    QVERIFY(buildShell(view, 0, static_cast<Parentage>(parentage)));
    // "none" takes the desktop's menu bar away, "top" moves the bar to y 0 and "yN" moves it to y
    // N, both keeping its size.
    if (menu == QLatin1String("none"))
        DeviceWindows::setMenuBar(desktop, 0);
    else if (menu == QLatin1String("hidden"))
        DeviceWindows::showWindow(menuBar, false);
    else if (menu == QLatin1String("disabled"))
        DeviceWindows::enableWindow(menuBar, false);
    else if (menu == QLatin1String("top"))
        DeviceWindows::setWindowPos(menuBar, 0, 0, 0, 0, DeviceWindows::NoSize);
    else if (menu.startsWith(QLatin1Char('y')))
        DeviceWindows::setWindowPos(menuBar, 0, menu.mid(1).toInt(), 0, 0, DeviceWindows::NoSize);

    QVERIFY(initialize());
    // Only initialize is needed: launcherHeight is computed from the shell without any launcher
    // attached.
    QCOMPARE(item->launcherHeight(), expected);
}

void tst_TodayItem::attachSizesLauncher()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    // Right after initialize the item window and the record's cyp both take the screen's full 320,
    // whatever the view's height.
    QCOMPARE(height(itemWindow), 320);
    QCOMPARE(record.cyp, DWORD(320));
    QVERIFY(attach());

    // Exactly one size is posted on attach: the view from 26 to 294 sits below the top and reaches
    // L, so 294 - 26 = 268.
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 268));
    // The size messages the item posts carry 0 in wParam; only the width and height in lParam are
    // set.
    QCOMPARE(launcherMessages.first().wParam, WPARAM(0));
    const RECT placed = DeviceWindows::windowRect(launcher);
    const RECT itemRect = DeviceWindows::windowRect(itemWindow);
    QCOMPARE(placed.left, itemRect.left);
    QCOMPARE(placed.top, itemRect.top);
    QCOMPARE(placed.right - placed.left, 240);
    QCOMPARE(height(launcher), 268);
}

void tst_TodayItem::unchangedHeightPostsNothing()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    QVERIFY(attach());
    launcherMessages.clear();

    // The same 268 as before: no message is posted for a height that has not changed.
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, MAKELPARAM(240, 320));
    pump();
    QVERIFY(launcherMessages.isEmpty());

    // The Today view shrinks: the next WM_SIZE passes the new height on.
    DeviceWindows::setWindowPos(todayView, 0, 0, 240, 200, DeviceWindows::NoMove);
    // The view now ends at 226, above the menu bar, so its own height of 200 is posted and the
    // launcher window is resized to match.
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, MAKELPARAM(240, 320));
    pump();
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 200));
    QCOMPARE(height(launcher), 200);
}

void tst_TodayItem::fullScreenAndBack()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    QVERIFY(attach());
    launcherMessages.clear();

    // wParam 1 enters full screen: the launcher's window is brought to the foreground and no size
    // is posted for it.
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 1, 0));
    pump();
    QCOMPARE(DeviceWindows::foregroundWindow(), launcher);
    QVERIFY(launcherMessages.isEmpty());

    // In full screen every WM_SIZE tells the launcher the screen size, and moves nothing.
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, 0);
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, 0);
    pump();
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 320) << QSize(240, 320));
    // The launcher window keeps its embedded height of 268 while the full-screen sizes are posted.
    QCOMPARE(height(launcher), 268);

    // Leaving full screen re-sizes the launcher although its height did not change.
    launcherMessages.clear();
    // wParam 0 leaves full screen; the 268 is posted even though the last embedded size was
    // already 268.
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 0, 0));
    pump();
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 268));
}

void tst_TodayItem::taskBarAwayTakesWholeScreen()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    QVERIFY(attach());
    launcherMessages.clear();

    // Moving the task bar to y 320 puts it below the screen, so it no longer takes a band at the
    // top.
    DeviceWindows::setWindowPos(taskBar, 0, 320, 0, 0, DeviceWindows::NoSize);
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 0, 0));
    pump();
    // A leave-full-screen message is sent though full screen was never entered; it still forces a
    // relayout, which now gives the whole 320.
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 320));
    QCOMPARE(height(launcher), 320);
}

// A task bar that is away already when the launcher announces itself: the launcher takes
// the whole screen at once, as every later relayout gives it, and no band of the item
// window stays uncovered above the menu bar.
void tst_TodayItem::taskBarAwayFromTheStart()
{
    QVERIFY(buildShell(QRect(0, 0, 240, 294)));
    DeviceWindows::setWindowPos(taskBar, 0, 320, 0, 0, DeviceWindows::NoSize);
    QVERIFY(initialize());
    QVERIFY(attach());
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 320));
    QCOMPARE(height(launcher), 320);

    // A relayout with the task bar still away changes nothing.
    launcherMessages.clear();
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, 0);
    pump();
    // Either outcome is accepted, since an unchanged height may post nothing or post the same
    // whole-screen size again.
    QVERIFY(launcherSizes().isEmpty() || launcherSizes() == QList<QSize>() << QSize(240, 320));
    QCOMPARE(height(launcher), 320);
}

void tst_TodayItem::belowTheTopMovesItem()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268), 0, InDesktop, true));
    QVERIFY(initialize());

    // sendMessage is handled at once, so the item window has moved without a pump.
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, 0);
    // With the view 26 below the desktop's top and the task bar on screen, the item window sits
    // one task-bar height, 26, below the view's top.
    QCOMPARE(DeviceWindows::windowRect(itemWindow).top, DeviceWindows::windowRect(todayView).top + 26);

    DeviceWindows::setWindowPos(taskBar, 0, 320, 0, 0, DeviceWindows::NoSize);
    DeviceWindows::sendMessage(itemWindow, WM_SIZE, 0, 0);
    // With the task bar below the screen the offset is dropped and the item window starts at the
    // view's top.
    QCOMPARE(DeviceWindows::windowRect(itemWindow).top, DeviceWindows::windowRect(todayView).top);
}

void tst_TodayItem::scrollBarTakenOff()
{
    // A view down to the screen's bottom: with the menu bar counted the launcher would get
    // 268; once the scroll bar is off the menu bar no longer counts.
    QVERIFY(buildShell(QRect(0, 26, 240, 294), WS_VSCROLL));
    QVERIFY(initialize());
    QVERIFY(attach());

    // By the time the launcher is attached the item has taken WS_VSCROLL off the view's style.
    QVERIFY(!(DeviceWindows::style(todayView) & WS_VSCROLL));
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 294));
    QCOMPARE(height(itemWindow), 294);
    QCOMPARE(height(launcher), 294);
}

void tst_TodayItem::ownResizeDoesNotRelayout()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 294), WS_VSCROLL));
    QVERIFY(initialize());
    QVERIFY(attach());
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 1, 0));
    pump();
    // Shrinks the view, now from 26 to 276, while in full screen; its bottom is above L, so 250 is
    // the height expected on leaving.
    DeviceWindows::setWindowPos(todayView, 0, 0, 240, 250, DeviceWindows::NoMove);
    launcherMessages.clear();

    // Leaving full screen resizes the item window to the view; the WM_SIZE that causes
    // must not size the launcher a second time.
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 0, 0));
    pump();
    QCOMPARE(height(itemWindow), 250);
    // A single 250 proves the WM_SIZE from the item's own resize did not post a second size.
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 250));
}

void tst_TodayItem::heightClampedBeforePacking()
{
    // A view 20 high at the top: the task bar's height takes the result below 0, which
    // packed as it is would read as a height of 65530.
    QVERIFY(buildShell(QRect(0, 0, 240, 20)));
    QVERIFY(initialize());
    // 20 - 26: launcherHeight itself returns the negative value unchanged.
    QCOMPARE(item->launcherHeight(), -6);
    QVERIFY(attach());
    // The posted and placed height are clamped to 0 before being packed into lParam.
    QCOMPARE(launcherSizes(), QList<QSize>() << QSize(240, 0));
    QCOMPARE(height(launcher), 0);
}

void tst_TodayItem::sizeMessageWithoutWindowIgnored()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    // A WM_LAUNCHER_SIZE with wParam 0 names no window, so no launcher is taken, and the
    // full-screen message that follows has no launcher to post to.
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_SIZE, 0, MAKELPARAM(240, 268)));
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, 0, 0));
    pump();
    QCOMPARE(item->launcher(), HWND(0));
    QVERIFY(launcherMessages.isEmpty());
}

void tst_TodayItem::destroyInFullScreen_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::newRow("embedded: the launcher's window goes as a child") << false;
    QTest::newRow("full screen: the item destroys it") << true;
}

void tst_TodayItem::destroyInFullScreen()
{
    QFETCH(bool, fullscreen);
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    QVERIFY(attach());
    QVERIFY(DeviceWindows::postMessage(itemWindow, WM_LAUNCHER_FULLSCREEN, fullscreen ? 1 : 0, 0));
    pump();
    // The launcher's window as a top-level window, as it is in full screen.
    DeviceWindows::setParent(launcher, 0);

    QVERIFY(DeviceWindows::destroyWindow(itemWindow));
    pump();
    // Only in full screen does destroying the item window destroy the launcher's window as well;
    // cleanup takes care of the survivor.
    QCOMPARE(DeviceWindows::isWindow(launcher), !fullscreen);
}

void tst_TodayItem::queryRefresh()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    // Clearing the cache is answered with 0 and changes nothing the test can see.
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_CLEARCACHE, 0, 0), LRESULT(0));

    record.cyp = 100;
    const WPARAM wParam = reinterpret_cast<WPARAM>(&record);
    // The record's cyp of 100 differs from the item's 320, so the item writes 320 back and answers
    // 1 for a refresh.
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, wParam, 0), LRESULT(1));
    QCOMPARE(record.cyp, DWORD(320));
    // Now that cyp already holds 320 the answer is 0; so is the answer when wParam is 0.
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, wParam, 0), LRESULT(0));
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, 0), LRESULT(0));

    // Anyone may post the message with any number: a record the item was not given is
    // never written, and a small number (no address at all) does not bring it down.
    TODAYLISTITEM foreign;
    foreign.cyp = 7;
    record.cyp = 100;
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE,
                                        reinterpret_cast<WPARAM>(&foreign), 0),
             LRESULT(0));
    QCOMPARE(foreign.cyp, DWORD(7));
    // Posts 1, 4096 and the largest WPARAM, none of which is the record's address; the item must
    // not dereference them, which the window still existing afterwards shows.
    for (const WPARAM number : {WPARAM(1), WPARAM(4096), ~WPARAM(0)})
        QVERIFY(DeviceWindows::postMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, number, 0));
    pump();
    QCOMPARE(record.cyp, DWORD(100));
    QVERIFY(DeviceWindows::isWindow(itemWindow));
    // The own record still works: its cyp was reset to 100, so it differs again and 1 is answered.
    QCOMPARE(DeviceWindows::sendMessage(itemWindow, WM_TODAYCUSTOM_QUERYREFRESHCACHE, wParam, 0), LRESULT(1));
}

void tst_TodayItem::disabledItem()
{
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    // With fEnabled 0 initialize returns 0 before creating a window, looking for a launcher or
    // starting one.
    record.fEnabled = 0;
    QCOMPARE(initialize(), HWND(0));
    QVERIFY(DeviceWindows::children(todayView).empty());
    QVERIFY(starts.isEmpty());
    QVERIFY(sleeps.isEmpty());
}

void tst_TodayItem::waitForEarlierLauncher_data()
{
    // Looks 1 to runningPolls see a launcher; the next look sees none.
    QTest::addColumn<int>("runningPolls"); // looks that still see a launcher
    QTest::addColumn<uint>("startTick");
    QTest::addColumn<int>("expectedSleeps");

    // One sleep follows every look, including the last one that found nothing, so sleeps =
    // runningPolls + 1: 0 gives 1, 3 gives 4 and 5 gives 6.
    QTest::newRow("no launcher: one sleep all the same") << 0 << 1000u << 1;
    QTest::newRow("earlier launcher ends") << 3 << 1000u << 4;
    // The clock starts 256 ms before the DWORD wraps, so it passes 0 during the wait; elapsed time
    // must still come out small, or the item would give up and start nothing.
    QTest::newRow("tick counter wraps while waiting") << 5 << 0xFFFFFF00u << 6;
}

void tst_TodayItem::waitForEarlierLauncher()
{
    QFETCH(int, runningPolls);
    QFETCH(uint, startTick);
    QFETCH(int, expectedSleeps);

    now = startTick;
    // Captures runningPolls by reference; every look up to that poll reports the running pid 200.
    runningLauncher = [&](int poll) { return poll <= runningPolls ? 200 : 0; };
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());

    // Builds a list of expectedSleeps entries, each equal to LauncherPollInterval.
    QCOMPARE(sleeps, QList<DWORD>() << QVector<DWORD>(expectedSleeps, TodayItem::LauncherPollInterval).toList());
    QCOMPARE(starts.size(), 1);
    // Started only after the last look found no launcher (and its sleep).
    QCOMPARE(startedAfterPoll, polls);
    QCOMPARE(polls, expectedSleeps);
}

// Without a stand-in the item counts the launchers that hold their instance lock in this
// device folder, not every process of that name.
void tst_TodayItem::waitsForLaunchersOfThisDeviceFolderOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A program named like the launcher that holds no lock (as one of another checkout).
    const QString namesake = dir.filePath(QStringLiteral("KSTR"));
    // The copy runs under the launcher's file name KSTR but holds no lock, so a look matching by
    // name alone would wait for it until the 60 seconds run out.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), namesake));
    QProcess other;
    other.start(namesake, {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());
    // A launcher of this device folder: a peer holding a launcher's lock.
    QProcess launcherPeer;
    // The peer holds the instance lock named after this launcher; the test waits for its "held "
    // line so the lock is taken before the item looks.
    launcherPeer.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("instance-lock"), QStringLiteral("KSTR-0123abcd")});
    QVERIFY(launcherPeer.waitForStarted());
    QTRY_VERIFY(launcherPeer.canReadLine());
    QVERIFY(launcherPeer.readLine().startsWith("held "));

    TodayItem::Services services;
    services.tickCount = [this] { return now; };
    services.sleep = [&](DWORD ms) {
        sleeps << ms;
        now += ms;
        // The earlier launcher ends during the second wait.
        if (sleeps.size() == 2) {
            // Killing the peer in the second sleep releases the lock, so looks 1 and 2 see a
            // launcher and look 3 sees none: 3 sleeps, then one start.
            launcherPeer.kill();
            launcherPeer.waitForFinished();
        }
    };
    services.startProcess = [this](const std::string &program, const std::vector<std::string> &) {
        starts << QStringList(QString::fromStdString(program));
        return true;
    };
    // The class is unregistered before the new item registers it, since init's item already did.
    item->unregisterWindowClass();
    item = std::make_unique<TodayItem>(Module, services);
    QVERIFY(item->registerWindowClass());
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());
    QCOMPARE(sleeps.size(), 3);
    QCOMPARE(starts.size(), 1);
    other.kill();
    other.waitForFinished();
}

void tst_TodayItem::waitGivesUp()
{
    // Every look finds the launcher, so the wait runs until it gives up.
    runningLauncher = [](int) { return 200; };
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QCOMPARE(initialize(), HWND(0));

    // Gives up at the first look more than 120000 ms after the start: the 242nd, after
    // 241 sleeps.
    QCOMPARE(sleeps.size(), 241);
    // Nothing is started when the wait gives up, and initialize returned 0.
    QVERIFY(starts.isEmpty());
    // The item window made for the item is gone again.
    QVERIFY(DeviceWindows::children(todayView).empty());
}

void tst_TodayItem::launcherCommandLine_data()
{
    QTest::addColumn<QString>("appPath");
    QTest::newRow("plain folder") << "/opt/kestrox";
    // A 305-character path must reach the launcher whole, not cut to a fixed buffer.
    QTest::newRow("longer than 260 characters") << QStringLiteral("/opt/") + QString(300, QLatin1Char('k'));
    // Blanks, quotes, $( ) and * must arrive as one unchanged argument, which only a start without
    // shell expansion gives.
    QTest::newRow("blanks and shell characters") << "/tmp/my apps/$(touch x); 'q' *";
}

void tst_TodayItem::launcherCommandLine()
{
    QFETCH(QString, appPath);
    QVERIFY(Registry::setString(Registry::HKEY_LOCAL_MACHINE, Key, "AppPath", appPath.toStdString()));
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    QVERIFY(initialize());

    // The program is AppPath plus "/KSTR", then "-today", the item window's handle and the module
    // handle, both in decimal.
    const QStringList expected = {appPath + QStringLiteral("/KSTR"), QStringLiteral("-today"),
                                  QString::number(itemWindow), QStringLiteral("305419896")};
    QCOMPARE(starts, QList<QStringList>() << expected);
}

void tst_TodayItem::appPathUnreadable_data()
{
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("box");
    // A missing key starts nothing and says nothing; a missing value and a value that is not a
    // string each raise one box with an empty title and its own code in the text.
    QTest::newRow("no key: nothing said") << "no key" << QString();
    QTest::newRow("no value") << "no value" << "Oops 2";
    QTest::newRow("not a string") << "number" << "Oops 13";
}

void tst_TodayItem::appPathUnreadable()
{
    QFETCH(QString, registry);
    QFETCH(QString, box);
    Registry::deleteKey(Registry::HKEY_LOCAL_MACHINE, Key);
    if (registry == QLatin1String("no value"))
        QVERIFY(Registry::createKey(Registry::HKEY_LOCAL_MACHINE, Key));
    else if (registry == QLatin1String("number"))
        QVERIFY(Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, Key, "AppPath", 5));
    QVERIFY(buildShell(QRect(0, 26, 240, 268)));

    // The item window is still made and kept when AppPath cannot be read; only the wait and the
    // start are skipped.
    QVERIFY(initialize());
    QVERIFY(DeviceWindows::isWindow(itemWindow));
    QVERIFY(starts.isEmpty());
    QVERIFY(sleeps.isEmpty());
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    if (box.isEmpty()) {
        QVERIFY(boxes.empty());
    } else {
        QCOMPARE(int(boxes.size()), 1);
        QCOMPARE(QString::fromStdString(boxes.front().title), QString());
        QCOMPARE(QString::fromStdString(boxes.front().text), box);
    }
}

void tst_TodayItem::optionsDialog()
{
    const HWND dialog = DeviceWindows::createWindow("Dialog", WS_VISIBLE, 10, 10, 100, 100, 0, quiet);
    // The dialog procedure is static and called directly: WM_INITDIALOG returns TRUE and stretches
    // the dialog over the whole 240 by 320 screen.
    QCOMPARE(TodayItem::CustomItemOptionsDlgProc(dialog, WM_INITDIALOG, 0, 0), BOOL(1));
    QCOMPARE(DeviceWindows::windowRect(dialog).right, 240);
    QCOMPARE(height(dialog), 320);
    // A message the procedure does not handle returns FALSE.
    QCOMPARE(TodayItem::CustomItemOptionsDlgProc(dialog, WM_PAINT, 0, 0), BOOL(0));
    // IDCANCEL is handled but leaves the dialog open; only IDOK destroys it.
    QCOMPARE(TodayItem::CustomItemOptionsDlgProc(dialog, WM_COMMAND, IDCANCEL, 0), BOOL(1));
    QVERIFY(DeviceWindows::isWindow(dialog));
    QCOMPARE(TodayItem::CustomItemOptionsDlgProc(dialog, WM_COMMAND, IDOK, 0), BOOL(1));
    QVERIFY(!DeviceWindows::isWindow(dialog));
}

void tst_TodayItem::libraryEntryPointsAndClass()
{
    // The test's item and class are dropped first so that only the library's own load can have
    // registered the class.
    item.reset();
    DeviceWindows::unregisterClass(TodayItem::WindowClass);

    // Loading the library registers the window class by itself, before any entry point is called.
    void *library = ::dlopen(TODAYITEM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library, ::dlerror());
    QVERIFY(DeviceWindows::isClassRegistered(TodayItem::WindowClass));
    const auto initializeItem = reinterpret_cast<InitializeCustomItemFunction>(::dlsym(library, TodayItemInitializeName));
    QVERIFY(initializeItem);
    QVERIFY(::dlsym(library, TodayItemOptionsDlgProcName));
    // The mangled name of TodayItem::launcherHeight is not exported; only the named entry points
    // are.
    QVERIFY(!::dlsym(library, "_ZNK9TodayItem14launcherHeightEv"));

    QVERIFY(buildShell(QRect(0, 26, 240, 268)));
    // A disabled record lets the exported entry point run without creating windows or starting
    // anything.
    record.fEnabled = 0;
    QCOMPARE(initializeItem(&record, todayView), HWND(0));

    // Unloading the library unregisters the class again.
    QCOMPARE(::dlclose(library), 0);
    QVERIFY(!DeviceWindows::isClassRegistered(TodayItem::WindowClass));
}

void tst_TodayItem::processListLiveOnly()
{
    std::vector<ProcessList::Process> list;
    QVERIFY(ProcessList::snapshot(list));
    // The snapshot lists live processes, this test process among them.
    QVERIFY(listed(list, ::getpid()));
    QVERIFY(ProcessList::isRunning(::getpid()));

    // A running child: listed with its parent and its program's file name.
    pid_t sleeper = -1;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char *argv[] = {sleepName, seconds, nullptr};
    QCOMPARE(::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // A child that has ended but is not reaped yet (a zombie): not listed.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    QVERIFY(zombie > 0);
    // isRunning turns false once the child has ended, while kill with signal 0 still finds its
    // pid.
    QTRY_VERIFY(!ProcessList::isRunning(zombie));
    QCOMPARE(::kill(zombie, 0), 0); // still there, as a zombie

    QVERIFY(ProcessList::snapshot(list));
    ProcessList::Process found;
    QVERIFY(listed(list, sleeper, &found));
    QCOMPARE(found.parentPid, int(::getpid()));
    // exeFile holds the program's file name, "sleep", not its full path.
    QCOMPARE(QString::fromStdString(found.exeFile), QStringLiteral("sleep"));
    QVERIFY(!listed(list, zombie));

    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
}

void tst_TodayItem::starterReapsAndUsesNoShell()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString odd = dir.path() + QStringLiteral("/$(touch made-by-a-shell); *");
    ProcessStarter starter;

    // touch creates a file with exactly this odd name only if the argument reaches it untouched; a
    // shell would instead run the $( ) and make made-by-a-shell.
    const int pid = starter.start("/usr/bin/touch", {odd.toStdString()});
    QVERIFY(pid > 0);
    QTRY_VERIFY(QFileInfo::exists(odd));
    // Reaped: gone for good, not left as a zombie.
    QTRY_VERIFY(::kill(pid, 0) == -1 && errno == ESRCH);
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/made-by-a-shell")));

    // A program that does not exist makes start return -1.
    QCOMPARE(starter.start((dir.path() + QStringLiteral("/missing")).toStdString(), {}), -1);
}

// The starter's reaper sleeps while its children run, and reaps each one as it ends
// while the others go on.
void tst_TodayItem::starterSleepsUntilAChildEnds()
{
    // Collects the ids of this process's threads from /proc/self/task.
    const auto threads = [] {
        QSet<QString> tids;
        const QStringList entries = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &tid : entries)
            tids.insert(tid);
        return tids;
    };
    // Context switches of the given threads of this process: how often they woke.
    const auto wakeups = [](const QSet<QString> &tids) {
        // Sums voluntary and nonvoluntary context switches from each thread's status file; a
        // thread that has gone since is skipped.
        quint64 total = 0;
        for (const QString &tid : tids) {
            QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = status.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    total += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
            }
        }
        return total;
    };

    const QSet<QString> before = threads();
    ProcessStarter starter;
    const int first = starter.start("/usr/bin/sleep", {"120"});
    const int second = starter.start("/usr/bin/sleep", {"120"});
    QVERIFY(first > 0 && second > 0);
    // The threads that appeared with the first starts are taken to be the starter's reaper.
    const QSet<QString> reaper = threads() - before;
    QVERIFY(!reaper.isEmpty());

    QTest::qWait(100); // lets the reaper settle into its wait
    const quint64 woken = wakeups(reaper);
    QTest::qWait(1000);
    // A reaper looking every 50 ms would have woken about twenty times.
    QVERIFY2(wakeups(reaper) - woken <= 3, qPrintable(QString::number(wakeups(reaper) - woken)));

    ::kill(second, SIGKILL);
    QTRY_VERIFY(::kill(second, 0) == -1 && errno == ESRCH);
    QCOMPARE(::kill(first, 0), 0);
    ::kill(first, SIGKILL);
    QTRY_VERIFY(::kill(first, 0) == -1 && errno == ESRCH);
}

// A main without a GUI application: the windows here all come from DeviceWindows, and pump drives
// their messages.
QTEST_GUILESS_MAIN(tst_TodayItem)
#include "tst_TodayItem.moc"
