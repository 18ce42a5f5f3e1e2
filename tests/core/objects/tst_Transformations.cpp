// Key-frame transformations: the key points a script or the engine gives, the time line's
// frames and curves, fixed modes, notifications, stopping, pausing and synchronising.

#include "LinearTransformationItem.h"
#include "TransformationFixture.h"

#include <QEasingCurve>
#include <QPointer>
#include <QSignalSpy>
#include <QTimeLine>

// Qt Test case for key-frame transformations, also built on TransformationFixture. Each test
// drives the QTimeLine by hand with setCurrentTime, so frames arrive on demand instead of from a
// running clock. The expected values follow from frame = time × fps / 1000, truncated, over a time
// line of duration × fps / 1000 frames.
class tst_Transformations : public QObject, public TransformationFixture
{
    Q_OBJECT

private slots:
    // Test mode is switched on once, before any test, so any QStandardPaths lookup made by the
    // engine points at test locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Every test function starts from a fresh fixture and ends by tearing it down, so no
    // transformation or box carries over between rows.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void pointRecords_data();
    void pointRecords();
    void scriptParam();
    void timeLineFromCreator_data();
    void timeLineFromCreator();
    void keyFrameSteps_data();
    void keyFrameSteps();
    void easingPace_data();
    void easingPace();
    void fixedModes_data();
    void fixedModes();
    void rotationAroundCentre();
    void pointNotifications_data();
    void pointNotifications();
    void passedPointDefaultsStartNextSegment();
    void pointsOutOfOrderPassTogether();
    void fixedModeAfterAPassedMove_data();
    void fixedModeAfterAPassedMove();
    void appendingIgnoredOnceStarted();
    void pauseResumeRestart();
    void stopAndReplace();
    void partialStop_data();
    void partialStop();
    void synchronisedObjects();
    void synchronisationNeedsKeyFrameLeader();
    void emptyTimeLineAppliesTarget_data();
    void emptyTimeLineAppliesTarget();
    void removalEndsTransformation();
};

// ---------------------------------------------------------------------------------------
// Key points.


void tst_Transformations::pointRecords_data()
{
    // The flags column names at most one of the four flags to set. An empty string sets none of
    // them.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QPoint>("axis");
    QTest::addColumn<QList<float>>("values"); // angle, x, y, xscale, yscale, hshear, vshear
    QTest::addColumn<bool>("hasAxis");

    // The values a record holds when no flag asks for the source's values: no angle, no offset,
    // unit scales and no shear.
    const QList<float> defaults{0, 0, 0, 1, 1, 0, 0};
    QTest::newRow("no flag copies nothing") << QString() << QPoint(0, 0) << defaults << false;
    QTest::newRow("translate") << QStringLiteral("translate") << QPoint(0, 0)
                               << QList<float>{0, 11, -12, 1, 1, 0, 0} << false;
    QTest::newRow("rotate") << QStringLiteral("rotate") << QPoint(0, 0) << QList<float>{33.5f, 0, 0, 1, 1, 0, 0}
                            << false;
    QTest::newRow("scale") << QStringLiteral("scale") << QPoint(0, 0) << QList<float>{0, 0, 0, 2.5f, 0.5f, 0, 0}
                           << false;
    QTest::newRow("shear") << QStringLiteral("shear") << QPoint(0, 0) << QList<float>{0, 0, 0, 1, 1, 0.25f, -0.75f}
                           << false;
    // Only the axis differs from the first row. A non-zero axis marks the record as having one,
    // whatever flags are set.
    QTest::newRow("centre on one axis") << QString() << QPoint(5, 0) << defaults << true;
    QTest::newRow("centre at the origin is none") << QString() << QPoint(0, 0) << defaults << false;
}

// Fills every field of a point with non-default values, then checks which ones getItem carries
// into the record.
void tst_Transformations::pointRecords()
{
    QFETCH(QString, flags);
    QFETCH(QPoint, axis);
    QFETCH(QList<float>, values);
    QFETCH(bool, hasAxis);

    TransformationParam p;
    p.angle = 33.5f;
    p.x = 11;
    p.y = -12;
    p.xscale = 2.5f;
    p.yscale = 0.5f;
    p.hshear = 0.25f;
    p.vshear = -0.75f;
    // The fixed mode is copied whatever the flags are. The check below expects 5 in every row.
    p.fixedMode = 5;
    p.axisX = axis.x();
    p.axisY = axis.y();
    p.rotate = flags == QLatin1String("rotate");
    p.translate = flags == QLatin1String("translate");
    p.scale = flags == QLatin1String("scale");
    p.shear = flags == QLatin1String("shear");

    // The record from getItem is owned here and freed at the end of the test.
    const std::unique_ptr<LinearTransformationItem> r(p.getItem());
    // Values pass only for the group whose flag is set. For example, with only "scale" the angle
    // stays 0 while xscale and yscale come through as 2.5 and 0.5.
    QCOMPARE((QList<float>{r->angle, r->x, r->y, r->xscale, r->yscale, r->hshear, r->vshear}), values);
    QCOMPARE(r->rotate, p.rotate);
    QCOMPARE(r->translate, p.translate);
    QCOMPARE(r->scale, p.scale);
    QCOMPARE(r->shear, p.shear);
    QCOMPARE(r->fixedMode, 5);
    // hasAxis is set for the axis (5, 0) and clear for (0, 0). The axis coordinates themselves are
    // copied in every row.
    QCOMPARE(r->hasAxis, hasAxis);
    QCOMPARE(QPointF(r->axisX, r->axisY), QPointF(axis));
    // A new record always starts at frame 0.
    QCOMPARE(r->frame, 0);
}

