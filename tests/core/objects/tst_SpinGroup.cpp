#include "KSQGroupGraphicsItem.h"
#include "KSSpinGroup.h"
#include "SpinItem.h"
#include "TouchFixture.h"

#include <QSignalSpy>
#include <QTimerEvent>
#include <QtTest>

#include <cmath>

// The carousel: children on the ellipse, putting objects on the ring, drops, selecting
// and clicking, turning under the finger, coasting and snapping with the spin timer
// driven by hand and the drag clock injected, and dragging a child out and back.
class tst_SpinGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fx.tearDown(); }

    void placement_data();
    void placement();
    void axesBelowOneReadAsOne();
    void addItemTakesTheFront();
    void addItemRefusesTheCarouselAndItsAncestors();
    void dropJoinsAsIcon_data();
    void dropJoinsAsIcon();
    void childWithAnIconJoinsAsIcon_data();
    void childWithAnIconJoinsAsIcon();
    void removedChildLeavesTheRing();
    void childRemovedDuringASwapLeavesTheRing();
    void releaseAcrossTheTickWrap();
    void tapSelectsThenClicks();
    void fastSwipeSpinsThenSnaps();
    void slowReleaseOnlySnaps();
    void turningBackKeepsTheAngleOrder();
    void pressStopsTheSpin();
    void dragOut_data();
    void dragOut();

private:
    // A carousel "w.ring" at (20, 100) holding `children`.
    KSSpinGroup *loadRing(const QString &attributes, const QString &children);
    // Four 20 x 20 groups a, b, c, d on a 200 x 60 ring; d, loaded last, stands at the
    // front (bottom centre, scene (110..130, 149..169)). Each logs its clicks.
    KSSpinGroup *loadTouchRing();
    KSObject *child(const QString &id) { return fx.find(QStringLiteral("w.ring.") + id); }
    // Runs the spin timer by hand until it stops; answers the number of ticks.
    int runSpin(KSSpinGroup *ring);
    // The same, checking at every tick that the ring turns smoothly: no child moves by
    // more than the largest step, also when the final alignment sets the angles.
    int runSpinSmoothly(KSSpinGroup *ring);
    static void tick(KSSpinGroup *ring)
    {
        QTimerEvent e(ring->timerId);
        QCoreApplication::sendEvent(ring, &e);
    }
    static QList<KSObject *> ringOrder(KSSpinGroup *ring)
    {
        QList<KSObject *> order;
        for (SpinItem *i : ring->items)
            order << i->object;
        return order;
    }

    TouchFixture fx;
};

void tst_SpinGroup::init()
{
    fx.setUp();
    fx.eval(QStringLiteral("var log = [];"));
}

KSSpinGroup *tst_SpinGroup::loadRing(const QString &attributes, const QString &children)
{
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><Group Id=\"shelf\" Y=\"250\" Size=\"240;70\" DroppableItems=\"zzz\"/>"
                           "<SpinGroup Id=\"ring\" X=\"20\" Y=\"100\" %1>%2</SpinGroup></Root>")
                .arg(attributes, children),
            QStringLiteral("w"));
    return qobject_cast<KSSpinGroup *>(fx.find(QStringLiteral("w.ring")));
}

KSSpinGroup *tst_SpinGroup::loadTouchRing()
{
    QString children;
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        children += QStringLiteral("<Group Id=\"%1\" Size=\"20;20\" DropKey=\"item\"><Script>"
                                   "this.onClick = function() { log.push('click ' + this.id); };"
                                   "</Script></Group>")
                        .arg(id);
    return loadRing(QStringLiteral("Width=\"200\" Height=\"60\""), children);
}

int tst_SpinGroup::runSpin(KSSpinGroup *ring)
{
    int ticks = 0;
    while (ring->timerId != 0 && ticks < 10000) {
        tick(ring);
        ++ticks;
    }
    return ticks;
}

// Angles compared round the ring.
static double angleDistance(float a, float b)
{
    return std::fabs(std::remainder(double(a) - double(b), 6.28318531));
}

static bool sameAngle(float a, float b)
{
    return angleDistance(a, b) < 1e-4;
}

