// Velocity transformations, stepped by injected timer events.

#include "TransformationFixture.h"
#include "VelocityTransformation.h"

#include <QSignalSpy>
#include <QTimerEvent>

// Each test function gets a fresh fixture: init calls setUp before it and cleanup calls tearDown
// after it, so no transformation or log entry carries over between test functions or data rows.
class tst_VelocityTransformation : public QObject, public TransformationFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void velocitySteps_data();
    void velocitySteps();
    void velocityPauseResume();
    void velocityStops();
    void velocityUnknownProperty();

private:
    // The object's current transformation as a VelocityTransformation, or null when the current
    // one is of another kind, since qobject_cast returns null on a type mismatch.
    static VelocityTransformation *velocity(KSObject *o)
    {
        return qobject_cast<VelocityTransformation *>(o->transform());
    }
    // Sends one timer event with the transformation's own timer id straight to it, so each call is
    // exactly one step and the tests never wait for the real timer.
    static void step(VelocityTransformation *t)
    {
        QTimerEvent e(t->timerId());
        QCoreApplication::sendEvent(t, &e);
    }
};

void tst_VelocityTransformation::velocitySteps_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("property");
    // The value the property holds after each injected step, in order; step i + 1 is checked
    // against values.at(i).
    QTest::addColumn<QList<double>>("values"); // after each step
    QTest::addColumn<int>("finishedAt");       // the step that ends it, 0 for none

    // The steps here grow by 2 each time (2, 4, 6 … 14) and then stay at 14, and the last one
    // stops on the target: 196 + 14 would give 210, but the value is 200.
    const QList<double> accelerating{2, 6, 12, 20, 30, 42, 56, 70, 84, 98, 112, 126, 140, 154, 168, 182, 196, 200};
    QTest::newRow("accelerates to its target") << "b.createTransformation('x', true, 200, 2, 500)" << QByteArray("x")
                                               << accelerating << 18;
    // Fractional target and velocity give exactly the same run as 200 and 2 in the row above.
    QTest::newRow("positions use whole numbers") << "b.createTransformation('x', true, 200.7, 2.9, 500)"
                                                 << QByteArray("x") << accelerating << 18;
    // Steps of 0.05, 0.1 and 0.15 give 1.05, 1.15 and 1.3; the fourth step would reach 1.45 but
    // stops on the target 1.4.
    QTest::newRow("scales keep fractions") << "b.createTransformation('xscale', true, 1.4, 0.05, 300)"
                                           << QByteArray("xscale") << QList<double>{1.05, 1.15, 1.3, 1.4} << 4;
    // Steps of 18, 16, 14 … 2 and then 0: the position stops rising at 90 on the tenth step, and
    // the run finishes there.
    const QList<double> braking{18, 34, 48, 60, 70, 78, 84, 88, 90, 90};
    QTest::newRow("brakes to a stop") << "b.createTransformation('x', true, 1000, -2, 0, false, true, 20, 0)"
                                      << QByteArray("x") << braking << 10;
    // The same call without the trailing 0: after 90 the steps turn negative (−2, −4), giving 88
    // and 84, and the run never finishes.
    QTest::newRow("brakes past zero without a floor")
        << "b.createTransformation('x', true, 1000, -2, 0, false, true, 20)" << QByteArray("x")
        << QList<double>{18, 34, 48, 60, 70, 78, 84, 88, 90, 90, 88, 84} << 0;
    // With target 50, the run passes it and braking still ends at 90 on the tenth step, as in the
    // braking row.
    QTest::newRow("passes an ignored target") << "b.createTransformation('x', true, 50, -2, 0, true, true, 20, 0)"
                                              << QByteArray("x") << braking << 10;
    // Steps of 6, 4, 2 and 0 end at 12, and the run finishes on the fourth step.
    QTest::newRow("holds until the braking time")
        << "b.createTransformation('x', true, 1000, -2, 140, false, true, 6, 0)" << QByteArray("x")
        << QList<double>{6, 10, 12, 12} << 4;
    // A target and a velocity far beyond the int range: the position stops at the largest
    // int instead of overflowing.
    QTest::newRow("huge target and velocity") << "b.createTransformationEx('x', true, 1e12, 0, 0, 0, 2147483647, "
                                                 "false, false, 2147483647, 0, 2147483647)"
                                              << QByteArray("x") << QList<double>{2147483647, 2147483647} << 0;
    // Although 50 is passed as the velocity, each step adds only 30, the cap given as the last
    // argument.
    QTest::newRow("start velocity capped") << "b.createTransformationEx('x', true, 1000, 0, 0, 0, 2147483647, false, "
                                              "false, 50, 0, 30)"
                                           << QByteArray("x") << QList<double>{30, 60, 90} << 0;
    // The position already equals the target, so the first step leaves it at 0 and finishes the
    // run.
    QTest::newRow("target at the start, growing") << "b.createTransformation('x', true, 0, 2, 500)" << QByteArray("x")
                                                  << QList<double>{0} << 1;
    QTest::newRow("target at the start, shrinking") << "b.createTransformation('x', false, 0, 2, 500)"
                                                    << QByteArray("x") << QList<double>{0} << 1;
    // Steps of 10, 20 and 30 give 10, 30 and 60; the fourth step would reach 100 but stops on 90.
    QTest::newRow("angle") << "b.createTransformation('angle', true, 90, 10, 1000)" << QByteArray("angle")
                           << QList<double>{10, 30, 60, 90} << 4;
    // Steps of −5 and −10 give −5 and −15; the third step of −15 lands exactly on −30.
    QTest::newRow("y shrinking") << "b.createTransformation('y', false, -30, 5, 1000)" << QByteArray("y")
                                 << QList<double>{-5, -15, -30} << 3;
}

