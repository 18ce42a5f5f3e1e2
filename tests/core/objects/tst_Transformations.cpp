#include "DrawableFixture.h"
#include "KSObject.h"
#include "LinearTransformation.h"
#include "LinearTransformationItem.h"
#include "ObjectFixture.h"
#include "TransformationParam.h"
#include "VelocityTransformation.h"

#include <QEasingCurve>
#include <QGraphicsView>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTimeLine>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include <memory>

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class tst_Transformations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup() { fx.tearDown(); }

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
    void instantRedraw_data();
    void instantRedraw();
    void removalEndsTransformation();
    void movesStartedApartPaintOnce();
    void shownMovesLeaveTheScenesPicture();
    void velocitySteps_data();
    void velocitySteps();
    void velocityPauseResume();
    void velocityStops();
    void velocityUnknownProperty();

private:
    KSObject *box(int x = 0, int y = 0, const QString &id = QStringLiteral("b"));
    static LinearTransformation *linear(KSObject *o) { return qobject_cast<LinearTransformation *>(o->transform()); }
    static VelocityTransformation *velocity(KSObject *o)
    {
        return qobject_cast<VelocityTransformation *>(o->transform());
    }
    static void step(VelocityTransformation *t)
    {
        QTimerEvent e(t->timerId());
        QCoreApplication::sendEvent(t, &e);
    }
    static std::unique_ptr<TransformationParam> move(int x, int y = 0, int time = 0)
    {
        auto p = std::make_unique<TransformationParam>();
        p->translate = true;
        p->x = x;
        p->y = y;
        p->time = time;
        return p;
    }
    QStringList log() { return fx.eval(QStringLiteral("log.join(',')")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts); }

    ObjectFixture fx;
};

void tst_Transformations::init()
{
    fx.setUp();
    fx.eval(QStringLiteral("var log = [];"));
}

// A 40 x 20 group, scriptable as the global of its id, recording "onTransformFinished".
KSObject *tst_Transformations::box(int x, int y, const QString &id)
{
    const QString xml = QStringLiteral("<Root Size=\"40;20\"/>");
    KSObject *o = fx.load(id + QStringLiteral(".xml"), xml, id);
    if (o) {
        o->setPos(x, y); // a file's top object takes no position from its attributes
        fx.eval(id + QStringLiteral(".onTransformFinished = function(n) { log.push(n); };"));
    }
    return o;
}

// ---------------------------------------------------------------------------------------
// Key points.

void tst_Transformations::pointRecords_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QPoint>("axis");
    QTest::addColumn<QList<float>>("values"); // angle, x, y, xscale, yscale, hshear, vshear
    QTest::addColumn<bool>("hasAxis");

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
    QTest::newRow("centre on one axis") << QString() << QPoint(5, 0) << defaults << true;
    QTest::newRow("centre at the origin is none") << QString() << QPoint(0, 0) << defaults << false;
}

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
    p.fixedMode = 5;
    p.axisX = axis.x();
    p.axisY = axis.y();
    p.rotate = flags == QLatin1String("rotate");
    p.translate = flags == QLatin1String("translate");
    p.scale = flags == QLatin1String("scale");
    p.shear = flags == QLatin1String("shear");

    const std::unique_ptr<LinearTransformationItem> r(p.getItem());
    QCOMPARE((QList<float>{r->angle, r->x, r->y, r->xscale, r->yscale, r->hshear, r->vshear}), values);
    QCOMPARE(r->rotate, p.rotate);
    QCOMPARE(r->translate, p.translate);
    QCOMPARE(r->scale, p.scale);
    QCOMPARE(r->shear, p.shear);
    QCOMPARE(r->fixedMode, 5);
    QCOMPARE(r->hasAxis, hasAxis);
    QCOMPARE(QPointF(r->axisX, r->axisY), QPointF(axis));
    QCOMPARE(r->frame, 0);
}

