/*
 * Checks what a drag that found no drop does next: a snap-back into elastic bounds or a fling of a
 * kinetic drag. The direct tests load a pad and set the drag state a release leaves on its event
 * base: flags, start ticks, start position and the item's position. They then call
 * KSReleaseMotion::fling or snapBack themselves. The other tests drive a Finger through press,
 * moves and release on the scene, with FakeClock ticks setting the drag's timing. Snap-backs are
 * checked as a LinearTransformation by jumping its time line to the end, and flings as a
 * VelocityTransformation stepped by runToEnd.
 */
#include "KSReleaseMotion.h"
#include "LinearTransformation.h"
#include "MessageBoxes.h"
#include "TouchFixture.h"
#include "TransformationParam.h"
#include "VelocityTransformation.h"

#include <QEasingCurve>
#include <QSignalSpy>
#include <QTimeLine>
#include <QTimerEvent>
#include <QtTest>

// What follows a drag that found no drop: the snap-back into elastic bounds and the fling
// of kinetic drags, called directly with the drag state a release leaves, and through a
// real release of the finger.
class tst_ReleaseMotion : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fx.tearDown(); }

    void snapBack_data();
    void snapBack();
    void fling_data();
    void fling();
    void elasticFlingReplaysCurrentTransformation();
    void releaseFlingsKineticDrag();
    void releaseSnapsBackElasticDrag();
    void sampleMotionFile();

private:
    KSObject *loadPad(const QString &attributes);
    // Steps a velocity transformation until it stops: false when it has not after 1,000
    // steps.
    static bool runToEnd(VelocityTransformation *t)
    {
        // Each step sends the transformation a timer event carrying its own timer id, as if its
        // timer had fired, so a glide runs to its end without waiting on real time.
        for (int i = 0; i < 1000 && !t->isStopped(); ++i) {
            QTimerEvent e(t->timerId());
            QCoreApplication::sendEvent(t, &e);
        }
        return t->isStopped();
    }

    // The fixture that owns the engine and its scene; init and cleanup give each test function a
    // fresh one.
    TouchFixture fx;
};

void tst_ReleaseMotion::init()
{
    fx.setUp();
}

// An object "pad" at the scene's origin that drags itself.
KSObject *tst_ReleaseMotion::loadPad(const QString &attributes)
{
    // The attributes go into the Group element, and the file loads under the name "w", so the pad
    // is found as "w.pad".
    fx.load(QStringLiteral("pad.xml"),
            QStringLiteral("<Root><Group Id=\"pad\" DragTarget=\"self\" %1/></Root>").arg(attributes),
            QStringLiteral("w"));
    return fx.find(QStringLiteral("w.pad"));
}

void tst_ReleaseMotion::snapBack_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QPoint>("end");

    // Bounds from (0, 0) to (200, 300); the pad is 20 high.
    const int keepIn = KSObject::KeepIn | KSObject::Elastic | KSObject::ApplyToObject;
    const int keepOut = KSObject::KeepOut | KSObject::Elastic | KSObject::ApplyToObject;
    // The pad is 50 wide at x -30, so its left edge is outside the bounds and it returns to x 0.
    // The y of 10 lies within 0..300 and stays.
    QTest::newRow("keep in, left of the bounds") << keepIn << 50 << QPoint(-30, 10) << int(KSObject::X) << true
                                                 << QPoint(0, 10);
    // At x 170 the right edge is at 220, past the bounds' 200, so the pad ends at 200 - 50 = 150.
    QTest::newRow("keep in, past the right edge") << keepIn << 50 << QPoint(170, 10) << int(KSObject::X) << true
                                                  << QPoint(150, 10);
    // From 100 to 150 lies inside 0..200: no snap-back starts and no end position is checked.
    QTest::newRow("keep in, inside") << keepIn << 50 << QPoint(100, 10) << int(KSObject::X) << false << QPoint();
    // A 400-wide pad at x 20 covers 20..420 and leaves a gap from 0 to 20, so it moves left to 0.
    QTest::newRow("keep out, gap on the left") << keepOut << 400 << QPoint(20, 10) << int(KSObject::X) << true
                                               << QPoint(0, 10);
    // At x -250 the pad covers -250..150 and leaves a gap from 150 to 200; it ends at -200, its
    // right edge on the bound.
    QTest::newRow("keep out, gap on the right") << keepOut << 400 << QPoint(-250, 10) << int(KSObject::X) << true
                                                << QPoint(-200, 10);
    // Covering -100..300 spans all of 0..200, so keep-out is already satisfied.
    QTest::newRow("keep out, covering") << keepOut << 400 << QPoint(-100, 10) << int(KSObject::X) << false << QPoint();
    // The y of -40 is out of bounds too, but only the X axis of the drag flags is corrected.
    QTest::newRow("an X drag leaves y") << keepIn << 50 << QPoint(-30, -40) << int(KSObject::X) << true
                                        << QPoint(0, -40);
    QTest::newRow("a Y drag leaves x") << keepIn << 50 << QPoint(-30, -40) << int(KSObject::Y) << true
                                       << QPoint(-30, 0);
    // Both axes move: x -30 becomes 0, and y 290 with a height of 20 reaches 310, so it becomes
    // 300 - 20 = 280.
    QTest::newRow("an all-axes drag, below") << keepIn << 50 << QPoint(-30, 290) << int(KSObject::All) << true
                                             << QPoint(0, 280);
    // These last two rows need Elastic together with KeepIn or KeepOut; either one alone starts
    // nothing.
    QTest::newRow("keep in without elastic") << int(KSObject::KeepIn) << 50 << QPoint(-30, 10) << int(KSObject::X)
                                             << false << QPoint();
    QTest::newRow("elastic without keep in or out") << int(KSObject::Elastic | KSObject::ApplyToObject) << 50
                                                    << QPoint(-30, 10) << int(KSObject::X) << false << QPoint();
}

