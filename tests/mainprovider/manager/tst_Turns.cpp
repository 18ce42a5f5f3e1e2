// Turns of the view between portrait and landscape, with and without the landscape
// cache: the other orientation's layout set, widgets moved between the windows, the
// hidden widgets and the cache, the drag-lock widget across a turn, and removing or
// iconizing a widget both orientations share. The view turns as on a device: the
// screen's metrics change and the Today item resizes the view.

#include "DeviceWindows.h"
#include "LinearTransformation.h"
#include "ManagerFixture.h"
#include "Widget.h"
#include "WidgetInstance.h"

class tst_Turns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void withoutCacheNoFileForTheNewSet();
    void withoutCacheBothOrientationsUseHalfZero();
    void withCache_data();
    void withCache();
    void setsPerOrientation();
    void uninstalledWidgetDropped();
    void dragLockWidgetAcrossTurns();
    void removeSharedWidget();
    void droppedOnTheBarThenTurned();
    void cachedWidgetReadyForItsTurn_data();
    void cachedWidgetReadyForItsTurn();
    void turnDuringSlide_data();
    void turnDuringSlide();

private:
    ManagerFixture f;

    // Writes a landscape layout file, entries as ManagerFixture::writeLayout takes them.
    bool writeLandscape(const QString &entries, const QString &set = QStringLiteral("0"))
    {
        return f.writeLayout(entries, QStringLiteral("tmp"))
            && QFile::rename(f.path("layouts/LayoutPtmp.xml"),
                             f.path(QStringLiteral("layouts/LayoutL") + set + QStringLiteral(".xml")));
    }
    void listen()
    {
        f.run(QStringLiteral(
            "events = [];"
            "registerEventHandler(MAIN, function() { events.push('W' + VIRiv.currentWindow()); }, 'WindowChanged');"
            "registerEventHandler(MAIN, function() { events.push('L' + VIRiv.currentLayout()); }, 'LayoutChanged');"));
    }
    QString events() { return f.run(QStringLiteral("events.join(',')")).toString(); }
    KSObject *widget(const char *uniqueId)
    {
        const QScriptValue found = f.run(QStringLiteral("VIRiv.findWidget('%1')").arg(QLatin1String(uniqueId)));
        return qobject_cast<KSObject *>(found.toQObject());
    }
    KSObject *cache() { return f.find(QStringLiteral("MAIN.WidgetsCache")); }
    QString cacheIds()
    {
        QStringList ids = ManagerFixture::childIds(cache());
        ids.sort();
        return ids.join(QLatin1Char(' '));
    }
    WidgetInstance *instance(int half, const QString &id)
    {
        return in(f.provider, &ProviderAccess::instances)[half].value(id);
    }
};

void tst_Turns::withoutCacheNoFileForTheNewSet()
{
    QSettings().setValue(QStringLiteral("main/landscapeCache"), false);
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0")));
    QVERIFY(f.start());
    QVERIFY(!QFile::exists(f.path("layouts/LayoutL0.xml")));
    listen();
    f.clearLog();
    QVERIFY(f.turn(true));

    QTRY_COMPARE(events(), QStringLiteral("L0"));
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.instanceIds(0), QString());
    QCOMPARE(f.log(), QStringLiteral("clockW.onUnload,icon clockW.onWidgetLoad"));
    QCOMPARE(ManagerFixture::read(f.path("layouts/LayoutL0.xml")),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout><Background "
                        "FileName=\"images/backgrounds/BackL.png\"/></Layout>"));
    QCOMPARE(QSettings().value(QStringLiteral("main/currentLayoutSetL")).toString(), QStringLiteral("0"));
    // The windows and the indicator follow the new width.
    QCOMPARE(f.window(1)->x(), 320);
    QCOMPARE(f.find(QStringLiteral("MAIN.PageWindow"))->x(), 260);

    // Back in portrait the portrait file opens the clock again.
    QVERIFY(f.turn(false));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(70,10)"));
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentIndex, 0);
}

