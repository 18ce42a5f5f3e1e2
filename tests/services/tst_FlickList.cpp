#include "FlickList.h"
#include "IFlickListItem.h"
#include "SystemMetrics.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

// A row of a given height that records what the list does to it.
class TestRow : public IFlickListItem
{
    Q_OBJECT
public:
    explicit TestRow(float h = 30) : rowHeight(h) {}

    float height() override { return rowHeight; }
    void setWidth(float width) override
    {
        prepareGeometryChange();
        rowWidth = width;
    }
    void paintItem(QPainter *, const QStyleOptionGraphicsItem *, QWidget *, bool) override {}
    QRectF boundingRect() const override { return QRectF(0, 0, rowWidth, rowHeight); }

    void resize(float h)
    {
        prepareGeometryChange();
        rowHeight = h;
        if (flickList)
            flickList->itemHeightChanged(this);
    }

    float rowHeight;
    float rowWidth = 0;
};

// A child panel of a row that counts the presses the scene gives it.
class Panel : public QGraphicsRectItem
{
public:
    Panel(QGraphicsItem *parent, const QRectF &rect) : QGraphicsRectItem(rect, parent) {}
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

// A focusable child of a row that, like a settings panel's text editor, scrolls the list
// by `shift` pixels when it loses the focus.
class Editor : public QGraphicsRectItem
{
public:
    Editor(QGraphicsItem *parent, const QRectF &rect, FlickList *list, int shift)
        : QGraphicsRectItem(rect, parent), list(list), shift(shift)
    {
        setFlag(QGraphicsItem::ItemIsFocusable);
    }
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QGraphicsRectItem::focusOutEvent(event);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + shift);
    }

private:
    FlickList *list;
    int shift;
};

// The list with a clock the test sets and a motion the test steps: the real 50 ms timer
// is swallowed, so a tick happens exactly when the test calls tick().
class TestList : public FlickList
{
public:
    explicit TestList(QWidget *parent) : FlickList(parent)
    {
        setClock([this] { return now; });
    }
    void tick() { advanceMotion(); }

    quint32 now = 1000;

protected:
    void timerEvent(QTimerEvent *) override {}
};

// Receives one posted event, to show when posted events are handled.
class PostedEventProbe : public QObject
{
public:
    bool received = false;

protected:
    void customEvent(QEvent *) override { received = true; }
};

class tst_FlickList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newList();
    void addItem_data();
    void addItem();
    void firstRowScrollsToIt();
    void sceneRect_data();
    void sceneRect();
    void elasticThresholdResizesScene();
    void batchAddition();
    void heightChangeMovesLaterRows();
    void removeItem();
    void removeByIndex();
    void shrinkOrRemovalStaysWithinContent_data();
    void shrinkOrRemovalStaysWithinContent();
    void removeUnknownRowDoesNothing();
    void clearDeletesRowsSilently();
    void resizeWidensRows();
    void neverScrollsSideways();
    void selectFromCode();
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

private:
    TestRow *addRows(int n, float h = 30);
    int viewY(qreal sceneY) const { return list->mapFromScene(QPointF(10, sceneY)).y(); }
    void press(int y, int x = 20) { QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void release(int y, int x = 20) { QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void tap(int y, int x = 20) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void moveTo(int y, int x = 20)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), list->viewport()->mapToGlobal(QPoint(x, y)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
    // Press, move and release with the finger moving `dy` pixels down, released `ms`
    // milliseconds after the press.
    void drag(int fromY, int dy, quint32 ms)
    {
        press(fromY);
        moveTo(fromY + dy / 2);
        moveTo(fromY + dy);
        list->now += ms;
        release(fromY + dy);
    }
    int value() const { return list->verticalScrollBar()->value(); }
    int maximum() const { return list->verticalScrollBar()->maximum(); }
    // Ticks until the motion ends; the number of ticks.
    int runMotion()
    {
        int ticks = 0;
        while (list->isMoving() && ticks < 1000) {
            list->tick();
            ++ticks;
        }
        return ticks;
    }

    std::unique_ptr<QWidget> host;
    TestList *list = nullptr;
};

void tst_FlickList::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_FlickList::init()
{
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    host = std::make_unique<QWidget>();
    host->resize(240, 300);
    list = new TestList(host.get());
    list->setGeometry(0, 0, 240, 300);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
}

void tst_FlickList::cleanup()
{
    host.reset();
    list = nullptr;
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
}

TestRow *tst_FlickList::addRows(int n, float h)
{
    TestRow *first = nullptr;
    for (int i = 0; i < n; ++i) {
        auto *row = new TestRow(h);
        list->addItem(row, -1);
        if (!first)
            first = row;
    }
    return first;
}

void tst_FlickList::newList()
{
    QCOMPARE(value(), 50);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400));
    QVERIFY(!list->selected());
    QCOMPARE(list->count(), 0);
}