void tst_VelocityTransformation::velocitySteps()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, property);
    QFETCH(QList<double>, values);
    QFETCH(int, finishedAt);

    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    // The transformation is made from the row's script text, so the arguments are read the way a
    // script passes them.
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
        // transformFinished is emitted once, on the finishing step, and never again on the steps
        // after it.
        QCOMPARE(finished.count(), (finishedAt != 0 && i + 1 >= finishedAt) ? 1 : 0);
    }
    QCOMPARE(t->isStopped(), finishedAt != 0);
    // A run that finishes leaves exactly the entry "0" in the fixture's log; a run that does not
    // finish leaves the log empty.
    QCOMPARE(log(), finishedAt != 0 ? QStringList{QStringLiteral("0")} : QStringList());
    if (finishedAt != 0) {
        // A stopped velocity transformation stays current and never runs again.
        QCOMPARE(b->transform(), t);
        b->playTransformation();
        QCOMPARE(t->timerId(), -1);
    }
}

void tst_VelocityTransformation::velocityPauseResume()
{
    KSObject *b = box();
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    b->playTransformation();
    VelocityTransformation *t = velocity(b);
    for (int i = 0; i < 3; ++i)
        step(t);
    // Three steps of 2, 4 and 6 give x = 12.
    QCOMPARE(b->x(), 12);
    b->pauseTransformation();
    QCOMPARE(t->timerId(), -1);
    QVERIFY(t->isPaused());
    b->playTransformation();
    QVERIFY(t->timerId() != -1);
    // Pausing keeps the elapsed time (210 after three steps) and the last velocity (6).
    QCOMPARE(t->elapsedTime(), 210);
    QCOMPARE(t->currentVelocity(), 6.0f);
    step(t);
    // The step after resuming is 8, so x goes from 12 to 20, as if no pause had happened.
    QCOMPARE(b->x(), 20);
}

void tst_VelocityTransformation::velocityStops()
{
    KSObject *b = box();
    QSignalSpy finished(b, &KSObject::transformFinished);
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    b->playTransformation();
    VelocityTransformation *t = velocity(b);
    QCOMPARE(int(t->getAffected()), int(KSObjectTransformation::X));
    // Stopping the Angle kind leaves an X transformation running; from a script, the name
    // 'translation' stops it.
    b->stopTransformation(KSObjectTransformation::Angle);
    QVERIFY(!t->isStopped());
    fx.eval(QStringLiteral("b.stopTransformation('translation');"));
    QVERIFY(t->isStopped());
    QCOMPARE(t->timerId(), -1);
    // Stopping does not emit transformFinished, and a later play does not start the timer again.
    QCOMPARE(finished.count(), 0);
    b->playTransformation();
    QCOMPARE(t->timerId(), -1);
}

void tst_VelocityTransformation::velocityUnknownProperty()
{
    KSObject *b = box();
    // A linear move is made current first, so the test can see the velocity transformation replace
    // it.
    b->createTransformation(move(100).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    // An unknown name still replaces the current transformation, but never runs.
    fx.eval(QStringLiteral("b.createTransformation('X', true, 200, 2, 500); b.playTransformation();"));
    VelocityTransformation *t = velocity(b);
    QVERIFY(t);
    // 'X' matches no property, unlike 'x', so the transformation affects nothing, never gets a
    // timer, and a stop of X leaves it unstopped.
    QCOMPARE(int(t->getAffected()), 0);
    QCOMPARE(t->timerId(), -1);
    b->stopTransformation(KSObjectTransformation::X);
    QVERIFY(!t->isStopped());
}

QTEST_MAIN(tst_VelocityTransformation)
#include "tst_VelocityTransformation.moc"
