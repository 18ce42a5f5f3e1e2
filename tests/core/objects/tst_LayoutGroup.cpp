#include "DrawableFixture.h"
#include "KSLayoutGroup.h"
#include "KSQGroupGraphicsItem.h"
#include "KSSpinGroup.h"
#include "LinearTransformation.h"
#include "SpinItem.h"
#include "TouchFixture.h"

#include <QSignalSpy>
#include <QTimeLine>
#include <QtTest>

// The layout strip: placement along both axes in free and fixed mode, closing and opening
// room, the axis and minimum size, drops and AddItem (which take objects in as icons),
// dragging a child out and putting it back, taps passed to the children, and centring
// on the nearest child.
class tst_LayoutGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fx.tearDown(); }

    void placement_data();
    void placement();
    void removalClosesTheGap_data();
    void removalClosesTheGap();
    void removalSlidesAScrolledStripBack();
    void setLayoutRestacks();
    void setMinimumSizeSetsTheBreadthAndCentres();
    void emptyStripLength();
    void alwaysADropTarget();
    void acceptsDrop_data();
    void acceptsDrop();
    void takenInAsIconAtThePoint_data();
    void takenInAsIconAtThePoint();
    void addItemOfAChildChangesNothing();
    void addItemRefusesTheStripAndItsAncestors();
    void iconThatCannotLoadInsertsNothing();
    void childRemovedDuringADropClosesItsGap();
    void dragOut_data();
    void dragOut();
    void tapsReachTheChildren_data();
    void tapsReachTheChildren();
    void centerClosestOn_data();
    void centerClosestOn();
    void sampleStripAndCarousel();

private:
    // A file "w" with one strip "w.strip" holding `children`.
    KSLayoutGroup *loadStrip(const QString &attributes, const QString &children);
    KSObject *child(const QString &id) { return fx.find(QStringLiteral("w.strip.") + id); }
    // A top-level object "ball" of 20 x 20 at (10, 250) that drags itself and offers the
    // drop key "ball"; its icon is the file `icon` (none when empty).
    KSObject *loadBall(const QString &icon);
    static QRectF rectOf(KSLayoutGroup *strip) { return strip->groupItem->rect; }

    TouchFixture fx;
};

void tst_LayoutGroup::init()
{
    fx.setUp();
    fx.eval(QStringLiteral("var log = [];"));
}

KSLayoutGroup *tst_LayoutGroup::loadStrip(const QString &attributes, const QString &children)
{
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><LayoutGroup Id=\"strip\" %1>%2</LayoutGroup></Root>").arg(attributes, children),
            QStringLiteral("w"));
    return qobject_cast<KSLayoutGroup *>(fx.find(QStringLiteral("w.strip")));
}

KSObject *tst_LayoutGroup::loadBall(const QString &icon)
{
    const QString iconAttribute = icon.isEmpty() ? QString() : QStringLiteral("Icon=\"%1\"").arg(icon);
    KSObject *ball = fx.load(QStringLiteral("ball.xml"),
                             QStringLiteral("<Root Size=\"20;20\" DragTarget=\"self\" DropKey=\"ball\" %1/>")
                                 .arg(iconAttribute),
                             QStringLiteral("ball"));
    if (ball)
        ball->setPos(10, 250);
    return ball;
}

static const QString TwoBoxes = QStringLiteral("<Box Id=\"a\" Size=\"20;30\"/><Box Id=\"b\" Size=\"40;40\"/>");
static const QString ThreeSlots =
    QStringLiteral("<Box Id=\"a\" Size=\"40;50\"/><Box Id=\"b\" Size=\"40;50\"/><Box Id=\"c\" Size=\"40;50\"/>");

