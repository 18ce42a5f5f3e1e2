// The list under a finger: taps that select and click, drags, the children of a row, taps
// on a place the program moved, flings and the elastic return at the ends.

#include "FlickListFixture.h"

#include <QSignalSpy>
#include <QStandardPaths>

class tst_FlickListTouch : public QObject, public FlickListFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void taps_data();
    void taps();
    void dragDoesNotClick();
    void draggedListSelectsNothing_data();
    void draggedListSelectsNothing();
    void tenPixelsIsNeitherTapNorMove();
    void childOfSelectedRow();
    void listMovedUnderTheFinger_data();
    void listMovedUnderTheFinger();
    void focusScrollDuringTheTap();
    void quickTapOnAMovedPlace_data();
    void quickTapOnAMovedPlace();
    void moveHandlesNoOtherEvents();
    void fling_data();
    void fling();
    void flingRunsOut();
    void flingStopsAtRestingEnd();
    void elasticReturn_data();
    void elasticReturn();
    void pressStopsMotion_data();
    void pressStopsMotion();
};

void tst_FlickListTouch::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_FlickListTouch::init()
{
    QVERIFY(showList());
}

void tst_FlickListTouch::cleanup()
{
    QVERIFY(closeList());
}

void tst_FlickListTouch::taps_data()
{
    QTest::addColumn<QList<int>>("taps");         // row positions; -1 is empty space
    QTest::addColumn<QStringList>("selections"); // "row:previous", "-" for none
    QTest::addColumn<QStringList>("clicks");

    QTest::newRow("tap selects") << QList<int>{1} << QStringList{"1:-"} << QStringList{};
    QTest::newRow("second tap clicks") << QList<int>{1, 1} << QStringList{"1:-", "1:1"} << QStringList{"1"};
    QTest::newRow("tap another row") << QList<int>{1, 2} << QStringList{"1:-", "2:1"} << QStringList{};
    QTest::newRow("third tap clicks again") << QList<int>{0, 0, 0} << QStringList{"0:-", "0:0", "0:0"}
                                            << QStringList{"0", "0"};
    QTest::newRow("empty space keeps the selection") << QList<int>{1, -1, 1} << QStringList{"1:-", "1:1"}
                                                     << QStringList{"1"};
}

void tst_FlickListTouch::taps()
{
    QFETCH(QList<int>, taps);
    QFETCH(QStringList, selections);
    QFETCH(QStringList, clicks);

    addRows(3);
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(selectedSpy.isValid());
    QVERIFY(clickedSpy.isValid());

    for (int row : qAsConst(taps))
        tap(viewY(row < 0 ? 250 : 65 + 30 * row));

    auto name = [](const QVariant &v) {
        IFlickListItem *row = v.value<IFlickListItem *>();
        return row ? QString::number(row->index) : QStringLiteral("-");
    };
    QStringList seenSelections;
    for (const QList<QVariant> &args : qAsConst(selectedSpy))
        seenSelections << name(args.at(0)) + QLatin1Char(':') + name(args.at(1));
    QStringList seenClicks;
    for (const QList<QVariant> &args : qAsConst(clickedSpy))
        seenClicks << name(args.at(0));
    QCOMPARE(seenSelections, selections);
    QCOMPARE(seenClicks, clicks);
    QCOMPARE(value(), 50);
}

void tst_FlickListTouch::dragDoesNotClick()
{
    addRows(30);
    tap(viewY(95));
    QCOMPARE(list->selected(), list->item(1));
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(clickedSpy.isValid());

    const int y = viewY(95);
    press(y);
    moveTo(y - 20);
    QCOMPARE(value(), 70);
    moveTo(y - 50);
    QCOMPARE(value(), 100);
    list->now += 1000;
    release(y - 50);

    QCOMPARE(clickedSpy.count(), 0);
    QVERIFY(!list->isMoving());
    QCOMPARE(value(), 100);
}

