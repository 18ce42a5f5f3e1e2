// Windows and layout sets: window and layout-set slides, the queue of switches asked for
// while a slide runs, the drag lock during a slide, gestures and their wraps, the page
// indicator and the VIRiv commands of windows, layout sets and the background. Slides
// run on their real time lines; the tests wait for them to end.

#include "GestureParam.h"
#include "KSErrorNote.h"
#include "KSImage.h"
#include "LinearTransformation.h"
#include "KSText.h"
#include "ManagerFixture.h"

#include <QTimerEvent>

class tst_WindowsAndLayouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void windowSlide();
    void currentWindowDoesNothing();
    void twoQuickSwipesQueue();
    void layoutSlide();
    void layoutSlideToRememberedWindow();
    void reloadOfTheCurrentSet();
    void slideTimeLines();
    void gestures_data();
    void gestures();
    void indicator();
    void userDragLockKept();
    void slideLockNeverSaved();
    void missingContainer();
    void switchesFromHandlers_data();
    void switchesFromHandlers();
    void commandArguments_data();
    void commandArguments();
    void changeBackground();
    void onLayout();
    void noteOfABrokenWidgetStaysInItsWindow_data();
    void noteOfABrokenWidgetStaysInItsWindow();

private:
    ManagerFixture f;

    bool idle()
    {
        return !in(f.provider, &SwitcherAccess::transitioning) &&
               in(f.provider, &SwitcherAccess::pendingSwitches).isEmpty();
    }
    // Scripts note "W<window>" at every "WindowChanged" and "L<set>" at every
    // "LayoutChanged" in the global array `events`. An object has one handler per event:
    // a test's own handler replaces these.
    void listen()
    {
        f.run(QStringLiteral(
            "events = [];"
            "registerEventHandler(MAIN, function() { events.push('W' + VIRiv.currentWindow()); }, 'WindowChanged');"
            "registerEventHandler(MAIN, function() { events.push('L' + VIRiv.currentLayout()); }, 'LayoutChanged');"));
    }
    QString events() { return f.run(QStringLiteral("events.join(',')")).toString(); }
    int window() { return f.currentWindow(); }
    int set() { return f.currentLayout(); }
    QString indicatorText()
    {
        KSText *text = qobject_cast<KSText *>(f.find(QStringLiteral("MAIN.PageWindow.Text")));
        return text ? text->getText() : QString();
    }
};

#define WAIT_IDLE() QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000)

void tst_WindowsAndLayouts::windowSlide()
{
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|10|false|1")));
    QVERIFY(f.start());
    listen();
    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    QTRY_VERIFY(in(f.provider, &SwitcherAccess::transitioning));
    // The new window starts out of view to the right and dragging is locked for the slide.
    QVERIFY(f.window(1)->getVisible());
    QVERIFY(f.app->getDragLock());
    QCOMPARE(window(), 1);
    QCOMPARE(indicatorText(), QStringLiteral("1 | 0"));
    WAIT_IDLE();

    QCOMPARE(events(), QStringLiteral("W1"));
    QCOMPARE(f.window(1)->x(), 0);
    QCOMPARE(f.window(1)->y(), 0);
    QCOMPARE(f.window(0)->x(), -f.app->width());
    QVERIFY(!f.window(0)->getVisible());
    QVERIFY(!f.app->getDragLock());
    QCOMPARE(in(f.provider, &ProviderAccess::place).rememberedWindow(0, 0), 1);
    QCOMPARE(f.run(QStringLiteral("VIRiv.currentWindow()")).toString(), QStringLiteral("1"));
    // The widget of the window shown snaps again.
    QCOMPARE(in(f.provider, &ProviderAccess::snapping).snapper().entryCount(), 1);

    // Back to window 0: it comes in from the left.
    f.run(QStringLiteral("VIRiv.switchWindow(0)"));
    QTRY_VERIFY(in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(f.window(0)->x() < 0);
    WAIT_IDLE();
    QCOMPARE(f.window(0)->x(), 0);
    QCOMPARE(f.window(1)->x(), f.app->width());
    QCOMPARE(events(), QStringLiteral("W1,W0"));
}

void tst_WindowsAndLayouts::currentWindowDoesNothing()
{
    QVERIFY(f.start());
    listen();
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::switcher), ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)));
    f.app->setDragLock(false);
    f.run(QStringLiteral("VIRiv.switchWindow(0)"));
    QVERIFY(!in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(!f.app->getDragLock());
    QCOMPARE(ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)), 0);
    QVERIFY(!f.find(QStringLiteral("MAIN.PageWindow"))->getVisible());
    QCoreApplication::processEvents();
    QCOMPARE(events(), QString());
}