void tst_LayoutGroup::placement_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QList<QPoint>>("positions"); // of a, b, c, in file order
    QTest::addColumn<QSizeF>("size");             // the strip's rectangle

    const QString free = QStringLiteral("StartMargin=\"10\" ItemDistance=\"5\" EndMargin=\"7\" ");
    // Along the axis: 10 + 5 = 15, then 15 + 30 (or 20) + 5; the length ends 5 + 7 after
    // the last item. Across: ItemMargin 20 from the left or top edge, 20 from the other
    // edge, or centred.
    QTest::newRow("vertical, left edge") << free + QStringLiteral("Rect=\"0;0;100;50\"") << TwoBoxes
                                         << QList<QPoint>{{20, 15}, {20, 50}} << QSizeF(100, 102);
    QTest::newRow("vertical, right edge")
        << free + QStringLiteral("Rect=\"0;0;100;50\" MarginMode=\"RightOrTop\"") << TwoBoxes
        << QList<QPoint>{{60, 15}, {40, 50}} << QSizeF(100, 102);
    QTest::newRow("vertical, centred") << free + QStringLiteral("Rect=\"0;0;101;50\" CenterChildren=\"true\"")
                                       << TwoBoxes << QList<QPoint>{{40, 15}, {30, 50}} << QSizeF(101, 102);
    QTest::newRow("vertical, minimum length wins")
        << free + QStringLiteral("Rect=\"0;0;100;50\" MinimumSize=\"1;300\"") << TwoBoxes
        << QList<QPoint>{{20, 15}, {20, 50}} << QSizeF(100, 300);
    QTest::newRow("horizontal, top edge") << free + QStringLiteral("Rect=\"0;0;50;100\" Layout=\"Horizontal\"")
                                          << TwoBoxes << QList<QPoint>{{15, 20}, {40, 20}} << QSizeF(92, 100);
    QTest::newRow("horizontal, bottom edge")
        << free + QStringLiteral("Rect=\"0;0;50;100\" Layout=\"Horizontal\" MarginMode=\"RightOrTop\"") << TwoBoxes
        << QList<QPoint>{{15, 50}, {40, 40}} << QSizeF(92, 100);
    QTest::newRow("horizontal, centred")
        << free + QStringLiteral("Rect=\"0;0;50;101\" Layout=\"Horizontal\" CenterChildren=\"true\"") << TwoBoxes
        << QList<QPoint>{{15, 35}, {40, 30}} << QSizeF(92, 101);
    // Fixed slots of 50 + 10: at 10, 70, 130; the length covers every slot and one gap.
    QTest::newRow("fixed, vertical") << QStringLiteral("Rect=\"0;0;80;1\" FixedItemSize=\"50\" ItemDistance=\"10\"")
                                     << ThreeSlots << QList<QPoint>{{20, 10}, {20, 70}, {20, 130}}
                                     << QSizeF(80, 190);
    QTest::newRow("fixed, horizontal, end margin")
        << QStringLiteral("Rect=\"0;0;1;80\" FixedItemSize=\"50\" ItemDistance=\"10\" Layout=\"Horizontal\" "
                          "StartMargin=\"4\" EndMargin=\"6\"")
        << ThreeSlots << QList<QPoint>{{14, 20}, {74, 20}, {134, 20}} << QSizeF(200, 80);
}

void tst_LayoutGroup::placement()
{
    QFETCH(QString, attributes);
    QFETCH(QString, children);
    QFETCH(QList<QPoint>, positions);
    QFETCH(QSizeF, size);

    KSLayoutGroup *strip = loadStrip(attributes, children);
    QVERIFY(strip);
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (int i = 0; i < positions.size(); ++i) {
        KSObject *c = child(ids.at(i));
        QVERIFY(c);
        QCOMPARE(QPoint(c->x(), c->y()), positions.at(i));
    }
    QCOMPARE(rectOf(strip), QRectF(QPointF(0, 0), size));
    QCOMPARE(strip->cheight(), int(size.height())); // the size cache follows the rectangle
}

void tst_LayoutGroup::removalClosesTheGap_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QPoint>("cBefore");
    QTest::addColumn<QPoint>("cAfter");
    QTest::addColumn<qreal>("lengthBefore");
    QTest::addColumn<qreal>("lengthAfter");

    // Free: heights 30, 40 and 50 at 5, 40 and 85; removing the middle one moves the third
    // back by 40 + 5 and shortens the strip by as much.
    QTest::newRow("free") << QStringLiteral("Rect=\"0;0;80;1\" ItemDistance=\"5\"")
                          << QStringLiteral("<Box Id=\"a\" Size=\"40;30\"/><Box Id=\"b\" Size=\"40;40\"/>"
                                            "<Box Id=\"c\" Size=\"40;50\"/>")
                          << QPoint(20, 85) << QPoint(20, 40) << qreal(140) << qreal(95);
    // Fixed: every slot beyond the removed child moves back by one pitch.
    QTest::newRow("fixed") << QStringLiteral("Rect=\"0;0;80;1\" FixedItemSize=\"50\" ItemDistance=\"10\"")
                           << ThreeSlots << QPoint(20, 130) << QPoint(20, 70) << qreal(190) << qreal(130);
}