// A drag that starts on a row leaves the selection as it was before the press, so the
// next single tap on that row selects it and does not open it; the same holds for a tap
// whose list moved under the finger.
void tst_FlickListTouch::draggedListSelectsNothing_data()
{
    QTest::addColumn<int>("selectedBefore"); // -1: none
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("dragged");       // else: the list was scrolled by the program

    QTest::newRow("drag from another row") << 1 << 3 << true;
    QTest::newRow("drag with nothing selected") << -1 << 3 << true;
    QTest::newRow("drag from the selected row") << 1 << 1 << true;
    QTest::newRow("tap on a list that moved") << 1 << 3 << false;
}

void tst_FlickListTouch::draggedListSelectsNothing()
{
    QFETCH(int, selectedBefore);
    QFETCH(int, pressed);
    QFETCH(bool, dragged);

    addRows(30);
    if (selectedBefore >= 0)
        tap(viewY(65 + 30 * selectedBefore));
    IFlickListItem *before = selectedBefore >= 0 ? list->item(selectedBefore) : nullptr;
    QCOMPARE(list->selected(), before);
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(clickedSpy.isValid());

    const int y = viewY(65 + 30 * pressed);
    press(y);
    QCOMPARE(list->selected(), list->item(pressed)); // the finger's row shows pressed
    if (dragged) {
        moveTo(y - 40);
        list->now += 1000;
        release(y - 40);
    } else {
        list->verticalScrollBar()->setValue(value() + 30);
        release(y);
    }
    QCOMPARE(clickedSpy.count(), 0);
    QCOMPARE(list->selected(), before);
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->isSelected(), list->item(i) == before);

    // The next single tap on the dragged row, once the person has seen where it stands,
    // selects it; it opens only when it was the selected row already.
    list->verticalScrollBar()->setValue(50);
    list->now += 1000;
    tap(viewY(65 + 30 * pressed));
    QCOMPARE(list->selected(), list->item(pressed));
    QCOMPARE(clickedSpy.count(), pressed == selectedBefore ? 1 : 0);
}

void tst_FlickListTouch::tenPixelsIsNeitherTapNorMove()
{
    addRows(30);
    auto *panel = new Panel(list->item(1), QRectF(100, 0, 100, 30));
    tap(viewY(95));
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(clickedSpy.isValid());

    const int y = viewY(95);
    press(y, 150);
    moveTo(y - 10, 150);
    QCOMPARE(value(), 50);
    list->now += 100;
    release(y - 10, 150);

    QCOMPARE(clickedSpy.count(), 0);
    QCOMPARE(panel->presses, 0);
    // The release ended a drag: 10 pixels in 100 ms is a slow fling.
    QVERIFY(list->isMoving());
}

void tst_FlickListTouch::childOfSelectedRow()
{
    addRows(3);
    auto *panel1 = new Panel(list->item(1), QRectF(100, 0, 100, 30));
    auto *panel2 = new Panel(list->item(2), QRectF(100, 0, 100, 30));
    tap(viewY(95));
    QCOMPARE(list->selected(), list->item(1));
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(selectedSpy.isValid());
    QVERIFY(clickedSpy.isValid());

    // A tap inside the selected row's panel goes to the panel, at the release.
    const int y = viewY(95);
    press(y, 150);
    QCOMPARE(panel1->presses, 0);
    release(y, 150);
    QCOMPARE(panel1->presses, 1);
    QCOMPARE(selectedSpy.count(), 0);
    QCOMPARE(clickedSpy.count(), 0);
    QCOMPARE(list->selected(), list->item(1));

    // A drag that starts there gives the panel nothing.
    press(y, 150);
    moveTo(y + 40, 150);
    list->now += 1000;
    release(y + 40, 150);
    QCOMPARE(panel1->presses, 1);

    // The panel does not keep the mouse: later taps go where they land (once the list
    // has stood still where it was scrolled to).
    list->verticalScrollBar()->setValue(50);
    list->now += 1000;
    tap(viewY(125));
    QCOMPARE(list->selected(), list->item(2));
    tap(viewY(125), 150);
    QCOMPARE(panel1->presses, 1);
    QCOMPARE(panel2->presses, 1);
}