void tst_Transformations::scriptParam()
{
    // Scripts read the fixed mode as a flag while the point keeps the full value.
    QCOMPARE(fx.eval(QStringLiteral("var p = new TransformationParam(); p.fixedMode = 5; p.fixedMode")).toInt32(), 1);
    // The script variable p still holds the same object, which can be read back as a C++
    // TransformationParam.
    auto *p = qobject_cast<TransformationParam *>(fx.eval(QStringLiteral("p")).toQObject());
    QVERIFY(p);
    QCOMPARE(p->fixedMode, 5);

    // A whole key-frame move made from a script, with one appended point.
    KSObject *b = box();
    QVERIFY(b);
    // r is made without new and is appended while the transformation is not yet running. Its time
    // 175 ms marks the frame at which q's target is reached: 175 × 20 / 1000 = 8.75 × 0.4,
    // truncated to frame 3 of 6.
    fx.eval(QStringLiteral("var q = new TransformationParam(); q.translate = true; q.x = 60;"
                           "b.createTransformationL(q, 300, 20, 'LinearCurve');"
                           "var r = TransformationParam(); r.translate = true; r.x = 120; r.time = 175;"
                           "b.setTransformationPoint(r); b.playTransformation();"));
    QVERIFY(!fx.engine->getScriptEngine()->hasUncaughtException());
    LinearTransformation *t = linear(b);
    QVERIFY(t);
    // The first point given to the creator is the initial target, so only r counts as remaining.
    QCOMPARE(t->remainingPoints(), 1);
    t->getTimeLine()->setCurrentTime(175); // frame 3: the first point
    QCOMPARE(b->x(), 60);
    // From frame 3 the second segment runs to r's x of 120 at frame 6.
    t->getTimeLine()->setCurrentTime(300);
    QCOMPARE(b->x(), 120);
    // One announcement for the passed point, carrying the 1 point that was still queued, then 0 at
    // the end.
    QCOMPARE(log(), QStringList({QStringLiteral("1"), QStringLiteral("0")}));
}

// ---------------------------------------------------------------------------------------
// Key-frame transformations.


void tst_Transformations::timeLineFromCreator_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("curve");
    QTest::addColumn<int>("endFrame");
    QTest::addColumn<int>("easing");

    // The end frame is duration × fps / 1000. For example, 300 × 20 / 1000 = 6.
    QTest::newRow("300 ms at 20, ease in") << 300 << 20 << "EaseInCurve" << 6 << int(QEasingCurve::InCurve);
    QTest::newRow("400 ms at 20, ease out") << 400 << 20 << "EaseOutCurve" << 8 << int(QEasingCurve::OutCurve);
    // 250 × 30 / 1000 = 7.5, which truncates to 7 frames. The in-out name maps to InOutSine, not
    // InOutQuad.
    QTest::newRow("250 ms at 30, ease in-out") << 250 << 30 << "EaseInOutCurve" << 7 << int(QEasingCurve::InOutSine);
    QTest::newRow("linear") << 300 << 20 << "LinearCurve" << 6 << int(QEasingCurve::Linear);
    QTest::newRow("sine") << 300 << 20 << "SineCurve" << 6 << int(QEasingCurve::SineCurve);
    QTest::newRow("cosine") << 300 << 20 << "CosineCurve" << 6 << int(QEasingCurve::CosineCurve);
    // A name that matches no curve exactly falls back to InOutSine, the same curve as
    // "EaseInOutCurve".
    QTest::newRow("names are case-sensitive") << 300 << 20 << "easeoutcurve" << 6 << int(QEasingCurve::InOutSine);
    // Two billion seconds at two billion frames a second: the frame count stops at the
    // largest int.
    QTest::newRow("frame count beyond int") << 2000000000 << 2000000000 << "LinearCurve" << 2147483647
                                            << int(QEasingCurve::Linear);
}