void tst_LayoutGroup::removalClosesTheGap()
{
    QFETCH(QString, attributes);
    QFETCH(QString, children);
    QFETCH(QPoint, cBefore);
    QFETCH(QPoint, cAfter);
    QFETCH(qreal, lengthBefore);
    QFETCH(qreal, lengthAfter);

    KSLayoutGroup *strip = loadStrip(attributes, children);
    KSObject *a = child(QStringLiteral("a"));
    KSObject *c = child(QStringLiteral("c"));
    QVERIFY(strip && a && c);
    const QPoint aBefore(a->x(), a->y());
    QCOMPARE(QPoint(c->x(), c->y()), cBefore);
    QCOMPARE(rectOf(strip).height(), lengthBefore);

    fx.engine->Remove(child(QStringLiteral("b")), false);
    QCOMPARE(QPoint(a->x(), a->y()), aBefore);
    QCOMPARE(QPoint(c->x(), c->y()), cAfter);
    QCOMPARE(rectOf(strip).height(), lengthAfter);

    // The room the next child takes follows on from the last one still there.
    fx.write(QStringLiteral("more.xml"), QStringLiteral("<Root Size=\"40;30\"/>"));
    KSObject *more = fx.engine->Load(QStringLiteral("more.xml"), strip, QStringLiteral("more"));
    QVERIFY(more);
    QVERIFY(more->y() > c->y());
}

// A strip longer than its window, scrolled to its end: when a child leaves, its end would
// stand inside the window, so it slides back with the ordinary snap-back.
void tst_LayoutGroup::removalSlidesAScrolledStripBack()
{
    QString boxes;
    for (int i = 0; i < 6; ++i)
        boxes += QStringLiteral("<Box Id=\"b%1\" Size=\"40;40\"/>").arg(i);
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;1;60\" Layout=\"Horizontal\" ItemDistance=\"10\" "
                                                    "DragTarget=\"self\" DragType=\"X\" DragBoundingMode=\"KeepOut\" "
                                                    "ElasticDragThreshold=\"40\" DragBounds=\"0;0;240;60\""),
                                     boxes);
    QVERIFY(strip);
    QCOMPARE(rectOf(strip).width(), 310.0);
    strip->setPos(-70, 0); // the right end at the window's right edge
    fx.engine->Remove(child(QStringLiteral("b2")), false);
    QCOMPARE(rectOf(strip).width(), 260.0);
    auto *t = qobject_cast<LinearTransformation *>(strip->transform());
    QVERIFY(t);
    QCOMPARE(t->getTimeLine()->state(), QTimeLine::Running);
    t->getTimeLine()->setCurrentTime(500);
    QCOMPARE(QPoint(strip->x(), strip->y()), QPoint(-20, 0));
}

void tst_LayoutGroup::setLayoutRestacks()
{
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;100;50\" StartMargin=\"10\" ItemDistance=\"5\""),
                                     TwoBoxes);
    QVERIFY(strip);
    const QRectF before = rectOf(strip);
    strip->setLayout(KSLayoutGroup::Horizontal);
    QCOMPARE(strip->layout(), KSLayoutGroup::Horizontal);
    QCOMPARE(QPoint(child(QStringLiteral("a"))->x(), child(QStringLiteral("a"))->y()), QPoint(15, 20));
    QCOMPARE(QPoint(child(QStringLiteral("b"))->x(), child(QStringLiteral("b"))->y()), QPoint(40, 20));
    QCOMPARE(rectOf(strip), before);

    // A fixed strip keeps no list of its items: only the mode changes.
    fx.tearDown();
    fx.setUp();
    strip = loadStrip(QStringLiteral("Rect=\"0;0;80;1\" FixedItemSize=\"50\" ItemDistance=\"10\""), ThreeSlots);
    strip->setLayout(KSLayoutGroup::Horizontal);
    QCOMPARE(strip->layout(), KSLayoutGroup::Horizontal);
    QCOMPARE(QPoint(child(QStringLiteral("c"))->x(), child(QStringLiteral("c"))->y()), QPoint(20, 130));
}

