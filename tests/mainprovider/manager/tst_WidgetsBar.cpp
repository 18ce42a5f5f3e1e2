// The widgets bar under the finger: icons dragged out onto a window become widgets,
// widgets dragged back onto the bar become icons, generators give a new instance for
// every drag, hidden widgets come back from their icons, dragged widgets snap to their
// neighbours, and the layout is written once, some time after the last change. Mouse
// events go to the application view as a person's finger would send them.

#include "KSLayoutGroup.h"
#include "LinearTransformation.h"
#include "ManagerFixture.h"
#include "WidgetInstance.h"

#include <QTimeLine>

class tst_WidgetsBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void iconDraggedOntoTheWindow();
    void droppedNearACornerStaysInView_data();
    void droppedNearACornerStaysInView();
    void iconLetGoPastTheBarsEdgeGoesBack();
    void severalDragsWriteTheLayoutOnce();
    void generatorGivesANewInstanceEachDrag();
    void widgetDroppedOnTheBarBecomesItsIcon();
    void hiddenWidgetComesBackFromItsIcon();
    void noteDroppedOnTheBarCloses();
    void noteOpensAgainAtStartUp();
    void iconOfAWidgetThatDoesNotLoadComesBack();
    void snapping_data();
    void snapping();
    void iconsOfNewWidgetsJoinTheBar();
    void widgetWithoutAnIconHasNone();

private:
    void drag(QPointF from, QPointF to, int steps = 4) { f.drag(from, to, steps); }
    static QPointF middleOf(KSObject *o) { return ManagerFixture::middleOf(o); }
    KSObject *icon(const QString &id) { return f.child(f.bar(), id); }

    ManagerFixture f;
};

void tst_WidgetsBar::iconDraggedOntoTheWindow()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.clearLog();
    const QByteArray before = ManagerFixture::read(f.path("layouts/LayoutP0.xml"));

    QPointer<KSObject> clockIcon = icon(QStringLiteral("clockW"));
    QVERIFY(clockIcon);
    drag(middleOf(clockIcon), QPointF(150, 150));

    // The icon left the bar; the widget stands with its middle on the drop point.
    QVERIFY(!icon(QStringLiteral("clockW")));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(120,130)"));
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    QVERIFY(clock);
    WidgetInstance *instance = in(f.provider, &ProviderAccess::instances)[0].value(QStringLiteral("clockW"));
    QVERIFY(instance);
    QCOMPARE(instance->object.data(), clock);
    QCOMPARE(clock->userData, static_cast<void *>(instance));
    QCOMPARE(clock->rare().dropKey, QStringLiteral("$Widget$"));
    QCOMPARE(f.log(), QStringLiteral("icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad"));

    // It grows from 0.7 of its size, past it, back to it.
    auto *grow = qobject_cast<LinearTransformation *>(clock->transform());
    QVERIFY(grow);
    QTimeLine *time = grow->getTimeLine();
    QCOMPARE(time->duration(), 300);
    time->setCurrentTime(0);
    QVERIFY(qAbs(clock->xscale() - 0.7) < 0.01);
    time->setCurrentTime(150);
    QVERIFY(qAbs(clock->xscale() - 1.1) < 0.01);
    time->setCurrentTime(300);
    QVERIFY(qAbs(clock->xscale() - 1.0) < 0.01);
    QVERIFY(qAbs(clock->yscale() - 1.0) < 0.01);

    // Recorded now, written later.
    QCOMPARE(f.layout(), QStringLiteral("clockW(120,130,0)"));
    QVERIFY(ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets)) != 0);
    QCOMPARE(ManagerFixture::read(f.path("layouts/LayoutP0.xml")), before);
    // And it snaps to others from now on.
    QVERIFY(instance->snapEntry.registered);
    QVERIFY(f.boxTexts().isEmpty());
}

