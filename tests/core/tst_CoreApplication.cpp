/*
 * Exercises the application and its container window against a simulated device shell, with one
 * fresh shell per test. init() clears the device folder, the settings and the recorded message
 * boxes, then builds the shell; cleanup() restores the message-box sink, deletes the application,
 * then the container, and tears the shell down. Most tests call start() to create the container,
 * the application on it and the resize connection. They then drive the code with posted window
 * messages (WM_LAUNCHER_SIZE through postSize() and firstSize()), settings, registry values and
 * foreground changes. Results are read back through signal spies, the shell's received messages
 * and the simulated window state.
 */
#include "AppContainer.h"
#include "Application.h"
#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "GestureParam.h"
#include "MessageBoxes.h"
#include "Registry.h"
#include "ShellFixture.h"
#include "SystemMetrics.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <unistd.h>

// Each private slot is one test case; a slot ending in _data supplies the rows for the slot of the
// same name.
class tst_CoreApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void instanceLifetime();
    void networkManagerMadeWhenAskedFor_data();
    void networkManagerMadeWhenAskedFor();
    void missingShellEventIsPrinted();
    void firstResize_data();
    void firstResize();
    void laterResize_data();
    void laterResize();
    void landscapeRaisedOncePerChange();
    void vgaFirstResizeDoublesDragAndSpeed_data();
    void vgaFirstResizeDoublesDragAndSpeed();
    void fullscreenFromSetting();
    void fullscreenToggle();
    void fullscreenOutsideDesktopIgnored();
    void trayHiddenAndRestored_data();
    void trayHiddenAndRestored();
    void focusChangeSuspendsAndResumes();
    void modalWindowInFrontKeepsTheEngineActive();
    void modalWindowRoundTrip();
    void messageBoxStandsOverTheTodayScreen();
    void messageBoxFitsTheDeviceScreen_data();
    void messageBoxFitsTheDeviceScreen();
    void messageBoxFollowsTheDeviceScreen();
    void dragLockEmitsOnce();
    void userCustomEventNumbers();
    void gestureReachesReceivers();
    void containerSizeMessage_data();
    void containerSizeMessage();
    void containerFullscreenOffWhileEmbedded();
    void containerShowInFullscreen();
    void launcherEndsWhenItemWindowGoes_data();
    void launcherEndsWhenItemWindowGoes();
    void translators();

private:
    // Helpers shared by the tests: start() must run before firstSize() or postSize(), which post
    // to the container's window.
    void start(bool withParent = true);
    bool firstSize(int w = 240, int h = 294);
    bool postSize(int w, int h);

    // Rebuilt by init() and torn down by cleanup(), so every test sees the shell's windows in
    // their starting places.
    ShellFixture shell;
    std::unique_ptr<AppContainer> container;
    // Owned here: cleanup() deletes it before resetting the container it was built on, and tests
    // that delete it early set it to null so the delete does nothing.
    Application *app = nullptr;
    // Lives for the whole run; it is the render engine's application path, and tests write their
    // script and translation files into it.
    QTemporaryDir appDir;
};

void tst_CoreApplication::initTestCase()
{
    // Every later use of appDir.path() needs the directory to exist.
    QVERIFY(appDir.isValid());
    QString path = appDir.path();
    RenderEngine::setAppPath(path);
    // Organization and application names let a default-constructed QSettings reach one INI store,
    // which init() and the tests share.
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // With the sink active, message boxes are recorded rather than shown, so no test blocks on a
    // modal box unless it turns the sink off.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreApplication::init()
{
    // The device folder's files are removed and its state reset, so nothing saved by an earlier
    // test leaks in.
    QDir(QString::fromStdString(DeviceFolder::path())).removeRecursively();
    DeviceFolder::reset();
    // Clearing and then syncing writes the empty store out before the next application reads
    // settings such as main/fullscreen or main/hideTray.
    QSettings().clear();
    QSettings().sync();
    MessageBoxes::clearRecords();
    shell.build();
}

void tst_CoreApplication::cleanup()
{
    // The handler and the sink are restored before the application goes, so a test that switched
    // the sink off cannot leave the next test showing real boxes.
    MessageBoxes::setHandler(MessageBoxes::Handler());
    MessageBoxes::useSink(true);
    delete app;
    app = nullptr;
    // Order matters: the application first, then its container, then the shell windows both refer
    // to.
    container.reset();
    shell.tearDown();
    QSettings().clear();
}

// The container's window becomes a child of the shell's item window when withParent is true, and
// has no parent otherwise.
void tst_CoreApplication::start(bool withParent)
{
    container = std::make_unique<AppContainer>(withParent ? shell.item : 0, 0);
    container->show();
    app = new Application(container.get());
    // Size messages reach the application only through this connection; the container turns
    // WM_LAUNCHER_SIZE into wresized.
    connect(container.get(), &AppContainer::wresized, app, &Application::resizeApp);
    // When parented, the item window is told which container window it hosts, with the handle as
    // wParam; without a parent nothing is posted.
    if (withParent)
        DeviceWindows::postMessage(shell.item, WM_LAUNCHER_SIZE, WPARAM(container->containerWindow()), 0);
}

// Posts the first size and waits for the start-up it ends: false when it did not end.
bool tst_CoreApplication::firstSize(int w, int h)
{
    // qWaitFor keeps processing events for at most its default five seconds, so a start-up that
    // never ends returns false instead of hanging.
    return postSize(w, h) && QTest::qWaitFor([this] { return app->isInitialized(); });
}

bool tst_CoreApplication::postSize(int w, int h)
{
    // MAKELPARAM packs the width into the low word and the height into the high word, so 240x294
    // travels as one value; sides above 65535 cannot be sent.
    return DeviceWindows::postMessage(container->containerWindow(), WM_LAUNCHER_SIZE, 0, MAKELPARAM(w, h));
}

// Without the shell's start-up event the engine prints its one diagnostic line on the
// standard error stream and goes on.
void tst_CoreApplication::missingShellEventIsPrinted()
{
    // The standard error descriptor is pointed at a temporary file for the span of start(), so the
    // diagnostic the engine prints can be read back.
    QTemporaryFile captured;
    QVERIFY(captured.open());
    // Anything already buffered is flushed first, so it goes to the real stream and not into the
    // captured text.
    std::fflush(stderr);
    // The original descriptor is kept so it can be put back on descriptor 2 after start().
    const int saved = ::dup(2);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(captured.handle(), 2) >= 0);
    start();
    // Flushing again makes sure the engine's line has reached the file before the descriptor is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Writing through descriptor 2 moved the shared file offset, so reading starts from the
    // beginning.
    captured.seek(0);
    const QByteArray text = captured.readAll();
    QVERIFY2(text.contains("Failed to open hWMGREvent "), text.constData());
    QVERIFY(app);
}