void tst_LayoutGroup::setMinimumSizeSetsTheBreadthAndCentres()
{
    KSLayoutGroup *strip = loadStrip(
        QStringLiteral("Rect=\"0;0;100;50\" StartMargin=\"10\" ItemDistance=\"5\" CenterChildren=\"true\""), TwoBoxes);
    QVERIFY(strip);
    QSize size(200, 300);
    strip->setMinimumSize(size);
    QCOMPARE(rectOf(strip), QRectF(0, 0, 200, 300));
    QCOMPARE(child(QStringLiteral("a"))->x(), 90);
    QCOMPARE(child(QStringLiteral("b"))->x(), 80);
    QCOMPARE(strip->minimumSize, QSizeF(200, 300));

    // Scripts use the slot; content longer than the minimum wins.
    fx.eval(QStringLiteral("w.strip.setMinimumSize(50, 40);"));
    QCOMPARE(rectOf(strip), QRectF(0, 0, 50, 95));
    QCOMPARE(child(QStringLiteral("a"))->x(), 15);
}

// Without children the length is the margins and one gap, at least the minimum length;
// the rectangle of the file stands until something refits it.
void tst_LayoutGroup::emptyStripLength()
{
    KSLayoutGroup *strip = loadStrip(
        QStringLiteral("Rect=\"0;0;100;50\" StartMargin=\"10\" ItemDistance=\"5\" EndMargin=\"7\""), QString());
    QVERIFY(strip);
    QCOMPARE(rectOf(strip), QRectF(0, 0, 100, 50));
    strip->setMinimumSize(100, 1);
    QCOMPARE(rectOf(strip), QRectF(0, 0, 100, 22));
    strip->setMinimumSize(100, 40);
    QCOMPARE(rectOf(strip), QRectF(0, 0, 100, 40));
}

void tst_LayoutGroup::alwaysADropTarget()
{
    KSLayoutGroup *strip = loadStrip(QStringLiteral("AcceptsDrop=\"false\""), QString());
    QVERIFY(strip);
    QVERIFY(strip->acceptsDrop);
    QCOMPARE(strip->GetItem()->data(0).toInt(), 1); // marked for the drop search
}

void tst_LayoutGroup::acceptsDrop_data()
{
    QTest::addColumn<QString>("droppableItems");
    QTest::addColumn<QString>("dropKey");
    QTest::addColumn<bool>("accepted");
    // The reverse of the ordinary test: the dropped object's key contains the strip's list.
    QTest::newRow("key contains list") << QStringLiteral("abc") << QStringLiteral("xabcx") << true;
    QTest::newRow("list contains key") << QStringLiteral("xabcx") << QStringLiteral("abc") << false;
    QTest::newRow("case differs") << QStringLiteral("abc") << QStringLiteral("ABC") << false;
    QTest::newRow("no list takes everything") << QString() << QStringLiteral("anything") << true;
}

void tst_LayoutGroup::acceptsDrop()
{
    QFETCH(QString, droppableItems);
    QFETCH(QString, dropKey);
    QFETCH(bool, accepted);
    KSLayoutGroup *strip = loadStrip(QString(), QString());
    QVERIFY(strip);
    strip->rareToSet().droppableItems = droppableItems;
    KSObject *ball = loadBall(QString());
    ball->rareToSet().dropKey = dropKey;
    QCOMPARE(DropProbe::accepts(strip, ball), accepted);
}

void tst_LayoutGroup::takenInAsIconAtThePoint_data()
{
    QTest::addColumn<bool>("byFinger");
    QTest::newRow("dropped by the finger") << true;
    QTest::newRow("given to AddItem") << false;
}