void tst_Transformations::scriptParam()
{
    // Scripts read the fixed mode as a flag while the point keeps the full value.
    QCOMPARE(fx.eval(QStringLiteral("var p = new TransformationParam(); p.fixedMode = 5; p.fixedMode")).toInt32(), 1);
    auto *p = qobject_cast<TransformationParam *>(fx.eval(QStringLiteral("p")).toQObject());
    QVERIFY(p);
    QCOMPARE(p->fixedMode, 5);

    // A whole key-frame move made from a script, with one appended point.
    KSObject *b = box();
    QVERIFY(b);
    fx.eval(QStringLiteral("var q = new TransformationParam(); q.translate = true; q.x = 60;"
                           "b.createTransformationL(q, 300, 20, 'LinearCurve');"
                           "var r = TransformationParam(); r.translate = true; r.x = 120; r.time = 175;"
                           "b.setTransformationPoint(r); b.playTransformation();"));
    QVERIFY(!fx.engine->getScriptEngine()->hasUncaughtException());
    LinearTransformation *t = linear(b);
    QVERIFY(t);
    QCOMPARE(t->remainingPoints(), 1);
    t->getTimeLine()->setCurrentTime(175); // frame 3: the first point
    QCOMPARE(b->x(), 60);
    t->getTimeLine()->setCurrentTime(300);
    QCOMPARE(b->x(), 120);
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

    QTest::newRow("300 ms at 20, ease in") << 300 << 20 << "EaseInCurve" << 6 << int(QEasingCurve::InCurve);
    QTest::newRow("400 ms at 20, ease out") << 400 << 20 << "EaseOutCurve" << 8 << int(QEasingCurve::OutCurve);
    QTest::newRow("250 ms at 30, ease in-out") << 250 << 30 << "EaseInOutCurve" << 7 << int(QEasingCurve::InOutSine);
    QTest::newRow("linear") << 300 << 20 << "LinearCurve" << 6 << int(QEasingCurve::Linear);
    QTest::newRow("sine") << 300 << 20 << "SineCurve" << 6 << int(QEasingCurve::SineCurve);
    QTest::newRow("cosine") << 300 << 20 << "CosineCurve" << 6 << int(QEasingCurve::CosineCurve);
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
    QCOMPARE(t->getTimeLine()->state(), QTimeLine::NotRunning); // made, not started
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

    QTest::newRow("move") << "p.translate = true; p.x = 240;" << 300 << 20 << QByteArray("x")
                          << QList<int>{75, 175, 275, 300} << QList<double>{40, 120, 200, 240};
    // 31 / 7 x 7 falls just short of 31 in single precision: the last frame takes the target.
    QTest::newRow("move ends on its key point") << "p.translate = true; p.x = 31;" << 250 << 30 << QByteArray("x")
                                                << QList<int>{125, 250} << QList<double>{13, 31};
    QTest::newRow("move up") << "p.translate = true; p.y = -60;" << 300 << 20 << QByteArray("y")
                             << QList<int>{175, 300} << QList<double>{-30, -60};
    QTest::newRow("angles truncate") << "p.rotate = true; p.angle = 45.7;" << 300 << 20 << QByteArray("angle")
                                     << QList<int>{175, 300} << QList<double>{22, 45};
    QTest::newRow("scales keep fractions") << "p.scale = true; p.xscale = 2; p.yscale = 0.5;" << 300 << 20
                                           << QByteArray("xscale") << QList<int>{175, 300} << QList<double>{1.5, 2};
    QTest::newRow("shears keep fractions") << "p.shear = true; p.hshear = 0.5;" << 300 << 20 << QByteArray("hshear")
                                           << QList<int>{75, 175, 300} << QList<double>{0.5 / 6, 0.25, 0.5};
    QTest::newRow("vertical shear") << "p.shear = true; p.vshear = -1;" << 300 << 20 << QByteArray("vshear")
                                    << QList<int>{175, 300} << QList<double>{-0.5, -1};
    QTest::newRow("fixed mode 1 freezes x") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 1;" << 300
                                            << 20 << QByteArray("x") << QList<int>{175, 300} << QList<double>{0, 0};
    QTest::newRow("fixed mode 1 moves y") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 1;" << 300 << 20
                                          << QByteArray("y") << QList<int>{175, 300} << QList<double>{30, 60};
    QTest::newRow("fixed mode 2 freezes y") << "p.translate = true; p.x = 240; p.y = 60; p.fixedMode = 2;" << 300
                                            << 20 << QByteArray("y") << QList<int>{175, 300} << QList<double>{0, 0};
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
    for (int i = 0; i < times.size(); ++i) {
        t->getTimeLine()->setCurrentTime(times.at(i));
        const double actual = b->property(property).toDouble();
        QVERIFY2(qAbs(actual - values.at(i)) < 1e-5,
                 qPrintable(QStringLiteral("at %1 ms: %2, expected %3").arg(times.at(i)).arg(actual).arg(values.at(i))));
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).value<KSObjectTransformation *>(), static_cast<KSObjectTransformation *>(t));
    QCOMPARE(log(), QStringList{QStringLiteral("0")});
    QCOMPARE(b->transform(), t); // a finished transformation stays current
}