// A widget opened by a drop near the screen's edge is moved wholly inside the screen:
// it would otherwise stand centred under the finger, mostly out of view (the bar is docked
// left, 60 wide; the screen is 240 x 294; the clock with its outline is 61 x 41, the note
// 41 x 41).
void tst_WidgetsBar::droppedNearACornerStaysInView_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QPointF>("drop");
    QTest::addColumn<QString>("placed"); // the object's id, x and y, as shown() and layout() give them

    QTest::newRow("clock, top right") << "clock" << QPointF(238, 2) << "clockW(179,0";
    QTest::newRow("clock, bottom right") << "clock" << QPointF(238, 292) << "clockW(179,253";
    // Let go beside the bar, the widget stands beside it, not half under it.
    QTest::newRow("clock, top left beside the bar") << "clock" << QPointF(62, 2) << "clockW(60,0";
    QTest::newRow("clock, bottom left beside the bar") << "clock" << QPointF(62, 292) << "clockW(60,253";
    QTest::newRow("note, bottom right") << "note" << QPointF(239, 293) << "note%0%0P%0%(199,253";
    QTest::newRow("clock, well inside") << "clock" << QPointF(150, 150) << "clockW(120,130";
    // Let go outside the engine's view (over the Today screen's header or soft keys, past
    // its edge): dropped at the nearest point inside it.
    QTest::newRow("clock, past the right edge") << "clock" << QPointF(262, 150) << "clockW(179,130";
    QTest::newRow("clock, over the header") << "clock" << QPointF(150, -12) << "clockW(120,0";
    QTest::newRow("clock, over the soft keys") << "clock" << QPointF(150, 310) << "clockW(120,253";
    QTest::newRow("note, past the bottom right corner") << "note" << QPointF(270, 330) << "note%0%0P%0%(199,253";
}

void tst_WidgetsBar::droppedNearACornerStaysInView()
{
    QFETCH(QString, widget);
    QFETCH(QPointF, drop);
    QFETCH(QString, placed);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QCOMPARE(f.app->width(), 240);
    QCOMPARE(f.app->height(), 294);

    drag(middleOf(icon(widget + QLatin1Char('W'))), drop);

    QCOMPARE(f.shown(), QStringLiteral("0:") + placed + QLatin1Char(')'));
    QCOMPARE(f.layout(), placed + QStringLiteral(",0)"));
    // Every icon but the one of the widget opened stays in the bar (the note's too).
    QStringList bar{"WLOCKW", "brokenW", "clockW", "diceW", "noteW"};
    if (widget != QLatin1String("note"))
        bar.removeOne(widget + QLatin1Char('W'));
    QCOMPARE(f.barIds(), bar.join(QLatin1Char(' ')));
}

// An icon let go past the screen's left edge, beside the bar docked there, is dropped on
// the bar and stands in it again: nothing opens, nothing is stored. So does a generator's
// icon, which the bar takes back although it does not take its notes, there and over the
// bar itself.
void tst_WidgetsBar::iconLetGoPastTheBarsEdgeGoesBack()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    for (const char *widget : {"clockW", "noteW"}) {
        drag(middleOf(icon(QLatin1String(widget))), QPointF(150, 150));
        drag(QPointF(150, 150), QPointF(-15, 120));
    }
    drag(middleOf(icon(QStringLiteral("diceW"))), QPointF(-15, 120));
    const QPointF noteSlot = middleOf(icon(QStringLiteral("noteW")));
    for (const QPointF &at : {QPointF(-15, 120), QPointF(30, 200)}) {
        drag(middleOf(icon(QStringLiteral("noteW"))), at);
        QCOMPARE(middleOf(icon(QStringLiteral("noteW"))), noteSlot);
    }

    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.layout(), QString());
    QCOMPARE(f.instanceIds(), QString());
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
}

void tst_WidgetsBar::severalDragsWriteTheLayoutOnce()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    const QString file = f.path("layouts/LayoutP0.xml");
    const QByteArray before = ManagerFixture::read(file);

    drag(middleOf(icon(QStringLiteral("clockW"))), QPointF(150, 60));
    const int firstTimer = ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets));
    drag(middleOf(icon(QStringLiteral("diceW"))), QPointF(150, 200));
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    QVERIFY(clock);
    drag(middleOf(clock), middleOf(clock) + QPointF(10, 20));
    QCOMPARE(f.layout(), QStringLiteral("clockW(130,60,0) diceW(135,185,0)"));

    // One delayed save, restarted by every change; nothing written yet.
    const int timer = ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets));
    QVERIFY(firstTimer != 0 && timer != 0);
    QCOMPARE(ManagerFixture::read(file), before);
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::layoutSets), timer);
    QCOMPARE(ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets)), 0);
    const QByteArray written = ManagerFixture::read(file);
    QVERIFY(written.contains("<WidgetInfo Name=\"clockW\" X=\"130\" Y=\"60\""));
    QVERIFY(written.contains("<WidgetInfo Name=\"diceW\" X=\"135\" Y=\"185\""));

    // The placements survive a restart.
    f.stop();
    QVERIFY(f.start());
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(130,60) 0:diceW(135,185)"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW noteW"));
}