void tst_LayoutGroup::takenInAsIconAtThePoint()
{
    QFETCH(bool, byFinger);
    fx.write(QStringLiteral("icon.xml"), QStringLiteral("<Root Size=\"30;30\"><Box Size=\"30;30\"/></Root>"));
    // Items 40 high at 10 and 60 (far edges 50 and 100); the strip stands at x 100.
    KSLayoutGroup *strip = loadStrip(QStringLiteral("X=\"100\" Rect=\"0;0;60;1\" ItemDistance=\"10\""),
                                     QStringLiteral("<Box Id=\"a\" Size=\"40;40\"/><Box Id=\"b\" Size=\"40;40\"/>"));
    KSObject *ball = loadBall(QStringLiteral("icon.xml"));
    QVERIFY(strip && ball);
    QPointer<KSObject> oldBall = ball;
    QCOMPARE(rectOf(strip).height(), 110.0);

    // The point 55 lies after a and inside b's room: b moves on by 30 + 10.
    if (byFinger) {
        Finger finger(&fx.engine->scene);
        finger.drag(QPointF(15, 255), {QPointF(25, 265), QPointF(130, 55)});
    } else {
        strip->AddItem(ball, QPointF(10, 55));
    }

    KSObject *icon = child(QStringLiteral("ball"));
    QVERIFY(icon);
    QVERIFY(icon != oldBall.data());
    QVERIFY(icon->getIconized());
    QVERIFY(!oldBall || oldBall->isMarkedForDeletion());
    QCOMPARE(QPoint(icon->x(), icon->y()), QPoint(20, 60));
    QCOMPARE(child(QStringLiteral("a"))->y(), 10);
    QCOMPARE(child(QStringLiteral("b"))->y(), 100);
    QCOMPARE(rectOf(strip).height(), 150.0);
    QCOMPARE(strip->items.size(), 3);
    QCOMPARE(strip->items.at(1).data(), icon);
}

void tst_LayoutGroup::addItemOfAChildChangesNothing()
{
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;60;1\" ItemDistance=\"10\""),
                                     QStringLiteral("<Box Id=\"a\" Size=\"40;40\"/><Box Id=\"b\" Size=\"40;40\"/>"));
    QVERIFY(strip);
    strip->AddItem(child(QStringLiteral("b")), QPointF(0, 0));
    QCOMPARE(child(QStringLiteral("a"))->y(), 10);
    QCOMPARE(child(QStringLiteral("b"))->y(), 60);
    QCOMPARE(strip->items.size(), 2);
    QCOMPARE(rectOf(strip).height(), 110.0);
}

// The strip cannot stand inside itself: giving it itself or an ancestor changes nothing.
void tst_LayoutGroup::addItemRefusesTheStripAndItsAncestors()
{
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;60;1\" ItemDistance=\"10\""),
                                     QStringLiteral("<Box Id=\"a\" Size=\"40;40\"/>"));
    KSObject *root = fx.find(QStringLiteral("w"));
    QVERIFY(strip && root);
    strip->AddItem(strip, QPointF(0, 0));
    strip->AddItem(root, QPointF(0, 0));
    QCOMPARE(strip->parent, root);
    QCOMPARE(root->parent, nullptr);
    QCOMPARE(QPoint(root->x(), root->y()), QPoint(0, 0));
    QCOMPARE(strip->items.size(), 1);
    QCOMPARE(rectOf(strip).height(), 60.0);
}

// An icon that fails to load leaves the strip as it was: nothing joins, nothing moves.
void tst_LayoutGroup::iconThatCannotLoadInsertsNothing()
{
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;60;1\" ItemDistance=\"10\""),
                                     QStringLiteral("<Box Id=\"a\" Size=\"40;40\"/><Box Id=\"b\" Size=\"40;40\"/>"));
    KSObject *ball = loadBall(QStringLiteral("missing.xml"));
    QVERIFY(strip && ball);
    strip->AddItem(ball, QPointF(0, 55));
    QCOMPARE(strip->children.size(), 2);
    QCOMPARE(strip->items.size(), 2);
    QCOMPARE(child(QStringLiteral("b"))->y(), 60);
    QCOMPARE(rectOf(strip).height(), 110.0);
}