void tst_Transformations::timeLineFromCreator()
{
    QFETCH(int, duration);
    QFETCH(int, fps);
    QFETCH(QString, curve);
    QFETCH(int, endFrame);
    QFETCH(int, easing);

    KSObject *b = box();
    // The arguments are substituted into the script text, so the curve name reaches
    // createTransformationL as a string literal.
    fx.eval(QStringLiteral("var p = new TransformationParam(); p.translate = true; p.x = 10;"
                           "b.createTransformationL(p, %1, %2, '%3');")
                .arg(duration)
                .arg(fps)
                .arg(curve));
    LinearTransformation *t = linear(b);
    QVERIFY(t);
    QCOMPARE(t->getTimeLine()->duration(), duration);
    QCOMPARE(t->getTimeLine()->startFrame(), 0);
    QCOMPARE(t->getTimeLine()->endFrame(), endFrame);
    QCOMPARE(int(t->getTimeLine()->easingCurve().type()), easing);
    // Creating a transformation does not start it. playTransformation is what starts it.
    QCOMPARE(t->getTimeLine()->state(), QTimeLine::NotRunning); // made, not started
    // A translate-only point affects just X and Y.
    QCOMPARE(t->getAffected(), KSObjectTransformation::AffectedProperties(KSObjectTransformation::X | KSObjectTransformation::Y));
}

// Times are chosen in the middle of frames, so rounding of the time cannot move a frame.
void tst_Transformations::keyFrameSteps_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<double>>("values");

    // 240 over 6 frames is 40 a frame. 75 ms is frame 1 (40), 175 ms is frame 3 (120) and 275 ms
    // is frame 5 (200).
    QTest::newRow("move") << "p.translate = true; p.x = 240;" << 300 << 20 << QByteArray("x")
                          << QList<int>{75, 175, 275, 300} << QList<double>{40, 120, 200, 240};
    // 31 / 7 x 7 falls just short of 31 in single precision: the last frame takes the target.
    QTest::newRow("move ends on its key point") << "p.translate = true; p.x = 31;" << 250 << 30 << QByteArray("x")
                                                << QList<int>{125, 250} << QList<double>{13, 31};
    QTest::newRow("move up") << "p.translate = true; p.y = -60;" << 300 << 20 << QByteArray("y")
                             << QList<int>{175, 300} << QList<double>{-30, -60};
    // Halfway, 45.7 / 2 ≈ 22.85 reads back as 22. The end reads 45, so the fraction is lost at
    // both points.
    QTest::newRow("angles truncate") << "p.rotate = true; p.angle = 45.7;" << 300 << 20 << QByteArray("angle")
                                     << QList<int>{175, 300} << QList<double>{22, 45};
    QTest::newRow("scales keep fractions") << "p.scale = true; p.xscale = 2; p.yscale = 0.5;" << 300 << 20
                                           << QByteArray("xscale") << QList<int>{175, 300} << QList<double>{1.5, 2};
    QTest::newRow("shears keep fractions") << "p.shear = true; p.hshear = 0.5;" << 300 << 20 << QByteArray("hshear")
                                           << QList<int>{75, 175, 300} << QList<double>{0.5 / 6, 0.25, 0.5};
    QTest::newRow("vertical shear") << "p.shear = true; p.vshear = -1;" << 300 << 20 << QByteArray("vshear")
                                    << QList<int>{175, 300} << QList<double>{-0.5, -1};
    // Fixed mode 1 keeps x at its start while y still moves, as the next row shows.
    QTest::newRow("fixed mode 1 freezes x") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 1;" << 300
                                            << 20 << QByteArray("x") << QList<int>{175, 300} << QList<double>{0, 0};
    QTest::newRow("fixed mode 1 moves y") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 1;" << 300 << 20
                                          << QByteArray("y") << QList<int>{175, 300} << QList<double>{30, 60};
    QTest::newRow("fixed mode 2 freezes y") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 2;" << 300
                                            << 20 << QByteArray("y") << QList<int>{175, 300} << QList<double>{0, 0};
    // Without the translate flag the x of 240 is ignored and the box stays at 0.
    QTest::newRow("no flag changes nothing") << "p.x = 240;" << 300 << 20 << QByteArray("x")
                                             << QList<int>{175, 300} << QList<double>{0, 0};
}