void tst_FlickList::addItem_data()
{
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QList<int>>("order"); // which added row stands at each position
    QTest::addColumn<QList<int>>("tops");

    const QList<int> h{30, 40, 20};
    QTest::newRow("append") << h << QList<int>{-1, -1, -1} << QList<int>{0, 1, 2} << QList<int>{50, 80, 120};
    QTest::newRow("insert at the front") << h << QList<int>{-1, -1, 0} << QList<int>{2, 0, 1} << QList<int>{50, 70, 100};
    QTest::newRow("insert in the middle") << h << QList<int>{-1, -1, 1} << QList<int>{0, 2, 1} << QList<int>{50, 80, 100};
    QTest::newRow("index = count appends") << h << QList<int>{-1, -1, 2} << QList<int>{0, 1, 2} << QList<int>{50, 80, 120};
    QTest::newRow("index = count + 1 appends") << h << QList<int>{-1, -1, 3} << QList<int>{0, 1, 2}
                                               << QList<int>{50, 80, 120};
    QTest::newRow("index 0 in an empty list") << QList<int>{30} << QList<int>{0} << QList<int>{0} << QList<int>{50};
    QTest::newRow("beyond count + 1 adds nothing") << h << QList<int>{-1, -1, 4} << QList<int>{0, 1}
                                                   << QList<int>{50, 80};
    QTest::newRow("below -1 adds nothing") << h << QList<int>{-1, -2, -1} << QList<int>{0, 2} << QList<int>{50, 80};
}

void tst_FlickList::addItem()
{
    QFETCH(QList<int>, heights);
    QFETCH(QList<int>, indexes);
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, tops);

    std::vector<TestRow *> added;
    for (int i = 0; i < heights.size(); ++i) {
        auto *row = new TestRow(heights.at(i));
        QCOMPARE(row->index, -1);
        QVERIFY(!row->flickList);
        list->addItem(row, indexes.at(i));
        added.push_back(row);
    }

    QCOMPARE(list->count(), order.size());
    for (int pos = 0; pos < order.size(); ++pos) {
        TestRow *row = added.at(order.at(pos));
        QCOMPARE(list->item(pos), row);
        QCOMPARE(row->index, pos);
        QCOMPARE(row->flickList, list);
        QCOMPARE(row->pos(), QPointF(0, tops.at(pos)));
        QCOMPARE(row->rowWidth, 240.0f);
        QCOMPARE(row->scene(), list->scene());
    }
    // Rows the list refused are untouched and still the caller's.
    for (int i = 0; i < int(added.size()); ++i) {
        if (order.contains(i))
            continue;
        QCOMPARE(added.at(i)->index, -1);
        QVERIFY(!added.at(i)->flickList);
        QVERIFY(!added.at(i)->scene());
        delete added.at(i);
    }
}

void tst_FlickList::firstRowScrollsToIt()
{
    list->verticalScrollBar()->setValue(0);
    auto *first = new TestRow;
    list->addItem(first, -1);
    QCOMPARE(value(), 50);
    QCOMPARE(viewY(first->y()), 0);

    list->verticalScrollBar()->setValue(60);
    list->addItem(new TestRow, -1);
    QCOMPARE(value(), 60);
}

void tst_FlickList::sceneRect_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<float>("bottomDistance");
    QTest::addColumn<qreal>("height");

    // The list is 300 high; rows start at 50.
    QTest::newRow("empty") << 0 << 30 << 0.0f << qreal(400);
    QTest::newRow("empty with bottom distance") << 0 << 30 << 20.0f << qreal(420);
    QTest::newRow("content shorter than the list") << 3 << 30 << 0.0f << qreal(400);
    QTest::newRow("short content with bottom distance") << 3 << 30 << 20.0f << qreal(420);
    QTest::newRow("content ending at the list's height") << 5 << 50 << 0.0f << qreal(350);
    QTest::newRow("long content") << 20 << 30 << 0.0f << qreal(700);
    QTest::newRow("long content with bottom distance") << 20 << 30 << 20.0f << qreal(720);
}

void tst_FlickList::sceneRect()
{
    QFETCH(int, rows);
    QFETCH(int, rowHeight);
    QFETCH(float, bottomDistance);
    QFETCH(qreal, height);

    addRows(rows, rowHeight);
    list->setBottomDistance(bottomDistance);
    QCOMPARE(list->getBottomDistance(), bottomDistance);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, height));
}