void tst_WindowsAndLayouts::twoQuickSwipesQueue()
{
    QVERIFY(f.start());
    listen();
    GestureParam first(4);
    f.provider->gesture(&first);
    QVERIFY(first.handled);
    GestureParam second(4);
    f.provider->gesture(&second);
    QVERIFY(second.handled);
    // The second swipe waits for the first slide.
    QCOMPARE(in(f.provider, &SwitcherAccess::pendingSwitches).size(), 1);
    QCOMPARE(in(f.provider, &SwitcherAccess::pendingSwitches).head().index, 2);
    QVERIFY(in(f.provider, &SwitcherAccess::pendingSwitches).head().isWindow);
    QCOMPARE(window(), 1);
    WAIT_IDLE();
    QCOMPARE(window(), 2);
    QCOMPARE(events(), QStringLiteral("W1,W2"));
    QVERIFY(!f.window(0)->getVisible());
    QVERIFY(!f.window(1)->getVisible());
    QVERIFY(f.window(2)->getVisible());
    QCOMPARE(f.window(2)->x(), 0);
    QVERIFY(!f.app->getDragLock());
}

void tst_WindowsAndLayouts::layoutSlide()
{
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|10|false|0")));
    QVERIFY(f.writeLayout(QStringLiteral("diceW|20|30|false|0"), QStringLiteral("1")));
    QVERIFY(f.start());
    listen();
    f.clearLog();
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    QTRY_VERIFY(in(f.provider, &SwitcherAccess::transitioning));
    // The set is written as the slide starts; dragging is locked.
    QCOMPARE(QSettings().value(QStringLiteral("main/currentLayoutSetP")).toString(), QStringLiteral("1"));
    QVERIFY(f.app->getDragLock());
    QCOMPARE(indicatorText(), QStringLiteral("0 | 1"));
    // Going forward the window leaves upwards.
    QTRY_VERIFY(f.window(0)->y() != 0);
    QVERIFY(f.window(0)->y() < 0);
    // The new set arrives as the window starts to slide in from below.
    QTRY_COMPARE(events(), QStringLiteral("L1"));
    QCOMPARE(f.shown(), QStringLiteral("0:diceW(20,30)"));
    WAIT_IDLE();
    QCOMPARE(f.window(0)->y(), 0);
    QCOMPARE(events(), QStringLiteral("L1"));
    QVERIFY(!f.app->getDragLock());
    QCOMPARE(f.log(), QStringLiteral("clockW.onUnload,icon clockW.onWidgetLoad,icon diceW.onWidgetClosing,"
                                     "icon diceW.onUnload,diceW.onWidgetLoad"));
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentSet, QStringLiteral("1"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.currentLayout()")).toString(), QStringLiteral("1"));

    // Back to set 0: down, and the set has kept its widget.
    f.run(QStringLiteral("VIRiv.switchLayout(0)"));
    QTRY_VERIFY(f.window(0)->y() != 0);
    QVERIFY(f.window(0)->y() > 0);
    WAIT_IDLE();
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(10,10)"));

    // A set without a file is made with the default background.
    f.run(QStringLiteral("VIRiv.switchLayout(3)"));
    WAIT_IDLE();
    QCOMPARE(f.shown(), QString());
    QVERIFY(QFile::exists(f.path("layouts/LayoutP3.xml")));
}

void tst_WindowsAndLayouts::layoutSlideToRememberedWindow()
{
    QVERIFY(f.writeLayout(QStringLiteral("diceW|20|30|false|2"), QStringLiteral("1")));
    QVERIFY(f.start());
    f.rememberWindow(0, 1, 2);
    listen();
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    WAIT_IDLE();
    // The set's window comes first, then the set slides in on it.
    QCOMPARE(events(), QStringLiteral("W2,L1"));
    QCOMPARE(window(), 2);
    QVERIFY(!f.window(0)->getVisible());
    QCOMPARE(f.window(0)->x(), f.app->width());
    QVERIFY(f.window(2)->getVisible());
    QCOMPARE(f.window(2)->x(), 0);
    QCOMPARE(f.window(2)->y(), 0);
    QCOMPARE(f.shown(), QStringLiteral("2:diceW(20,30)"));
}

void tst_WindowsAndLayouts::reloadOfTheCurrentSet()
{
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|10|false|0")));
    QVERIFY(f.start());
    listen();
    // A change on disk shows once the set is asked for again.
    QVERIFY(f.writeLayout(QStringLiteral("diceW|1|2|false|0")));
    f.run(QStringLiteral("VIRiv.switchLayout(0)"));
    QTRY_VERIFY(in(f.provider, &SwitcherAccess::transitioning));
    WAIT_IDLE();
    QCOMPARE(events(), QStringLiteral("L0"));
    QCOMPARE(f.shown(), QStringLiteral("0:diceW(1,2)"));
}

// The slides' own time lines, held halfway: a window slide of 400 ms, a layout slide of
// 300 ms out and 300 ms in, all at 20 frames a second and easing out, so that halfway in
// time at least half the way is behind.
void tst_WindowsAndLayouts::slideTimeLines()
{
    QVERIFY(f.start());
    const int w = f.app->width();
    const int h = f.app->height();
    const auto hold = [](KSObject *o, int duration) -> QTimeLine * {
        auto *t = qobject_cast<LinearTransformation *>(o->transform());
        QTimeLine *line = t ? t->getTimeLine() : nullptr;
        // A time line of another length, frames or curve is not the slide's.
        if (!line || line->duration() != duration || line->startFrame() != 0
            || line->endFrame() != duration * 20 / 1000 || line->easingCurve().type() != QEasingCurve::OutCurve)
            return nullptr;
        line->setPaused(true);
        line->setCurrentTime(duration / 2);
        return line;
    };

    // The layout slide's second half starts when the first has ended.
    QTimeLine *entering = nullptr;
    KSObject *container = f.window(0);
    const QMetaObject::Connection hook = connect(container, &KSObject::transformFinished, this, [&] {
        if (!entering)
            entering = hold(container, 300);
    });
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    QTimeLine *leaving = hold(container, 300);
    QVERIFY(leaving);
    QVERIFY2(container->y() <= -h / 2 && container->y() > -h, qPrintable(QString::number(container->y())));
    leaving->setPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(entering, 10000);
    disconnect(hook);
    // The new set comes in from below.
    QVERIFY2(container->y() > 0 && container->y() <= h / 2, qPrintable(QString::number(container->y())));
    entering->setPaused(false);
    WAIT_IDLE();
    QCOMPARE(container->y(), 0);

    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    QTimeLine *windows = hold(f.window(1), 400);
    QVERIFY(windows);
    // The old window follows the new one's time line.
    auto *follower = qobject_cast<LinearTransformation *>(f.window(0)->transform());
    QVERIFY(follower);
    QCOMPARE(follower->getTimeLine(), windows);
    QVERIFY2(f.window(1)->x() > 0 && f.window(1)->x() <= w / 2, qPrintable(QString::number(f.window(1)->x())));
    QCOMPARE(f.window(0)->x(), f.window(1)->x() - w);
    windows->setPaused(false);
    WAIT_IDLE();
    QCOMPARE(f.window(1)->x(), 0);
}

void tst_WindowsAndLayouts::gestures_data()
{
    QTest::addColumn<int>("maxLayouts");
    QTest::addColumn<int>("startSet");
    QTest::addColumn<int>("startWindow");
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("set");      // afterwards
    QTest::addColumn<int>("window");   // afterwards
    QTest::addColumn<int>("entersAt"); // -1 above or left, 1 below or right, 0 no slide

    QTest::newRow("1 previous set") << 4 << 2 << 0 << 1 << 1 << 0 << -1;
    QTest::newRow("1 from set 0 to the last, from above") << 4 << 0 << 0 << 1 << 3 << 0 << -1;
    QTest::newRow("1 from beyond the sets to the last") << 2 << 3 << 0 << 1 << 1 << 0 << -1;
    QTest::newRow("2 next set") << 4 << 1 << 0 << 2 << 2 << 0 << 1;
    QTest::newRow("2 from the last set to 0, from below") << 4 << 3 << 0 << 2 << 0 << 0 << 1;
    QTest::newRow("2 from beyond the sets to 0") << 2 << 3 << 0 << 2 << 0 << 0 << 1;
    QTest::newRow("3 previous window") << 4 << 0 << 2 << 3 << 0 << 1 << -1;
    QTest::newRow("3 from window 0 to the last, from the left") << 4 << 0 << 0 << 3 << 0 << 2 << -1;
    QTest::newRow("4 next window") << 4 << 0 << 0 << 4 << 0 << 1 << 1;
    QTest::newRow("4 from the last window to 0, from the right") << 4 << 0 << 2 << 4 << 0 << 0 << 1;
    QTest::newRow("another number") << 4 << 0 << 0 << 7 << 0 << 0 << 0;
}

void tst_WindowsAndLayouts::gestures()
{
    QFETCH(int, maxLayouts);
    QFETCH(int, startSet);
    QFETCH(int, startWindow);
    QFETCH(int, gesture);
    QFETCH(int, set);
    QFETCH(int, window);
    QFETCH(int, entersAt);
    QSettings().setValue(QStringLiteral("main/maxLayouts"), 4);
    QSettings().setValue(QStringLiteral("main/currentLayoutSetP"), QString::number(startSet));
    QVERIFY(f.start());
    // Fewer sets than before, as the selector leaves them.
    in(f.provider, &ProviderAccess::place).setLayoutCount(maxLayouts);
    if (startWindow != 0) {
        in(f.provider, &ProviderAccess::switcher).switchWindow(startWindow, false);
        WAIT_IDLE();
    }

    GestureParam handled(gesture);
    handled.handled = true;
    f.provider->gesture(&handled);
    QVERIFY(idle());

    GestureParam p(gesture);
    f.provider->gesture(&p);
    QVERIFY(p.handled);
    if (entersAt == 0) {
        QVERIFY(idle());
    } else if (gesture <= 2) {
        // The old set leaves to the side opposite to where the new one enters.
        KSObject *container = f.window(startWindow);
        QTRY_VERIFY(container->y() != 0);
        QCOMPARE(container->y() < 0 ? 1 : -1, entersAt);
    } else {
        KSObject *incoming = f.window(window);
        QCOMPARE(incoming->x() > 0 ? 1 : -1, entersAt);
    }
    WAIT_IDLE();
    QCOMPARE(this->set(), set);
    QCOMPARE(this->window(), window);
    QCOMPARE(f.window(window)->x(), 0);
    QCOMPARE(f.window(window)->y(), 0);
}

void tst_WindowsAndLayouts::indicator()
{
    QVERIFY(f.start());
    KSObject *indicator = f.find(QStringLiteral("MAIN.PageWindow"));
    QVERIFY(indicator);
    QCOMPARE(indicator->x(), f.app->width() - 60);
    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    QTRY_VERIFY(in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(indicator->getVisible());
    QCOMPARE(indicatorText(), QStringLiteral("1 | 0"));
    // A request while the slide runs waits and shows the indicator again.
    f.run(QStringLiteral("VIRiv.switchWindow(2)"));
    QTRY_COMPARE(in(f.provider, &SwitcherAccess::pendingSwitches).size(), 1);
    QVERIFY(ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)) != 0);
    WAIT_IDLE();
    QCOMPARE(indicatorText(), QStringLiteral("2 | 0"));
    QVERIFY(indicator->getVisible());

    // Its timer hides it.
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::switcher), ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)));
    QVERIFY(!indicator->getVisible());
    QCOMPARE(ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)), 0);
}