void tst_Transformations::keyFrameSteps()
{
    QFETCH(QString, point);
    QFETCH(int, duration);
    QFETCH(int, fps);
    QFETCH(QByteArray, property);
    QFETCH(QList<int>, times);
    QFETCH(QList<double>, values);

    KSObject *b = box();
    // The spy counts transformFinished emissions. Argument 1 of each emission carries the
    // transformation.
    QSignalSpy finished(b, &KSObject::transformFinished);
    QVERIFY(finished.isValid());
    fx.eval(QStringLiteral("var p = new TransformationParam(); %1"
                           "b.createTransformationL(p, %2, %3, 'LinearCurve'); b.playTransformation();")
                .arg(point)
                .arg(duration)
                .arg(fps));
    LinearTransformation *t = linear(b);
    QVERIFY(t);
    QCOMPARE(t->getTimeLine()->state(), QTimeLine::Running);
    // The times are stepped in order. Each one is checked against the named property within 1e-5,
    // which covers the float shear values.
    for (int i = 0; i < times.size(); ++i) {
        t->getTimeLine()->setCurrentTime(times.at(i));
        const double actual = b->property(property).toDouble();
        QVERIFY2(qAbs(actual - values.at(i)) < 1e-5,
                 qPrintable(QStringLiteral("at %1 ms: %2, expected %3").arg(times.at(i)).arg(actual).arg(values.at(i))));
    }
    // Reaching the end emits finished exactly once, and the log holds only the final "0".
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).value<KSObjectTransformation *>(), static_cast<KSObjectTransformation *>(t));
    QCOMPARE(log(), QStringList{QStringLiteral("0")});
    // A finished transformation is not removed. The object still reports it, so play can restart
    // it (see pauseResumeRestart).
    QCOMPARE(b->transform(), t); // a finished transformation stays current
}

void tst_Transformations::easingPace_data()
{
    QTest::addColumn<QString>("curve");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("xs");

    // With 100 frames over 1000 ms, 250 ms is frame 25 and 750 ms is frame 75. The linear row
    // reads exactly those values.
    const QList<int> quarters{250, 750};
    QTest::newRow("linear") << "LinearCurve" << quarters << QList<int>{25, 75};
    QTest::newRow("ease in starts slowly") << "EaseInCurve" << quarters << QList<int>{16, 75};
    QTest::newRow("ease out ends slowly") << "EaseOutCurve" << quarters << QList<int>{25, 83};
    QTest::newRow("ease in and out") << "EaseInOutCurve" << quarters << QList<int>{14, 85};
    // An unrecognised name gives the same positions as "EaseInOutCurve", the same fallback seen in
    // timeLineFromCreator.
    QTest::newRow("unknown name keeps the default") << "Bounce" << quarters << QList<int>{14, 85};
    // The sine curve peaks at the midpoint and returns, so 750 ms gives the same x as 250 ms.
    QTest::newRow("sine goes there and back") << "SineCurve" << QList<int>{250, 500, 750}
                                              << QList<int>{50, 100, 50};
}

// A move from 0 to 100 over 100 frames: the curve decides which frame has arrived.
void tst_Transformations::easingPace()
{
    QFETCH(QString, curve);
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, xs);

    KSObject *b = box();
    auto p = move(100);
    // The last argument is the same emit-on-points flag that pointNotifications varies.
    b->createTransformation(p.get(), 1000, 100, curve, true);
    b->playTransformation();
    QTimeLine *timeLine = linear(b)->getTimeLine();
    for (int i = 0; i < xs.size(); ++i) {
        timeLine->setCurrentTime(times.at(i));
        QCOMPARE(b->x(), xs.at(i));
    }
}

void tst_Transformations::fixedModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("halfway");
    QTest::addColumn<QPoint>("end");

    // A 40 x 20 box at (100, 100) scaled from 1 to 2 (to 1.5 halfway).
    QTest::newRow("0 scales from the origin") << 0 << QPoint(100, 100) << QPoint(100, 100);
    // Modes 0 and 3 keep the top-left corner at (100, 100).
    QTest::newRow("3 keeps the top-left corner") << 3 << QPoint(100, 100) << QPoint(100, 100);
    // The centre (120, 110) is kept. At 1.5 the box is 60 × 30, so its corner is (120 − 30, 110 −
    // 15) = (90, 95). At 2 it is 80 × 40, so its corner is (80, 90).
    QTest::newRow("11 keeps the centre") << 11 << QPoint(90, 95) << QPoint(80, 90);
    // The corner (140, 120) is kept. At 1.5 the top-left corner is (140 − 60, 120 − 30) = (80,
    // 90). At 2 it is (60, 80).
    QTest::newRow("7 keeps the bottom-right corner") << 7 << QPoint(80, 90) << QPoint(60, 80);
    QTest::newRow("5 keeps the right edge") << 5 << QPoint(80, 100) << QPoint(60, 100);
    QTest::newRow("6 keeps the bottom edge") << 6 << QPoint(100, 90) << QPoint(100, 80);
    QTest::newRow("9 keeps the horizontal centre") << 9 << QPoint(90, 100) << QPoint(80, 100);
    QTest::newRow("10 keeps the vertical centre") << 10 << QPoint(100, 95) << QPoint(100, 90);
}