void tst_Transformations::easingPace_data()
{
    QTest::addColumn<QString>("curve");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("xs");

    const QList<int> quarters{250, 750};
    QTest::newRow("linear") << "LinearCurve" << quarters << QList<int>{25, 75};
    QTest::newRow("ease in starts slowly") << "EaseInCurve" << quarters << QList<int>{16, 75};
    QTest::newRow("ease out ends slowly") << "EaseOutCurve" << quarters << QList<int>{25, 83};
    QTest::newRow("ease in and out") << "EaseInOutCurve" << quarters << QList<int>{14, 85};
    QTest::newRow("unknown name keeps the default") << "Bounce" << quarters << QList<int>{14, 85};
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
    QTest::newRow("3 keeps the top-left corner") << 3 << QPoint(100, 100) << QPoint(100, 100);
    QTest::newRow("11 keeps the centre") << 11 << QPoint(90, 95) << QPoint(80, 90);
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

    KSObject *b = box(100, 100);
    TransformationParam p;
    p.scale = true;
    p.xscale = 2;
    p.yscale = 2;
    p.fixedMode = mode;
    b->createTransformation(&p, 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(175);
    QCOMPARE(b->xscale(), 1.5);
    QCOMPARE(QPoint(b->x(), b->y()), halfway);
    linear(b)->getTimeLine()->setCurrentTime(300);
    QCOMPARE(QPoint(b->x(), b->y()), end);
    QCOMPARE(QSize(b->swidth(), b->sheight()), QSize(80, 40));
}

void tst_Transformations::rotationAroundCentre()
{
    KSObject *b = box();
    TransformationParam p;
    p.rotate = true;
    p.angle = 90;
    p.axisX = 20;
    p.axisY = 10;
    b->createTransformation(&p, 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(300);
    QCOMPARE(b->angle(), 90.0);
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
    QCOMPARE(finished.count(), notified.count(QLatin1Char(',')) + 1);
}

// A point's unflagged values are the start of the next segment: an object standing at 30
// degrees keeps them while the first point only moves it, then turns from 0 towards the
// second point's 60 degrees.
void tst_Transformations::passedPointDefaultsStartNextSegment()
{
    KSObject *b = box();
    b->rotate(30);
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    auto second = move(120, 0, 175); // the first point is reached at frame 3
    second->rotate = true;
    second->angle = 60;
    b->setTransformationPoint(second.get());
    b->playTransformation();
    QTimeLine *timeLine = linear(b)->getTimeLine();
    timeLine->setCurrentTime(125); // frame 2
    QCOMPARE(b->angle(), 30.0);
    QCOMPARE(b->x(), 40);
    timeLine->setCurrentTime(225); // frame 4
    QCOMPARE(b->angle(), 20.0);
    QCOMPARE(b->x(), 80);
    timeLine->setCurrentTime(300);
    QCOMPARE(b->angle(), 60.0);
    QCOMPARE(b->x(), 120);
}

// A move to x 60, then a scale to 2 that keeps the centre (fixed mode 11): the centre is
// that of the box at the passed point, however the frames fell. Stepped frame by frame or
// in one jump to the end, the 40 x 20 box ends scaled round the centre (80, 10).
void tst_Transformations::fixedModeAfterAPassedMove_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::newRow("frame by frame") << QList<int>{25, 75, 125, 175, 225, 275, 300};
    QTest::newRow("one jump to the end") << QList<int>{300};
    QTest::newRow("a jump past the point") << QList<int>{25, 275, 300};
}

void tst_Transformations::fixedModeAfterAPassedMove()
{
    QFETCH(QList<int>, times);
    KSObject *b = box();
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
    for (int t : times)
        timeLine->setCurrentTime(t);
    QCOMPARE(b->xscale(), 2.0);
    QCOMPARE(QPoint(b->x(), b->y()), QPoint(40, -10));
}

void tst_Transformations::pointsOutOfOrderPassTogether()
{
    KSObject *b = box();
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->setTransformationPoint(move(120, 0, 175).get()); // first point at frame 3
    b->setTransformationPoint(move(300, 0, 75).get());  // second point at frame 1, before the first
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(225); // frame 4 passes both
    QCOMPARE(log(), QStringList({QStringLiteral("2"), QStringLiteral("1")}));
    QCOMPARE(linear(b)->remainingPoints(), 0);
    // The last segment runs from the second point (frame 1, x 120) to x 300 at frame 6.
    QCOMPARE(b->x(), 228);
}

void tst_Transformations::appendingIgnoredOnceStarted()
{
    KSObject *b = box();
    b->createTransformation(move(60).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    b->setTransformationPoint(move(120, 0, 100).get());
    QCOMPARE(linear(b)->remainingPoints(), 0);
    b->pauseTransformation();
    b->setTransformationPoint(move(120, 0, 100).get());
    QCOMPARE(linear(b)->remainingPoints(), 0);
    // Nor on a velocity transformation, nor without a point.
    b->createTransformation(QStringLiteral("x"), true, 100, 2, 500);
    b->setTransformationPoint(move(120).get());
    fx.eval(QStringLiteral("b.setTransformationPoint(42);"));
    QCOMPARE(b->transform()->typeName(), QStringLiteral("VelocityTransformation"));
}

void tst_Transformations::pauseResumeRestart()
{
    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    b->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    QTimeLine *timeLine = linear(b)->getTimeLine();
    b->pauseTransformation(); // not running: nothing to hold
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
    b->playTransformation();
    timeLine->setCurrentTime(175);
    QCOMPARE(b->x(), 120);

    fx.eval(QStringLiteral("b.pauseTransformation();"));
    QCOMPARE(timeLine->state(), QTimeLine::Paused);
    fx.eval(QStringLiteral("b.playTransformation();"));
    QCOMPARE(timeLine->state(), QTimeLine::Running);
    QCOMPARE(timeLine->currentTime(), 175); // resumed, not restarted
    QCOMPARE(b->x(), 120);

    timeLine->setCurrentTime(300);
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
    const QPointer<KSObjectTransformation> first = b->transform();
    const QPointer<QTimeLine> firstLine = linear(b)->getTimeLine();

    // A new transformation stops the current one silently and takes its place.
    b->createTransformation(move(10).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    QVERIFY(b->transform() != first);
    QCOMPARE(firstLine->state(), QTimeLine::NotRunning);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(firstLine.isNull());

    // A missing point leaves the current transformation in place.
    const QPointer<KSObjectTransformation> second = b->transform();
    b->createTransformation(nullptr, 300, 20, QStringLiteral("LinearCurve"), true);
    fx.eval(QStringLiteral("b.createTransformationL(7, 300, 20, 'LinearCurve'); b.createTransformationL(b, 300, 20, 'LinearCurve');"));
    QCOMPARE(b->transform(), second.data());

    // Stopping removes it without "finished".
    b->playTransformation();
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

    const int move = KSObjectTransformation::X | KSObjectTransformation::Y;
    const int scaling = KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    QTest::newRow("rotation leaves the move") << "p.translate = true; p.rotate = true;" << "rotation" << move << true;
    QTest::newRow("two words leave the scaling") << "p.translate = true; p.rotate = true; p.scale = true;"
                                                 << "translation+rotation" << scaling << true;
    QTest::newRow("removing everything stops") << "p.translate = true;" << "translation" << 0 << false;
    QTest::newRow("a shear keeps nothing alive") << "p.translate = true; p.shear = true;" << "translation" << 0
                                                 << false;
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
    fx.eval(QStringLiteral("var p = new TransformationParam(); %1 p.x = 240; p.angle = 90; p.xscale = 2; p.hshear = 1;"
                           "b.createTransformationL(p, 300, 20, 'LinearCurve'); b.playTransformation();")
                .arg(point));
    QTimeLine *timeLine = linear(b)->getTimeLine();
    timeLine->setCurrentTime(175);
    const int x = b->x();
    const qreal angle = b->angle();
    fx.eval(QStringLiteral("b.stopTransformation('%1');").arg(words));
    QCOMPARE(int(b->transform()->getAffected()), affected);
    QCOMPARE(timeLine->state() == QTimeLine::Running, running);
    QCOMPARE(finished.count(), 0);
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

    c->playTransformation(); // the follower never starts the shared time line
    QCOMPARE(shared->state(), QTimeLine::NotRunning);
    a->playTransformation();
    c->pauseTransformation(); // nor pauses it
    QCOMPARE(shared->state(), QTimeLine::Running);
    shared->setCurrentTime(175);
    QCOMPARE(a->x(), 120);
    QCOMPARE(c->x(), 60);
    shared->setCurrentTime(300);
    QCOMPARE(c->x(), 120);
    QCOMPARE(aFinished.count(), 1);
    QCOMPARE(cFinished.count(), 1);

    // When the leader's transformation goes, its time line goes with it and the follower
    // stands still: it takes no points and plays nothing.
    a->stopTransformation();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!follower->getTimeLine());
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
    a->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    c->createTransformation(move(10).get(), a);
    QCOMPARE(c->transform(), own);
    a->stopTransformation();
    c->createTransformation(move(10).get(), a);
    fx.eval(QStringLiteral("var q = new TransformationParam(); c.createTransformationLSynch(q, 5);"));
    QCOMPARE(c->transform(), own);
}

void tst_Transformations::emptyTimeLineAppliesTarget_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("fps");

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
    QCOMPARE(timeLine->endFrame(), 0);
    timeLine->setCurrentTime(timeLine->duration());
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
    QCOMPARE(QPoint(b->x(), b->y()), QPoint(100, 30));
    QCOMPARE(log(), QStringList{QStringLiteral("0")});
}

void tst_Transformations::instantRedraw_data()
{
    QTest::addColumn<bool>("instant");
    QTest::newRow("scene repaints in its own time") << false;
    QTest::newRow("each step repaints at once") << true;
}

void tst_Transformations::instantRedraw()
{
    QFETCH(bool, instant);

    KSObject *b = box(20, 20);
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    PaintCounter counter;
    fx.view->viewport()->installEventFilter(&counter);

    b->createTransformation(move(200, 20).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->setTransformInstantRedraw(instant);
    QCOMPARE(b->transform()->instantRedraw, instant);
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(175);
    QCOMPARE(counter.paints > 0, instant);

    // A new transformation starts without it.
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    QVERIFY(!b->transform()->instantRedraw);
}

void tst_Transformations::removalEndsTransformation()
{
    KSObject *b = box();
    b->createTransformation(move(240).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->playTransformation();
    const QPointer<KSObjectTransformation> t = b->transform();
    const QPointer<QTimeLine> timeLine = linear(b)->getTimeLine();
    fx.engine->Remove(b, true);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(t.isNull());
    QVERIFY(timeLine.isNull());
    // The engine no longer holds the time line: suspending touches nothing that is gone.
    fx.engine->Suspend();
    fx.engine->Resume();
}

// Two moves started half a frame apart, shown in a view and driven by their real timers:
// every frame moves both objects before the view paints, so no paint shows one of them
// stepped and the other not. Tested on the log of steps ('a', 'b') and paints ('P') from
// the frame of the second move's first step to the frame in which the first move ends.
void tst_Transformations::movesStartedApartPaintOnce()
{
    KSObject *a = box(0, 0, QStringLiteral("a"));
    KSObject *b = box(0, 40, QStringLiteral("b"));
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    QString events;
    struct PaintLog : QObject
    {
        QString *events = nullptr;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                events->append(QLatin1Char('P'));
            return false;
        }
    } paints;
    paints.events = &events;
    fx.view->viewport()->installEventFilter(&paints);

    a->createTransformation(move(200).get(), 1000, 25, QStringLiteral("LinearCurve"), true);
    b->createTransformation(move(200, 40).get(), 1000, 25, QStringLiteral("LinearCurve"), true);
    QTimeLine *first = linear(a)->getTimeLine();
    QTimeLine *second = linear(b)->getTimeLine();
    connect(first, &QTimeLine::valueChanged, this, [&events] { events.append(QLatin1Char('a')); });
    connect(second, &QTimeLine::valueChanged, this, [&events] { events.append(QLatin1Char('b')); });
    connect(first, &QTimeLine::finished, this, [&events] { events.append(QLatin1Char('E')); });
    // The second move starts 20 ms after a step of the first.
    QMetaObject::Connection startSecond = connect(first, &QTimeLine::valueChanged, this, [&] {
        disconnect(startSecond);
        QTimer::singleShot(20, b, [b] { b->playTransformation(); });
    });
    a->playTransformation();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QLatin1Char('E')), 20000);

    // From the paint before the second move's first step.
    const int firstB = events.indexOf(QLatin1Char('b'));
    QVERIFY(firstB > 0);
    const int from = events.lastIndexOf(QLatin1Char('P'), firstB) + 1;
    // Up to the frame of the first move's last step, whose end repaints at once.
    const int end = events.lastIndexOf(QLatin1Char('P'), events.lastIndexOf(QLatin1Char('a')));
    QVERIFY2(end > from, qPrintable(events));
    const QString together = events.mid(from, end - from);
    QVERIFY2(together.count(QLatin1Char('P')) > 0, qPrintable(events));
    const QStringList frames = together.split(QLatin1Char('P'), Qt::SkipEmptyParts);
    for (const QString &frame : frames)
        QVERIFY2(frame.contains(QLatin1Char('a')) && frame.contains(QLatin1Char('b')), qPrintable(events));
}