void tst_WidgetsBar::generatorGivesANewInstanceEachDrag()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    drag(middleOf(icon(QStringLiteral("noteW"))), QPointF(150, 60));
    drag(middleOf(icon(QStringLiteral("noteW"))), QPointF(150, 200));
    QCOMPARE(f.shown(), QStringLiteral("0:note%0%0P%0%(130,40) 0:note%0%0P%1%(130,180)"));
    QCOMPARE(f.instanceIds(), QStringLiteral("note%0%0P%0% note%0%0P%1%"));
    // The icon stays in the bar, at its place.
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    KSObject *note = f.child(f.window(0), QStringLiteral("note%0%0P%1%"));
    QVERIFY(note);
    QCOMPARE(note->rare().dropKey, QStringLiteral("$GWidget$"));
    QCOMPARE(f.layout(), QStringLiteral("note%0%0P%0%(130,40,0) note%0%0P%1%(130,180,0)"));

    // A note dropped outside every window closes.
    QPointF at;
    note->dragFailed(note, at, nullptr);
    QCOMPARE(f.instanceIds(), QStringLiteral("note%0%0P%0%"));
    QVERIFY(!ManagerFixture::read(f.path("layouts/LayoutP0.xml")).contains("note%0%0P%1%"));
}

void tst_WidgetsBar::widgetDroppedOnTheBarBecomesItsIcon()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    drag(middleOf(icon(QStringLiteral("clockW"))), QPointF(150, 150));
    QVERIFY(!icon(QStringLiteral("clockW")));
    f.clearLog();

    drag(QPointF(150, 150), QPointF(30, 100), 6);
    QCOMPARE(f.shown(), QString());
    QVERIFY(icon(QStringLiteral("clockW")));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    QCOMPARE(f.log(), QStringLiteral("clockW.onWidgetClosing,clockW.onUnload,icon clockW.onWidgetLoad"));
    QCOMPARE(f.layout(), QString());
    QCOMPARE(f.instanceIds(), QString());
    QVERIFY(ObjectTimer::of(&in(f.provider, &ProviderAccess::layoutSets)) != 0);
    // The icon is a full icon again: it drags out once more.
    QCOMPARE(icon(QStringLiteral("clockW"))->rare().dropKey, QStringLiteral("$Widget$"));
    drag(middleOf(icon(QStringLiteral("clockW"))), QPointF(150, 100));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(120,80)"));
}

void tst_WidgetsBar::hiddenWidgetComesBackFromItsIcon()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.run(QStringLiteral("VIRiv.showWidget('clock', 100, 20); VIRiv.hideWidget('clock')"));
    QPointer<KSObject> hiddenClock = f.child(f.hidden(), QStringLiteral("clockW"));
    QVERIFY(hiddenClock);
    QVERIFY(icon(QStringLiteral("clockW")));
    f.clearLog();

    drag(middleOf(icon(QStringLiteral("clockW"))), QPointF(150, 150));
    // The same object, not a new copy.
    QCOMPARE(f.child(f.window(0), QStringLiteral("clockW")), hiddenClock.data());
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(120,130)"));
    QCOMPARE(f.hiddenIds(), QString());
    QCOMPARE(f.layout(), QStringLiteral("clockW(120,130,0)"));
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW"));
    QCOMPARE(f.log(), QStringLiteral("icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad"));
}

void tst_WidgetsBar::noteDroppedOnTheBarCloses()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    drag(middleOf(icon(QStringLiteral("noteW"))), QPointF(150, 150));
    QCOMPARE(f.instanceIds(), QStringLiteral("note%0%0P%0%"));
    f.clearLog();

    // The bar takes widgets only: the refused note closes, and its icon stays.
    drag(QPointF(150, 150), QPointF(30, 100), 6);
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.instanceIds(), QString());
    QCOMPARE(f.layout(), QString());
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    QCOMPARE(f.log(), QStringLiteral("note%0%0P%0%.onWidgetClosing,note%0%0P%0%.onUnload"));
    QVERIFY(!ManagerFixture::read(f.path("layouts/LayoutP0.xml")).contains("note%"));
}