void tst_Transformations::fixedModes()
{
    QFETCH(int, mode);
    QFETCH(QPoint, halfway);
    QFETCH(QPoint, end);

    // Only the fixed mode differs between rows. The scale always runs from 1 to 2 over 6 frames.
    KSObject *b = box(100, 100);
    TransformationParam p;
    p.scale = true;
    p.xscale = 2;
    p.yscale = 2;
    p.fixedMode = mode;
    b->createTransformation(&p, 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    // 175 ms is frame 3 of 6, so the scale is 1 + (2 − 1) × 3 / 6 = 1.5.
    linear(b)->getTimeLine()->setCurrentTime(175);
    QCOMPARE(b->xscale(), 1.5);
    QCOMPARE(QPoint(b->x(), b->y()), halfway);
    linear(b)->getTimeLine()->setCurrentTime(300);
    QCOMPARE(QPoint(b->x(), b->y()), end);
    // The scaled size is the same in every mode. Only the position depends on the mode.
    QCOMPARE(QSize(b->swidth(), b->sheight()), QSize(80, 40));
}

void tst_Transformations::rotationAroundCentre()
{
    KSObject *b = box();
    TransformationParam p;
    p.rotate = true;
    p.angle = 90;
    // The axis (20, 10) is the middle of the 40 × 20 box.
    p.axisX = 20;
    p.axisY = 10;
    b->createTransformation(&p, 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(300);
    QCOMPARE(b->angle(), 90.0);
    // The rotation axis given on the point is applied to the object.
    QCOMPARE(b->getRotationAxis(), QPoint(20, 10));
    // The centre stays where it was.
    QCOMPARE(b->GetItem()->mapToParent(QPointF(20, 10)), QPointF(20, 10));
}

void tst_Transformations::pointNotifications_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<bool>("emitOnPoints");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QString>("notified");

    // Points at frames 1 (x 60), 2 (x 120), 3 (x 180) and 6 (x 360).
    QTest::newRow("frame by frame") << QList<int>{75, 125, 175, 225, 300} << true
                                    << QList<int>{60, 120, 180, 240, 360} << "3,2,1,0";
    // A single step to the last frame still announces every passed point, in order.
    QTest::newRow("one frame passes three points") << QList<int>{300} << true << QList<int>{360} << "3,2,1,0";
    // Without emitOnPoints the points pass silently, but the end is still announced: the
    // flag concerns intermediate points only.
    QTest::newRow("only the end announced") << QList<int>{75, 125, 175, 225, 300} << false
                                            << QList<int>{60, 120, 180, 240, 360} << "0";
    QTest::newRow("one jump, only the end announced") << QList<int>{300} << false << QList<int>{360} << "0";
}

void tst_Transformations::pointNotifications()
{
    QFETCH(QList<int>, times);
    QFETCH(bool, emitOnPoints);
    QFETCH(QList<int>, xs);
    QFETCH(QString, notified);

    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    // The first move is the initial target. The three appended points follow, and none has started
    // yet, so all three count as remaining.
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), emitOnPoints);
    b->setTransformationPoint(move(120, 0, 75).get());  // the first point is reached at frame 1
    b->setTransformationPoint(move(180, 0, 125).get()); // the second at frame 2
    b->setTransformationPoint(move(360, 0, 175).get()); // the third at frame 3
    QCOMPARE(linear(b)->remainingPoints(), 3);
    b->playTransformation();
    for (int i = 0; i < times.size(); ++i) {
        linear(b)->getTimeLine()->setCurrentTime(times.at(i));
        QCOMPARE(b->x(), xs.at(i));
    }
    QCOMPARE(log().join(QLatin1Char(',')), notified);
    // The log holds one entry per finished emission. Counting the commas and adding one gives the
    // expected number of signals.
    QCOMPARE(finished.count(), notified.count(QLatin1Char(',')) + 1);
}

// A point's unflagged values are the start of the next segment: an object standing at 30
// degrees keeps them while the first point only moves it, then turns from 0 towards the
// second point's 60 degrees.
void tst_Transformations::passedPointDefaultsStartNextSegment()
{
    KSObject *b = box();
    // The starting angle of 30 degrees is not part of any point. It is what the first segment must
    // leave alone.
    b->rotate(30);
    // The first target has no rotate flag, so its angle 0 becomes the start of the next segment
    // once it is passed.
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    auto second = move(120, 0, 175); // the first point is reached at frame 3
    second->rotate = true;
    second->angle = 60;
    b->setTransformationPoint(second.get());
    b->playTransformation();
    QTimeLine *timeLine = linear(b)->getTimeLine();
    // Frame 2 of the first 3-frame segment gives x = 60 × 2 / 3 = 40, with the angle untouched.
    timeLine->setCurrentTime(125); // frame 2
    QCOMPARE(b->angle(), 30.0);
    QCOMPARE(b->x(), 40);
    // Frame 4 is 1 of the 3 frames after the passed point. x is 60 + 60 / 3 = 80 and the angle is
    // 0 + 60 / 3 = 20.
    timeLine->setCurrentTime(225); // frame 4
    QCOMPARE(b->angle(), 20.0);
    QCOMPARE(b->x(), 80);
    timeLine->setCurrentTime(300);
    QCOMPARE(b->angle(), 60.0);
    QCOMPARE(b->x(), 120);
}