// Where two pictures of the same size differ by more than antialiasing does: a partial
// repaint clips its spans differently from a whole one, so the edges of overlapping turned
// shapes may blend one step apart. Empty when they match.
static QString pictureDifference(const QImage &a, const QImage &b, int tolerance = 3)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (!near(p, q, tolerance))
                return QStringLiteral("%1,%2: %3 against %4").arg(x).arg(y).arg(p.name(), q.name());
        }
    }
    return QString();
}

// Outlined squares that move across each other while they turn, shown in a view and driven
// by their real timers: after every paint the window holds exactly the picture of the scene
// as it stands, drawn anew. A square drawn where it no longer stands (a trail, the corner
// of a turned square) or missing where it went shows as a difference.
void tst_Transformations::shownMovesLeaveTheScenesPicture()
{
    QString xml = QStringLiteral("<Root>");
    for (int i = 0; i < 12; ++i)
        xml += QStringLiteral("<Shape Id=\"s%1\" X=\"%2\" Y=\"%3\" Type=\"Rectangle\" Values=\"0;0;16;16\" "
                              "FillColor=\"%4\" LineColor=\"333333\"/>")
                   .arg(i)
                   .arg((i % 4) * 50 + 10)
                   .arg((i / 4) * 90 + 10)
                   .arg(QString::number(0x2060a0 + i * 0x0a0c03, 16));
    xml += QStringLiteral("</Root>");
    KSObject *root = fx.load(QStringLiteral("squares.xml"), xml, QStringLiteral("squares"));
    QVERIFY(root);
    QCOMPARE(root->children.size(), 12);
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    QWindow *window = fx.view->windowHandle();
    QVERIFY(window && window->screen());

    PaintCounter counter;
    fx.view->viewport()->installEventFilter(&counter);

    // Every square crosses to the mirrored place while it turns once and a half.
    QList<QPoint> targets;
    for (int i = 0; i < 12; ++i) {
        KSObject *o = root->children.at(i);
        targets.append(QPoint(200 - o->x(), 280 - o->y()));
        TransformationParam p;
        p.translate = true;
        p.x = targets.last().x();
        p.y = targets.last().y();
        p.rotate = true;
        p.angle = 540;
        p.axisX = 8;
        p.axisY = 8;
        o->createTransformation(&p, 2000, 25, QStringLiteral("LinearCurve"), true);
        o->playTransformation();
    }

    // What the window holds, and the same window once the view has been drawn anew, whole.
    const auto shown = [window] {
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto sceneNow = [this, &shown] {
        fx.view->viewport()->repaint();
        return shown();
    };

    // Compared between steps: the scene's changes so far painted the way the view paints
    // them (posted events only, so that no step comes in between), then drawn anew.
    int compared = 0;
    QTimeLine *last = linear(root->children.last())->getTimeLine();
    while (last && last->state() == QTimeLine::Running) {
        const int before = counter.paints;
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before || last->state() != QTimeLine::Running, 20000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        const QImage painted = shown();
        QCOMPARE(pictureDifference(painted, sceneNow()), QString());
        ++compared;
    }
    QVERIFY2(compared >= 2, qPrintable(QString::number(compared)));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(pictureDifference(shown(), sceneNow()), QString(), 20000);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(QPoint(root->children.at(i)->x(), root->children.at(i)->y()), targets.at(i));
}

// ---------------------------------------------------------------------------------------
// Velocity transformations, stepped by injected timer events.

void tst_Transformations::velocitySteps_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QList<double>>("values"); // after each step
    QTest::addColumn<int>("finishedAt");       // the step that ends it, 0 for none

    const QList<double> accelerating{2, 6, 12, 20, 30, 42, 56, 70, 84, 98, 112, 126, 140, 154, 168, 182, 196, 200};
    QTest::newRow("accelerates to its target") << "b.createTransformation('x', true, 200, 2, 500)" << QByteArray("x")
                                               << accelerating << 18;
    QTest::newRow("positions use whole numbers") << "b.createTransformation('x', true, 200.7, 2.9, 500)"
                                                 << QByteArray("x") << accelerating << 18;
    QTest::newRow("scales keep fractions") << "b.createTransformation('xscale', true, 1.4, 0.05, 300)"
                                           << QByteArray("xscale") << QList<double>{1.05, 1.15, 1.3, 1.4} << 4;
    const QList<double> braking{18, 34, 48, 60, 70, 78, 84, 88, 90, 90};
    QTest::newRow("brakes to a stop") << "b.createTransformation('x', true, 1000, -2, 0, false, true, 20, 0)"
                                      << QByteArray("x") << braking << 10;
    QTest::newRow("brakes past zero without a floor")
        << "b.createTransformation('x', true, 1000, -2, 0, false, true, 20)" << QByteArray("x")
        << QList<double>{18, 34, 48, 60, 70, 78, 84, 88, 90, 90, 88, 84} << 0;
    QTest::newRow("passes an ignored target") << "b.createTransformation('x', true, 50, -2, 0, true, true, 20, 0)"
                                              << QByteArray("x") << braking << 10;
    QTest::newRow("holds until the braking time")
        << "b.createTransformation('x', true, 1000, -2, 140, false, true, 6, 0)" << QByteArray("x")
        << QList<double>{6, 10, 12, 12} << 4;
    // A target and a velocity far beyond the int range: the position stops at the largest
    // int instead of overflowing.
    QTest::newRow("huge target and velocity") << "b.createTransformationEx('x', true, 1e12, 0, 0, 0, 2147483647, "
                                                 "false, false, 2147483647, 0, 2147483647)"
                                              << QByteArray("x") << QList<double>{2147483647, 2147483647} << 0;
    QTest::newRow("start velocity capped") << "b.createTransformationEx('x', true, 1000, 0, 0, 0, 2147483647, false, "
                                              "false, 50, 0, 30)"
                                           << QByteArray("x") << QList<double>{30, 60, 90} << 0;
    QTest::newRow("target at the start, growing") << "b.createTransformation('x', true, 0, 2, 500)" << QByteArray("x")
                                                  << QList<double>{0} << 1;
    QTest::newRow("target at the start, shrinking") << "b.createTransformation('x', false, 0, 2, 500)"
                                                    << QByteArray("x") << QList<double>{0} << 1;
    QTest::newRow("angle") << "b.createTransformation('angle', true, 90, 10, 1000)" << QByteArray("angle")
                           << QList<double>{10, 30, 60, 90} << 4;
    QTest::newRow("y shrinking") << "b.createTransformation('y', false, -30, 5, 1000)" << QByteArray("y")
                                 << QList<double>{-5, -15, -30} << 3;
}