void tst_Turns::withoutCacheBothOrientationsUseHalfZero()
{
    QSettings().setValue(QStringLiteral("main/landscapeCache"), false);
    QSettings().setValue(QStringLiteral("main/currentLayoutSetL"), QStringLiteral("2"));
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0")));
    QVERIFY(writeLandscape(QStringLiteral("clockW|110|60|false|0;diceW|65|5|false|1"), QStringLiteral("2")));
    QVERIFY(f.start());
    f.rememberWindow(1, 2, 1);
    listen();
    QPointer<KSObject> clock = widget("clock");
    QVERIFY(f.turn(true));
    QTRY_COMPARE(events(), QStringLiteral("L2,W1"));
    // The clock keeps its object and moves; the set's file names the screen's letter.
    QCOMPARE(widget("clock"), clock.data());
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(110,60) 1:diceW(65,5)"));
    QCOMPARE(f.instanceIds(0), QStringLiteral("clockW diceW"));
    QCOMPARE(f.instanceIds(1), QString());
    QCOMPARE(f.currentLayout(), 2);
    QCOMPARE(f.currentWindow(), 1);
    QVERIFY(f.window(1)->getVisible());
    QVERIFY(!f.window(0)->getVisible());

    // A change in landscape is saved to the landscape file at the next turn.
    f.run(QStringLiteral("VIRiv.showWidget('note', 1, 1); VIRiv.moveTo(VIRiv.findWidget('clock'), 70, 80)"));
    f.provider->dragged(clock);
    QVERIFY(f.turn(false));
    QVERIFY(ManagerFixture::read(f.path("layouts/LayoutL2.xml")).contains("X=\"70\" Y=\"80\""));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(70,10)"));
}

void tst_Turns::withCache_data()
{
    QTest::addColumn<QString>("portrait");  // layout entries before start-up
    QTest::addColumn<QString>("landscape");
    QTest::addColumn<QString>("cachedAtStart");
    QTest::addColumn<QString>("shown");     // after the turn to landscape
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("log");

    QTest::newRow("shared object moves, no onWidgetLoad")
        << "clockW|70|10|false|0" << "clockW|110|60|false|0" << "" << "0:clockW(110,60)" << "" << ""
        << "WLOCKW brokenW diceW noteW" << "";
    QTest::newRow("landscape only: from the cache")
        << "clockW|70|10|false|0" << "clockW|110|60|false|0;diceW|65|5|false|0" << "diceW"
        << "0:clockW(110,60) 0:diceW(65,5)" << "" << "" << "WLOCKW brokenW noteW"
        << "icon diceW.onWidgetClosing,icon diceW.onUnload,diceW.onWidgetLoad";
    QTest::newRow("portrait only: into the cache, icon back")
        << "clockW|70|10|false|0;diceW|65|5|false|0" << "clockW|110|60|false|0" << "" << "0:clockW(110,60)" << ""
        << "diceW" << "WLOCKW brokenW diceW noteW" << "diceW.onUnload,icon diceW.onWidgetLoad";
    QTest::newRow("hidden before, shown now: onWidgetLoad")
        << "clockW|70|10|true|0" << "clockW|110|60|false|0" << "" << "0:clockW(110,60)" << "" << ""
        << "WLOCKW brokenW diceW noteW" << "icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad";
    QTest::newRow("turning hidden: onUnload, icon back")
        << "clockW|70|10|false|0" << "clockW|110|60|true|0" << "" << "" << "clockW" << ""
        << "WLOCKW brokenW clockW diceW noteW" << "icon clockW.onWidgetLoad,clockW.onUnload";
    QTest::newRow("generator turning hidden: no icon")
        << "note%0%0P%3%|70|10|false|0" << "note%0%0P%3%|110|60|true|0" << "" << "" << "note%0%0P%3%" << ""
        << "WLOCKW brokenW clockW diceW noteW" << "note%0%0P%3%.onUnload";
    // It had its "onUnload" when it was hidden; it gets no second one.
    QTest::newRow("hidden, not in landscape: into the cache quietly")
        << "diceW|65|5|true|0" << "" << "" << "" << "" << "diceW" << "WLOCKW brokenW clockW diceW noteW" << "";
    QTest::newRow("window 1 of landscape")
        << "" << "diceW|65|5|false|1" << "diceW" << "1:diceW(65,5)" << "" << "" << "WLOCKW brokenW clockW noteW"
        << "icon diceW.onWidgetClosing,icon diceW.onUnload,diceW.onWidgetLoad";
}