// A note (a copy of a generator) that its script asks to open at start-up opens again at
// the next start, where it stood, also after it was closed into the bar.
void tst_WidgetsBar::noteOpensAgainAtStartUp()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    drag(middleOf(icon(QStringLiteral("noteW"))), QPointF(150, 150));
    QCOMPARE(f.shown(), QStringLiteral("0:note%0%0P%0%(130,130)"));
    f.run(QStringLiteral("VIRiv.setOpenAtStartup(MAIN.WidgetsContainerMask.WidgetsContainer0['note%0%0P%0%'], "
                         "true, false)"));
    QCOMPARE(QSettings().value(QStringLiteral("main/loadAtStartup")).toString(), QStringLiteral(";note|130|130|N"));
    drag(QPointF(150, 150), QPointF(30, 100), 6);
    QCOMPARE(f.shown(), QString());
    f.stop();

    QVERIFY(f.start());
    QCOMPARE(f.shown(), QStringLiteral("0:note%0%0P%0%(130,130)"));
    QCOMPARE(f.instanceIds(), QStringLiteral("note%0%0P%0%"));
    QCOMPARE(QSettings().value(QStringLiteral("main/loadAtStartup")).toString(), QStringLiteral("note|130|130|N"));
    // A whole copy: it closes into the bar as a dragged-out one does, and its icon stays.
    KSObject *note = f.child(f.window(0), QStringLiteral("note%0%0P%0%"));
    QVERIFY(note);
    QCOMPARE(note->rare().dropKey, QStringLiteral("$GWidget$"));
    drag(middleOf(note), QPointF(30, 100), 6);
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
}

static QStringList warnings;
static void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

// The icon comes back, and the log names the missing object file, once however often the
// icon is dragged out.
void tst_WidgetsBar::iconOfAWidgetThatDoesNotLoadComesBack()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.clearLog();
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    drag(middleOf(icon(QStringLiteral("brokenW"))), QPointF(150, 150));
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.instanceIds(), QString());
    QCOMPARE(f.layout(), QString());
    QVERIFY(icon(QStringLiteral("brokenW")));
    QCOMPARE(f.log(), QStringLiteral("icon brokenW.onWidgetClosing,icon brokenW.onUnload,icon brokenW.onWidgetLoad"));
    drag(middleOf(icon(QStringLiteral("brokenW"))), QPointF(150, 150));
    QVERIFY(icon(QStringLiteral("brokenW")));
    qInstallMessageHandler(previous);
    const QStringList missing = warnings.filter(QStringLiteral("object file not found"));
    QCOMPARE(missing, QStringList() << QStringLiteral("object file not found: ") + f.path("objects/missing.xml"));
}

void tst_WidgetsBar::snapping_data()
{
    QTest::addColumn<bool>("snapping");
    QTest::addColumn<QPoint>("end");
    // The die's top-left corner ends 4 left of the clock's bottom-left, 5 below it: the
    // left edges line up (the right edges are 14 apart, too far to snap).
    QTest::newRow("snapping on") << true << QPoint(100, 145);
    QTest::newRow("snapping off") << false << QPoint(96, 145);
}