void tst_Transformations::pointsOutOfOrderPassTogether()
{
    KSObject *b = box();
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    // x 60 is reached at frame 3 and x 120 at frame 1. The second time is earlier than the first.
    b->setTransformationPoint(move(120, 0, 175).get()); // first point at frame 3
    b->setTransformationPoint(move(300, 0, 75).get());  // second point at frame 1, before the first
    b->playTransformation();
    // Frame 4 is past both frames, so both points are passed in the one step, each announced with
    // its remaining count.
    linear(b)->getTimeLine()->setCurrentTime(225); // frame 4 passes both
    QCOMPARE(log(), QStringList({QStringLiteral("2"), QStringLiteral("1")}));
    // x is 120 + (300 − 120) × (4 − 1) / (6 − 1) = 228.
    QCOMPARE(linear(b)->remainingPoints(), 0);
    // The last segment runs from the second point (frame 1, x 120) to x 300 at frame 6.
    QCOMPARE(b->x(), 228);
}

// A move to x 60, then a scale to 2 that keeps the centre (fixed mode 11): the centre is
// that of the box at the passed point, however the frames fell. Stepped frame by frame or
// in one jump to the end, the 40 x 20 box ends scaled round the centre (80, 10).
void tst_Transformations::fixedModeAfterAPassedMove_data()
{
    QTest::addColumn<QList<int>>("times");
    // Every frame is visited here, including frame 3 where the move ends.
    QTest::newRow("frame by frame") << QList<int>{25, 75, 125, 175, 225, 275, 300};
    QTest::newRow("one jump to the end") << QList<int>{300};
    // This jump goes from frame 0 straight to frame 5, so the passed point is never stepped on.
    QTest::newRow("a jump past the point") << QList<int>{25, 275, 300};
}

void tst_Transformations::fixedModeAfterAPassedMove()
{
    QFETCH(QList<int>, times);
    KSObject *b = box();
    // The emit-on-points flag is false here. Notifications play no part in how the centre is
    // found.
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), false);
    auto grow = std::make_unique<TransformationParam>();
    grow->scale = true;
    grow->xscale = 2;
    grow->yscale = 2;
    grow->fixedMode = 11;
    grow->time = 175; // the move ends at frame 3
    b->setTransformationPoint(grow.get());
    b->playTransformation();
    QTimeLine *timeLine = linear(b)->getTimeLine();
    // Only the final position is checked. Every way of stepping must end at the same place.
    for (int t : times)
        timeLine->setCurrentTime(t);
    QCOMPARE(b->xscale(), 2.0);
    // At x 60 the box's centre is (80, 10). Scaled to 80 × 40 around it, the top-left corner is
    // (80 − 40, 10 − 20) = (40, −10).
    QCOMPARE(QPoint(b->x(), b->y()), QPoint(40, -10));
}

void tst_Transformations::appendingIgnoredOnceStarted()
{
    KSObject *b = box();
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    // Once played, the transformation refuses appended points, so the count stays 0.
    b->setTransformationPoint(move(120, 0, 100).get());
    QCOMPARE(linear(b)->remainingPoints(), 0);
    // Pausing does not reopen it to new points.
    b->pauseTransformation();
    b->setTransformationPoint(move(120, 0, 100).get());
    QCOMPARE(linear(b)->remainingPoints(), 0);
    // Nor on a velocity transformation, nor without a point.
    b->createTransformation(QStringLiteral("x"), true, 100, 2, 500);
    b->setTransformationPoint(move(120).get());
    // A number passed from a script in place of a point is also ignored. The velocity
    // transformation stays current.
    fx.eval(QStringLiteral("b.setTransformationPoint(42);"));
    QCOMPARE(b->transform()->typeName(), QStringLiteral("VelocityTransformation"));
}

void tst_Transformations::pauseResumeRestart()
{
    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    b->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    QTimeLine *timeLine = linear(b)->getTimeLine();
    // Pausing a time line that has not started leaves it NotRunning instead of Paused.
    b->pauseTransformation(); // not running: nothing to hold
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
    b->playTransformation();
    // Frame 3 of 6 gives 240 × 3 / 6 = 120.
    timeLine->setCurrentTime(175);
    QCOMPARE(b->x(), 120);

    fx.eval(QStringLiteral("b.pauseTransformation();"));
    QCOMPARE(timeLine->state(), QTimeLine::Paused);
    // Calls made from a script reach the same transformation as the C++ calls.
    fx.eval(QStringLiteral("b.playTransformation();"));
    QCOMPARE(timeLine->state(), QTimeLine::Running);
    QCOMPARE(timeLine->currentTime(), 175); // resumed, not restarted
    QCOMPARE(b->x(), 120);

    timeLine->setCurrentTime(300);
    // Reaching the end stops the time line and emits finished once.
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
    QCOMPARE(finished.count(), 1);
    // A finished key-frame transformation runs again from the start.
    b->playTransformation();
    QCOMPARE(timeLine->state(), QTimeLine::Running);
    QCOMPARE(timeLine->currentTime(), 0);
}