void tst_WindowsAndLayouts::userDragLockKept()
{
    QVERIFY(f.start());
    f.app->setDragLock(true);
    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    WAIT_IDLE();
    QVERIFY(f.app->getDragLock());
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    WAIT_IDLE();
    QVERIFY(f.app->getDragLock());
    QVERIFY(in(f.provider, &ProviderAccess::switcher).savedDragLock());
}

// The lock a slide forces on is the slide's, not the user's: it is never written as the
// user's drag lock, also when the program ends in the middle of a slide.
void tst_WindowsAndLayouts::slideLockNeverSaved()
{
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    QVERIFY(in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(f.app->getDragLock());
    QVERIFY(!QSettings().value(QStringLiteral("main/dragLock")).toBool());
    f.stop();
    QVERIFY(QSettings().contains(QStringLiteral("main/dragLock")));
    QVERIFY(!QSettings().value(QStringLiteral("main/dragLock")).toBool());
    QVERIFY(f.start());
    QVERIFY(!f.app->getDragLock());
}

void tst_WindowsAndLayouts::missingContainer()
{
    QVERIFY(f.start());
    listen();
    in(f.provider, &ProviderAccess::windows).setContainer(1, nullptr);
    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    QVERIFY(!in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(!f.app->getDragLock());
    QCOMPARE(window(), 0);

    // The other windows still work.
    f.run(QStringLiteral("VIRiv.switchWindow(2)"));
    WAIT_IDLE();
    QCOMPARE(window(), 2);
    QCOMPARE(events(), QStringLiteral("W2"));

    // Without the current window no layout slide starts either.
    in(f.provider, &ProviderAccess::windows).setContainer(2, nullptr);
    f.run(QStringLiteral("VIRiv.switchLayout(1)"));
    QVERIFY(idle());
    QCOMPARE(set(), 0);
    QVERIFY(!f.app->getDragLock());
}

void tst_WindowsAndLayouts::switchesFromHandlers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("events");
    QTest::newRow("a window switch from LayoutChanged")
        << "var once = true; registerEventHandler(MAIN, function() { events.push('L' + VIRiv.currentLayout()); "
           "if (once) { once = false; VIRiv.switchWindow(2); } }, 'LayoutChanged'); VIRiv.switchLayout(1)"
        << "L1,W2";
    QTest::newRow("a layout switch from WindowChanged")
        << "var once = true; registerEventHandler(MAIN, function() { events.push('W' + VIRiv.currentWindow()); "
           "if (once) { once = false; VIRiv.switchLayout(2); } }, 'WindowChanged'); VIRiv.switchWindow(1)"
        << "W1,W0,L2"; // set 2 remembers window 0
}

void tst_WindowsAndLayouts::switchesFromHandlers()
{
    QFETCH(QString, script);
    QFETCH(QString, events);
    QVERIFY(f.start());
    listen();
    f.run(script);
    // The comparison after the wait names the events seen when they differ.
    const bool ended = QTest::qWaitFor([&]() { return this->events() == events && idle(); }, 10000);
    QCOMPARE(this->events(), events);
    QVERIFY(ended);
    QVERIFY(!f.app->getDragLock());
}

void tst_WindowsAndLayouts::commandArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("set");
    QTest::newRow("window 1.7 is window 1") << "VIRiv.switchWindow(1.7)" << 1 << 0;
    QTest::newRow("window out of range") << "VIRiv.switchWindow(3)" << 0 << 0;
    QTest::newRow("window negative") << "VIRiv.switchWindow(-1)" << 0 << 0;
    QTest::newRow("window NaN") << "VIRiv.switchWindow(NaN)" << 0 << 0;
    QTest::newRow("window Infinity") << "VIRiv.switchWindow(Infinity)" << 0 << 0;
    QTest::newRow("window as text") << "VIRiv.switchWindow('1')" << 0 << 0;
    QTest::newRow("window with two arguments") << "VIRiv.switchWindow(1, 2)" << 0 << 0;
    QTest::newRow("window without argument") << "VIRiv.switchWindow()" << 0 << 0;
    QTest::newRow("set 3") << "VIRiv.switchLayout(3)" << 0 << 3;
    QTest::newRow("set out of range") << "VIRiv.switchLayout(4)" << 0 << 0;
    QTest::newRow("set 1e300") << "VIRiv.switchLayout(1e300)" << 0 << 0;
    QTest::newRow("set -Infinity") << "VIRiv.switchLayout(-Infinity)" << 0 << 0;
    QTest::newRow("set as bool") << "VIRiv.switchLayout(true)" << 0 << 0;
}