void tst_FlickList::elasticThresholdResizesScene()
{
    list->setElasticThreshold(20);
    QCOMPARE(list->getElasticThreshold(), 20.0f);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400)); // an empty list keeps its rectangle

    list->setElasticThreshold(50);
    addRows(3);
    list->setElasticThreshold(20);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 320));
}

void tst_FlickList::batchAddition()
{
    list->verticalScrollBar()->setValue(0);
    list->beginInitialize();
    addRows(20);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400));
    QCOMPARE(value(), 0);

    list->endInitialize();
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 700));
    QCOMPARE(value(), 50);
}

void tst_FlickList::heightChangeMovesLaterRows()
{
    TestRow *first = addRows(12);
    QCOMPARE(list->sceneRect().height(), qreal(410 + 50));

    first->resize(60);
    QCOMPARE(list->item(0)->y(), qreal(50));
    QCOMPARE(list->item(1)->y(), qreal(110));
    QCOMPARE(list->item(11)->y(), qreal(410));
    QCOMPARE(list->sceneRect().height(), qreal(440 + 50));

    // The last row only changes where the content ends.
    static_cast<TestRow *>(list->item(11))->resize(10);
    QCOMPARE(list->item(11)->y(), qreal(410));
    QCOMPARE(list->sceneRect().height(), qreal(420 + 50));
}

void tst_FlickList::removeItem()
{
    addRows(20);
    auto *row = static_cast<TestRow *>(list->item(3));
    list->select(row);
    list->verticalScrollBar()->setValue(300);
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QVERIFY(selectedSpy.isValid());

    list->removeItem(row);
    std::unique_ptr<TestRow> taken(row);

    QCOMPARE(selectedSpy.count(), 1);
    QCOMPARE(selectedSpy.at(0).at(0).value<IFlickListItem *>(), nullptr);
    QCOMPARE(selectedSpy.at(0).at(1).value<IFlickListItem *>(), row);
    QVERIFY(!list->selected());
    QVERIFY(!row->flickList);
    QVERIFY(!row->scene());

    QCOMPARE(list->count(), 19);
    QCOMPARE(list->item(3)->y(), qreal(140));
    QCOMPARE(list->item(3)->index, 3);
    QCOMPARE(list->item(18)->index, 18);
    QCOMPARE(list->item(18)->y(), qreal(590));
    QCOMPARE(list->sceneRect().height(), qreal(670));
    // The list shows the row before the removed one.
    QCOMPARE(value(), 110);

    // Removing the first row scrolls to the new first row.
    list->verticalScrollBar()->setValue(300);
    IFlickListItem *first = list->item(0);
    list->removeItem(first);
    delete first;
    QCOMPARE(value(), 50);
}

void tst_FlickList::removeByIndex()
{
    addRows(20);
    list->verticalScrollBar()->setValue(300);
    IFlickListItem *first = list->item(0);
    list->removeItem(0);
    std::unique_ptr<IFlickListItem> taken(first);

    QCOMPARE(list->count(), 19);
    QCOMPARE(list->item(0)->y(), qreal(50));
    QCOMPARE(list->item(0)->index, 0);
    QCOMPARE(value(), 300); // no scroll by position

    list->removeItem(-1);
    list->removeItem(19);
    QCOMPARE(list->count(), 19);
}

void tst_FlickList::shrinkOrRemovalStaysWithinContent_data()
{
    QTest::addColumn<int>("rows");           // rows of 30 pixels
    QTest::addColumn<bool>("lastRowToTop");  // a bottom distance lets the last row reach the top
    QTest::addColumn<int>("tallRow");        // made 300 high before scrolling; -1: none
    QTest::addColumn<QString>("start");      // "bottom": resting bottom; "overshoot": the bar's maximum; "top"
    QTest::addColumn<QString>("change");     // "shrink N", "grow N", "remove N", "removeAt N"
    QTest::addColumn<QString>("expected");   // "end": the last row ends at the view's bottom; "top"; "same"

    QTest::newRow("tall last row shrinks, list at its end") << 12 << false << 11 << "bottom" << "shrink 11" << "end";
    QTest::newRow("tall last row shrinks, list overshot") << 12 << false << 11 << "overshoot" << "shrink 11"
                                                          << "end";
    QTest::newRow("last row removed at the end") << 20 << false << -1 << "bottom" << "remove 19" << "end";
    QTest::newRow("last row removed by position") << 20 << false << -1 << "bottom" << "removeAt 19" << "end";
    QTest::newRow("row above shrinks, last row at the top") << 12 << true << 0 << "bottom" << "shrink 0" << "end";
    QTest::newRow("short list after a shrink") << 5 << true << 4 << "bottom" << "shrink 4" << "top";
    QTest::newRow("row below the view shrinks, list at its top") << 20 << false << 19 << "top" << "shrink 19"
                                                                 << "same";
    QTest::newRow("a row that grows moves nothing") << 12 << true << -1 << "bottom" << "grow 11" << "same";
}