void tst_Transformations::velocitySteps()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, property);
    QFETCH(QList<double>, values);
    QFETCH(int, finishedAt);

    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    fx.eval(call + QStringLiteral("; b.playTransformation();"));
    QVERIFY(!fx.engine->getScriptEngine()->hasUncaughtException());
    VelocityTransformation *t = velocity(b);
    QVERIFY(t);
    QVERIFY(t->timerId() != -1);
    for (int i = 0; i < values.size(); ++i) {
        step(t);
        const double actual = b->property(property).toDouble();
        QVERIFY2(qAbs(actual - values.at(i)) < 1e-5,
                 qPrintable(QStringLiteral("step %1: %2, expected %3").arg(i + 1).arg(actual).arg(values.at(i))));
        QCOMPARE(finished.count(), (finishedAt != 0 && i + 1 >= finishedAt) ? 1 : 0);
    }
    QCOMPARE(t->isStopped(), finishedAt != 0);
    QCOMPARE(log(), finishedAt != 0 ? QStringList{QStringLiteral("0")} : QStringList());
    if (finishedAt != 0) {
        // A stopped velocity transformation stays current and never runs again.
        QCOMPARE(b->transform(), t);
        b->playTransformation();
        QCOMPARE(t->timerId(), -1);
    }
}