void tst_WidgetsBar::snapping()
{
    QFETCH(bool, snapping);
    QFETCH(QPoint, end);
    QSettings().setValue(QStringLiteral("main/snapping"), snapping);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.run(QStringLiteral("VIRiv.showWidget('clock', 100, 100); VIRiv.showWidget('dice', 150, 250)"));
    QCOMPARE(in(f.provider, &ProviderAccess::snapping).snapper().entryCount(), snapping ? 2 : 0);

    // Two steps: the first stays far from the clock, so nothing snaps on the way.
    drag(QPointF(165, 265), QPointF(111, 160), 2);
    KSObject *dice = f.child(f.window(0), QStringLiteral("diceW"));
    QVERIFY(dice);
    QCOMPARE(QPoint(dice->x(), dice->y()), end);
    QCOMPARE(f.layout(), QStringLiteral("clockW(100,100,0) diceW(%1,%2,0)").arg(end.x()).arg(end.y()));
    if (snapping) {
        WidgetInstance *instance = in(f.provider, &ProviderAccess::instances)[0].value(QStringLiteral("diceW"));
        QCOMPARE(instance->snapEntry.position, end);
    }

    // The clock moved by a script pulls from where it stands now, 100 lower: the die
    // lines up with it there, far from where the clock stood before.
    f.run(QStringLiteral("VIRiv.moveTo(VIRiv.findWidget('clock'), 100, 200); "
                         "VIRiv.moveTo(VIRiv.findWidget('dice'), 150, 250)"));
    drag(QPointF(165, 265), QPointF(111, 260), 2);
    QCOMPARE(QPoint(dice->x(), dice->y()), QPoint(end.x(), 245));
    f.run(QStringLiteral("VIRiv.moveTo(VIRiv.findWidget('clock'), 100, 100)"));

    // A widget moved to another window no longer pulls.
    f.run(QStringLiteral("VIRiv.windowTransfer(VIRiv.findWidget('clock'), 1)"));
    QCOMPARE(in(f.provider, &ProviderAccess::snapping).snapper().entryCount(), snapping ? 1 : 0);
    f.run(QStringLiteral("VIRiv.moveTo(VIRiv.findWidget('dice'), 150, 250)"));
    drag(QPointF(165, 265), QPointF(111, 160), 2);
    QCOMPARE(QPoint(dice->x(), dice->y()), QPoint(96, 145));
}

void tst_WidgetsBar::iconsOfNewWidgetsJoinTheBar()
{
    QVERIFY(f.start());
    auto *strip = qobject_cast<KSLayoutGroup *>(f.bar());
    QVERIFY(strip);
    // The icons stand one under the other, centred across the bar.
    int y = -1;
    for (KSObject *o : strip->items) {
        QVERIFY(o->y() > y);
        y = o->y();
        QCOMPARE(o->x() + o->cmiddleX(), 30);
    }
    QCOMPARE(strip->items.size(), 5);

    // A newly installed widget joins at the end; the others keep their icons.
    QPointer<KSObject> clockIcon = icon(QStringLiteral("clockW"));
    QByteArray catalogue = ManagerFixture::read(f.path("widgets.xml"));
    catalogue.replace("</Widgets>", "<Widget UniqueId=\"extra\" Widget=\"objects/dice.xml\" "
                                    "Icon=\"objects/dice.icon.xml\"/></Widgets>");
    QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
    f.provider->updateWidgetsBar();
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW extraW noteW"));
    QCOMPARE(strip->items.last().data(), icon(QStringLiteral("extraW")));
    QCOMPARE(icon(QStringLiteral("clockW")), clockIcon.data());

    // A removed widget takes its icon and its instances with it.
    f.run(QStringLiteral("VIRiv.showWidget('extra', 100, 100)"));
    QVERIFY(f.provider->removeWidget(QStringLiteral("extra")));
    QCOMPARE(f.shown(), QString());
    QCOMPARE(f.instanceIds(), QString());
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    QVERIFY(f.provider->removeWidget(QStringLiteral("extra")));
}

// A catalogue entry may name no icon: the widget gets none in the bar, and neither its
// reading nor its widget dropped onto the bar shows a box about a picture never named
// (the widget, having nothing to turn into, joins the bar as it is).
void tst_WidgetsBar::widgetWithoutAnIconHasNone()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QByteArray catalogue = ManagerFixture::read(f.path("widgets.xml"));
    catalogue.replace("</Widgets>", "<Widget UniqueId=\"plain\" Widget=\"objects/dice.xml\"/>"
                                    "<Widget UniqueId=\"blank\" Widget=\"objects/dice.xml\" Icon=\"\"/>"
                                    "<Widget UniqueId=\"folder\" Widget=\"objects/dice.xml\" Icon=\"objects/\"/>"
                                    "</Widgets>");
    QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
    f.provider->updateWidgetsBar();
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());

    f.run(QStringLiteral("VIRiv.showWidget('plain', 150, 150)"));
    QCOMPARE(f.shown(), QStringLiteral("0:plainW(150,150)"));
    drag(QPointF(165, 165), QPointF(30, 100), 6);
    QVERIFY(f.child(f.bar(), QStringLiteral("plainW")));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
}

QTEST_MAIN(tst_WidgetsBar)
#include "tst_WidgetsBar.moc"