int tst_SpinGroup::runSpinSmoothly(KSSpinGroup *ring)
{
    int ticks = 0;
    while (ring->timerId != 0 && ticks < 10000) {
        QHash<KSObject *, float> before;
        for (SpinItem *i : ring->items)
            before.insert(i->object, i->angle);
        tick(ring);
        ++ticks;
        for (SpinItem *i : ring->items) {
            if (angleDistance(i->angle, before.value(i->object)) > 0.4 + 1e-4) {
                qWarning("tick %d: %s jumped from %f to %f", ticks, qPrintable(i->object->id),
                         double(before.value(i->object)), double(i->angle));
                return -1;
            }
        }
    }
    return ticks;
}

static const QString FourBoxes = QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/><Box Id=\"b\" Size=\"20;20\"/>"
                                                "<Box Id=\"c\" Size=\"20;20\"/><Box Id=\"d\" Size=\"20;20\"/>");

void tst_SpinGroup::placement_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<float>("scale");

    // Each child joins at the front and the others move on, so four children stand a
    // quarter turn apart with the last one at the front. Centre (100, 30), scale step
    // 0.005; 30 x sin of the float pi/2 lies just below 30, so the front row is at s 29.
    const QString ellipse = QStringLiteral("Width=\"200\" Height=\"60\"");
    QTest::newRow("front") << ellipse << FourBoxes << QStringLiteral("d") << QPoint(90, 49) << 0.995f;
    QTest::newRow("left") << ellipse << FourBoxes << QStringLiteral("c") << QPoint(-9, 20) << 0.85f;
    QTest::newRow("back") << ellipse << FourBoxes << QStringLiteral("b") << QPoint(90, -9) << 0.705f;
    QTest::newRow("right") << ellipse << FourBoxes << QStringLiteral("a") << QPoint(189, 20) << 0.85f;
    // A Size moves the centre to the middle of the rectangle.
    QTest::newRow("with Size") << ellipse + QStringLiteral(" Size=\"300;100\"") << FourBoxes << QStringLiteral("d")
                               << QPoint(140, 69) << 0.995f;
    // A vertical ring has its front at the right, at angle 0.
    QTest::newRow("vertical") << ellipse + QStringLiteral(" Layout=\"Vertical\"")
                              << QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/>") << QStringLiteral("a")
                              << QPoint(190, 20) << 1.0f;
}

void tst_SpinGroup::placement()
{
    QFETCH(QString, attributes);
    QFETCH(QString, children);
    QFETCH(QString, id);
    QFETCH(QPoint, pos);
    QFETCH(float, scale);

    KSSpinGroup *ring = loadRing(attributes, children);
    QVERIFY(ring);
    KSObject *o = child(id);
    QVERIFY(o);
    QCOMPARE(QPoint(o->x(), o->y()), pos);
    QCOMPARE(float(o->xscale()), scale);
    QCOMPARE(float(o->yscale()), scale);
    QCOMPARE(o->zValue(), qreal(pos.y())); // lower children stand in front
}

// The ellipse's axes divide the scale step and the turning: below 1 they read as 1.
void tst_SpinGroup::axesBelowOneReadAsOne()
{
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"0\" Height=\"-5\""), QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/>"));
    QVERIFY(ring);
    QCOMPARE(ring->ellipseWidth, 1);
    QCOMPARE(ring->ellipseHeight, 1);
    QCOMPARE(ring->radiusX, 0);
    QCOMPARE(ring->groupItem->rect, QRectF(0, 0, 1, 1));
    QVERIFY(std::isfinite(ring->scaleStep));
    KSObject *a = child(QStringLiteral("a"));
    QCOMPARE(QPoint(a->x(), a->y()), QPoint(-10, -10));
    QCOMPARE(float(a->xscale()), 0.7f);

    // A drag across it turns the ring by a finite angle.
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(12, 92));
    finger.move(QPointF(11, 92));
    QVERIFY(std::isfinite(ring->items.first()->angle));
}

void tst_SpinGroup::addItemTakesTheFront()
{
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"200\" Height=\"60\""), QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/>"));
    QVERIFY(ring);
    KSObject *a = child(QStringLiteral("a"));
    QVERIFY(fx.load(QStringLiteral("x.xml"), QStringLiteral("<Root Size=\"20;20\"/>"), QStringLiteral("x")));
    fx.eval(QStringLiteral("w.ring.addItem(x);"));

    KSObject *x = child(QStringLiteral("x"));
    QVERIFY(x);
    QCOMPARE(x->parent, ring);
    QCOMPARE(ringOrder(ring), (QList<KSObject *>{x, a}));
    QCOMPARE(ring->items.at(0)->angle, ring->startAngle);
    QCOMPARE(ring->items.at(1)->angle, ring->startAngle + float(3.14159265));
    QCOMPARE(QPoint(x->x(), x->y()), QPoint(90, 49));
    QCOMPARE(QPoint(a->x(), a->y()), QPoint(90, -9)); // half a turn on: the back
}