void tst_Transformations::velocityPauseResume()
{
    KSObject *b = box();
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    b->playTransformation();
    VelocityTransformation *t = velocity(b);
    for (int i = 0; i < 3; ++i)
        step(t);
    QCOMPARE(b->x(), 12);
    b->pauseTransformation();
    QCOMPARE(t->timerId(), -1);
    QVERIFY(t->isPaused());
    b->playTransformation();
    QVERIFY(t->timerId() != -1);
    QCOMPARE(t->elapsedTime(), 210);
    QCOMPARE(t->currentVelocity(), 6.0f);
    step(t);
    QCOMPARE(b->x(), 20);
}

void tst_Transformations::velocityStops()
{
    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    b->playTransformation();
    VelocityTransformation *t = velocity(b);
    QCOMPARE(int(t->getAffected()), int(KSObjectTransformation::X));
    b->stopTransformation(KSObjectTransformation::Angle);
    QVERIFY(!t->isStopped());
    fx.eval(QStringLiteral("b.stopTransformation('translation');"));
    QVERIFY(t->isStopped());
    QCOMPARE(t->timerId(), -1);
    QCOMPARE(finished.count(), 0);
    b->playTransformation();
    QCOMPARE(t->timerId(), -1);
}

void tst_Transformations::velocityUnknownProperty()
{
    KSObject *b = box();
    b->createTransformation(move(100).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    // An unknown name still replaces the current transformation, but never runs.
    fx.eval(QStringLiteral("b.createTransformation('X', true, 200, 2, 500); b.playTransformation();"));
    VelocityTransformation *t = velocity(b);
    QVERIFY(t);
    QCOMPARE(int(t->getAffected()), 0);
    QCOMPARE(t->timerId(), -1);
    b->stopTransformation(KSObjectTransformation::X);
    QVERIFY(!t->isStopped());
}

QTEST_MAIN(tst_Transformations)
#include "tst_Transformations.moc"