void tst_ReleaseMotion::snapBack()
{
    QFETCH(int, mode);
    QFETCH(int, width);
    QFETCH(QPoint, at);
    QFETCH(int, flags);
    QFETCH(bool, started);
    QFETCH(QPoint, end);

    KSObject *pad = loadPad(QStringLiteral("Size=\"%1;20\"").arg(width));
    QVERIFY(pad);
    // The bounds and mode are set on the loaded object directly rather than through attributes.
    pad->dragBoundingMode = mode;
    pad->dragBounds = QRectF(QPointF(0, 0), QPointF(200, 300));
    pad->setPos(at.x(), at.y());
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    // The grab lets the next lines see that a started snap-back releases it and a refused one
    // keeps it.
    base->item->grabMouse();

    QCOMPARE(base->snapBack(flags), started);
    QCOMPARE(fx.engine->scene.mouseGrabberItem() == base->item, !started);
    if (!started) {
        // With no snap-back, no transformation is left on the object.
        QVERIFY(!pad->transform());
        return;
    }
    auto *t = qobject_cast<LinearTransformation *>(pad->transform());
    QVERIFY(t);
    QTimeLine *timeLine = t->getTimeLine();
    // The snap-back runs for 500 ms over 10 frames on an out curve, and has already started when
    // snapBack returns.
    QCOMPARE(timeLine->duration(), 500);
    QCOMPARE(timeLine->endFrame(), 10);
    QCOMPARE(timeLine->easingCurve().type(), QEasingCurve::OutCurve);
    QCOMPARE(timeLine->state(), QTimeLine::Running);
    // Setting the time to the duration applies the final frame, so the position is read at once.
    timeLine->setCurrentTime(500);
    QCOMPARE(QPoint(pad->x(), pad->y()), end);
}