void tst_SpinGroup::addItemRefusesTheCarouselAndItsAncestors()
{
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><Group Id=\"holder\"><SpinGroup Id=\"ring\" Width=\"200\" Height=\"60\">"
                           "<Box Id=\"a\" Size=\"20;20\"/></SpinGroup></Group></Root>"),
            QStringLiteral("w"));
    auto *ring = qobject_cast<KSSpinGroup *>(fx.find(QStringLiteral("w.holder.ring")));
    KSObject *holder = fx.find(QStringLiteral("w.holder"));
    KSObject *root = fx.find(QStringLiteral("w"));
    QVERIFY(ring && holder && root);
    fx.eval(QStringLiteral("var r = w.holder.ring; r.addItem(r); r.addItem(w.holder); r.addItem(w); r.addItem(5);"
                           "r.addItem(r.a);"));
    QCOMPARE(ring->items.size(), 1);
    QCOMPARE(ring->children.size(), 1);
    QCOMPARE(ring->parent, holder);
    QCOMPARE(holder->parent, root);
    QCOMPARE(root->parent, nullptr);
}

void tst_SpinGroup::dropJoinsAsIcon_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("joins");
    QTest::newRow("icon loads") << QStringLiteral("icon.xml") << true;
    QTest::newRow("icon missing") << QStringLiteral("missing.xml") << false;
}

void tst_SpinGroup::dropJoinsAsIcon()
{
    QFETCH(QString, icon);
    QFETCH(bool, joins);
    fx.write(QStringLiteral("icon.xml"), QStringLiteral("<Root Size=\"20;20\"/>"));
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"200\" Height=\"60\" DroppableItems=\"ba\""), FourBoxes);
    KSObject *ball = fx.load(QStringLiteral("ball.xml"),
                             QStringLiteral("<Root Size=\"20;20\" DragTarget=\"self\" DropKey=\"ball\" Icon=\"%1\"/>")
                                 .arg(icon),
                             QStringLiteral("ball"));
    QVERIFY(ring && ball);
    QVERIFY(DropProbe::accepts(ring, ball)); // the key contains the carousel's list
    ball->setPos(10, 250);

    Finger finger(&fx.engine->scene);
    finger.drag(QPointF(15, 255), {QPointF(25, 265), QPointF(120, 130)});

    KSObject *joined = child(QStringLiteral("ball"));
    if (!joins) {
        QCOMPARE(joined, nullptr);
        QCOMPARE(ring->items.size(), 4);
        QCOMPARE(QPoint(child(QStringLiteral("d"))->x(), child(QStringLiteral("d"))->y()), QPoint(90, 49));
        return;
    }
    QVERIFY(joined);
    QVERIFY(joined->getIconized());
    QCOMPARE(ring->items.size(), 5);
    QCOMPARE(ring->items.first()->object, joined);
    QCOMPARE(QPoint(joined->x(), joined->y()), QPoint(90, 49));
}

// A child that can turn into an icon joins the ring as itself and is swapped for its icon,
// in its place, once the engine has finished linking it in (control back in the event
// loop). An icon that cannot be loaded leaves the ring without it.
void tst_SpinGroup::childWithAnIconJoinsAsIcon_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("icon loads") << QStringLiteral("icon.xml") << true;
    QTest::newRow("icon missing") << QStringLiteral("missing.xml") << false;
}

