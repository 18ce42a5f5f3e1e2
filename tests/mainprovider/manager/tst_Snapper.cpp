#include "SnapEntry.h"
#include "Snapper.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>
#include <vector>

// Counts every allocation of the process, so a test can tell that a stretch of code
// allocates nothing.
static std::atomic<long> allocations{0};

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// A widget as the snapper sees it: its snap points and its entry.
struct Item
{
    SnapPoint points[MaxSnapPoints];
    SnapEntry entry;

    Item(int x, int y, const std::vector<SnapPoint> &list, const QString &key = QString())
    {
        int n = 0;
        for (const SnapPoint &p : list)
            points[n++] = p;
        entry.points = points;
        entry.count = n;
        entry.position = QPoint(x, y);
        entry.snapKey = key;
    }
};

// A snap point at (x, y) of the widget with row and column keys and a forced distance.
static SnapPoint pt(int x, int y, int rowKey = 0, int columnKey = 0, int forced = -1)
{
    SnapPoint p;
    p.position = QPoint(x, y);
    p.rowKey = rowKey;
    p.columnKey = columnKey;
    p.forcedDistance = forced;
    return p;
}

// The four corners of a w x h widget, keyed so that right edges meet right edges, left
// meet left, tops meet tops and bottoms meet bottoms.
static std::vector<SnapPoint> corners(int w, int h)
{
    return {pt(w, h, 2, 1), pt(w, 0, 1, 1), pt(0, h, 2, 2), pt(0, 0, 1, 2)};
}

class tst_Snapper : public QObject
{
    Q_OBJECT

private slots:
    void unregisteredNeverSnaps();
    void snapKeys_data();
    void snapKeys();
    void distances_data();
    void distances();
    void cornerKeys_data();
    void cornerKeys();
    void tie_data();
    void tie();
    void forcedDistance_data();
    void forcedDistance();
    void laterPointSnapsOnlyWhenNearer_data();
    void laterPointSnapsOnlyWhenNearer();
    void updateMovesEdges();
    void removeAndClear();
    void growthPastReserveKeepsOrder();
    void noAllocationInSnapOrUpdate();
    void instanceFollowsLifetime();
    void entriesOutlivingOrOutlivedBySnapper();

private:
    static bool inOrder(const SnapEdgeList &list);
};

// Whether every edge stands at its index, in ascending order of value, and the list
// gives nothing outside its indexes.
bool tst_Snapper::inOrder(const SnapEdgeList &list)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i)->index != i || (i > 0 && list.at(i - 1)->value > list.at(i)->value))
            return false;
    }
    return !list.at(-1) && !list.at(list.count());
}

void tst_Snapper::unregisteredNeverSnaps()
{
    Snapper snapper;
    Item other(100, 100, {pt(0, 0)});
    Item dragged(101, 101, {pt(0, 0)});
    snapper.add(&other.entry);
    QPoint out(-1, -1);
    QVERIFY(!snapper.snap(&dragged.entry, out));
    QCOMPARE(out, QPoint(-1, -1));

    // Removed (hidden, or in another window): the same.
    snapper.add(&dragged.entry);
    QVERIFY(snapper.snap(&dragged.entry, out));
    snapper.remove(&dragged.entry);
    out = QPoint(-1, -1);
    QVERIFY(!snapper.snap(&dragged.entry, out));
    QCOMPARE(out, QPoint(-1, -1));
}

void tst_Snapper::snapKeys_data()
{
    QTest::addColumn<QString>("draggedKey");
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<bool>("snaps");
    QTest::newRow("no keys") << QString() << QString() << true;
    QTest::newRow("equal keys") << "round" << "round" << true;
    QTest::newRow("key and none") << "round" << QString() << false;
    QTest::newRow("none and key") << QString() << "round" << false;
    QTest::newRow("different keys") << "round" << "square" << false;
}

void tst_Snapper::snapKeys()
{
    QFETCH(QString, draggedKey);
    QFETCH(QString, otherKey);
    QFETCH(bool, snaps);
    Snapper snapper;
    Item other(100, 100, {pt(0, 0)}, otherKey);
    Item dragged(103, 104, {pt(0, 0)}, draggedKey);
    snapper.add(&other.entry);
    snapper.add(&dragged.entry);
    QPoint out;
    QCOMPARE(snapper.snap(&dragged.entry, out), snaps);
    QCOMPARE(out, snaps ? QPoint(100, 100) : QPoint(103, 104));
}