void tst_ReleaseMotion::fling_data()
{
    QTest::addColumn<int>("type");       // the object's drag type, also the drag's flags
    QTest::addColumn<int>("mode");       // drag bounding mode
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("vertical");  // positions below are y, not x
    QTest::addColumn<qreal>("from");     // position at the drag's start
    QTest::addColumn<qreal>("to");       // position at the release
    QTest::addColumn<uint>("startTicks");
    QTest::addColumn<uint>("now");
    QTest::addColumn<bool>("doubleSpeed");
    QTest::addColumn<bool>("flings");
    QTest::addColumn<int>("startVelocity"); // -1: no velocity transformation made
    QTest::addColumn<int>("final");

    const int kx = KSObject::X | KSObject::KineticDrag;
    const int ky = KSObject::Y | KSObject::KineticDrag;
    const QRectF screen(0, 0, 240, 320);
    const int keepIn = KSObject::KeepIn;
    const int keepOut = KSObject::KeepOut;
    // A start velocity of 20 glides 18 + 16 + ... + 2 = 90 pixels.
    QTest::newRow("120 px in 300 ms glides 90 more")
        << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1300u << false << true << 20 << 210;
    // Leftwards, 200 to 80 is the same 120 px; the glide of 90 goes on to 80 - 90 = -10.
    QTest::newRow("to the left") << kx << 0 << screen << 50 << false << 200.0 << 80.0 << 1000u << 1300u << false
                                 << true << 20 << -10;
    QTest::newRow("downwards") << ky << 0 << screen << 50 << true << 0.0 << 120.0 << 1000u << 1300u << false << true
                               << 20 << 210;
    // A drag held 600 ms or more makes no fling and leaves the pad where it was released; 599 ms
    // still flings.
    QTest::newRow("600 ms is too long") << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1600u
                                        << false << false << -1 << 120;
    // A velocity of 10 glides 8 + 6 + 4 + 2 = 20, so the pad ends at 140.
    QTest::newRow("599 ms still flings") << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1599u
                                         << false << true << 10 << 140;
    QTest::newRow("under a pixel") << kx << 0 << screen << 50 << false << 0.0 << 0.6 << 1000u << 1300u << false
                                   << false << -1 << 0;
    // 120 px in 50 ms would give 120, capped at 40; 38 + 36 + ... + 2 = 380, ending at 500.
    QTest::newRow("fast drag capped") << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1050u << false
                                      << true << 40 << 500;
    // With doubleKineticSpeed the cap is 80; 78 + ... + 2 = 1560, ending at 1680.
    QTest::newRow("cap doubled on large screens") << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u
                                                  << 1050u << true << true << 80 << 1680;
    // No time at all between start and release still gives the capped velocity, not a division
    // failure.
    QTest::newRow("within one tick at the cap") << kx << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1000u
                                                << false << true << 40 << 500;
    // Unsigned subtraction gives 44 - 0xFFFFFF00 = 256 + 44 = 300 ms, the same as the first row.
    QTest::newRow("across the tick counter's wrap") << kx << 0 << screen << 50 << false << 0.0 << 120.0
                                                    << 0xFFFFFF00u << 44u << false << true << 20 << 210;
    // Gliding left from 30 by 90 would reach -60; keep-in stops it at the bound's left value 0.
    QTest::newRow("keep in, stops at the left bound")
        << kx << keepIn << QRectF(0, 0, 400, 320) << 50 << false << 150.0 << 30.0 << 1000u << 1300u << false << true
        << 20 << 0;
    // From 270 the glide would reach 360, but it stops with x at 300, the bounds' right value
    // itself, not 300 minus the width.
    QTest::newRow("keep in, stops at the bounds' right value")
        << kx << keepIn << QRectF(0, 0, 300, 320) << 50 << false << 150.0 << 270.0 << 1000u << 1300u << false << true
        << 20 << 300;
    // With bounds out to 400, the glide of 90 ends at 360 before meeting the bound.
    QTest::newRow("keep in, runs out before the bound")
        << kx << keepIn << QRectF(0, 0, 400, 320) << 50 << false << 150.0 << 270.0 << 1000u << 1300u << false << true
        << 20 << 360;
    // A 400-wide pad moving right from -30 would reach 60; keep-out stops its left edge at 0.
    QTest::newRow("keep out, stops at the left bound")
        << kx << keepOut << QRectF(0, 0, 200, 320) << 400 << false << -150.0 << -30.0 << 1000u << 1300u << false
        << true << 20 << 0;
    // Moving left from -170 would reach -260; the pad stops at -200, so its right edge sits on the
    // bound at 200.
    QTest::newRow("keep out, leftwards stops with its right edge on the bound")
        << kx << keepOut << QRectF(0, 0, 200, 320) << 400 << false << -50.0 << -170.0 << 1000u << 1300u << false
        << true << 20 << -200;
    // Here fling still returns true, yet no velocity transformation is made and the pad stays at
    // 120.
    QTest::newRow("elastic bounds only make no glide")
        << kx << int(KSObject::Elastic | KSObject::ApplyToObject) << screen << 50 << false << 0.0 << 120.0 << 1000u
        << 1300u << false << true << -1 << 120;
    // The drag start times no drag of an object that drags on all axes.
    QTest::newRow("all-axes drags are not timed")
        << int(KSObject::All | KSObject::KineticDrag) << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1300u
        << false << false << -1 << 120;
    // Without KineticDrag in the type there is no fling at all.
    QTest::newRow("not kinetic") << int(KSObject::X) << 0 << screen << 50 << false << 0.0 << 120.0 << 1000u << 1300u
                                 << false << false << -1 << 120;
}

