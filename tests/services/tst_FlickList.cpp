// The list's rows: adding, removing and resizing them, the scene they lay out, and
// selecting a row from code.

#include "FlickListFixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>

#include <vector>

// Through the fixture, every test slot uses the list made in init and the fixture's helpers
// directly.
class tst_FlickList : public QObject, public FlickListFixture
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
};

void tst_FlickList::initTestCase()
{
    // Test mode makes QStandardPaths return test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_FlickList::init()
{
    // A fresh list, empty and shown in a window of its own, for every test; this fails if the
    // screen's size can't be set or the window is never exposed.
    QVERIFY(showList());
}

void tst_FlickList::cleanup()
{
    // Deleting the window deletes the list and its rows with it.
    QVERIFY(closeList());
}

void tst_FlickList::newList()
{
    // An empty list already rests at 50, where the first row will stand.
    QCOMPARE(value(), 50);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400));
    QVERIFY(!list->selected());
    QCOMPARE(list->count(), 0);
}

void tst_FlickList::addItem_data()
{
    // Each added row gets a height and an index for addItem. -1 and every index from 0 to count +
    // 1 add a row, count and count + 1 appending it, while other indexes are refused.
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QList<int>>("order"); // which added row stands at each position
    QTest::addColumn<QList<int>>("tops");

    const QList<int> h{30, 40, 20};
    QTest::newRow("append") << h << QList<int>{-1, -1, -1} << QList<int>{0, 1, 2} << QList<int>{50, 80, 120};
    // The 20-high row put in front stands at 50, pushing the 30 and 40 high rows down to 70 and
    // 100.
    QTest::newRow("insert at the front") << h << QList<int>{-1, -1, 0} << QList<int>{2, 0, 1} << QList<int>{50, 70, 100};
    QTest::newRow("insert in the middle") << h << QList<int>{-1, -1, 1} << QList<int>{0, 2, 1} << QList<int>{50, 80, 100};
    QTest::newRow("index = count appends") << h << QList<int>{-1, -1, 2} << QList<int>{0, 1, 2} << QList<int>{50, 80, 120};
    QTest::newRow("index = count + 1 appends") << h << QList<int>{-1, -1, 3} << QList<int>{0, 1, 2}
                                               << QList<int>{50, 80, 120};
    QTest::newRow("index 0 in an empty list") << QList<int>{30} << QList<int>{0} << QList<int>{0} << QList<int>{50};
    QTest::newRow("beyond count + 1 adds nothing") << h << QList<int>{-1, -1, 4} << QList<int>{0, 1}
                                                   << QList<int>{50, 80};
    // The row given index -2 is refused, so the third row, appended, becomes the second.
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
        // A row not yet added has no index and no list.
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
        // setWidth gave each row the list's width of 240.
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
    // Even scrolled to 0 first, adding the first row brings the list back to 50, so that row
    // stands at the view's top.
    list->verticalScrollBar()->setValue(0);
    auto *first = new TestRow;
    list->addItem(first, -1);
    QCOMPARE(value(), 50);
    QCOMPARE(viewY(first->y()), 0);

    list->verticalScrollBar()->setValue(60);
    list->addItem(new TestRow, -1);
    // A later row leaves the scroll position where it was.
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
    // Five rows of 50 end at 300, and the scene ends 50 below that, at 350.
    QTest::newRow("content ending at the list's height") << 5 << 50 << 0.0f << qreal(350);
    // Twenty rows of 30 end at 650, and the scene ends 50 below that, at 700.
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
    // With no rows, changing the threshold leaves the scene at 400 high.
    list->setElasticThreshold(20);
    QCOMPARE(list->getElasticThreshold(), 20.0f);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400)); // an empty list keeps its rectangle

    list->setElasticThreshold(50);
    addRows(3);
    list->setElasticThreshold(20);
    // Three rows added under a threshold of 50, then a threshold of 20: the scene becomes 320
    // high.
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 320));
}

void tst_FlickList::batchAddition()
{
    list->verticalScrollBar()->setValue(0);
    // Between beginInitialize and endInitialize, added rows neither resize the scene nor move the
    // scroll position.
    list->beginInitialize();
    addRows(20);
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 400));
    QCOMPARE(value(), 0);

    // The deferred layout happens here: 20 rows give a 700-high scene, and the list scrolls to 50
    // as it does for a first row.
    list->endInitialize();
    QCOMPARE(list->sceneRect(), QRectF(0, 0, 240, 700));
    QCOMPARE(value(), 50);
}