// After a row shrinks or goes, the rows fill the view again: no empty space under the last
// row while rows stand scrolled out above the top (the window would show nothing but white).
void tst_FlickList::shrinkOrRemovalStaysWithinContent()
{
    QFETCH(int, rows);
    QFETCH(bool, lastRowToTop);
    QFETCH(int, tallRow);
    QFETCH(QString, start);
    QFETCH(QString, change);
    QFETCH(QString, expected);

    addRows(rows);
    if (lastRowToTop)
        list->setBottomDistance(list->height() - 30);
    if (tallRow >= 0)
        static_cast<TestRow *>(list->item(tallRow))->resize(300);
    if (start == QLatin1String("bottom"))
        list->verticalScrollBar()->setValue(maximum() - 50);
    else if (start == QLatin1String("overshoot"))
        list->verticalScrollBar()->setValue(maximum());
    else
        list->verticalScrollBar()->setValue(50);
    const int before = value();

    const QStringList words = change.split(QLatin1Char(' '));
    auto *row = static_cast<TestRow *>(list->item(words.at(1).toInt()));
    std::unique_ptr<TestRow> taken;
    if (words.at(0) == QLatin1String("shrink")) {
        row->resize(30);
    } else if (words.at(0) == QLatin1String("grow")) {
        row->resize(300);
    } else {
        if (words.at(0) == QLatin1String("remove"))
            list->removeItem(row);
        else
            list->removeItem(words.at(1).toInt());
        taken.reset(row);
    }

    IFlickListItem *last = list->item(list->count() - 1);
    const int lastBottom = viewY(last->y() + last->height());
    if (expected == QLatin1String("end"))
        QCOMPARE(lastBottom, list->viewport()->height());
    else if (expected == QLatin1String("top"))
        QCOMPARE(value(), 50);
    else
        QCOMPARE(value(), before);
    // Rows are in view in every case.
    QVERIFY(list->itemAt(QPoint(20, 5)));
}

void tst_FlickList::removeUnknownRowDoesNothing()
{
    addRows(3);
    list->select(list->item(1));
    TestRow stranger;
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QVERIFY(selectedSpy.isValid());

    list->removeItem(&stranger);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(2)->y(), qreal(110));
    QCOMPARE(list->item(2)->index, 2);
    QCOMPARE(list->selected(), list->item(1));
    QCOMPARE(selectedSpy.count(), 0);

    // Neither does a row taken out before.
    IFlickListItem *row = list->item(0);
    list->removeItem(row);
    std::unique_ptr<IFlickListItem> taken(row);
    list->removeItem(row);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->y(), qreal(50));
}

void tst_FlickList::clearDeletesRowsSilently()
{
    addRows(3);
    QList<QPointer<IFlickListItem>> rows;
    for (int i = 0; i < 3; ++i)
        rows << list->item(i);
    list->select(list->item(1));
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QVERIFY(selectedSpy.isValid());

    list->clear();
    for (const QPointer<IFlickListItem> &row : qAsConst(rows))
        QVERIFY(row.isNull());
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->selected());
    QCOMPARE(selectedSpy.count(), 0);
    QVERIFY(list->scene()->items().isEmpty());
}

void tst_FlickList::resizeWidensRows()
{
    TestRow *first = addRows(2);
    list->resize(200, 300);
    QCOMPARE(first->rowWidth, 200.0f);
    QCOMPARE(static_cast<TestRow *>(list->item(1))->rowWidth, 200.0f);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 200, 400));
}

// The rows are as wide as the list, frame included, so its view could move a few pixels
// sideways: an editor that keeps its cursor in view past the right edge moved the whole
// list left. It never scrolls sideways.
void tst_FlickList::neverScrollsSideways()
{
    TestRow *first = addRows(2);
    list->resize(200, 300);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    auto *child = new QGraphicsRectItem(QRectF(0, 0, 400, 20), first);
    child->ensureVisible(QRectF(390, 0, 10, 20), 0, 0);
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
    QCOMPARE(list->mapFromScene(QPointF(0, 0)).x(), 0);
}