void tst_Snapper::distances_data()
{
    // One point of another widget at (100, 100); the dragged widget's one point at its origin.
    QTest::addColumn<QPoint>("dragged");
    QTest::addColumn<bool>("snaps");
    QTest::addColumn<QPoint>("out");

    QTest::newRow("10 px off in x lines up") << QPoint(110, 115) << true << QPoint(100, 115);
    QTest::newRow("10 px off the other way") << QPoint(90, 115) << true << QPoint(100, 115);
    QTest::newRow("11 px off in x does not") << QPoint(111, 115) << false << QPoint(111, 115);
    QTest::newRow("gap of 19 snaps") << QPoint(103, 119) << true << QPoint(100, 119);
    QTest::newRow("gap of 20 does not") << QPoint(103, 120) << false << QPoint(103, 120);
    QTest::newRow("10 px off in y lines up") << QPoint(115, 90) << true << QPoint(115, 100);
    QTest::newRow("11 px off in y does not") << QPoint(115, 89) << false << QPoint(115, 89);
    QTest::newRow("both axes") << QPoint(105, 96) << true << QPoint(100, 100);
}

void tst_Snapper::distances()
{
    QFETCH(QPoint, dragged);
    QFETCH(bool, snaps);
    QFETCH(QPoint, out);
    Snapper snapper;
    Item other(100, 100, {pt(0, 0)});
    Item moved(0, 0, {pt(0, 0)});
    snapper.add(&other.entry);
    snapper.add(&moved.entry);
    moved.entry.position = dragged;
    QPoint got;
    QCOMPARE(snapper.snap(&moved.entry, got), snaps);
    QCOMPARE(got, out);
}

void tst_Snapper::cornerKeys_data()
{
    // A 50x50 widget at (100, 100) and a dragged 50x50 widget, both with their corners.
    QTest::addColumn<QPoint>("dragged");
    QTest::addColumn<bool>("snaps");
    QTest::addColumn<QPoint>("out");

    QTest::newRow("right edge to left edge does not snap") << QPoint(48, 115) << false << QPoint(48, 115);
    QTest::newRow("left edge to right edge does not snap") << QPoint(152, 115) << false << QPoint(152, 115);
    QTest::newRow("right edges line up") << QPoint(102, 115) << true << QPoint(100, 115);
    QTest::newRow("tops line up") << QPoint(115, 108) << true << QPoint(115, 100);
    QTest::newRow("bottom to top does not snap") << QPoint(115, 48) << false << QPoint(115, 48);
}

void tst_Snapper::cornerKeys()
{
    QFETCH(QPoint, dragged);
    QFETCH(bool, snaps);
    QFETCH(QPoint, out);
    Snapper snapper;
    Item other(100, 100, corners(50, 50));
    Item moved(0, 0, corners(50, 50));
    snapper.add(&other.entry);
    moved.entry.position = dragged;
    snapper.add(&moved.entry);
    QPoint got;
    QCOMPARE(snapper.snap(&moved.entry, got), snaps);
    QCOMPARE(got, out);
}

void tst_Snapper::tie_data()
{
    // The dragged point at (100, 100); a neighbour 5 px before and one 5 px after in x,
    // each at its own gap in y. Row keys keep the y axis out of it.
    QTest::addColumn<int>("gapBefore");
    QTest::addColumn<int>("gapAfter");
    QTest::addColumn<QString>("afterKey");
    QTest::addColumn<int>("x"); // 100: nothing snapped
    QTest::newRow("equal gaps: the following one wins") << 5 << 5 << QString() << 105;
    QTest::newRow("preceding one nearer") << 3 << 5 << QString() << 95;
    QTest::newRow("following one nearer") << 5 << 3 << QString() << 105;
    // The following neighbour's gap counts even when its snap key keeps it from snapping.
    QTest::newRow("equal gaps, following one of another key") << 5 << 5 << "square" << 100;
    QTest::newRow("preceding one nearer than one of another key") << 4 << 5 << "square" << 95;
}

void tst_Snapper::tie()
{
    QFETCH(int, gapBefore);
    QFETCH(int, gapAfter);
    QFETCH(QString, afterKey);
    QFETCH(int, x);
    Snapper snapper;
    Item before(95, 100 + gapBefore, {pt(0, 0, 2)});
    Item after(105, 100 - gapAfter, {pt(0, 0, 2)}, afterKey);
    Item moved(100, 100, {pt(0, 0, 1)});
    snapper.add(&before.entry);
    snapper.add(&after.entry);
    snapper.add(&moved.entry);
    QPoint got;
    QCOMPARE(snapper.snap(&moved.entry, got), x != 100);
    QCOMPARE(got, QPoint(x, 100));
}

void tst_Snapper::forcedDistance_data()
{
    // The dragged widget at (100, 100) with one point at (2, 3) forcing 4 px; one
    // neighbour point. A hit on one axis also sets the other axis from the dragged point's
    // own coordinate and the forced distance.
    QTest::addColumn<QPoint>("neighbour");
    QTest::addColumn<QPoint>("out");
    QTest::newRow("column hit, neighbour below") << QPoint(102, 118) << QPoint(100, 96);
    QTest::newRow("column hit, neighbour above") << QPoint(102, 88) << QPoint(100, 104);
    QTest::newRow("row hit, neighbour to the right") << QPoint(117, 103) << QPoint(96, 100);
    QTest::newRow("row hit, neighbour to the left") << QPoint(87, 103) << QPoint(104, 100);
}