void tst_CoreApplication::instanceLifetime()
{
    // Holds only if cleanup() of the previous test deleted its application.
    QVERIFY(!IApplication::instance());
    start();
    QCOMPARE(IApplication::instance(), static_cast<IApplication *>(app));
    QCOMPARE(Application::ainstance, app);
    // Deleting the application clears both static pointers and the render engine's instance as
    // well.
    delete app;
    app = nullptr;
    QVERIFY(!IApplication::instance());
    QVERIFY(!Application::ainstance);
    QVERIFY(!RenderEngine::getInstance());
}

void tst_CoreApplication::networkManagerMadeWhenAskedFor_data()
{
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("GUI thread") << false;
    QTest::newRow("another thread") << true;
}

// The application's network access manager comes with the first call, as the
// application's child on the GUI thread, and stays the same.
void tst_CoreApplication::networkManagerMadeWhenAskedFor()
{
    // The manager is first asked for on the GUI thread in one row and on a plain std::thread in
    // the other.
    QFETCH(bool, fromAnotherThread);
    start();
    // Nothing is made at start-up: the manager appears only on the first call.
    QVERIFY(app->findChildren<QNetworkAccessManager *>().isEmpty());
    QNetworkAccessManager *manager = nullptr;
    if (fromAnotherThread) {
        std::atomic<bool> done{false};
        // The worker thread writes manager before setting done, and the GUI thread reads manager
        // only after joining the thread.
        std::thread caller([&] {
            manager = app->networkManager();
            done = true;
        });
        // QTRY_VERIFY keeps the GUI thread processing events while it waits, so work the call
        // needs there can run; a plain join first would block that loop.
        QTRY_VERIFY(done);
        caller.join();
    } else {
        manager = app->networkManager();
    }
    QVERIFY(manager);
    // Parent and thread are the application's in both rows, so a call from another thread still
    // ends with the manager on the GUI thread.
    QCOMPARE(manager->parent(), static_cast<QObject *>(app));
    QCOMPARE(manager->thread(), app->thread());
    QCOMPARE(app->networkManager(), manager);
    // A single child after a second call shows the second call made no new manager.
    QCOMPARE(app->findChildren<QNetworkAccessManager *>().size(), 1);
}

void tst_CoreApplication::firstResize_data()
{
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("view");
    QTest::newRow("embedded") << QSize(240, 294) << QSize(240, 294);
    QTest::newRow("any width") << QSize(1000, 294) << QSize(1000, 294);
    // Only the height is capped at the 320-pixel screen; the width passes as given, as the
    // 1000-pixel row shows.
    QTest::newRow("height capped at the screen") << QSize(240, 500) << QSize(240, 320);
}

void tst_CoreApplication::firstResize()
{
    QFETCH(QSize, given);
    QFETCH(QSize, view);
    start();
    QSignalSpy landscapeSpy(app, &IApplication::landscapeChanged);
    QVERIFY(!app->isInitialized());
    // firstSize() returns only after start-up ends, so the size checks below see the size that
    // first resize settled.
    QVERIFY(firstSize(given.width(), given.height()));
    QCOMPARE(app->size(), view);
    QCOMPARE(app->scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(view)));
    QVERIFY(app->isVisible());
    // Even the 1000x294 row, wider than high, raises no landscape change on the first size.
    QCOMPARE(landscapeSpy.count(), 0);
}