void tst_SpinGroup::childWithAnIconJoinsAsIcon()
{
    QFETCH(QString, icon);
    QFETCH(bool, swapped);
    fx.write(QStringLiteral("icon.xml"), QStringLiteral("<Root Size=\"20;20\"/>"));
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"200\" Height=\"60\""),
                                 QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/>"
                                                "<Group Id=\"g\" Size=\"30;30\" Icon=\"%1\"><Box Id=\"inner\"/></Group>"
                                                "<Box Id=\"b\" Size=\"20;20\"/>")
                                     .arg(icon));
    QVERIFY(ring);
    QPointer<KSObject> g = child(QStringLiteral("g"));
    QVERIFY(g);
    QVERIFY(fx.find(QStringLiteral("w.ring.g.inner"))); // the whole file was read under it
    QCOMPARE(ringOrder(ring), (QList<KSObject *>{child(QStringLiteral("b")), g.data(), child(QStringLiteral("a"))}));

    QCoreApplication::sendPostedEvents(ring, QEvent::MetaCall);
    QVERIFY(g->isMarkedForDeletion());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!g);
    KSObject *replacement = child(QStringLiteral("g"));
    if (!swapped) {
        QCOMPARE(replacement, nullptr);
        QCOMPARE(ringOrder(ring), (QList<KSObject *>{child(QStringLiteral("b")), child(QStringLiteral("a"))}));
        QCOMPARE(child(QStringLiteral("b"))->y(), 49);
        return;
    }
    QVERIFY(replacement);
    QVERIFY(replacement->getIconized());
    QCOMPARE(ring->children.size(), 3);
    QCOMPARE(ringOrder(ring), (QList<KSObject *>{child(QStringLiteral("b")), replacement, child(QStringLiteral("a"))}));
    // The icon stands where the child stood: on the left, a third of a turn on.
    const float step = float(6.28318531 / 3);
    QCOMPARE(ring->items.at(1)->angle, ring->startAngle + step);
    QCOMPARE(replacement->zValue(), qreal(replacement->y()));
}

void tst_SpinGroup::removedChildLeavesTheRing()
{
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"200\" Height=\"60\""), FourBoxes);
    QVERIFY(ring);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158)); // selects d
    QCOMPARE(ring->SelectedItem(), child(QStringLiteral("d")));
    finger.release(QPointF(120, 158));
    runSpin(ring);

    fx.engine->Remove(child(QStringLiteral("d")), false);
    QCOMPARE(ring->SelectedItem(), nullptr);
    QCOMPARE(ring->items.size(), 3);
    // The others are spread again, the first at the front.
    KSObject *c = child(QStringLiteral("c"));
    QCOMPARE(ring->items.first()->object, c);
    QCOMPARE(QPoint(c->x(), c->y()), QPoint(90, 49));
}

// An icon whose "onLoad" unloads another child of the ring, while the carousel swaps a
// child for that icon: the other child's entry goes at once, the ring is spread again,
// and a press after the deletion meets no entry of a deleted child.
void tst_SpinGroup::childRemovedDuringASwapLeavesTheRing()
{
    fx.write(QStringLiteral("icon.xml"),
             QStringLiteral("<Root Size=\"20;20\"><Script>"
                            "this.onLoad = function() { unloadObject(this.parent.a); };</Script></Root>"));
    KSSpinGroup *ring = loadRing(QStringLiteral("Width=\"200\" Height=\"60\""),
                                 QStringLiteral("<Box Id=\"a\" Size=\"20;20\"/>"
                                                "<Group Id=\"g\" Size=\"20;20\" Icon=\"icon.xml\"/>"
                                                "<Box Id=\"b\" Size=\"20;20\"/>"));
    QVERIFY(ring);
    QPointer<KSObject> a = child(QStringLiteral("a"));
    QVERIFY(a);
    QCoreApplication::sendPostedEvents(ring, QEvent::MetaCall);
    QVERIFY(a->isMarkedForDeletion());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!a);

    KSObject *icon = child(QStringLiteral("g"));
    QVERIFY(icon && icon->getIconized());
    QCOMPARE(ringOrder(ring), (QList<KSObject *>{child(QStringLiteral("b")), icon}));
    QCOMPARE(ring->items.at(0)->angle, ring->startAngle);
    QCOMPARE(ring->items.at(1)->angle, ring->startAngle + float(6.28318531 / 2));

    // A press anywhere on the ring, and a turn, find only live children.
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    finger.move(QPointF(110, 158));
    finger.release(QPointF(110, 158));
    runSpin(ring);
    QCOMPARE(ring->items.size(), 2);
}

// A swipe whose press and release lie on either side of the tick counter's wrap is as
// short as it was: it spins at the capped speed.
void tst_SpinGroup::releaseAcrossTheTickWrap()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    FakeClock::ticks = 0xFFFFFFF0u;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    finger.move(QPointF(110, 158));
    finger.move(QPointF(100, 158));
    FakeClock::ticks = 0x40; // 80 ms later, after the wrap
    finger.release(QPointF(80, 158));
    QCOMPARE(ring->speed, 0.4f);
}