void tst_Turns::withCache()
{
    QFETCH(QString, portrait);
    QFETCH(QString, landscape);
    QFETCH(QString, cachedAtStart);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);
    QFETCH(QString, cached);
    QFETCH(QString, bar);
    QFETCH(QString, log);
    QVERIFY(f.writeLayout(portrait));
    QVERIFY(writeLandscape(landscape));
    QVERIFY(f.start());
    QCOMPARE(cacheIds(), cachedAtStart);
    const QStringList landscapeNames = [&] {
        QStringList names;
        for (const QString &entry : landscape.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            names << entry.section(QLatin1Char('|'), 0, 0);
        names.sort();
        return names;
    }();
    QCOMPARE(f.instanceIds(1), landscapeNames.join(QLatin1Char(' ')));
    const QString portraitShown = f.shown();
    const QString portraitHidden = f.hiddenIds();
    const QString portraitBar = f.barIds();
    listen();
    f.clearLog();

    QVERIFY(f.turn(true));
    QCOMPARE(f.shown(), shown);
    QCOMPARE(f.hiddenIds(), hidden);
    QCOMPARE(cacheIds(), cached);
    QCOMPARE(f.barIds(), bar);
    QCOMPARE(f.log(), log);
    QTRY_COMPARE(events(), QStringLiteral("L0"));
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentIndex, 1);
    // Every shown object names the landscape instance.
    for (WidgetInstance *i : in(f.provider, &ProviderAccess::instances)[1]) {
        if (i->object && !i->object->isMarkedForDeletion() && i->object->parent != cache())
            QCOMPARE(i->object->userData, static_cast<void *>(i));
    }

    // And back: the portrait arrangement returns.
    QVERIFY(f.turn(false));
    QCOMPARE(f.shown(), portraitShown);
    QCOMPARE(f.hiddenIds(), portraitHidden);
    QCOMPARE(f.barIds(), portraitBar);
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentIndex, 0);
}

void tst_Turns::setsPerOrientation()
{
    QSettings().setValue(QStringLiteral("main/currentLayoutSetP"), QStringLiteral("1"));
    QSettings().setValue(QStringLiteral("main/currentLayoutSetL"), QStringLiteral("0"));
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0"), QStringLiteral("1")));
    QVERIFY(writeLandscape(QStringLiteral("diceW|65|5|false|0")));
    QVERIFY(f.start());
    QCOMPARE(f.currentLayout(), 1);
    QVERIFY(f.turn(true));
    QCOMPARE(f.currentLayout(), 0);
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentSet, QStringLiteral("0"));
    QCOMPARE(f.shown(), QStringLiteral("0:diceW(65,5)"));

    // A change in landscape goes to the landscape set 0, the portrait set 1 keeps its own.
    const QByteArray portraitFile = ManagerFixture::read(f.path("layouts/LayoutP1.xml"));
    f.run(QStringLiteral("VIRiv.showWidget('clock', 30, 40)"));
    QVERIFY(f.turn(false));
    QVERIFY(ManagerFixture::read(f.path("layouts/LayoutL0.xml")).contains("Name=\"clockW\" X=\"30\" Y=\"40\""));
    QCOMPARE(ManagerFixture::read(f.path("layouts/LayoutP1.xml")), portraitFile);
    QCOMPARE(f.currentLayout(), 1);
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(70,10)"));
}