// The icon of a dropped object unloads a child of the strip in its "onLoad", while the
// strip takes the drop in: that child's gap closes as for any removal, and the icon lands
// after the child that is left.
void tst_LayoutGroup::childRemovedDuringADropClosesItsGap()
{
    fx.write(QStringLiteral("icon.xml"),
             QStringLiteral("<Root Size=\"30;30\"><Box Size=\"30;30\"/><Script>"
                            "this.onLoad = function() { unloadObject(this.parent.a); };</Script></Root>"));
    KSLayoutGroup *strip = loadStrip(QStringLiteral("Rect=\"0;0;60;1\" ItemDistance=\"10\""),
                                     QStringLiteral("<Box Id=\"a\" Size=\"40;40\"/><Box Id=\"b\" Size=\"40;40\"/>"));
    KSObject *ball = loadBall(QStringLiteral("icon.xml"));
    QVERIFY(strip && ball);
    QPointer<KSObject> a = child(QStringLiteral("a"));
    strip->AddItem(ball, QPointF(10, 105));

    QVERIFY(!child(QStringLiteral("a")));
    QVERIFY(!a || a->isMarkedForDeletion());
    KSObject *icon = child(QStringLiteral("ball"));
    QVERIFY(icon);
    QCOMPARE(child(QStringLiteral("b"))->y(), 10);
    QCOMPARE(icon->y(), 60);
    QCOMPARE(rectOf(strip).height(), 100.0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(strip->items.size(), 2);
}

void tst_LayoutGroup::dragOut_data()
{
    QTest::addColumn<bool>("dragLock");
    QTest::addColumn<bool>("canDragOut");
    QTest::addColumn<QPointF>("firstMove");
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<bool>("draggedOut");
    QTest::addColumn<bool>("handedBack");

    // The strip stands at x 100, 60 wide; the press is on the second icon at (140, 80).
    QTest::newRow("refused drop: put back") << false << true << QPointF(90, 80) << QPointF(50, 280) << true << true;
    QTest::newRow("no target: stays out") << false << true << QPointF(90, 80) << QPointF(50, 150) << true << false;
    QTest::newRow("out to the right") << false << true << QPointF(170, 80) << QPointF(200, 280) << true << true;
    QTest::newRow("drag lock") << true << true << QPointF(90, 80) << QPointF(50, 280) << false << false;
    QTest::newRow("along the strip") << false << true << QPointF(140, 95) << QPointF(140, 95) << false << false;
    QTest::newRow("CanDragOut false") << false << false << QPointF(90, 80) << QPointF(50, 280) << false << false;
}

void tst_LayoutGroup::dragOut()
{
    QFETCH(bool, dragLock);
    QFETCH(bool, canDragOut);
    QFETCH(QPointF, firstMove);
    QFETCH(QPointF, release);
    QFETCH(bool, draggedOut);
    QFETCH(bool, handedBack);

    // Icons 40 high at 10, 60 and 110; the shelves refuse icons.
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"shelf\" X=\"0\" Y=\"250\" Size=\"240;70\" DroppableItems=\"zzz\"/>"
                           "<LayoutGroup Id=\"strip\" X=\"100\" Rect=\"0;0;60;1\" ItemDistance=\"10\" "
                           "DragTarget=\"self\" DragType=\"Y\" DragBounds=\"-1000;-1000;1000;1000\" "
                           "CanDragOut=\"%1\"/>"
                           "</Root>")
                .arg(canDragOut ? QStringLiteral("true") : QStringLiteral("false")),
            QStringLiteral("w"));
    auto *strip = qobject_cast<KSLayoutGroup *>(fx.find(QStringLiteral("w.strip")));
    QVERIFY(strip);
    fx.write(QStringLiteral("icon.xml"), QStringLiteral("<Root Size=\"40;40\" DropKey=\"icon\"/>"));
    QList<KSObject *> icons;
    for (const QString &id : {QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i3")})
        icons << fx.engine->Load(QStringLiteral("icon.xml"), strip, id);
    QCOMPARE(icons.at(1)->y(), 60);
    fx.engine->setDragLock(dragLock);
    QList<DropRecord> failures;
    recordDragFailures(icons.at(1), &failures, this);

    Finger finger(&fx.engine->scene);
    finger.press(QPointF(140, 80));
    finger.move(firstMove);
    if (draggedOut) {
        // Out under the finger, centred; the icons behind it close up.
        QCOMPARE(icons.at(1)->parent, nullptr);
        QCOMPARE(QPoint(icons.at(1)->x(), icons.at(1)->y()), (firstMove - QPointF(20, 20)).toPoint());
        QCOMPARE(icons.at(2)->y(), 60);
        QCOMPARE(rectOf(strip).height(), 110.0);
        QCOMPARE(strip->pressPos, QPointF(20, 60));
        finger.move(release);
        QCOMPARE(QPoint(icons.at(1)->x(), icons.at(1)->y()), (release - QPointF(20, 20)).toPoint());
    }
    finger.release(release);

    if (handedBack || !draggedOut) {
        QCOMPARE(icons.at(1)->parent, strip);
        QCOMPARE(QPoint(icons.at(1)->x(), icons.at(1)->y()), QPoint(20, 60));
        QCOMPARE(icons.at(2)->y(), 110);
        QCOMPARE(rectOf(strip).height(), 160.0);
        QCOMPARE(strip->items.size(), 3);
        QCOMPARE(strip->items.at(1).data(), icons.at(1));
    } else {
        QCOMPARE(icons.at(1)->parent, nullptr);
        QCOMPARE(icons.at(2)->y(), 60);
        QCOMPARE(strip->items.size(), 2);
    }
    QCOMPARE(failures.size(), handedBack ? 1 : 0);
}

void tst_LayoutGroup::tapsReachTheChildren_data()
{
    QTest::addColumn<bool>("canDragOut");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<bool>("tapped");
    QTest::newRow("not scrolled") << true << 0 << true;
    QTest::newRow("scrolled 9") << true << 9 << true;
    QTest::newRow("scrolled 10") << true << 10 << false;
    QTest::newRow("CanDragOut false, scrolled 30") << false << 30 << true;
}

void tst_LayoutGroup::tapsReachTheChildren()
{
    QFETCH(bool, canDragOut);
    QFETCH(int, scroll);
    QFETCH(bool, tapped);

    KSLayoutGroup *strip = loadStrip(QStringLiteral("X=\"100\" Rect=\"0;0;60;1\" ItemDistance=\"10\" "
                                                    "DragTarget=\"self\" DragType=\"Y\" "
                                                    "DragBounds=\"-1000;-1000;1000;1000\" CanDragOut=\"%1\"")
                                         .arg(canDragOut ? QStringLiteral("true") : QStringLiteral("false")),
                                     QString());
    QVERIFY(strip);
    // A widget file in the strip: the tap reaches the object under the finger, here the
    // icon's inner part.
    fx.write(QStringLiteral("icon.xml"),
             QStringLiteral("<Root Size=\"40;40\"><Group Id=\"face\" X=\"10\" Y=\"5\" Size=\"20;20\"><Script>"
                            "this.onMouseUp = function(e) { log.push(this.id + ' ' + e.xmouse + ' ' + e.ymouse"
                            " + ' ' + e.xmouse_scene + ' ' + e.ymouse_scene + ' ' + e.lbutton); };"
                            "</Script></Group></Root>"));
    QVERIFY(fx.engine->Load(QStringLiteral("icon.xml"), strip, QStringLiteral("i1")));

    // The face stands at strip (30, 15), scene (130, 15).
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(140, 20));
    if (scroll > 0) {
        finger.move(QPointF(140, 26));
        finger.move(QPointF(140, 20 + scroll));
    }
    QCOMPARE(strip->y(), scroll);
    finger.release(QPointF(140, 20 + scroll));

    const QString expected = QStringLiteral("face 10 5 140 %1 true").arg(20 + scroll);
    QCOMPARE(fx.log(), tapped ? QStringList{expected} : QStringList());
}

