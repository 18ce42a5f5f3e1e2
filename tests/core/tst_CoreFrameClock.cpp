#include "FrameClock.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimeLine>
#include <QtTest>

#include <memory>

// The frame clock on plain time lines: it runs only while one of its time lines runs,
// follows starts, pauses, resumes, stops and deletions, steps the time lines to their end
// with their own signals, and hands them back to their own timers when it goes. That moves
// of several objects are painted once per frame is shown with the objects themselves
// (tst_Transformations). Steps come from real timers: waits are generous and no test
// asserts how long anything took.
class tst_CoreFrameClock : public QObject
{
    Q_OBJECT

private slots:
    void runsWhileATimeLineRuns();
    void stepsToTheEnd();
    void deletedWhileRunning();
    void timeLinesRunOnWithoutTheClock();
    void takesOnlyStoppedTimeLines();
};

void tst_CoreFrameClock::runsWhileATimeLineRuns()
{
    FrameClock clock;
    QTimeLine first(5000);
    QTimeLine second(5000);
    clock.drive(&first);
    clock.drive(&second);
    clock.drive(&first); // a second hand-over changes nothing
    QVERIFY(!clock.isActive());

    first.start();
    QVERIFY(clock.isActive());
    second.start();
    QCOMPARE(clock.runningCount(), 2);
    first.setPaused(true);
    QCOMPARE(clock.runningCount(), 1);
    second.stop();
    QCOMPARE(clock.runningCount(), 0);
    QVERIFY(!clock.isActive());

    // A resumed time line goes on from where it was held.
    const int held = first.currentTime();
    first.setPaused(false);
    QVERIFY(clock.isActive());
    QCOMPARE(clock.runningCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(first.currentTime() > held, 10000);
    first.stop();
    QVERIFY(!clock.isActive());
}

// A time line's own timer is left with an interval that never comes: the clock alone
// brings it through its frames to its end, with its values rising as before.
void tst_CoreFrameClock::stepsToTheEnd()
{
    FrameClock clock;
    QTimeLine line(300);
    line.setFrameRange(0, 6);
    line.setEasingCurve(QEasingCurve::Linear);
    clock.drive(&line);
    QList<int> frames;
    connect(&line, &QTimeLine::frameChanged, this, [&frames](int f) { frames.append(f); });
    QSignalSpy finished(&line, &QTimeLine::finished);
    QVERIFY(finished.isValid());

    line.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(line.state(), QTimeLine::NotRunning);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last(), 6);
    for (int i = 1; i < frames.size(); ++i)
        QVERIFY(frames.at(i) > frames.at(i - 1));
    QVERIFY(!clock.isActive());

    // Run again from the start, as a finished transformation that is played again.
    frames.clear();
    line.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(frames.last(), 6);
}

void tst_CoreFrameClock::deletedWhileRunning()
{
    FrameClock clock;
    auto kept = std::make_unique<QTimeLine>(300);
    auto gone = std::make_unique<QTimeLine>(5000);
    clock.drive(kept.get());
    clock.drive(gone.get());
    kept->start();
    gone->start();
    // A step of the first time line deletes the second, which the same tick would step
    // next: the clock passes over it, and the first one ends as usual.
    connect(kept.get(), &QTimeLine::valueChanged, this, [&gone] {
        if (gone) {
            gone->stop();
            gone.reset();
        }
    });
    QSignalSpy finished(kept.get(), &QTimeLine::finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(!gone);
    QCOMPARE(clock.runningCount(), 0);
}

void tst_CoreFrameClock::timeLinesRunOnWithoutTheClock()
{
    auto clock = std::make_unique<FrameClock>();
    QTimeLine running(300);
    QTimeLine later(300);
    clock->drive(&running);
    clock->drive(&later);
    running.start();
    clock.reset();

    QSignalSpy runningEnd(&running, &QTimeLine::finished);
    QSignalSpy laterEnd(&later, &QTimeLine::finished);
    later.start();
    QTRY_COMPARE_WITH_TIMEOUT(runningEnd.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(laterEnd.count(), 1, 20000);
}

// A time line that already runs keeps its own timer (the clock could not take its steps
// without stepping it twice).
void tst_CoreFrameClock::takesOnlyStoppedTimeLines()
{
    FrameClock clock;
    QTimeLine line(300);
    line.start();
    clock.drive(&line);
    QCOMPARE(clock.runningCount(), 0);
    QCOMPARE(line.updateInterval(), FrameClock::Interval);
    QSignalSpy finished(&line, &QTimeLine::finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(clock.runningCount(), 0);
    QVERIFY(!clock.isActive());
}

QTEST_MAIN(tst_CoreFrameClock)
#include "tst_CoreFrameClock.moc"