void tst_ReleaseMotion::fling()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(QRectF, bounds);
    QFETCH(int, width);
    QFETCH(bool, vertical);
    QFETCH(qreal, from);
    QFETCH(qreal, to);
    QFETCH(uint, startTicks);
    QFETCH(uint, now);
    QFETCH(bool, doubleSpeed);
    QFETCH(bool, flings);
    QFETCH(int, startVelocity);
    QFETCH(int, final);

    KSObject *pad = loadPad(QStringLiteral("Size=\"%1;20\"").arg(width));
    QVERIFY(pad);
    pad->dragType = type;
    pad->dragBoundingMode = mode;
    pad->dragBounds = bounds;
    // An engine-wide flag, set per row, that doubles the velocity cap.
    fx.engine->doubleKineticSpeed = doubleSpeed;
    // Maps the row's single coordinate onto the axis it names, leaving the other at 0.
    const auto at = [vertical](qreal v) { return vertical ? QPointF(0, v) : QPointF(v, 0); };
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    // The flags, start ticks, start position and current item position stand for a drag just
    // released at "to".
    base->dragFlags = type;
    base->touch().dragStartTicks = startTicks;
    base->touch().dragStartPos = at(from);
    base->item->setPos(at(to));

    // "now" is the release tick; the elapsed time is now - startTicks.
    QCOMPARE(KSReleaseMotion::fling(base, now), flings);
    auto *t = qobject_cast<VelocityTransformation *>(pad->transform());
    if (startVelocity < 0) {
        QVERIFY(!t);
    } else {
        QVERIFY(t);
        QCOMPARE(t->startVelocity, startVelocity);
        QCOMPARE(t->stopOnZeroVelocity, true);
        // A valid timer id shows the glide is already playing when fling returns.
        QVERIFY(t->timerId() != -1); // playing
        QVERIFY(runToEnd(t));
    }
    // The checked coordinate is the one on the row's axis; the other was never moved.
    QCOMPARE(vertical ? pad->y() : pad->x(), final);
}

// Bounds that are only elastic make no fling, but the release still plays the object's
// current transformation: a finished key-frame move runs again.
void tst_ReleaseMotion::elasticFlingReplaysCurrentTransformation()
{
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;20\""));
    TransformationParam p;
    p.translate = true;
    p.x = 100;
    // A finished move is prepared first, so the fling's effect on it can be seen.
    pad->createTransformation(&p, 300, 20, QStringLiteral("LinearCurve"), true);
    pad->playTransformation();
    QTimeLine *timeLine = qobject_cast<LinearTransformation *>(pad->transform())->getTimeLine();
    // Jumping to the end time finishes the move, so its time line stops.
    timeLine->setCurrentTime(300);
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);

    pad->dragType = KSObject::X | KSObject::KineticDrag;
    pad->dragBoundingMode = KSObject::Elastic | KSObject::ApplyToObject;
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    base->dragFlags = pad->dragType;
    base->touch().dragStartTicks = 1000;
    base->touch().dragStartPos = QPointF(0, 0);
    // Elastic-only bounds still return true from fling, as in the row "elastic bounds only make no
    // glide".
    QVERIFY(KSReleaseMotion::fling(base, 1300));
    // Running again shows the release restarted the object's current transformation.
    QCOMPARE(timeLine->state(), QTimeLine::Running);
}

void tst_ReleaseMotion::releaseFlingsKineticDrag()
{
    KSObject *pad = loadPad(QStringLiteral("Y=\"100\" Size=\"50;20\" DragType=\"X\" KineticDrag=\"true\""));
    QVERIFY(pad);
    pad->setPos(0, 100);
    QSignalSpy dragged(pad, &KSObject::dragged);
    Finger finger(&fx.engine->scene);
    // The tick at the press becomes the drag's start time, read when the finger is released.
    FakeClock::ticks = 1000;
    finger.press(QPointF(10, 110));
    finger.move(QPointF(20, 110));
    finger.move(QPointF(70, 110));
    finger.move(QPointF(130, 110));
    // The finger moved 120 px from 10 to 130, and the pad followed it exactly.
    QCOMPARE(pad->x(), 120);
    // 300 ms after the press, so the release sees 120 px in 300 ms, the same as the first fling
    // row.
    FakeClock::ticks = 1300;
    finger.release(QPointF(130, 110));

    auto *t = qobject_cast<VelocityTransformation *>(pad->transform());
    QVERIFY(t);
    QCOMPARE(t->startVelocity, 20);
    QCOMPARE(dragged.count(), 1); // the release goes on as after any drag end
    QVERIFY(runToEnd(t));
    QCOMPARE(pad->x(), 210);
    // An X drag and its glide leave y at 100.
    QCOMPARE(pad->y(), 100);
}