void tst_Snapper::forcedDistance()
{
    QFETCH(QPoint, neighbour);
    QFETCH(QPoint, out);
    Snapper snapper;
    Item other(neighbour.x(), neighbour.y(), {pt(0, 0)});
    Item moved(100, 100, {pt(2, 3, 0, 0, 4)});
    snapper.add(&other.entry);
    snapper.add(&moved.entry);
    QPoint got;
    QVERIFY(snapper.snap(&moved.entry, got));
    QCOMPARE(got, out);
}

void tst_Snapper::laterPointSnapsOnlyWhenNearer_data()
{
    // The dragged widget at (100, 100) with points at (0, 0) and (30, 0); the other
    // widget's first point lines up with the first at a gap of 12, its second point with
    // the second at `gap`. Row keys keep the y axis out of it.
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("x");
    QTest::newRow("later point nearer wins") << 5 << 102;
    QTest::newRow("later point farther does not") << 15 << 103;
    QTest::newRow("equal gap keeps the first hit") << 12 << 103;
}

void tst_Snapper::laterPointSnapsOnlyWhenNearer()
{
    QFETCH(int, gap);
    QFETCH(int, x);
    Snapper snapper;
    Item other(0, 0, {pt(103, 112, 2), pt(132, 100 + gap, 2)});
    Item moved(100, 100, {pt(0, 0, 1), pt(30, 0, 1)});
    snapper.add(&other.entry);
    snapper.add(&moved.entry);
    QPoint got;
    QVERIFY(snapper.snap(&moved.entry, got));
    QCOMPARE(got, QPoint(x, 100));
}

void tst_Snapper::updateMovesEdges()
{
    Snapper snapper;
    Item a(10, 10, corners(20, 20));
    Item b(200, 200, corners(20, 20));
    snapper.update(&a.entry); // registers
    QVERIFY(a.entry.registered);
    snapper.add(&b.entry);
    QCOMPARE(snapper.xEdgeList().count(), 8);

    b.entry.position = QPoint(0, 5);
    snapper.add(&b.entry); // registered already: an update
    QCOMPARE(snapper.xEdgeList().count(), 8);
    QCOMPARE(snapper.entryCount(), 2);
    QVERIFY(inOrder(snapper.xEdgeList()));
    QVERIFY(inOrder(snapper.yEdgeList()));
    QCOMPARE(b.entry.xEdges[3]->value, 0);
    QCOMPARE(b.entry.yEdges[3]->value, 5);
    QCOMPARE(b.entry.xEdges[0]->other, 25);
    QCOMPARE(snapper.xEdgeList().at(0), b.entry.xEdges[2]);
}

void tst_Snapper::removeAndClear()
{
    Snapper snapper;
    Item a(0, 0, corners(20, 20));
    Item b(100, 0, corners(20, 20));
    Item c(50, 30, corners(20, 20));
    for (Item *item : {&a, &b, &c})
        snapper.add(&item->entry);

    snapper.remove(&b.entry);
    QVERIFY(!b.entry.registered);
    QVERIFY(!b.entry.xEdges[0]);
    QCOMPARE(snapper.entryCount(), 2);
    QCOMPARE(snapper.xEdgeList().count(), 8);
    QVERIFY(inOrder(snapper.xEdgeList()));
    QVERIFY(inOrder(snapper.yEdgeList()));
    for (int i = 0; i < snapper.xEdgeList().count(); ++i)
        QVERIFY(snapper.xEdgeList().at(i)->entry != &b.entry);
    snapper.remove(&b.entry); // not registered: nothing

    // A removed widget no longer pulls.
    Item moved(98, 10, corners(20, 20));
    snapper.add(&moved.entry);
    QPoint out;
    QVERIFY(!snapper.snap(&moved.entry, out));

    // After clear (a window switch) nothing is registered and nothing pulls.
    Item near(2, 5, corners(20, 20));
    snapper.add(&near.entry);
    QVERIFY(snapper.snap(&near.entry, out));
    snapper.clear();
    QCOMPARE(snapper.entryCount(), 0);
    QCOMPARE(snapper.xEdgeList().count(), 0);
    QCOMPARE(snapper.yEdgeList().count(), 0);
    for (Item *item : {&a, &c, &moved, &near})
        QVERIFY(!item->entry.registered);
    snapper.add(&near.entry);
    QVERIFY(!snapper.snap(&near.entry, out));
}