void tst_CoreApplication::laterResize_data()
{
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("view");
    // Accepted up to the screen plus the dialog frame (3 pixels on a 240x320 screen).
    QTest::newRow("smaller") << QSize(200, 250) << QSize(200, 250);
    // 240 + 3 = 243 is the widest size taken; at 244 the resize is refused and the width stays at
    // the 240 the first size set.
    QTest::newRow("screen width + frame") << QSize(243, 294) << QSize(243, 294);
    QTest::newRow("one pixel wider") << QSize(244, 294) << QSize(240, 294);
    // 323 is within the limit of 320 + 3, yet the view still ends at the screen's 320; at 324 the
    // resize is refused and the height stays 294.
    QTest::newRow("screen height + frame, capped") << QSize(240, 323) << QSize(240, 320);
    QTest::newRow("one pixel higher") << QSize(240, 324) << QSize(240, 294);
}

void tst_CoreApplication::laterResize()
{
    QFETCH(QSize, given);
    QFETCH(QSize, view);
    start();
    // firstSize() uses its defaults of 240x294, which is the size a refused resize keeps.
    QVERIFY(firstSize());
    QVERIFY(postSize(given.width(), given.height()));
    QTRY_COMPARE(app->size(), view);
    // Let any further message settle; the size must stay.
    QCoreApplication::processEvents();
    QCOMPARE(app->size(), view);
}

void tst_CoreApplication::landscapeRaisedOncePerChange()
{
    // The object file registers a script handler for LandscapeChanged that records the type and
    // value of its argument in the global turns array.
    QFile file(appDir.path() + QStringLiteral("/turns.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<Root><Script>registerEventHandler(this, function(l) { turns.push(typeof l + ' ' + l); },"
               " 'LandscapeChanged');</Script></Root>");
    file.close();
    start();
    QVERIFY(firstSize());
    // turns is defined before loadObject(), so the handler has an array to push into from its
    // first call.
    app->Execute(QStringLiteral("var turns = []; loadObject('turns.xml', null, 'turner');"));
    QSignalSpy spy(app, &IApplication::landscapeChanged);
    // 240x200 is wider than high, so the orientation turns to landscape and the signal carries
    // true.
    QVERIFY(postSize(240, 200));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // A second landscape size must not emit: if it did, the second recorded emission would carry
    // true and not the false checked below.
    QVERIFY(postSize(230, 200)); // still landscape
            // Back to 240x294, taller than wide: only this turn emits, bringing the count to 2.
            QVERIFY(postSize(240, 294)); // portrait again
            QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    // Scripts see the same turns, with the new orientation as a boolean.
    QCOMPARE(app->Execute(QStringLiteral("turns.join(',')")).toString(),
             QStringLiteral("boolean true,boolean false"));
}

// On a VGA screen the first resize doubles the distance a press must move to start a drag
// and makes flings run twice as fast; a smaller screen keeps both.
void tst_CoreApplication::vgaFirstResizeDoublesDragAndSpeed_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("dragStart");
    QTest::addColumn<bool>("doubleSpeed");
    // Both rows start at a drag distance of 5 pixels; only the VGA row doubles it to 10 and sets
    // the doubled kinetic speed.
    QTest::newRow("QVGA") << QSize(240, 320) << 5 << false;
    QTest::newRow("VGA") << QSize(480, 640) << 10 << true;
}

void tst_CoreApplication::vgaFirstResizeDoublesDragAndSpeed()
{
    QFETCH(QSize, screen);
    QFETCH(int, dragStart);
    QFETCH(bool, doubleSpeed);
    // The screen size is set before start(), so the application reads it when it is built: isVGA()
    // is already right before any resize.
    QVERIFY(SystemMetrics::setScreenSize(screen.width(), screen.height()));
    start();
    QCOMPARE(app->isVGA(), doubleSpeed);
    QCOMPARE(app->renderEngine()->dragStartPixels(), 5);
    // The first size leaves 26 pixels of the screen for the shell, e.g. 640 - 26 = 614 on the VGA
    // row.
    QVERIFY(firstSize(screen.width(), screen.height() - 26));
    QCOMPARE(app->renderEngine()->dragStartPixels(), dragStart);
    QCOMPARE(app->renderEngine()->doubleKineticSpeed, doubleSpeed);
    // Later resizes change neither.
    QVERIFY(postSize(screen.width(), screen.height() - 52));
    QTRY_COMPARE(app->height(), screen.height() - 52);
    QCOMPARE(app->renderEngine()->dragStartPixels(), dragStart);
}