void tst_Turns::uninstalledWidgetDropped()
{
    QVERIFY(writeLandscape(QStringLiteral("ghostW|65|5|false|0;diceW|61|1|false|0")));
    QVERIFY(f.start());
    // Cached without the entry of the widget that is not installed.
    QVERIFY(!in(f.provider, &ProviderAccess::layoutSets).store().contains(QStringLiteral("ghostW"), 1));
    QVERIFY(in(f.provider, &ProviderAccess::layoutSets).store().contains(QStringLiteral("diceW"), 1));
    QVERIFY(f.turn(true));
    QCOMPARE(f.shown(), QStringLiteral("0:diceW(61,1)"));
    f.run(QStringLiteral("VIRiv.moveTo(VIRiv.findWidget('dice'), 2, 2)"));
    f.provider->dragged(widget("dice"));
    QVERIFY(f.turn(false));
    QVERIFY(!ManagerFixture::read(f.path("layouts/LayoutL0.xml")).contains("ghostW"));
}

void tst_Turns::dragLockWidgetAcrossTurns()
{
    QSettings().setValue(QStringLiteral("main/dragLock"), true);
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0")));
    QVERIFY(f.start());
    QCOMPARE(f.shown(), QStringLiteral("0:WLOCKW(100,100) 0:clockW(70,10)"));
    QPointer<KSObject> lock = f.child(f.window(0), QStringLiteral("WLOCKW"));
    f.clearLog();

    QVERIFY(f.turn(true));
    // One object, still in front at (100, 100), now the landscape orientation's.
    QCOMPARE(f.shown(), QStringLiteral("0:WLOCKW(100,100)"));
    QCOMPARE(f.child(f.window(0), QStringLiteral("WLOCKW")), lock.data());
    QVERIFY(instance(1, QStringLiteral("WLOCKW")));
    QVERIFY(!instance(0, QStringLiteral("WLOCKW")));
    QCOMPARE(lock->userData, static_cast<void *>(instance(1, QStringLiteral("WLOCKW"))));
    QVERIFY(!f.log().contains(QLatin1String("WLOCKW.onUnload")));

    QVERIFY(f.turn(false));
    QCOMPARE(f.shown(), QStringLiteral("0:WLOCKW(100,100) 0:clockW(70,10)"));
    QCOMPARE(f.child(f.window(0), QStringLiteral("WLOCKW")), lock.data());
    QVERIFY(instance(0, QStringLiteral("WLOCKW")));
    QVERIFY(!instance(1, QStringLiteral("WLOCKW")));
    QVERIFY(!f.barIds().contains(QLatin1String("WLOCKW")));
}

void tst_Turns::removeSharedWidget()
{
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0")));
    QVERIFY(writeLandscape(QStringLiteral("clockW|110|60|false|0")));
    QVERIFY(f.start());
    QCOMPARE(instance(0, QStringLiteral("clockW"))->object, instance(1, QStringLiteral("clockW"))->object);
    f.clearLog();
    QVERIFY(f.provider->removeWidget(QStringLiteral("clock")));
    QCOMPARE(f.log(), QStringLiteral("clockW.onUnload"));
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.instanceIds(0), QString());
    QCOMPARE(f.instanceIds(1), QString());
    QVERIFY(f.turn(true));
    QCOMPARE(f.shown(), QString());
}