void tst_WindowsAndLayouts::commandArguments()
{
    QFETCH(QString, script);
    QFETCH(int, window);
    QFETCH(int, set);
    QVERIFY(f.start());
    f.run(script);
    WAIT_IDLE();
    QCOMPARE(this->window(), window);
    QCOMPARE(this->set(), set);
}

void tst_WindowsAndLayouts::changeBackground()
{
    QVERIFY(f.start());
    const QString file = f.path("layouts/LayoutP0.xml");
    const QByteArray before = ManagerFixture::read(file);
    f.run(QStringLiteral("VIRiv.changeBackground(5); VIRiv.changeBackground()"));
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().background(),
             QStringLiteral("images/backgrounds/BackP.png"));
    QCOMPARE(ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets)), 0);

    f.run(QStringLiteral("VIRiv.changeBackground('images/backgrounds/BackL.png', 'ignored')"));
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().background(),
             QStringLiteral("images/backgrounds/BackL.png"));
    KSImage *background = qobject_cast<KSImage *>(f.find(QStringLiteral("MAIN.Background")));
    QVERIFY(background);
    QVERIFY2(background->imageName.contains(QLatin1String("BackL")), qPrintable(background->imageName));
    // Saved later, by the delayed save: no event loop ran since the change, so its timer
    // is still waiting and the file is as it was.
    const int timer = ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets));
    QVERIFY(timer != 0);
    QCOMPARE(ManagerFixture::read(file), before);
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::layoutSets), timer);
    QVERIFY(ManagerFixture::read(file).contains("images/backgrounds/BackL.png"));

    // A character no XML document can hold does not make the layout unwritable.
    f.run(QStringLiteral("VIRiv.changeBackground('images/backgrounds/Back\\u0001P.png')"));
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::layoutSets), ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets)));
    QVERIFY(ManagerFixture::read(file).contains("images/backgrounds/BackP.png"));
    QVERIFY(!in(f.provider, &ProviderAccess::layoutSets).store().isDirty());
}