void tst_FlickList::heightChangeMovesLaterRows()
{
    TestRow *first = addRows(12);
    // Twelve rows of 30 end at 410, and the scene ends 50 below that.
    QCOMPARE(list->sceneRect().height(), qreal(410 + 50));

    // The first row grows by 30, so each later row moves down by 30: row 11 goes from 380 to 410.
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

// Removing the selected row clears the selection and moves every later row up one place.
void tst_FlickList::removeItem()
{
    addRows(20);
    auto *row = static_cast<TestRow *>(list->item(3));
    list->select(row);
    list->verticalScrollBar()->setValue(300);
    QSignalSpy selectedSpy(list, QOverload<IFlickListItem *, IFlickListItem *>::of(&FlickList::selected));
    QVERIFY(selectedSpy.isValid());

    // The list gives up the row without deleting it, so the test takes it over.
    list->removeItem(row);
    std::unique_ptr<TestRow> taken(row);

    // The selected signal carries the new row (null here) and then the old one.
    QCOMPARE(selectedSpy.count(), 1);
    QCOMPARE(selectedSpy.at(0).at(0).value<IFlickListItem *>(), nullptr);
    QCOMPARE(selectedSpy.at(0).at(1).value<IFlickListItem *>(), row);
    QVERIFY(!list->selected());
    QVERIFY(!row->flickList);
    QVERIFY(!row->scene());

    QCOMPARE(list->count(), 19);
    // The old row 4 is now row 3, at 50 + 3 × 30 = 140.
    QCOMPARE(list->item(3)->y(), qreal(140));
    QCOMPARE(list->item(3)->index, 3);
    QCOMPARE(list->item(18)->index, 18);
    QCOMPARE(list->item(18)->y(), qreal(590));
    // 19 rows end at 620, and the scene ends 50 below, at 670.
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
    // The index overload removes the row without scrolling to the rows next to it.
    list->removeItem(0);
    std::unique_ptr<IFlickListItem> taken(first);

    QCOMPARE(list->count(), 19);
    QCOMPARE(list->item(0)->y(), qreal(50));
    QCOMPARE(list->item(0)->index, 0);
    QCOMPARE(value(), 300); // no scroll by position

    // -1 and 19, which equals count after the removal, are out of range and remove nothing.
    list->removeItem(-1);
    list->removeItem(19);
    QCOMPARE(list->count(), 19);
}

void tst_FlickList::shrinkOrRemovalStaysWithinContent_data()
{
    // Each case builds a list of 30-high rows, may make one row 300 high, scrolls, and then
    // shrinks, grows or removes a row. It then checks where the rows stand afterwards.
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
    // The row is looked up before the change, so both removal overloads take out the same row and
    // the test can own it afterwards.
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
    // Where the last row ends, in view coordinates; "end" means it ends exactly at the viewport's
    // bottom edge.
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
    // A row never added to the list; removing it must leave the positions, indexes and selection
    // alone, and emit no signal.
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
    // The row was taken out just before, so this second removal changes nothing.
    list->removeItem(row);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->y(), qreal(50));
}

void tst_FlickList::clearDeletesRowsSilently()
{
    addRows(3);
    // QPointer turns null when its row is deleted, which shows that clear deleted every row.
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
    // Clearing drops the selection without emitting the selected signal.
    QCOMPARE(selectedSpy.count(), 0);
    QVERIFY(list->scene()->items().isEmpty());
}

void tst_FlickList::resizeWidensRows()
{
    TestRow *first = addRows(2);
    // The new width of 200 reaches every row through setWidth, and the scene's width follows it.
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
    // A child wider than the 200-pixel list; asking to show its far right end would otherwise
    // scroll the view sideways.
    auto *child = new QGraphicsRectItem(QRectF(0, 0, 400, 20), first);
    child->ensureVisible(QRectF(390, 0, 10, 20), 0, 0);
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
    // Scene x 0 still maps to view x 0, so the content hasn't moved left.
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
    // Each selected signal carries the new row first, then the old one.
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

QTEST_MAIN(tst_FlickList)
#include "tst_FlickList.moc"