// A release acts only on what was pressed: a list that moved under the finger between
// press and release, by the finger or by the program, neither clicks nor hands the tap to
// the item that has come under the finger.
void tst_FlickListTouch::listMovedUnderTheFinger_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("x"); // 20: on the selected row itself; 150: on its panel

    for (const char *change : {"scrolled by the program", "row above grew", "dragged away and back", "row removed"}) {
        QTest::addRow("%s, row", change) << QString::fromLatin1(change) << 20;
        QTest::addRow("%s, panel", change) << QString::fromLatin1(change) << 150;
    }
}

void tst_FlickListTouch::listMovedUnderTheFinger()
{
    QFETCH(QString, change);
    QFETCH(int, x);

    addRows(12);
    QList<Panel *> panels;
    for (int i = 0; i < list->count(); ++i)
        panels << new Panel(list->item(i), QRectF(100, 0, 100, 30));
    tap(viewY(95));
    IFlickListItem *pressedRow = list->item(1);
    QCOMPARE(list->selected(), pressedRow);
    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(clickedSpy.isValid());

    const int y = viewY(95);
    press(y, x);
    if (change == QLatin1String("scrolled by the program")) {
        list->verticalScrollBar()->setValue(value() + 30);
    } else if (change == QLatin1String("row above grew")) {
        static_cast<TestRow *>(list->item(0))->resize(60);
    } else if (change == QLatin1String("dragged away and back")) {
        moveTo(y + 30, x);
        moveTo(y + 3, x);
    } else {
        list->removeItem(pressedRow);
        panels.removeAt(1);
        delete pressedRow;
    }
    release(y + (change == QLatin1String("dragged away and back") ? 3 : 0), x);

    QCOMPARE(clickedSpy.count(), 0);
    for (Panel *panel : qAsConst(panels))
        QCOMPARE(panel->presses, 0);
}

// A tap that takes the focus from an editor whose leaving scrolls the list (a settings
// panel's text row does this) is handed to the item the finger pressed, not to the one
// the scroll brings under it.
void tst_FlickListTouch::focusScrollDuringTheTap()
{
    host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    addRows(12);
    auto *editor = new Editor(list->item(1), QRectF(100, 0, 100, 15), list, 30);
    auto *button = new Panel(list->item(1), QRectF(100, 15, 100, 15));
    auto *below = new Panel(list->item(2), QRectF(100, 15, 100, 15));
    tap(viewY(95));
    QCOMPARE(list->selected(), list->item(1));
    editor->setFocus();
    QVERIFY(editor->hasFocus());
    const int before = value();

    tap(viewY(100), 150);

    QVERIFY(!editor->hasFocus());
    QCOMPARE(value(), before + 30);
    QCOMPARE(button->presses, 1);
    QCOMPARE(below->presses, 0);
    QCOMPARE(editor->presses, 0);
}

// A tap less than half a second after the program moved the rows acts only where the move
// changed nothing: a row scrolled up as the tap before opened it, or pushed down by the
// panels it opened, was aimed at where it stood before (a tap aimed at one line lands on
// the next). Such a tap reaches no panel and opens no row; it only selects the row it
// landed on, and a tap repeated at once is held back as well. Rows that have stood still
// for half a second take the tap.
void tst_FlickListTouch::quickTapOnAMovedPlace_data()
{
    QTest::addColumn<bool>("scrolls"); // the opening scrolls the list 30 px up
    QTest::addColumn<bool>("dragged"); // the person drags the list 40 px up after it
    QTest::addColumn<int>("wait");     // ms before the next press
    QTest::addColumn<int>("y");        // where it lands, view coordinates
    QTest::addColumn<int>("x");        // 20: on a row itself; 150: on a panel
    QTest::addColumn<bool>("acts");    // reaches a panel or opens (clicks) a row
    QTest::addColumn<int>("selected"); // the selected row afterwards

    // Row 5 stands at 150..180; opened, it grows to 90: its name, "Enabled", "Uninstall".
    // Scrolled up by 30, "Uninstall" stands where "Enabled" would have appeared.
    QTest::newRow("aimed at Enabled, lands on Uninstall") << true << false << 300 << 195 << 150 << false << 5;
    QTest::newRow("the same, aimed anew 0.7 s later") << true << false << 700 << 195 << 150 << true << 5;
    QTest::newRow("the same a second later") << true << false << 1000 << 195 << 150 << true << 5;
    QTest::newRow("aimed at the row below, lands on the opened row") << false << false << 300 << 195 << 20 << false
                                                                      << 5;
    QTest::newRow("a row pushed down is only selected") << false << false << 300 << 255 << 150 << false << 6;
    QTest::newRow("the opened row's name line stayed") << false << false << 300 << 165 << 150 << true << 5;
    QTest::newRow("the row above stayed") << false << false << 300 << 75 << 150 << true << 2;
    QTest::newRow("the person dragged the list since") << true << true << 100 << 150 << 150 << true << 5;
}