void tst_WindowsAndLayouts::onLayout()
{
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|10|false|0")));
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.showWidget('dice', 5, 5); VIRiv.setOpenAtStartup(VIRiv.findWidget('dice'), true, false)"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout(VIRiv.findWidget('clock'))")).toString(), QStringLiteral("true"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout({id: 'diceW'})")).toString(), QStringLiteral("true"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout({id: 'noteW'})")).toString(), QStringLiteral("false"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout({})")).toString(), QStringLiteral("false"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout(5)")).toString(), QStringLiteral("false"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout()")).toString(), QStringLiteral("false"));
    QCOMPARE(f.run(QStringLiteral("VIRiv.onLayout(VIRiv.findWidget('clock'), 1)")).toString(),
             QStringLiteral("false"));
}

QTEST_MAIN(tst_WindowsAndLayouts)
void tst_WindowsAndLayouts::noteOfABrokenWidgetStaysInItsWindow_data()
{
    QTest::addColumn<int>("dock"); // the bar's side: 0 left, 1 right
    QTest::newRow("bar on the left") << 0;
    QTest::newRow("bar on the right") << 1;
}

// The note of a widget whose object file is malformed stands in the widget's window, beside
// the widgets bar as widgets do (under it, its words were cut off), in both turns: it
// slides away with the window and comes back with it. A tap on it takes it away.
void tst_WindowsAndLayouts::noteOfABrokenWidgetStaysInItsWindow()
{
    QFETCH(int, dock);
    QSettings().setValue(QStringLiteral("main/currentDock"), dock);
    ManagerFixture::write(f.path("objects/clock.xml"), "<Root Size=\"60;40\"><Group Id=\"a\"/>\n<Group Id=\"b\" <");
    f.writeLayout(QStringLiteral("clockW|100|100|false|0"));
    QVERIFY(QFile::copy(f.path("layouts/LayoutP0.xml"), f.path("layouts/LayoutL0.xml")));
    f.start();
    QVERIFY(f.child(f.window(0), QStringLiteral("clockW")));
    const auto shownNote = [this] {
        for (QGraphicsItem *item : f.app->scene()->items()) {
            auto *found = qgraphicsitem_cast<KSErrorNote *>(item);
            if (found && found->isVisible())
                return found;
        }
        return static_cast<KSErrorNote *>(nullptr);
    };
    KSObject *bar = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    QVERIFY(bar);
    // Wholly in view and beside the bar, in portrait and after a turn to landscape.
    QRectF portrait;
    for (bool landscape : {false, true}) {
        if (landscape)
            QVERIFY(f.turn(true));
        KSErrorNote *note = shownNote();
        QVERIFY(note);
        const QRectF view = f.app->mapToScene(f.app->viewport()->rect()).boundingRect();
        const QRectF barAt = bar->GetItem()->sceneBoundingRect();
        const QRectF shown = note->sceneBoundingRect();
        if (!landscape)
            portrait = shown;
        const QString where = QStringLiteral("note %1,%2 %3x%4, bar from x %5 to %6, view %7 wide")
                                  .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                  .arg(barAt.left()).arg(barAt.right()).arg(view.width());
        QVERIFY(note->isVisible());
        QVERIFY2(view.contains(shown), qPrintable(where));
        QVERIFY2(!barAt.intersects(shown), qPrintable(where));
        QVERIFY2(shown.width() >= view.width() - barAt.width() - 12, qPrintable(where));
    }
    // Back in portrait, where it stood.
    QVERIFY(f.turn(false));
    QPointer<KSErrorNote> note = shownNote();
    QVERIFY(note);
    const QRectF shown = note->sceneBoundingRect();
    QCOMPARE(shown, portrait);

    f.run(QStringLiteral("VIRiv.switchWindow(1)"));
    WAIT_IDLE();
    const QRectF view = f.app->mapToScene(f.app->viewport()->rect()).boundingRect();
    QVERIFY(!note->isVisible() || !view.intersects(note->sceneBoundingRect()));
    f.run(QStringLiteral("VIRiv.switchWindow(0)"));
    WAIT_IDLE();
    QVERIFY(note->isVisible());
    QCOMPARE(note->sceneBoundingRect(), shown);

    f.tap(shown.center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!note);
    QCOMPARE(window(), 0);
}

#include "tst_WindowsAndLayouts.moc"