void tst_LayoutGroup::centerClosestOn_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("chosen"); // empty: none
    QTest::addColumn<QPoint>("target");

    // Slots at 10, 70 and 130, children 40 x 50: centres at 35, 95 and 155 along the axis.
    QTest::newRow("vertical") << QStringLiteral("X=\"5\" Y=\"7\" Rect=\"0;0;80;1\" FixedItemSize=\"50\" ItemDistance=\"10\"")
                              << QPointF(0, 100) << QStringLiteral("b") << QPoint(5, 75);
    QTest::newRow("horizontal")
        << QStringLiteral("X=\"5\" Y=\"7\" Rect=\"0;0;1;80\" FixedItemSize=\"50\" ItemDistance=\"10\" "
                          "Layout=\"Horizontal\"")
        << QPointF(160, 0) << QStringLiteral("c") << QPoint(140, 7);
    QTest::newRow("free strip") << QStringLiteral("Rect=\"0;0;80;1\" ItemDistance=\"10\"") << QPointF(0, 100)
                                << QString() << QPoint();
}

void tst_LayoutGroup::centerClosestOn()
{
    QFETCH(QString, attributes);
    QFETCH(QPointF, point);
    QFETCH(QString, chosen);
    QFETCH(QPoint, target);

    KSLayoutGroup *strip = loadStrip(attributes, ThreeSlots);
    QVERIFY(strip);
    const QScriptValue result =
        fx.eval(QStringLiteral("var c = w.strip.centerClosestOn(%1, %2); c ? c.id : null").arg(point.x()).arg(point.y()));
    if (chosen.isEmpty()) {
        QVERIFY(result.isNull());
        QCOMPARE(strip->transform(), nullptr);
        return;
    }
    QCOMPARE(result.toString(), chosen);
    auto *t = qobject_cast<LinearTransformation *>(strip->transform());
    QVERIFY(t);
    // Prepared, not started: the script plays it.
    QCOMPARE(t->getTimeLine()->state(), QTimeLine::NotRunning);
    QCOMPARE(t->getTimeLine()->duration(), 600);
    QCOMPARE(t->getTimeLine()->easingCurve().type(), QEasingCurve::OutCurve);
    strip->playTransformation();
    t->getTimeLine()->setCurrentTime(600);
    QCOMPARE(QPoint(strip->x(), strip->y()), target);
}