void tst_CoreApplication::fullscreenFromSetting()
{
    // Written before start(), so the application finds full screen asked for when it reads its
    // settings.
    QSettings().setValue(QStringLiteral("main/fullscreen"), true);
    start();
    QSignalSpy spy(app, &IApplication::fullscreenChanged);
    // The first size is the embedded 240x294; the switch to full screen comes after start-up
    // through a posted event.
    QVERIFY(postSize(240, 294));
    QTRY_VERIFY(app->isInitialized());
    // The first frame is embedded; full screen begins with the posted event.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(app->fullscreen());
    QVERIFY(container->fullscreenMode);
    // Full screen takes the whole 240x320 screen and hides the task bar, the input-panel button
    // and the menu bar.
    QCOMPARE(app->size(), QSize(240, 320));
    QVERIFY(!DeviceWindows::isVisible(shell.taskBar));
    QVERIFY(!DeviceWindows::isVisible(shell.sipButton));
    QVERIFY(!DeviceWindows::isVisible(shell.menuBar));
    // In full screen the container's window has no parent: it leaves the item window and stands on
    // its own.
    QCOMPARE(DeviceWindows::parent(container->containerWindow()), HWND(0));
    // Shown on the whole screen.
    QVERIFY(DeviceWindows::isVisible(container->containerWindow()));
    const RECT covered = DeviceWindows::windowRect(container->containerWindow());
    // The RECT's right and bottom are turned into a width and a height, so 0,0,240,320 compares as
    // a rectangle at the origin.
    QCOMPARE(QRect(covered.left, covered.top, covered.right - covered.left, covered.bottom - covered.top),
             QRect(0, 0, 240, 320));
    // The shell is told once, with wParam 1 marking full screen on.
    QTRY_COMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).size(), 1);
    QCOMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).at(0).wParam, WPARAM(1));
}

void tst_CoreApplication::fullscreenToggle()
{
    start();
    QVERIFY(firstSize());
    QSignalSpy spy(app, &IApplication::fullscreenChanged);
    app->setFullscreen(true);
    // The switch is asynchronous, so the QTRY checks below wait for the single signal and the
    // single message.
    app->setFullscreen(true); // the second call does nothing
    QTRY_COMPARE(spy.count(), 1);
    QTRY_COMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).size(), 1);

    // The way back: the item answers WM_LAUNCHER_FULLSCREEN 0 with the embedded size.
    app->setFullscreen(false);
    QTRY_COMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).size(), 2);
    QCOMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).at(1).wParam, WPARAM(0));
    QCOMPARE(DeviceWindows::parent(container->containerWindow()), shell.item);
    // A child again, and still shown: the style changes leave the engine visible.
    QCOMPARE(DeviceWindows::style(container->containerWindow()), LONG(WS_CHILD | WS_VISIBLE));
    QVERIFY(DeviceWindows::isVisible(container->containerWindow()));
    QVERIFY(DeviceWindows::isVisible(shell.taskBar));
    // Still one emission: the switch back is not announced until the size arrives.
    QCOMPARE(spy.count(), 1);
    QVERIFY(postSize(240, 294));
    // The 240x294 size ends the switch back, and the second emission carries false.
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(app->size(), QSize(240, 294));
}

void tst_CoreApplication::fullscreenOutsideDesktopIgnored()
{
    // A container with no parent stands outside the desktop, and start() posts nothing to any item
    // window.
    start(false);
    QVERIFY(postSize(240, 294)); // nobody posts for a container without a parent: do it ourselves
            QTRY_VERIFY(app->isInitialized());
    QSignalSpy spy(app, &IApplication::fullscreenChanged);
    app->setFullscreen(true);
    // Lets any event the request posted run before checking that nothing changed.
    QCoreApplication::processEvents();
    QVERIFY(!app->fullscreen());
    QVERIFY(!container->fullscreenMode);
    QCOMPARE(spy.count(), 0);
}

void tst_CoreApplication::trayHiddenAndRestored_data()
{
    QTest::addColumn<QVariant>("hideTray");
    QTest::addColumn<bool>("moved");
    QTest::newRow("no setting") << QVariant() << true;
    QTest::newRow("hideTray true") << QVariant(true) << true;
    QTest::newRow("hideTray false") << QVariant(false) << false;
}

void tst_CoreApplication::trayHiddenAndRestored()
{
    QFETCH(QVariant, hideTray);
    QFETCH(bool, moved);
    // The key is written only for rows that give a value, so the first row runs with no key, and
    // the tray still moves.
    if (hideTray.isValid())
        QSettings().setValue(QStringLiteral("main/hideTray"), hideTray);
    const int original = DeviceWindows::windowRect(shell.tray).top;
    start();
    // A moved tray sits with its top at the screen height, just below the visible screen; an
    // unmoved tray keeps its first position.
    QCOMPARE(DeviceWindows::windowRect(shell.tray).top, moved ? SystemMetrics::screenHeight() : original);
    // CleanUp() puts the tray back where it started; calling it again leaves the tray there.
    app->CleanUp();
    QCOMPARE(DeviceWindows::windowRect(shell.tray).top, original);
    app->CleanUp(); // runs once
    QCOMPARE(DeviceWindows::windowRect(shell.tray).top, original);
}