void tst_Snapper::growthPastReserveKeepsOrder()
{
    Snapper snapper;
    snapper.reserve(5);
    QCOMPARE(snapper.xEdgeList().capacity(), 25);
    snapper.reserve(100); // only the first call counts
    QCOMPARE(snapper.xEdgeList().capacity(), 25);

    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 30; ++i) {
        // Values out of order, with repeats.
        items.push_back(std::make_unique<Item>((i * 37) % 11, (i * 7) % 5, std::vector<SnapPoint>{pt(0, 0)}));
        snapper.add(&items.back()->entry);
        QCOMPARE(snapper.xEdgeList().capacity(), i < 25 ? 25 : 45);
    }
    QVERIFY(inOrder(snapper.xEdgeList()));
    QVERIFY(inOrder(snapper.yEdgeList()));
    // Equal values stand in insert order.
    QHash<const SnapEntry *, int> order;
    for (size_t i = 0; i < items.size(); ++i)
        order.insert(&items[i]->entry, int(i));
    for (const SnapEdgeList *list : {&snapper.xEdgeList(), &snapper.yEdgeList()}) {
        for (int i = 1; i < list->count(); ++i) {
            const SnapEdge *p = list->at(i - 1);
            const SnapEdge *e = list->at(i);
            if (p->value == e->value)
                QVERIFY(order.value(p->entry) < order.value(e->entry));
        }
    }
    for (const auto &item : items)
        QCOMPARE(item->entry.xEdges[0]->value, item->entry.position.x());
}

void tst_Snapper::noAllocationInSnapOrUpdate()
{
    Snapper snapper;
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(std::make_unique<Item>((i % 8) * 30, (i / 8) * 60, corners(25, 50)));
        snapper.add(&items.back()->entry);
    }
    Item moved(3, 4, {pt(0, 0), pt(25, 0), pt(0, 50), pt(25, 50), pt(12, 25)});
    snapper.add(&moved.entry);

    QPoint out;
    int snapped = 0;
    const long before = allocations.load();
    for (int step = 0; step < 200; ++step) {
        moved.entry.position = QPoint(3 + step, 4 + step / 2);
        snapped += snapper.snap(&moved.entry, out) ? 1 : 0;
        snapper.update(&moved.entry);
    }
    const long during = allocations.load() - before;
    QCOMPARE(during, 0L);
    QVERIFY(snapped > 0);
    QVERIFY(inOrder(snapper.xEdgeList()));
    QVERIFY(inOrder(snapper.yEdgeList()));
}

void tst_Snapper::instanceFollowsLifetime()
{
    {
        Snapper first;
        QCOMPARE(Snapper::instance(), &first);
        {
            Snapper second;
            QCOMPARE(Snapper::instance(), &second);
        }
        // The last one constructed is gone: callers find none rather than a dangling one.
        QVERIFY(!Snapper::instance());
    }
    QVERIFY(!Snapper::instance());

    auto outer = std::make_unique<Snapper>();
    Snapper *inner = new Snapper;
    QCOMPARE(Snapper::instance(), inner);
    outer.reset(); // not the instance: it stays
    QCOMPARE(Snapper::instance(), inner);
    delete inner;
    QVERIFY(!Snapper::instance());
}

// The snapper owns its edges only. Its destructor must not write into entries that died
// before it (widget instances deleted first; under AddressSanitizer that was a
// stack-use-after-scope), and an entry that outlives a snapper is unregistered for the
// next one, whatever its left-over flag says.
void tst_Snapper::entriesOutlivingOrOutlivedBySnapper()
{
    {
        Snapper snapper;
        auto a = std::make_unique<Item>(0, 0, corners(20, 20));
        snapper.add(&a->entry);
        a.reset(); // gone while registered, without remove()
    }

    Item survivor(100, 100, {pt(0, 0)});
    {
        Snapper first;
        first.add(&survivor.entry);
        QCOMPARE(first.entryCount(), 1);
    }
    Snapper second;
    QPoint out(-1, -1);
    QVERIFY(!second.snap(&survivor.entry, out));
    QCOMPARE(out, QPoint(-1, -1));
    second.remove(&survivor.entry); // not ours: nothing happens
    second.update(&survivor.entry); // registers it here, with fresh edges
    QCOMPARE(second.entryCount(), 1);
    QCOMPARE(second.xEdgeList().count(), 1);
    QVERIFY(inOrder(second.xEdgeList()));
    Item dragged(103, 104, {pt(0, 0)});
    second.add(&dragged.entry);
    QVERIFY(second.snap(&dragged.entry, out));
    QCOMPARE(out, QPoint(100, 100));
    second.remove(&dragged.entry);
    second.remove(&survivor.entry);
    QCOMPARE(second.entryCount(), 0);
}

QTEST_APPLESS_MAIN(tst_Snapper)
#include "tst_Snapper.moc"