void tst_SpinGroup::tapSelectsThenClicks()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    KSObject *d = child(QStringLiteral("d"));
    QSignalSpy selectedSpy(ring, &KSSpinGroup::itemSelected);
    QSignalSpy clickedSpy(ring, &KSSpinGroup::clicked);
    QVERIFY(selectedSpy.isValid() && clickedSpy.isValid());
    const QList<KSObject *> order = ringOrder(ring);

    // The first tap selects the child and lets the ring snap, which leaves it in place.
    Finger finger(&fx.engine->scene);
    QVERIFY(finger.press(QPointF(120, 158)));
    QCOMPARE(selectedSpy.count(), 1);
    QCOMPARE(selectedSpy.at(0).at(0).value<KSObject *>(), d);
    finger.release(QPointF(120, 158));
    QVERIFY(ring->timerId != 0);
    QVERIFY(runSpin(ring) > 0);
    QCOMPARE(ringOrder(ring), order);
    QCOMPARE(QPoint(d->x(), d->y()), QPoint(90, 49));
    QCOMPARE(fx.log(), QStringList());
    QCOMPARE(clickedSpy.count(), 0);

    // The second tap on it clicks it; the ring does not move.
    finger.press(QPointF(120, 158));
    QCOMPARE(selectedSpy.count(), 2);
    finger.release(QPointF(120, 158));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("click d")});
    QCOMPARE(clickedSpy.count(), 1);
    QCOMPARE(clickedSpy.at(0).at(0).value<KSObject *>(), d);
    QCOMPARE(ring->timerId, 0);

    // A tap on another child selects that one without clicking.
    finger.press(QPointF(20, 128)); // c, on the left
    finger.release(QPointF(20, 128));
    QCOMPARE(ring->SelectedItem(), child(QStringLiteral("c")));
    QCOMPARE(clickedSpy.count(), 1);
}

void tst_SpinGroup::fastSwipeSpinsThenSnaps()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    FakeClock::ticks = 1000;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    const float before = ring->items.first()->angle;
    // A drag to the left makes the angles grow by the distance x pi / Width.
    finger.move(QPointF(110, 158));
    finger.move(QPointF(100, 158));
    QVERIFY(sameAngle(ring->items.first()->angle, before + float(20 * 3.14159265 / 200)));
    FakeClock::ticks = 1100;
    finger.release(QPointF(80, 158)); // 40 pixels in 100 ms: far above the cap
    QCOMPARE(ring->speed, 0.4f);
    QVERIFY(ring->spinForward);
    QVERIFY(!ring->snapping);
    QVERIFY(ring->timerId != 0);

    // Each tick turns the ring by the speed, which then decays by the friction.
    QHash<KSObject *, float> angles;
    for (SpinItem *i : ring->items)
        angles.insert(i->object, i->angle);
    tick(ring);
    for (SpinItem *i : ring->items)
        QVERIFY(sameAngle(i->angle, angles.value(i->object) + 0.4f));
    QCOMPARE(ring->speed, 0.39f);

    // Coasting slows down until the snap begins; the snap then takes the shorter way to
    // the nearest alignment (at most half the spacing of four children) and stands a
    // child exactly at the front.
    int coast = 0;
    while (!ring->snapping && ring->timerId != 0 && coast < 1000) {
        tick(ring);
        ++coast;
    }
    QVERIFY(coast > 30);
    angles.clear();
    for (SpinItem *i : ring->items)
        angles.insert(i->object, i->angle);
    QVERIFY(runSpinSmoothly(ring) > 0);
    for (SpinItem *i : ring->items)
        QVERIFY(angleDistance(i->angle, angles.value(i->object)) <= 3.14159265 / 4 + 1e-3);
    const float step = float(6.28318531 / 4);
    float a = ring->startAngle;
    for (SpinItem *i : ring->items) {
        QCOMPARE(i->angle, a);
        a += step;
    }
    QCOMPARE(ring->items.first()->object->y(), 49);
}