void tst_CoreApplication::focusChangeSuspendsAndResumes()
{
    start();
    QVERIFY(firstSize());
    RenderEngine *engine = app->renderEngine();
    QSignalSpy suspended(engine, &RenderEngine::Suspended);
    QSignalSpy resumed(engine, &RenderEngine::Resumed);

    // Another program is brought forward the way the shell would: it becomes the foreground window
    // and the registry's Active Application value names it.
    const HWND other = DeviceWindows::createWindow("OtherApp", WS_VISIBLE, 0, 0, 240, 320, 0, ShellFixture::quiet());
    DeviceWindows::setForegroundWindow(other);
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, "System\\State\\Shell", "Active Application",
                                "OtherApp"));
    QTRY_COMPARE(suspended.count(), 1);
    QCOMPARE(resumed.count(), 0);

    // Back to the desktop with the same two changes; exactly one resume follows and no second
    // suspend.
    DeviceWindows::setForegroundWindow(shell.desktop);
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, "System\\State\\Shell", "Active Application",
                                "Desktop"));
    QTRY_COMPARE(resumed.count(), 1);
    QCOMPARE(suspended.count(), 1);
    DeviceWindows::destroyWindow(other);
}

// A modal window of the engine in front (the foreground is the device window standing for
// the modal widget's window) keeps the engine running; another program in front does not.
void tst_CoreApplication::modalWindowInFrontKeepsTheEngineActive()
{
    start();
    QVERIFY(firstSize());
    RenderEngine *engine = app->renderEngine();
    QSignalSpy suspended(engine, &RenderEngine::Suspended);
    QSignalSpy resumed(engine, &RenderEngine::Resumed);

    // The dialog becomes the application's active modal widget, which the engine looks at when the
    // foreground changes.
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    const HWND dialogWindow = DeviceWindows::createWindow("Dialog", WS_VISIBLE, 0, 0, 240, 320, 0, ShellFixture::quiet());
    // The device window carries the dialog's native id, so the foreground window can be matched to
    // the modal widget.
    DeviceWindows::setNativeId(dialogWindow, static_cast<std::uint64_t>(dialog.winId()));
    DeviceWindows::setForegroundWindow(dialogWindow);
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, "System\\State\\Shell", "Active Application",
                                "Dialog"));
    // With the engine's own modal window in front, the spies see one Resumed and no Suspended.
    QTRY_COMPARE(resumed.count(), 1);
    QCOMPARE(suspended.count(), 0);

    // Once the dialog is hidden, a changed Active Application value is enough to suspend the
    // engine.
    dialog.hide();
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, "System\\State\\Shell", "Active Application",
                                "Dialog gone"));
    QTRY_COMPARE(suspended.count(), 1);
    DeviceWindows::destroyWindow(dialogWindow);
}

// A modal window of the engine disables the item window and stands in for the container
// while it is open; when it goes, the item window is enabled, the focus returns to the
// window that had it, and the container shows again.
void tst_CoreApplication::modalWindowRoundTrip()
{
    // The focus is placed before the container is shown, so show() records the Today view as the
    // focus to return to.
    DeviceWindows::setFocus(shell.todayView);
    container = std::make_unique<AppContainer>(shell.item, 0);
    container->show();
    QCOMPARE(container->previousFocus, shell.todayView);
    QVERIFY(container->isVisible());

    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    // Showing an application-modal dialog disables the item window and hides the container while
    // the dialog is open.
    dialog.show();
    QVERIFY(container->parentDisabled);
    QVERIFY(!DeviceWindows::isEnabled(shell.item));
    QVERIFY(!container->isVisible());
    // The focus is cleared, so the focus found after hide() can only come from the container
    // putting it back.
    DeviceWindows::setFocus(0);

    dialog.hide();
    QVERIFY(!container->parentDisabled);
    QVERIFY(DeviceWindows::isEnabled(shell.item));
    QCOMPARE(DeviceWindows::focus(), shell.todayView);
    QVERIFY(container->isVisible());

    // A window that is not modal leaves the item window enabled.
    QWidget tool;
    tool.show();
    QVERIFY(DeviceWindows::isEnabled(shell.item));
    tool.hide();
    QVERIFY(container->isVisible());
}