void tst_Transformations::stopAndReplace()
{
    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    b->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    // The QPointers become null when their objects are deleted, which is how the deletions are
    // observed below.
    const QPointer<KSObjectTransformation> first = b->transform();
    const QPointer<QTimeLine> firstLine = linear(b)->getTimeLine();

    // A new transformation stops the current one silently and takes its place.
    b->createTransformation(move(10).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    QVERIFY(b->transform() != first);
    QCOMPARE(firstLine->state(), QTimeLine::NotRunning);
    // The old transformation is deleted through deferred deletion. A second pass is sent before
    // the old time line is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(firstLine.isNull());

    // A missing point leaves the current transformation in place.
    const QPointer<KSObjectTransformation> second = b->transform();
    b->createTransformation(nullptr, 300, 20, QStringLiteral("LinearCurve"), true);
    // A number and a KSObject given as the point are rejected from a script just as nullptr is
    // from C++.
    fx.eval(QStringLiteral("b.createTransformationL(7, 300, 20, 'LinearCurve'); b.createTransformationL(b, 300, 20, 'LinearCurve');"));
    QCOMPARE(b->transform(), second.data());

    // Stopping removes it without "finished".
    b->playTransformation();
    // Stopping with no word removes the whole transformation. The object then reports none, and
    // deferred deletion frees it.
    fx.eval(QStringLiteral("b.stopTransformation();"));
    QVERIFY(!b->transform());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    QCOMPARE(finished.count(), 0);
    // Operations without a transformation do nothing.
    fx.eval(QStringLiteral("b.playTransformation(); b.pauseTransformation(); b.setTransformInstantRedraw(true);"
                           "b.stopTransformation('translation');"));
    QVERIFY(!fx.engine->getScriptEngine()->hasUncaughtException());
}

void tst_Transformations::partialStop_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("affected");
    QTest::addColumn<bool>("running");

    // The names move and scaling are local bit masks for the expected affected properties.
    const int move = KSObjectTransformation::X | KSObjectTransformation::Y;
    const int scaling = KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    // Stopping "rotation" clears the angle bit and leaves X and Y. The time line keeps running.
    QTest::newRow("rotation leaves the move") << "p.translate = true; p.rotate = true;" << "rotation" << move << true;
    // Words joined with "+" stop several groups at once.
    QTest::newRow("two words leave the scaling") << "p.translate = true; p.rotate = true; p.scale = true;"
                                                 << "translation+rotation" << scaling << true;
    QTest::newRow("removing everything stops") << "p.translate = true;" << "translation" << 0 << false;
    // Translate and shear are both set, yet stopping translation leaves no affected bits, so the
    // time line stops as if everything was removed.
    QTest::newRow("a shear keeps nothing alive") << "p.translate = true; p.shear = true;" << "translation" << 0
                                                 << false;
    // A word that names no set group changes nothing, as do a capitalised word and an empty one.
    QTest::newRow("unrelated word") << "p.translate = true;" << "scaling" << move << true;
    QTest::newRow("words are case-sensitive") << "p.translate = true;" << "Translation" << move << true;
    QTest::newRow("no word") << "p.translate = true;" << "" << move << true;
}

void tst_Transformations::partialStop()
{
    QFETCH(QString, point);
    QFETCH(QString, words);
    QFETCH(int, affected);
    QFETCH(bool, running);

    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    // Every value is set, but only the groups flagged by the row's point take part in the
    // transformation.
    fx.eval(QStringLiteral("var p = new TransformationParam(); %1 p.x = 240; p.angle = 90; p.xscale = 2; p.hshear = 1;"
                           "b.createTransformationL(p, 300, 20, 'LinearCurve'); b.playTransformation();")
                .arg(point));
    QTimeLine *timeLine = linear(b)->getTimeLine();
    // At frame 3 of 6 x is 120 and the angle is 45. These are the values that stopped groups must
    // keep.
    timeLine->setCurrentTime(175);
    const int x = b->x();
    const qreal angle = b->angle();
    fx.eval(QStringLiteral("b.stopTransformation('%1');").arg(words));
    QCOMPARE(int(b->transform()->getAffected()), affected);
    QCOMPARE(timeLine->state() == QTimeLine::Running, running);
    // A partial stop never emits finished, not even when it removes every group.
    QCOMPARE(finished.count(), 0);
    // Only a transformation still running can be stepped to the end.
    if (running) {
        timeLine->setCurrentTime(300);
        // What was stopped stays where it was; the rest ends on the point.
        QCOMPARE(b->x(), (affected & KSObjectTransformation::X) ? 240 : x);
        QCOMPARE(b->angle(), (affected & KSObjectTransformation::Angle) ? 90.0 : angle);
    }
}