void tst_ReleaseMotion::releaseSnapsBackElasticDrag()
{
    KSObject *pad = loadPad(QStringLiteral("Y=\"100\" Size=\"50;20\" DragType=\"X\" "
                                           "DragBoundingMode=\"KeepIn|Elastic|ApplyToObject\" DragBounds=\"0;0;240;320\" "
                                           "ElasticDragThreshold=\"20\""));
    QVERIFY(pad);
    pad->setPos(0, 100);
    QSignalSpy dragged(pad, &KSObject::dragged);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(30, 110));
    finger.move(QPointF(20, 110));
    finger.move(QPointF(-10, 110));
    // The finger moved 40 px left, but the pad went only 20 past the bound, the elastic threshold.
    QCOMPARE(pad->x(), -20); // held by the elastic slack
    finger.release(QPointF(-10, 110));

    auto *t = qobject_cast<LinearTransformation *>(pad->transform());
    QVERIFY(t);
    QCOMPARE(dragged.count(), 0); // a started snap-back ends the release at once
    // The drag flags still hold X after the snap-back has started.
    QCOMPARE(TouchFixture::base(pad)->dragFlags, int(KSObject::X));
    t->getTimeLine()->setCurrentTime(500);
    // At the snap-back's 500 ms end the pad is back at the bound's left value 0.
    QCOMPARE(pad->x(), 0);
}

// The sample object file of the application directory: a block that travels out and back
// on a key-frame transformation, over and over, and a puck that flings.
void tst_ReleaseMotion::sampleMotionFile()
{
    // Clearing first means the check at the end sees only messages raised by this load and the
    // drag.
    MessageBoxes::clearRecords();
    QVERIFY(fx.engine->Load(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/objects/samples/motion.xml"),
                            QStringLiteral("motion")));
    KSObject *block = fx.find(QStringLiteral("motion.board.block"));
    KSObject *puck = fx.find(QStringLiteral("motion.board.puck"));
    QVERIFY(block && puck);

    auto *trip = qobject_cast<LinearTransformation *>(block->transform());
    QVERIFY(trip);
    QCOMPARE(trip->getTimeLine()->state(), QTimeLine::Running);
    // The trip has one more point to reach after the current one.
    QCOMPARE(trip->remainingPoints(), 1);
    // Halfway through the trip the block is at (180, 80), turned through 180 degrees.
    trip->getTimeLine()->setCurrentTime(1500);
    QCOMPARE(QPoint(block->x(), block->y()), QPoint(180, 80));
    QCOMPARE(block->angle(), 180.0);
    // At the trip's end a new LinearTransformation replaces the finished one, and the old pointer
    // must not be used.
    trip->getTimeLine()->setCurrentTime(3000);
    // Home again, and off on the next trip.
    QCOMPARE(QPoint(block->x(), block->y()), QPoint(20, 80));
    auto *next = qobject_cast<LinearTransformation *>(block->transform());
    QVERIFY(next && next != trip);
    QCOMPARE(next->getTimeLine()->state(), QTimeLine::Running);

    Finger finger(&fx.engine->scene);
    // The finger drags the puck 60 px in 300 ms, giving a start velocity of 10.
    FakeClock::ticks = 5000;
    finger.press(QPointF(40, 240));
    finger.move(QPointF(50, 240));
    finger.move(QPointF(100, 240));
    FakeClock::ticks = 5300;
    finger.release(QPointF(100, 240));
    auto *glide = qobject_cast<VelocityTransformation *>(puck->transform());
    QVERIFY(glide);
    QCOMPARE(glide->startVelocity, 10); // 60 pixels in 300 ms
    QVERIFY(runToEnd(glide));
    QCOMPARE(puck->x(), 100);
    // The board's status text reads what the sample file makes it say once the glide stops.
    QCOMPARE(fx.eval(QStringLiteral("motion.board.status.text")).toString(),
             QStringLiteral("The puck came to rest"));
    QVERIFY(MessageBoxes::records().empty());
}

QTEST_MAIN(tst_ReleaseMotion)
#include "tst_ReleaseMotion.moc"