void tst_Turns::droppedOnTheBarThenTurned()
{
    QVERIFY(writeLandscape(QStringLiteral("clockW|150|100|false|0")));
    // Without snapping, the drag in landscape below ends where the finger leaves it.
    QSettings().setValue(QStringLiteral("main/snapping"), false);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.run(QStringLiteral("VIRiv.showWidget('clock', 120, 130)"));
    QPointer<KSObject> clock = widget("clock");
    QVERIFY(clock);

    // Onto the bar: the object waits in the cache for the landscape orientation.
    f.drag(ManagerFixture::middleOf(clock), QPointF(30, 100), 6);
    QVERIFY(f.child(f.bar(), QStringLiteral("clockW")));
    QCOMPARE(f.shown(), QString());
    QCOMPARE(cacheIds(), QStringLiteral("clockW"));
    QVERIFY(clock);
    QCOMPARE(clock->userData, static_cast<void *>(instance(1, QStringLiteral("clockW"))));
    QCOMPARE(f.instanceIds(0), QString());

    QVERIFY(f.turn(true));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(150,100)"));
    QVERIFY(!f.child(f.bar(), QStringLiteral("clockW")));
    // A drag of it in landscape lands in the landscape layout.
    f.drag(ManagerFixture::middleOf(clock), ManagerFixture::middleOf(clock) + QPointF(10, 20));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(160,120)"));
    QCOMPARE(f.layout(), QStringLiteral("clockW(160,120,0)"));
}

void tst_Turns::cachedWidgetReadyForItsTurn_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("dropKey");
    QTest::newRow("ordinary") << "diceW" << "$Widget$";
    QTest::newRow("generator") << "note%0%0L%0%" << "$GWidget$";
}

// A widget only the other orientation shows waits in the cache readied as one opened in
// its orientation: its drop key, its icon form, the instance it names and its drag signals,
// which after the turn record where it is dragged in that orientation's layout.
void tst_Turns::cachedWidgetReadyForItsTurn()
{
    QFETCH(QString, id);
    QFETCH(QString, dropKey);
    QVERIFY(writeLandscape(id + QStringLiteral("|150|100|false|0")));
    QSettings().setValue(QStringLiteral("main/snapping"), false);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QPointer<KSObject> object = f.child(cache(), id);
    QVERIFY(object);
    QCOMPARE(object->rare().dropKey, dropKey);
    QVERIFY(!object->rare().iconizeObjectFile.isEmpty());
    QVERIFY(!object->getIconized());
    QCOMPARE(object->userData, static_cast<void *>(instance(1, id)));

    QVERIFY(f.turn(true));
    QCOMPARE(f.shown(), QStringLiteral("0:%1(150,100)").arg(id));
    f.drag(ManagerFixture::middleOf(object), ManagerFixture::middleOf(object) + QPointF(10, 20));
    QCOMPARE(f.layout(), QStringLiteral("%1(160,120,0)").arg(id));
}

void tst_Turns::turnDuringSlide_data()
{
    QTest::addColumn<bool>("cache");
    QTest::addColumn<QString>("slide");          // what runs when the view turns
    QTest::addColumn<int>("landscapeWindow");    // the window landscape set 0 remembers
    QTest::addColumn<QString>("portraitLayout"); // portrait set 1's file afterwards

    const QString set1 = QStringLiteral("diceW(20,30,0)");
    for (const bool cache : {true, false}) {
        const char *c = cache ? "cache" : "no cache";
        QTest::addRow("%s, window slide", c) << cache << "window" << 0 << QString();
        QTest::addRow("%s, window slide, turn to another window", c) << cache << "window" << 2 << QString();
        QTest::addRow("%s, layout slide leaving", c) << cache << "leaving" << 0 << set1;
        QTest::addRow("%s, layout slide leaving, turn to another window", c) << cache << "leaving" << 2 << set1;
        QTest::addRow("%s, layout slide entering", c) << cache << "entering" << 0 << set1;
        QTest::addRow("%s, layout slide entering, turn to another window", c) << cache << "entering" << 2 << set1;
    }
}