// The sample file of the default application directory: a strip of icons loaded from
// their own file and a carousel, drawn offscreen and answering taps.
void tst_LayoutGroup::sampleStripAndCarousel()
{
    QString appDir = QStringLiteral(KESTROX_SOURCE_DIR "/appdir/");
    RenderEngine::setAppPath(appDir);
    QVERIFY(fx.engine->Load(QStringLiteral("objects/samples/strip.xml"), QStringLiteral("s")));
    auto *strip = qobject_cast<KSLayoutGroup *>(fx.find(QStringLiteral("s.board.strip")));
    auto *ring = qobject_cast<KSSpinGroup *>(fx.find(QStringLiteral("s.board.ring")));
    QVERIFY(strip && ring);

    // Five icons 40 wide, 12 apart: the strip is 272 wide, wider than the screen.
    QCOMPARE(strip->items.size(), 5);
    QCOMPARE(rectOf(strip), QRectF(0, 0, 272, 64));
    KSObject *leaf = fx.find(QStringLiteral("s.board.strip.leaf"));
    QVERIFY(leaf);
    QCOMPARE(QPoint(leaf->x(), leaf->y()), QPoint(64, 12));
    QCOMPARE(ring->items.size(), 5);
    KSObject *front = ring->items.first()->object;
    QCOMPARE(front->id, QStringLiteral("rose")); // the last child joined at the front
    QVERIFY(ring->items.at(2)->object->xscale() < front->xscale()); // the back is smaller

    const QImage image = renderScene(fx);
    QCOMPARE(image.pixelColor(12 + 20, 36 + 12 + 20), QColor(0xF5, 0xB0, 0x41)); // sun
    QCOMPARE(image.pixelColor(64 + 20, 36 + 12 + 20), QColor(0x58, 0xD6, 0x8D)); // leaf
    QCOMPARE(image.pixelColor(4, 36 + 4), QColor(0x34, 0x49, 0x5E));             // the shelf between
    const QPoint frontCentre = front->GetItem()->sceneBoundingRect().center().toPoint();
    QCOMPARE(image.pixelColor(frontCentre), QColor(0xEC, 0x70, 0x63));
    const QPoint backCentre = ring->items.at(2)->object->GetItem()->sceneBoundingRect().center().toPoint();
    QVERIFY(painted(image, backCentre.x(), backCentre.y()));
    QVERIFY(image.pixelColor(backCentre) != QColor(0xF4, 0xF6, 0xF7));

    // A tap on an icon reaches it through the strip; taps on the ring select, then click.
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(84, 68));
    finger.release(QPointF(84, 68));
    QCOMPARE(fx.eval(QStringLiteral("s.board.status.text")).toString(), QStringLiteral("Tapped the leaf icon"));
    finger.press(frontCentre);
    finger.release(frontCentre);
    QCOMPARE(fx.eval(QStringLiteral("s.board.status.text")).toString(), QStringLiteral("Selected the rose"));
    while (ring->timerId != 0) {
        QTimerEvent tick(ring->timerId);
        QCoreApplication::sendEvent(ring, &tick);
    }
    finger.press(frontCentre);
    finger.release(frontCentre);
    QCOMPARE(fx.eval(QStringLiteral("s.board.status.text")).toString(), QStringLiteral("Clicked the rose"));
}

QTEST_MAIN(tst_LayoutGroup)
#include "tst_LayoutGroup.moc"
