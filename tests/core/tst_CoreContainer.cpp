// The engine's container on an X server: its X window sits in the Today item's X window
// where the item placed it, also after the device turned and a window of the engine (the
// widget selector) stood in for it and went. The Today screen here is a top-level X window
// held in a frame at an offset, as a window manager holds it; Qt counts that frame as the
// container's own, since the container is a window of its own to Qt.
//
// Under ctest the run is offscreen and has no X window to look at: it is skipped there, and
// the launcher's X11 test runs this executable once more on a private X server
// (QT_QPA_PLATFORM=xcb).

#include "AppContainer.h"
#include "DeviceWindows.h"
#include "ShellFixture.h"
#include "SystemMetrics.h"

#include <QDialog>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

class tst_CoreContainer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void comesBackWhereTheItemPlacedIt();
};

void tst_CoreContainer::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_CoreContainer::comesBackWhereTheItemPlacedIt()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("The container sits in an X window on X11 only");
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    ShellFixture shell;
    shell.build();

    // The frame, the Today screen at (1, 20) in it, and the item's X window below its task
    // bar.
    QWindow frame;
    frame.setGeometry(40, 40, 400, 400);
    frame.show();
    QWidget screen;
    screen.setGeometry(0, 0, 240, 320);
    screen.winId();
    screen.windowHandle()->setParent(&frame);
    screen.show();
    screen.windowHandle()->setPosition(1, 20);
    QWidget item(&screen);
    item.setAttribute(Qt::WA_NativeWindow);
    item.setGeometry(0, 26, 240, 268);
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    DeviceWindows::setNativeId(shell.item, static_cast<std::uint64_t>(item.winId()));

    auto container = std::make_unique<AppContainer>(shell.item, 0);
    container->show();
    const HWND window = container->containerWindow();
    QVERIFY(DeviceWindows::setWindowPos(window, 0, 0, 240, 268));
    QVERIFY(DeviceWindows::postMessage(window, WM_LAUNCHER_SIZE, 0, MAKELPARAM(240, 268)));
    QTRY_VERIFY(container->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(container.get()));
    QWindow *own = container->windowHandle();
    QVERIFY(own);
    QCOMPARE(own->position(), QPoint(0, 0));

    // The device turns twice; the item places the container at each new size.
    QSignalSpy sized(container.get(), &AppContainer::wresized);
    QVERIFY(sized.isValid());
    for (const QSize &size : {QSize(320, 188), QSize(240, 268)}) {
        screen.resize(size.width(), size.height() + 52);
        item.resize(size);
        QVERIFY(DeviceWindows::setWindowPos(window, 0, 0, size.width(), size.height()));
        QVERIFY(DeviceWindows::postMessage(window, WM_LAUNCHER_SIZE, 0, MAKELPARAM(size.width(), size.height())));
        QTRY_COMPARE(container->size(), size);
        QTRY_VERIFY(!sized.isEmpty());
        QCOMPARE(sized.takeLast().at(0).toSize(), size);
    }

    // A window stands in for the engine, and goes: the container is back at its place,
    // not moved by the frame's offset.
    QDialog standIn;
    standIn.show();
    QTRY_VERIFY(!container->isVisible());
    standIn.hide();
    QTRY_VERIFY(container->isVisible());
    // Where the X server has it, as the server tells it: its word on the last turn's size
    // can come after the container shows again.
    QTRY_COMPARE(own->mapToGlobal(QPoint()), item.mapToGlobal(QPoint()));
    QTRY_COMPARE(own->geometry().size(), QSize(240, 268));

    container.reset();
    shell.tearDown();
}

QTEST_MAIN(tst_CoreContainer)
#include "tst_CoreContainer.moc"