void tst_FlickListTouch::quickTapOnAMovedPlace()
{
    QFETCH(bool, scrolls);
    QFETCH(bool, dragged);
    QFETCH(int, wait);
    QFETCH(int, y);
    QFETCH(int, x);
    QFETCH(bool, acts);
    QFETCH(int, selected);

    addRows(12);
    QList<Panel *> panels;
    for (int i = 0; i < list->count(); ++i)
        panels << new Panel(list->item(i), QRectF(100, 0, 100, 30));
    auto *opened = static_cast<TestRow *>(list->item(5));
    QCOMPARE(viewY(opened->y()), 150);
    connect(list, &FlickList::clicked, this, [&](IFlickListItem *row) {
        if (row != opened || opened->rowHeight != 30)
            return;
        panels << new Panel(opened, QRectF(100, 30, 100, 30)) << new Panel(opened, QRectF(100, 60, 100, 30));
        opened->resize(90);
        if (scrolls)
            list->verticalScrollBar()->setValue(value() + 30);
    });
    // Two quick taps on a list that does not move: the second opens the row.
    tap(165);
    list->now += 100;
    tap(165);
    QCOMPARE(opened->rowHeight, 90.0f);
    const quint32 movedAt = list->now;
    if (dragged)
        drag(250, -40, 650);
    list->now += wait;

    QSignalSpy clickedSpy(list, &FlickList::clicked);
    QVERIFY(clickedSpy.isValid());
    const auto reached = [&panels, &clickedSpy] {
        int n = clickedSpy.count();
        for (Panel *panel : qAsConst(panels))
            n += panel->presses;
        return n;
    };
    int before = reached();
    tap(y, x);
    QCOMPARE(reached() != before, acts);
    QCOMPARE(list->selected(), list->item(selected));
    if (acts)
        return;
    // The rows stay remembered as they stood before the move: the tap repeated at once,
    // since nothing happened, is held back too; one on rows that stood still for half a
    // second since the move acts where it lands.
    before = reached();
    list->now += 100;
    QVERIFY(list->now - movedAt < 500);
    tap(y, x);
    QCOMPARE(reached(), before);
    list->now = movedAt + 500;
    tap(y, x);
    QVERIFY(reached() != before);
}

void tst_FlickListTouch::moveHandlesNoOtherEvents()
{
    addRows(30);
    PostedEventProbe probe;
    press(150);
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    moveTo(100);
    QCOMPARE(value(), 100);
    QVERIFY(!probe.received);
    release(100);

    QCoreApplication::sendPostedEvents(&probe);
    QVERIFY(probe.received);
}