void tst_FlickList::selectFromCode()
{
    addRows(3);
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QVERIFY(selectedSpy.isValid());

    list->select(list->item(0));
    list->select(list->item(2));
    QCOMPARE(selectedSpy.count(), 2);
    QCOMPARE(selectedSpy.at(1).at(0).value<IFlickListItem *>(), list->item(2));
    QCOMPARE(selectedSpy.at(1).at(1).value<IFlickListItem *>(), list->item(0));
    QVERIFY(!list->item(0)->isSelected());
    QVERIFY(list->item(2)->isSelected());

    // A null row only clears the flag.
    list->select(nullptr);
    QCOMPARE(selectedSpy.count(), 2);
    QVERIFY(!list->item(2)->isSelected());
    QCOMPARE(list->selected(), list->item(2));
}

void tst_FlickList::taps_data()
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

void tst_FlickList::taps()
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

void tst_FlickList::dragDoesNotClick()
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
void tst_FlickList::draggedListSelectsNothing_data()
{
    QTest::addColumn<int>("selectedBefore"); // -1: none
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("dragged");       // else: the list was scrolled by the program

    QTest::newRow("drag from another row") << 1 << 3 << true;
    QTest::newRow("drag with nothing selected") << -1 << 3 << true;
    QTest::newRow("drag from the selected row") << 1 << 1 << true;
    QTest::newRow("tap on a list that moved") << 1 << 3 << false;
}

void tst_FlickList::draggedListSelectsNothing()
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

void tst_FlickList::tenPixelsIsNeitherTapNorMove()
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

void tst_FlickList::childOfSelectedRow()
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

    // The panel does not keep the mouse: later taps go where they land.
    list->verticalScrollBar()->setValue(50);
    tap(viewY(125));
    QCOMPARE(list->selected(), list->item(2));
    tap(viewY(125), 150);
    QCOMPARE(panel1->presses, 1);
    QCOMPARE(panel2->presses, 1);
}

// A release acts only on what was pressed: a list that moved under the finger between
// press and release, by the finger or by the program, neither clicks nor hands the tap to
// the item that has come under the finger.
void tst_FlickList::listMovedUnderTheFinger_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("x"); // 20: on the selected row itself; 150: on its panel

    for (const char *change : {"scrolled by the program", "row above grew", "dragged away and back", "row removed"}) {
        QTest::addRow("%s, row", change) << QString::fromLatin1(change) << 20;
        QTest::addRow("%s, panel", change) << QString::fromLatin1(change) << 150;
    }
}

void tst_FlickList::listMovedUnderTheFinger()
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
void tst_FlickList::focusScrollDuringTheTap()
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

// A tap that follows the tap before it within a second acts only where the program moved
// nothing since: a row scrolled up as that tap opened it, or pushed down by the panels it
// opened, was aimed at where it stood before (a tap aimed at one line lands on the next).
// Such a tap reaches no panel and opens no row; it only selects the row it landed on.
void tst_FlickList::quickTapOnAMovedPlace_data()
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
    QTest::newRow("the same a second later") << true << false << 1000 << 195 << 150 << true << 5;
    QTest::newRow("aimed at the row below, lands on the opened row") << false << false << 300 << 195 << 20 << false
                                                                      << 5;
    QTest::newRow("a row pushed down is only selected") << false << false << 300 << 255 << 150 << false << 6;
    QTest::newRow("the opened row's name line stayed") << false << false << 300 << 165 << 150 << true << 5;
    QTest::newRow("the row above stayed") << false << false << 300 << 75 << 150 << true << 2;
    QTest::newRow("the person dragged the list since") << true << true << 100 << 150 << 150 << true << 5;
}

void tst_FlickList::quickTapOnAMovedPlace()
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
    // Only that tap: the next one, as quick, acts where it lands.
    before = reached();
    list->now += 100;
    tap(y, x);
    QVERIFY(reached() != before);
}

void tst_FlickList::moveHandlesNoOtherEvents()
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

void tst_FlickList::fling_data()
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

void tst_FlickList::fling()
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

void tst_FlickList::flingRunsOut()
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

void tst_FlickList::flingStopsAtRestingEnd()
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

void tst_FlickList::elasticReturn_data()
{
    QTest::addColumn<bool>("atBottom");
    QTest::newRow("above the first row") << false;
    QTest::newRow("below the end") << true;
}

void tst_FlickList::elasticReturn()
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

void tst_FlickList::pressStopsMotion_data()
{
    QTest::addColumn<int>("fingerDy");
    QTest::newRow("fling") << -100;
    QTest::newRow("elastic return") << 30;
}

void tst_FlickList::pressStopsMotion()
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

QTEST_MAIN(tst_FlickList)
#include "tst_FlickList.moc"