// In a person's run a message box stands over the Today screen: centred on the device's
// screen, or covering exactly that screen when it asks to be maximised, and the engine
// stays shown behind it (a box does not stand in for the engine as a window does).
void tst_CoreApplication::messageBoxStandsOverTheTodayScreen()
{
    // Real boxes are wanted here, and the sink is turned off before start() installs the
    // application's boxes.
    MessageBoxes::useSink(false); // before the application installs its boxes
    start();
    QVERIFY(firstSize());
    QVERIFY(QTest::qWaitForWindowExposed(container.get()));
    const QRect screen = container->deviceScreen();
    QCOMPARE(screen.size(), QSize(240, 320));
    const RECT own = DeviceWindows::windowRect(container->containerWindow());
    // The container's global origin is the device screen's origin plus the container window's
    // offset inside it.
    QCOMPARE(container->mapToGlobal(QPoint(0, 0)), screen.topLeft() + QPoint(own.left, own.top));

    // Runs once centred and once maximised; MessageBoxes::show() blocks in the box's modal loop,
    // so a timer does the looking.
    for (const bool maximized : {false, true}) {
        QRect seen;
        bool engineShown = false;
        int polls = 0;
        QTimer poll;
        poll.setInterval(10);
        // Every 10 ms the box is measured and accepted once it is placed; after 1000 polls it is
        // accepted anyway, so the run always ends.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen = box->frameGeometry();
            engineShown = container->isVisible() && app->isVisible();
            // A one-pixel tolerance on the centre allows for rounding, e.g. an odd difference in
            // width halves to a fraction.
            const bool placed = maximized ? seen == screen : qAbs(seen.center().x() - screen.center().x()) <= 1
                    && qAbs(seen.center().y() - screen.center().y()) <= 1;
            if (placed || ++polls > 1000)
                box->accept();
        });
        poll.start();
        // The box was accepted, so the result is IDOK.
        QCOMPARE(MessageBoxes::show("Error", "Something to read", MessageBoxes::Information, maximized), int(IDOK));
        poll.stop();
        QVERIFY(engineShown);
        if (maximized) {
            QCOMPARE(seen, screen);
        } else {
            QVERIFY2(qAbs(seen.center().x() - screen.center().x()) <= 1
                         && qAbs(seen.center().y() - screen.center().y()) <= 1,
                     qPrintable(QStringLiteral("box at %1,%2 %3x%4, screen at %5,%6")
                                    .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())
                                    .arg(screen.x()).arg(screen.y())));
        }
        QVERIFY(container->isVisible());
    }
}

void tst_CoreApplication::messageBoxFitsTheDeviceScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("maximized");
    // The rows cover a line wider than the screen, a path with no break point, 60 lines and a
    // maximised box, and two rows where a window hides the Today screen.
    QTest::addColumn<bool>("windowInFront"); // a window of the engine stands in for the Today screen

    const QString scriptError = QStringLiteral(
        "objects/mine/throws.xml, line 6: Error: boom from a function with a rather long name in throws.xml\n"
        "<eval>() at objects/mine/throws.xml:6\n<native>() at -1\n<global>() at -1");
    QString deep;
    // Each line names a frame and its line number, so the text runs far taller than the 320-pixel
    // screen.
    for (int i = 0; i < 60; ++i)
        deep += QStringLiteral("frame%1() at objects/mine/deep.xml:%1\n").arg(i);
    QTest::newRow("a script error wider than the screen") << scriptError << false << false;
    QTest::newRow("a path longer than a line")
        << QStringLiteral("Error opening the file /tmp/newcomer/home/.local/share/kestrox/app/install/"
                          "AVeryLongPackageNameWithoutAnyBreakInIt_AVeryLongPackageNameWithoutAnyBreak.zip")
        << false << false;
    QTest::newRow("more lines than the screen holds") << deep << false << false;
    QTest::newRow("maximised") << scriptError << true << false;
    QTest::newRow("over the widget selector's window") << scriptError << false << true;
    QTest::newRow("short, over the widget selector's window") << QStringLiteral("The time and the date.") << false
                                                               << true;
}

// However long its text, a box stands wholly inside the device's screen, its lines wrapped
// to the room it has and a text taller than the screen scrolled; also while a window of
// the engine has hidden the Today screen behind it.
void tst_CoreApplication::messageBoxFitsTheDeviceScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, maximized);
    QFETCH(bool, windowInFront);
    MessageBoxes::useSink(false);
    start();
    QVERIFY(firstSize());
    QVERIFY(QTest::qWaitForWindowExposed(container.get()));
    const QRect screen = container->deviceScreen();
    QCOMPARE(screen.size(), QSize(240, 320));
    // The selector window covers the whole 240x320 screen, and the container hides while it stands
    // in front.
    QWidget selector(nullptr, Qt::Window);
    if (windowInFront) {
        selector.setGeometry(0, 0, 240, 320);
        selector.show();
        QVERIFY(!container->isVisible());
    }

    QRect seen;
    QString shown;
    bool linesFit = true;
    bool reachable = true;
    int polls = 0;
    int still = 0;
    QTimer poll;
    poll.setInterval(10);
    // Measures the box only after its geometry has stayed the same for 20 ticks in a row, about
    // 200 ms.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Looked at once it kept its place for a while: the window system may frame it
        // after it shows, and the box follows.
        const QRect now = box->frameGeometry();
        if (now != seen) {
            seen = now;
            still = 0;
        }
        // Because of the &&, polls counts only ticks before the box settles; after 1000 of them
        // the box is measured as it stands.
        if (++still < 20 && ++polls < 1000)
            return;
        // The label carries the name QMessageBox gives its text label; when the label or the
        // scroll area is missing, linesFit and reachable keep their starting true.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *area = box->findChild<QScrollArea *>();
        if (label && area) {
            shown = label->text();
            const QFontMetrics metrics(label->font());
            // Each shown line must fit the label's content width in pixels, and the label must fit
            // the scroll area's viewport.
            for (const QString &line : shown.split(QLatin1Char('\n')))
                linesFit = linesFit && metrics.horizontalAdvance(line) <= label->contentsRect().width();
            linesFit = linesFit && label->width() <= area->viewport()->width();
            // A label taller than the viewport passes only when the vertical scroll bar is shown.
            reachable = label->height() <= area->viewport()->height() || area->verticalScrollBar()->isVisible();
        }
        box->accept();
    });
    poll.start();
    QCOMPARE(MessageBoxes::show("Script Error", text.toStdString(), MessageBoxes::Critical, maximized), int(IDOK));
    poll.stop();

    const QString where = QStringLiteral("box at %1,%2 %3x%4, screen at %5,%6")
                              .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())
                              .arg(screen.x()).arg(screen.y());
    // The whole frame must lie inside the device screen, not just its centre.
    QVERIFY2(screen.contains(seen), qPrintable(where));
    if (maximized)
        QCOMPARE(seen, screen);
    else
        QVERIFY2(qAbs(seen.center().x() - screen.center().x()) <= 1
                     && qAbs(seen.center().y() - screen.center().y()) <= 1, qPrintable(where));
    QVERIFY2(linesFit, qPrintable(shown));
    QVERIFY(reachable);
    // Only line breaks were added: nothing of the text is lost.
    const auto bare = [](QString t) { return t.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
    QCOMPARE(bare(shown), bare(text));
}