void tst_Transformations::synchronisedObjects()
{
    KSObject *a = box(0, 0, QStringLiteral("a"));
    // c starts at y 50 and its point's y is also 50, so only its x changes.
    KSObject *c = box(0, 50, QStringLiteral("c"));
    QSignalSpy aFinished(a, &KSObject::transformFinished);
    QSignalSpy cFinished(c, &KSObject::transformFinished);
    a->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    fx.eval(QStringLiteral("var q = new TransformationParam(); q.translate = true; q.x = 120; q.y = 50;"
                           "c.createTransformationLSynch(q, a);"));
    LinearTransformation *follower = linear(c);
    QVERIFY(follower);
    QVERIFY(follower->isSynchronised());
    QTimeLine *shared = linear(a)->getTimeLine();
    QCOMPARE(follower->getTimeLine(), shared);

    // Play and pause on the follower leave the shared time line as it is. Only the leader's calls
    // change its state.
    c->playTransformation(); // the follower never starts the shared time line
    QCOMPARE(shared->state(), QTimeLine::NotRunning);
    a->playTransformation();
    c->pauseTransformation(); // nor pauses it
    QCOMPARE(shared->state(), QTimeLine::Running);
    shared->setCurrentTime(175);
    // At frame 3 the leader is halfway to 240 and the follower halfway to 120.
    QCOMPARE(a->x(), 120);
    QCOMPARE(c->x(), 60);
    shared->setCurrentTime(300);
    QCOMPARE(c->x(), 120);
    // Both objects emit finished when the shared time line ends.
    QCOMPARE(aFinished.count(), 1);
    QCOMPARE(cFinished.count(), 1);

    // When the leader's transformation goes, its time line goes with it and the follower
    // stands still: it takes no points and plays nothing.
    a->stopTransformation();
    // Two passes of deferred deletion are sent before the follower's time line is expected to be
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!follower->getTimeLine());
    // With no time line the follower takes no appended point. Playing and stopping leave c at its
    // final x of 120.
    c->setTransformationPoint(move(10, 0, 100).get());
    QCOMPARE(follower->remainingPoints(), 0);
    c->playTransformation();
    c->stopTransformation();
    QCOMPARE(c->x(), 120);
}

void tst_Transformations::synchronisationNeedsKeyFrameLeader()
{
    KSObject *a = box(0, 0, QStringLiteral("a"));
    KSObject *c = box(0, 50, QStringLiteral("c"));
    c->createTransformation(move(100).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    KSObjectTransformation *own = c->transform();
    // a now runs a velocity transformation, which cannot lead.
    a->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    // The synchronised creation is refused, so c keeps its own key-frame transformation.
    c->createTransformation(move(10).get(), a);
    QCOMPARE(c->transform(), own);
    // With no transformation at all on a, and with the number 5 given as leader from a script, the
    // creation is refused too.
    a->stopTransformation();
    c->createTransformation(move(10).get(), a);
    fx.eval(QStringLiteral("var q = new TransformationParam(); c.createTransformationLSynch(q, 5);"));
    QCOMPARE(c->transform(), own);
}

void tst_Transformations::emptyTimeLineAppliesTarget_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("fps");

    // 40 × 20 / 1000 = 0.8 truncates to 0 frames. The other two rows give 0 through a zero factor.
    QTest::newRow("under one frame") << 40 << 20;
    QTest::newRow("no frames per second") << 300 << 0;
    QTest::newRow("no duration") << 0 << 20;
}

// A time line whose frames run from 0 to 0 reports no frame: its end applies the target.
void tst_Transformations::emptyTimeLineAppliesTarget()
{
    QFETCH(int, duration);
    QFETCH(int, fps);

    KSObject *b = box();
    b->createTransformation(move(100, 30).get(), duration, fps, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    QTimeLine *timeLine = linear(b)->getTimeLine();
    // All three rows end at frame 0, so the time line never reports a frame.
    QCOMPARE(timeLine->endFrame(), 0);
    // Moving to the time line's full duration ends it. That end alone places the box on the
    // target.
    timeLine->setCurrentTime(timeLine->duration());
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
    QCOMPARE(QPoint(b->x(), b->y()), QPoint(100, 30));
    // The end is announced once, with 0 points remaining.
    QCOMPARE(log(), QStringList{QStringLiteral("0")});
}

void tst_Transformations::removalEndsTransformation()
{
    KSObject *b = box();
    b->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    const QPointer<KSObjectTransformation> t = b->transform();
    const QPointer<QTimeLine> timeLine = linear(b)->getTimeLine();
    // Removing the box also frees its running transformation and that transformation's time line.
    fx.engine->Remove(b, true);
    // Three passes of deferred deletion are sent before both pointers are expected to be null.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(t.isNull());
    QVERIFY(timeLine.isNull());
    // The engine no longer holds the time line: suspending touches nothing that is gone.
    fx.engine->Suspend();
    fx.engine->Resume();
}

QTEST_MAIN(tst_Transformations)
#include "tst_Transformations.moc"