void tst_SpinGroup::slowReleaseOnlySnaps()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    KSObject *d = child(QStringLiteral("d"));
    FakeClock::ticks = 1000;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    finger.move(QPointF(110, 158));
    QVERIFY(d->x() != 90); // turned a little
    FakeClock::ticks = 11000;
    finger.release(QPointF(110, 158));
    QCOMPARE(ring->speed, 0.0f);
    // The nearer alignment is back where the drag started: d returns to the front.
    tick(ring);
    QVERIFY(ring->snapping);
    QVERIFY(!ring->spinForward);
    runSpin(ring);
    QCOMPARE(ring->items.first()->object, d);
    QCOMPARE(QPoint(d->x(), d->y()), QPoint(90, 49));
}

// Angles that grew past the end of the range while the finger went one way come back
// into it when the finger turns; the ring keeps its angle order.
void tst_SpinGroup::turningBackKeepsTheAngleOrder()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    FakeClock::ticks = 1000;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(200, 158));
    for (int x = 190; x >= 80; x -= 10)
        finger.move(QPointF(x, 158));
    QVERIFY(ring->items.last()->angle > ring->endAngle); // grown past the end, not wrapped
    finger.move(QPointF(90, 158));
    for (SpinItem *i : ring->items) {
        QVERIFY(i->angle >= ring->startAngle - 1e-4);
        QVERIFY(i->angle <= ring->endAngle + 1e-4);
    }
    for (int i = 1; i < ring->items.size(); ++i)
        QVERIFY(ring->items.at(i - 1)->angle < ring->items.at(i)->angle);
    // The child that wrapped round leads the ring now.
    QCOMPARE(ring->items.first()->object, child(QStringLiteral("a")));

    FakeClock::ticks = 20000;
    finger.release(QPointF(90, 158));
    QVERIFY(runSpinSmoothly(ring) > 0);
    QCOMPARE(ring->items.first()->angle, ring->startAngle);
}

void tst_SpinGroup::pressStopsTheSpin()
{
    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    FakeClock::ticks = 1000;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    finger.move(QPointF(100, 158));
    FakeClock::ticks = 1050;
    finger.release(QPointF(60, 158));
    tick(ring);
    QVERIFY(ring->timerId != 0);
    const QList<KSObject *> order = ringOrder(ring);
    QList<float> angles;
    for (SpinItem *i : ring->items)
        angles << i->angle;

    finger.press(QPointF(120, 130));
    QCOMPARE(ring->timerId, 0);
    QCOMPARE(ringOrder(ring), order);
    for (int i = 0; i < angles.size(); ++i)
        QCOMPARE(ring->items.at(i)->angle, angles.at(i));
}

void tst_SpinGroup::dragOut_data()
{
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<bool>("handedBack");
    QTest::newRow("refused drop: back in its place") << QPointF(120, 280) << true;
    QTest::newRow("no target: stays out") << QPointF(120, 220) << false;
}

void tst_SpinGroup::dragOut()
{
    QFETCH(QPointF, release);
    QFETCH(bool, handedBack);

    KSSpinGroup *ring = loadTouchRing();
    QVERIFY(ring);
    KSObject *d = child(QStringLiteral("d"));
    QList<DropRecord> failures;
    recordDragFailures(d, &failures, this);

    // A finger more than 15 pixels below the front row pulls the selected child out.
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(120, 158));
    finger.move(QPointF(120, 170));
    QCOMPARE(d->parent, ring); // 10 pixels off: still on the ring
    finger.move(QPointF(120, 180));
    QCOMPARE(d->parent, nullptr);
    QCOMPARE(ring->items.size(), 3);
    QCOMPARE(ring->dragOutIndex, 0);
    QCOMPARE(ring->SelectedItem(), nullptr);
    QCOMPARE(QPoint(d->x(), d->y()), QPoint(110, 170)); // centred under the finger
    finger.move(release);
    finger.release(release);

    QCOMPARE(failures.size(), handedBack ? 1 : 0);
    if (handedBack) {
        QCOMPARE(d->parent, ring);
        QCOMPARE(ring->items.size(), 4);
        QCOMPARE(ring->items.first()->object, d);
        QCOMPARE(QPoint(d->x(), d->y()), QPoint(90, 49));
    } else {
        QCOMPARE(d->parent, nullptr);
        QCOMPARE(ring->items.size(), 3);
    }
}

QTEST_MAIN(tst_SpinGroup)
#include "tst_SpinGroup.moc"