// The Today screen may settle, or move, while a box is open (a box at start-up opens
// before the engine's window sits in the Today screen): the box follows it.
void tst_CoreApplication::messageBoxFollowsTheDeviceScreen()
{
    MessageBoxes::useSink(false);
    start();
    QVERIFY(firstSize());
    QVERIFY(QTest::qWaitForWindowExposed(container.get()));
    const QRect before = container->deviceScreen();
    QRect after;
    QRect seen;
    QTimer poll;
    poll.setInterval(10);
    int polls = 0;
    // The first tick that finds the box visible moves the container by (30, 40) and records the
    // new device screen; later ticks wait for the box to centre on it.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (after.isNull()) {
            container->move(container->pos() + QPoint(30, 40));
            after = container->deviceScreen();
            return;
        }
        seen = box->frameGeometry();
        if ((after.contains(seen) && qAbs(seen.center().x() - after.center().x()) <= 1
             && qAbs(seen.center().y() - after.center().y()) <= 1)
            || ++polls > 500)
            box->accept();
    });
    poll.start();
    MessageBoxes::show("Error", "Something to read", MessageBoxes::Information);
    poll.stop();
    // The device screen moves with the container, so its corner shifts by the same (30, 40).
    QCOMPARE(after.topLeft(), before.topLeft() + QPoint(30, 40));
    QVERIFY2(after.contains(seen), qPrintable(QStringLiteral("box at %1,%2, screen at %3,%4")
                                                  .arg(seen.x()).arg(seen.y()).arg(after.x()).arg(after.y())));
    QVERIFY(qAbs(seen.center().x() - after.center().x()) <= 1 && qAbs(seen.center().y() - after.center().y()) <= 1);
}

void tst_CoreApplication::dragLockEmitsOnce()
{
    start();
    QSignalSpy spy(app, &IApplication::dragLockChanging);
    app->setDragLock(true);
    // Setting the same value again emits nothing.
    app->setDragLock(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(app->getDragLock());
    // The script property dragLocked sets the same lock: true when already locked emits nothing,
    // and false emits the second signal.
    app->Execute(QStringLiteral("dragLocked = true"));
    QCOMPARE(spy.count(), 1);
    app->Execute(QStringLiteral("dragLocked = false"));
    QCOMPARE(spy.count(), 2);
    QVERIFY(!app->getDragLock());
}

void tst_CoreApplication::userCustomEventNumbers()
{
    start();
    // Each call hands out the next number, from 1013 upward by one.
    QCOMPARE(app->userCustomEvent(), 1013);
    QCOMPARE(app->userCustomEvent(), 1014);
    QCOMPARE(app->userCustomEvent(), 1015);
}

void tst_CoreApplication::gestureReachesReceivers()
{
    start();
    QList<int> seen;
    bool laterSawHandled = false;
    // Both receivers get the same GestureParam object in connection order, so the second sees
    // handled set by the first.
    connect(app, &IApplication::gesture, this, [&](GestureParam *p) {
        seen << p->gesture;
        p->handled = true;
    });
    connect(app, &IApplication::gesture, this, [&](GestureParam *p) { laterSawHandled = p->handled; });
    app->renderEngine()->DoGesture(RenderEngine::GestureRight);
    // GestureRight reaches the receivers as the number 3.
    QCOMPARE(seen, QList<int>() << 3);
    QVERIFY(laterSawHandled);
}

// Size messages can come from any process: a size beyond four times the screen's longer
// side is cut to that, for the size the application takes and for the container widget.
void tst_CoreApplication::containerSizeMessage_data()
{
    // On a 240x320 screen the limit is 4 x 320 = 1280, so 65535x65535 becomes 1280x1280 and
    // 300x60000 becomes 300x1280.
    const int limit = 4 * qMax(SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("ordinary") << 240 << 480 << QSize(240, 480);
    QTest::newRow("65535 x 65535") << 65535 << 65535 << QSize(limit, limit);
    QTest::newRow("one side too large") << 300 << 60000 << QSize(300, limit);
}

void tst_CoreApplication::containerSizeMessage()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSize, expected);
    container = std::make_unique<AppContainer>(shell.item, 0);
    QSignalSpy spy(container.get(), &AppContainer::wresized);
    QVERIFY(spy.isValid());
    // WM_LAUNCHER_SIZE drives the size carried by wresized, which the application takes.
    QVERIFY(DeviceWindows::postMessage(container->containerWindow(), WM_LAUNCHER_SIZE, 0, MAKELPARAM(w, h)));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toSize(), expected);
    // WM_SIZE drives the container widget's own size; the same limit holds there.
    QVERIFY(DeviceWindows::postMessage(container->containerWindow(), WM_SIZE, 0, MAKELPARAM(w, h)));
    QTRY_COMPARE(container->size(), expected);
}