void tst_FlickListTouch::fling_data()
{
    QTest::addColumn<int>("fingerDy"); // negative: the finger moves up, the content follows
    QTest::addColumn<quint32>("pressTick");
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<bool>("vga");
    QTest::addColumn<bool>("flings");
    QTest::addColumn<int>("firstStep"); // change of the scroll value at the first tick

    // The first tick takes the deceleration (2) off the speed before moving.
    QTest::newRow("100 px in 200 ms: speed 25") << -100 << 1000u << 200u << false << true << 23;
    QTest::newRow("downward flick") << 100 << 1000u << 200u << false << true << -23;
    QTest::newRow("400 px in 100 ms: limited to 70") << -400 << 1000u << 100u << false << true << 68;
    QTest::newRow("limit doubled on VGA") << -400 << 1000u << 100u << true << true << 138;
    QTest::newRow("599 ms still flings") << -300 << 1000u << 599u << false << true << 23;
    QTest::newRow("600 ms starts no fling") << -300 << 1000u << 600u << false << false << 0;
    QTest::newRow("no time counts as 1 ms") << -100 << 1000u << 0u << false << true << 68;
    QTest::newRow("clock wrapped since the press") << -100 << 0xFFFFFF00u << 0x200u << false << false << 0;
}

void tst_FlickListTouch::fling()
{
    QFETCH(int, fingerDy);
    QFETCH(quint32, pressTick);
    QFETCH(quint32, ms);
    QFETCH(bool, vga);
    QFETCH(bool, flings);
    QFETCH(int, firstStep);

    if (vga)
        QVERIFY(SystemMetrics::setScreenSize(480, 640));
    addRows(60);
    list->verticalScrollBar()->setValue(600);
    list->now = pressTick;

    drag(150, fingerDy, ms);
    const int afterDrag = value();
    QCOMPARE(afterDrag, 600 - fingerDy);
    QCOMPARE(list->isMoving(), flings);
    if (flings) {
        list->tick();
        QCOMPARE(value() - afterDrag, firstStep);
    }
}

void tst_FlickListTouch::flingRunsOut()
{
    addRows(60);
    list->verticalScrollBar()->setValue(400);
    drag(150, -100, 200);
    QCOMPARE(value(), 500);

    // Speed 25 loses 2 a tick: 23 + 21 + ... + 1, and the tick that finds it spent
    // still moves by it (-1).
    QCOMPARE(runMotion(), 13);
    QCOMPARE(value(), 500 + 144 - 1);
}

void tst_FlickListTouch::flingStopsAtRestingEnd()
{
    addRows(60);
    const int restingEnd = maximum() - 50;
    list->verticalScrollBar()->setValue(restingEnd - 120);
    drag(150, -20, 10);
    QCOMPARE(value(), restingEnd - 100);
    QVERIFY(list->isMoving());

    QCOMPARE(runMotion(), 2);
    QCOMPARE(value(), restingEnd);
}

void tst_FlickListTouch::elasticReturn_data()
{
    QTest::addColumn<bool>("atBottom");
    QTest::newRow("above the first row") << false;
    QTest::newRow("below the end") << true;
}

void tst_FlickListTouch::elasticReturn()
{
    QFETCH(bool, atBottom);

    addRows(30);
    const int restingEnd = maximum() - 50;
    const int start = atBottom ? restingEnd : 50;
    list->verticalScrollBar()->setValue(start);

    // Fast enough to fling, but the end is in the margin: the list returns instead.
    drag(150, atBottom ? -30 : 30, 50);
    QCOMPARE(value(), atBottom ? restingEnd + 30 : 20);
    if (!atBottom)
        QCOMPARE(viewY(50), 30); // the first row stands 30 pixels below the top
    QVERIFY(list->isMoving());

    list->tick();
    QVERIFY(!list->isMoving());
    QCOMPARE(value(), start);
}

void tst_FlickListTouch::pressStopsMotion_data()
{
    QTest::addColumn<int>("fingerDy");
    QTest::newRow("fling") << -100;
    QTest::newRow("elastic return") << 30;
}

void tst_FlickListTouch::pressStopsMotion()
{
    QFETCH(int, fingerDy);

    addRows(60);
    drag(150, fingerDy, 200);
    QVERIFY(list->isMoving());
    const int before = value();

    press(150);
    QVERIFY(!list->isMoving());
    release(150);
    QVERIFY(!list->isMoving());
    QCOMPARE(value(), before);
}

QTEST_MAIN(tst_FlickListTouch)
#include "tst_FlickListTouch.moc"