// A turn halfway through a slide ends the slide: dragging is the user's again (and stays
// so after a restart), no switch waits for ever, and the windows stand where the new
// orientation puts them.
void tst_Turns::turnDuringSlide()
{
    QFETCH(bool, cache);
    QFETCH(QString, slide);
    QFETCH(int, landscapeWindow);
    QFETCH(QString, portraitLayout);
    QSettings().setValue(QStringLiteral("main/landscapeCache"), cache);
    QVERIFY(f.writeLayout(QStringLiteral("clockW|70|10|false|0")));
    QVERIFY(f.writeLayout(QStringLiteral("diceW|80|30|false|0"), QStringLiteral("1")));
    QVERIFY(f.start());
    f.rememberWindow(1, 0, landscapeWindow);
    listen();
    QVERIFY(!f.app->getDragLock());

    // The slide, frozen halfway on its own time line.
    KSObject *moving = f.window(slide == QLatin1String("window") ? 1 : 0);
    bool frozen = false;
    const auto freeze = [&] {
        auto *t = qobject_cast<LinearTransformation *>(moving->transform());
        if (frozen || !t || !t->getTimeLine())
            return;
        QTimeLine *timeLine = t->getTimeLine();
        timeLine->setPaused(true);
        timeLine->setCurrentTime(timeLine->duration() / 2);
        frozen = true;
    };
    // The set enters on a new transformation, made when the old set has left.
    QMetaObject::Connection entering;
    if (slide == QLatin1String("entering"))
        entering = connect(moving, &KSObject::transformFinished, this, freeze);
    f.run(slide == QLatin1String("window") ? QStringLiteral("VIRiv.switchWindow(1)")
                                           : QStringLiteral("VIRiv.switchLayout(1)"));
    if (slide != QLatin1String("entering"))
        freeze();
    QTRY_VERIFY_WITH_TIMEOUT(frozen, 10000);
    disconnect(entering);
    if (slide == QLatin1String("entering"))
        QCOMPARE(events(), QStringLiteral("L1"));
    QVERIFY(moving->y() != 0 || moving->x() != 0);
    QVERIFY(in(f.provider, &SwitcherAccess::transitioning));
    // Dragging stays locked until the new set is in place.
    QCOMPARE(f.app->getDragLock(), slide != QLatin1String("entering"));
    QVERIFY(!QSettings().value(QStringLiteral("main/dragLock")).toBool());

    QVERIFY(f.turn(true));
    QVERIFY(!in(f.provider, &SwitcherAccess::transitioning));
    QVERIFY(!f.app->getDragLock());
    QVERIFY(!in(f.provider, &ProviderAccess::switcher).savedDragLock());
    QCOMPARE(f.currentWindow(), landscapeWindow);
    for (int w = 0; w < 3; ++w)
        QCOMPARE(f.window(w)->getVisible(), w == landscapeWindow);
    QCOMPARE(QPoint(f.window(landscapeWindow)->x(), f.window(landscapeWindow)->y()), QPoint(0, 0));
    if (!portraitLayout.isNull()) {
        // The set the slide went to was entered: portrait set 1 is the portrait one now.
        QCOMPARE(QSettings().value(QStringLiteral("main/currentLayoutSetP")).toString(), QStringLiteral("1"));
        QVERIFY(ManagerFixture::read(f.path("layouts/LayoutP1.xml")).contains("diceW"));
    }

    // Switches go on as before, with and without a slide waiting behind another.
    f.run(QStringLiteral("VIRiv.switchWindow(1); VIRiv.switchLayout(2)"));
    QTRY_VERIFY_WITH_TIMEOUT(!in(f.provider, &SwitcherAccess::transitioning) &&
                                 in(f.provider, &SwitcherAccess::pendingSwitches).isEmpty(),
                             10000);
    QCOMPARE(f.currentLayout(), 2);
    QVERIFY(!f.app->getDragLock());

    // Nor does a restart find dragging locked.
    f.stop();
    QVERIFY(!QSettings().value(QStringLiteral("main/dragLock")).toBool());
}

QTEST_MAIN(tst_Turns)
#include "tst_Turns.moc"