void tst_CoreApplication::containerFullscreenOffWhileEmbedded()
{
    // No application here, so the container is tested alone; its window starts as a child that is
    // not yet visible.
    container = std::make_unique<AppContainer>(shell.item, 0);
    const HWND w = container->containerWindow();
    QCOMPARE(DeviceWindows::parent(w), shell.item);
    QCOMPARE(DeviceWindows::style(w), LONG(WS_CHILD));
    // Turning full screen off while embedded still sends WM_LAUNCHER_FULLSCREEN 0, and changes
    // neither the parent nor the task bar.
    container->setFullscreen(false);
    QTRY_COMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).size(), 1);
    QCOMPARE(shell.received(WM_LAUNCHER_FULLSCREEN).at(0).wParam, WPARAM(0));
    QVERIFY(!container->fullscreenMode);
    QCOMPARE(DeviceWindows::parent(w), shell.item);
    QVERIFY(DeviceWindows::isVisible(shell.taskBar));
}

void tst_CoreApplication::containerShowInFullscreen()
{
    container = std::make_unique<AppContainer>(shell.item, 0);
    // Full screen on, then hidden, with the remembered focus cleared and the focus moved to the
    // Today view.
    container->setFullscreen(true);
    container->hide();
    container->previousFocus = 0;
    DeviceWindows::setFocus(shell.todayView);
    // Showing in full screen neither makes the widget visible nor records the focus.
    container->show();
    QVERIFY(!container->isVisible());
    QCOMPARE(container->previousFocus, HWND(0));
}

void tst_CoreApplication::launcherEndsWhenItemWindowGoes_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::newRow("embedded") << false;
    QTest::newRow("full screen") << true;
}

void tst_CoreApplication::launcherEndsWhenItemWindowGoes()
{
    QFETCH(bool, fullscreen);
    start();
    QVERIFY(firstSize());
    if (fullscreen) {
        app->setFullscreen(true);
        QTRY_VERIFY(app->fullscreen());
    }
    // The spy counts the quit that ending the launcher must cause.
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    bool timedOut = false;
    // Runs once exec() starts, so the item window goes while the event loop is running.
    QTimer::singleShot(0, this, [this] { DeviceWindows::destroyWindow(shell.item); });
    // A ten-second guard quits the loop anyway and marks the run as timed out, so a missing quit
    // fails the test instead of hanging.
    QTimer::singleShot(10000, this, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QVERIFY(!timedOut);
    QCOMPARE(quitting.count(), 1);
    // CleanUp ran with the quit: the tray is back.
    QCOMPARE(DeviceWindows::windowRect(shell.tray).top, 294);
}

void tst_CoreApplication::translators()
{
    start();
    // Unloading a name never loaded reports success, and loading a path with no file reports
    // failure.
    QVERIFY(app->unloadTranslator(QStringLiteral("never_loaded")));
    QVERIFY(!app->loadTranslator(appDir.path() + QStringLiteral("/language/missing")));

    // A real translation file for the system locale: loaded once however often it is asked
    // for, so that one unload takes it away again.
    const QString prefix = appDir.path() + QStringLiteral("/language/mine");
    QDir().mkpath(appDir.path() + QStringLiteral("/language"));
    // The file is named after the prefix and the system locale, e.g. .../mine_en_US.qm, so
    // loadTranslator(prefix) finds it whatever the locale is.
    const QString file = prefix + QLatin1Char('_') + QLocale::system().name() + QStringLiteral(".qm");
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(file);
    QVERIFY(QFile::copy(QStringLiteral(KESTROX_TRANSLATIONS_DIR "/clock_de_DE.qm"), file));
    QCOMPARE(QCoreApplication::translate("clock", "Clock"), QStringLiteral("Clock"));
    QVERIFY(app->loadTranslator(prefix));
    QCOMPARE(QCoreApplication::translate("clock", "Clock"), QStringLiteral("Uhr (de_DE)"));
    // A second load of the same prefix does not add another translator, so the single unload below
    // removes the translation.
    QVERIFY(app->loadTranslator(prefix));
    QVERIFY(app->unloadTranslator(prefix));
    QCOMPARE(QCoreApplication::translate("clock", "Clock"), QStringLiteral("Clock"));
}

QTEST_MAIN(tst_CoreApplication)
#include "tst_CoreApplication.moc"
