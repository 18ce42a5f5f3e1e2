/*
 * Tests the Animation kind: a picture of coloured cells is written, an Animation element over it
 * is loaded under the name "w", and each test checks the current frame, the colour rendered in the
 * middle of the shown frame, whether the frame timer runs, and whether the resource manager holds
 * the picture. tick delivers one timer event and answers false once the item has no timer, so a
 * test can count ticks until a run ends. init and cleanup give every test a fresh fixture.
 */
#include "DrawableFixture.h"
#include "KSAnimation.h"
#include "KSAnimationGraphicsItem.h"
#include "ResourceManager.h"

#include <QTimerEvent>
#include <QtTest>

// Frames are driven by sending the item's own timer event, never by waiting for it.
class tst_AnimationObject : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void stripPlaysOnceAndStops();
    void loopTimes_data();
    void loopTimes();
    void gridFramesRunRowByRow();
    void stopThenPlayContinues();
    void gotoFrame_data();
    void gotoFrame();
    void gotoFrameWhilePlayingKeepsPlaying();
    void suspendPausesCountedAnimations();
    void setStartFrameChangesNothing();
    void badRateAndStartFrame_data();
    void badRateAndStartFrame();
    void gridWithoutColumns();
    void withoutImageEverythingIsInert();
    void setAnimationReplacesFrames();

private:
    // Gives n colours at hues spread evenly round the wheel with every second one darker, e.g. n =
    // 4 gives hues 0, 90, 180, 270 with values 255, 175, 255, 175; passing through rgb() makes
    // them plain RGB colours, as the pixels read back from a rendered image are.
    static QList<QColor> palette(int n)
    {
        QList<QColor> colors;
        for (int i = 0; i < n; ++i)
            colors << QColor(QColor::fromHsv(i * 360 / n, 255, 255 - (i % 2) * 80).rgb());
        return colors;
    }

    // The element gets id "a" at (10, 10) inside a root loaded as "w", so it is found as "w.a"; a
    // failed load or cast gives null, which every test checks first.
    KSAnimation *loadAnimation(const QString &attributes)
    {
        fx.load(QStringLiteral("a.xml"),
                QStringLiteral("<Root><Animation Id=\"a\" X=\"10\" Y=\"10\" %1/></Root>").arg(attributes),
                QStringLiteral("w"));
        return qobject_cast<KSAnimation *>(fx.find(QStringLiteral("w.a")));
    }

    // One tick of the running frame timer; false when no timer runs.
    static bool tick(KSAnimation *a)
    {
        KSAnimationGraphicsItem *item = a->animationItem;
        // A timer id of 0 means the item runs no frame timer, as after stop or the end of the last
        // run.
        if (!item || item->timerId == 0)
            return false;
        // The event carries the item's own timer id, so the item takes it as its frame timer
        // firing.
        QTimerEvent event(item->timerId);
        QCoreApplication::sendEvent(item, &event);
        return true;
    }

    // The colour in the middle of the frame shown at (10, 10).
    QColor shown(int cellSize) { return renderScene(fx).pixelColor(10 + cellSize / 2, 10 + cellSize / 2); }

    // Tells whether the resource manager still holds the picture, to see when frames are taken and
    // given back.
    bool held(QString name) { return fx.engine->getResourceManager()->HasImage(name); }

    ObjectFixture fx;
};

void tst_AnimationObject::stripPlaysOnceAndStops()
{
    const QList<QColor> colors = palette(10);
    writeCells(fx, QStringLiteral("strip.png"), QSize(20, 20), 10, 1, colors);
    KSAnimation *a = loadAnimation(QStringLiteral(
        "Image=\"strip.png\" FrameSize=\"20;20\" Frames=\"10\" FPS=\"10\" Playing=\"true\""));
    QVERIFY(a && a->GetItem());
    QCOMPARE(a->GetItem()->boundingRect(), QRectF(0, 0, 20, 20));
    QVERIFY(a->isPlaying());
    QCOMPARE(a->currentFrame(), 0);
    QCOMPARE(shown(20), colors.at(0));
    // 10 FPS gives 1000 / 10 = 100 ms a frame, and ten frames take 10 x 100 = 1000 ms.
    QCOMPARE(a->animationItem->frameInterval, 100);
    QCOMPARE(a->duration(), 1000);
    QCOMPARE(a->frames(), 10);
    QCOMPARE(a->fps(), 10);

    // Nine ticks walk frames 1 to 9; the ninth reaches the last frame and, with no LoopTimes, ends
    // the single run.
    for (int frame = 1; frame <= 9; ++frame) {
        QVERIFY(tick(a));
        QCOMPARE(a->currentFrame(), frame);
        QCOMPARE(shown(20), colors.at(frame));
    }
    // One run: it stops on the last frame, which stays shown.
    QVERIFY(!a->isPlaying());
    QCOMPARE(a->animationItem->timerId, 0);
    QCOMPARE(shown(20), colors.at(9));
    // The same state read through the script object.
    QCOMPARE(fx.eval(QStringLiteral("w.a.currentFrame")).toInt32(), 9);
    QCOMPARE(fx.eval(QStringLiteral("w.a.frames")).toInt32(), 10);
    QCOMPARE(fx.eval(QStringLiteral("w.a.isPlaying()")).toBool(), false);
}

void tst_AnimationObject::loopTimes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("ticksToStop"); // -1: still playing after many runs

    // Four frames starting at 0 reach the last one after 3 ticks, and each further run adds 4
    // ticks: 3, 7, 11.
    QTest::newRow("absent: one run") << "" << 3;
    QTest::newRow("one run") << "LoopTimes=\"1\"" << 3;
    QTest::newRow("two runs") << "LoopTimes=\"2\"" << 7;
    QTest::newRow("three runs") << "LoopTimes=\"3\"" << 11;
    QTest::newRow("Infinit") << "LoopTimes=\"Infinit\"" << -1;
    QTest::newRow("zero plays without end") << "LoopTimes=\"0\"" << -1;
    QTest::newRow("negative") << "LoopTimes=\"-2\"" << -1;
    QTest::newRow("keyword is case-sensitive: a number 0") << "LoopTimes=\"infinit\"" << -1;
}

void tst_AnimationObject::loopTimes()
{
    QFETCH(QString, attributes);
    QFETCH(int, ticksToStop);

    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, palette(4));
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" FPS=\"25\" Playing=\"true\" ") + attributes);
    QVERIFY(a);
    int ticks = 0;
    // 40 ticks, ten runs of four frames, stand for "without end"; a finite count stops sooner and
    // tick then answers false.
    while (ticks < 40 && tick(a))
        ++ticks;
    if (ticksToStop < 0) {
        QCOMPARE(ticks, 40);
        QVERIFY(a->isPlaying());
    } else {
        QCOMPARE(ticks, ticksToStop);
        QCOMPARE(a->currentFrame(), 3);
        // Playing again after the runs are used up goes on without end.
        a->play();
        // 20 ticks pass the last frame five times without stopping.
        for (int i = 0; i < 20; ++i)
            QVERIFY(tick(a));
        QVERIFY(a->isPlaying());
    }
}

void tst_AnimationObject::gridFramesRunRowByRow()
{
    const QList<QColor> colors = palette(8);
    // writeCells fills the grid row by row, so colour i sits in the cell of frame i when frames
    // run along a row before moving down.
    writeCells(fx, QStringLiteral("grid.png"), QSize(10, 10), 4, 2, colors);
    KSAnimation *a = loadAnimation(QStringLiteral("Image=\"grid.png\" FrameSize=\"10;10\" Frames=\"8\" Columns=\"4\" "
                                                  "Rows=\"2\" Playing=\"true\" LoopTimes=\"Infinit\""));
    QVERIFY(a);
    a->gotoFrame(5); // second row, second column
    QCOMPARE(shown(10), colors.at(5));
    QVERIFY(tick(a));
    QCOMPARE(shown(10), colors.at(6));
    QVERIFY(tick(a));
    QCOMPARE(shown(10), colors.at(7));
    // Frame 7 is the last cell; with Infinit the next tick wraps to frame 0.
    QVERIFY(tick(a));
    QCOMPARE(a->currentFrame(), 0);
    QCOMPARE(shown(10), colors.at(0)); // back to the top-left cell
}

void tst_AnimationObject::stopThenPlayContinues()
{
    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, palette(4));
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" Playing=\"true\" LoopTimes=\"Infinit\""));
    QVERIFY(a);
    // Two ticks from frame 0 reach frame 2, where stopping holds it with no timer running.
    QVERIFY(tick(a));
    QVERIFY(tick(a));
    fx.eval(QStringLiteral("w.a.stop()"));
    QVERIFY(!a->isPlaying());
    QVERIFY(!tick(a));
    QCOMPARE(a->currentFrame(), 2);
    // play resumes from the current frame, not from the start.
    fx.eval(QStringLiteral("w.a.play()"));
    QVERIFY(a->isPlaying());
    QCOMPARE(a->currentFrame(), 2);
    QVERIFY(tick(a));
    QCOMPARE(a->currentFrame(), 3);
}

void tst_AnimationObject::gotoFrame_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("shownFrame");

    // StartFrame is 1, so rows whose request is ignored still show frame 1; valid frames are 0 to
    // 9.
    QTest::newRow("in range") << 3 << 3;
    QTest::newRow("last") << 9 << 9;
    QTest::newRow("the frame count: ignored") << 10 << 1;
    QTest::newRow("beyond: ignored") << 25 << 1;
    QTest::newRow("negative: ignored") << -1 << 1;
}

void tst_AnimationObject::gotoFrame()
{
    QFETCH(int, frame);
    QFETCH(int, shownFrame);

    const QList<QColor> colors = palette(10);
    writeCells(fx, QStringLiteral("strip.png"), QSize(20, 20), 10, 1, colors);
    KSAnimation *a = loadAnimation(QStringLiteral("Image=\"strip.png\" FrameSize=\"20;20\" Frames=\"10\" StartFrame=\"1\""));
    QVERIFY(a);
    QVERIFY(!a->isPlaying());
    // Called through the script object, as a widget script would.
    fx.eval(QStringLiteral("w.a.gotoFrame(%1)").arg(frame));
    QCOMPARE(a->currentFrame(), shownFrame);
    QCOMPARE(shown(20), colors.at(shownFrame));
    QVERIFY(!a->isPlaying()); // a stopped animation stays stopped
}

void tst_AnimationObject::gotoFrameWhilePlayingKeepsPlaying()
{
    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, palette(4));
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" Playing=\"true\" LoopTimes=\"Infinit\""));
    QVERIFY(a);
    // Jumping while playing keeps the timer, so the next tick goes on from the new frame, 2 to 3.
    a->gotoFrame(2);
    QVERIFY(a->isPlaying());
    QVERIFY(a->animationItem->timerId != 0);
    QVERIFY(tick(a));
    QCOMPARE(a->currentFrame(), 3);
}

void tst_AnimationObject::suspendPausesCountedAnimations()
{
    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, palette(4));
    fx.load(QStringLiteral("s.xml"),
            QStringLiteral("<Root>"
                           "<Animation Id=\"counted\" Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" "
                           "Playing=\"true\" LoopTimes=\"5\"/>"
                           "<Animation Id=\"endless\" Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" "
                           "Playing=\"true\" LoopTimes=\"Infinit\"/>"
                           "<Animation Id=\"idle\" Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\"/>"
                           "</Root>"),
            QStringLiteral("w"));
    auto *counted = qobject_cast<KSAnimation *>(fx.find(QStringLiteral("w.counted")));
    auto *endless = qobject_cast<KSAnimation *>(fx.find(QStringLiteral("w.endless")));
    auto *idle = qobject_cast<KSAnimation *>(fx.find(QStringLiteral("w.idle")));
    QVERIFY(counted && endless && idle);
    // Two ticks leave the counted animation on frame 2 before the suspend.
    QVERIFY(tick(counted));
    QVERIFY(tick(counted));

    // Suspend stops only the animation with a finite LoopTimes; the endless one keeps ticking.
    fx.engine->Suspend();
    QVERIFY(!counted->isPlaying());
    QVERIFY(!tick(counted));
    QVERIFY(endless->isPlaying());
    QVERIFY(tick(endless));
    QVERIFY(!idle->isPlaying());

    // Resume restarts what Suspend stopped.
    fx.engine->Resume();
    QVERIFY(counted->isPlaying());
    QCOMPARE(counted->currentFrame(), 2); // from where it stopped
    QVERIFY(tick(counted));
    QCOMPARE(counted->currentFrame(), 3);
    QVERIFY(endless->isPlaying());
    QVERIFY(!idle->isPlaying()); // it was not playing before the suspend
}

void tst_AnimationObject::setStartFrameChangesNothing()
{
    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, palette(4));
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" Playing=\"true\" LoopTimes=\"2\""));
    QVERIFY(a);
    QVERIFY(tick(a));
    a->setStartFrame(3);
    QCOMPARE(a->animationItem->startFrame, 3);
    QCOMPARE(a->currentFrame(), 1);
    // Ticks go from 1 to 2 to 3, and the third wraps to frame 0 for the second run, not to the
    // stored start frame 3.
    QVERIFY(tick(a));
    QVERIFY(tick(a));
    QVERIFY(tick(a));
    QCOMPARE(a->currentFrame(), 0); // later runs still begin at the first frame
}

void tst_AnimationObject::badRateAndStartFrame_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("startFrame");

    // An FPS below 1 or unreadable reads as 1, a 1000 ms interval, as does a missing FPS in the
    // other rows; a large rate is kept, 2000 giving 1000 / 2000 = 0 in integer division.
    QTest::newRow("FPS 0 reads as 1") << "FPS=\"0\"" << 1 << 0;
    QTest::newRow("negative FPS reads as 1") << "FPS=\"-5\"" << 1 << 0;
    QTest::newRow("FPS that is no number reads as 1") << "FPS=\"fast\"" << 1 << 0;
    QTest::newRow("FPS above 1000") << "FPS=\"2000\"" << 2000 << 0;
    // For four frames StartFrame is held to 0 to 3: 4 and 40 give 3, -3 gives 0.
    QTest::newRow("start frame at the count: the last") << "StartFrame=\"4\"" << 1 << 3;
    QTest::newRow("start frame past the count: the last") << "StartFrame=\"40\"" << 1 << 3;
    QTest::newRow("negative start frame: the first") << "StartFrame=\"-3\"" << 1 << 0;
}

void tst_AnimationObject::badRateAndStartFrame()
{
    QFETCH(QString, attributes);
    QFETCH(int, fps);
    QFETCH(int, startFrame);

    const QList<QColor> colors = palette(4);
    writeCells(fx, QStringLiteral("four.png"), QSize(10, 10), 4, 1, colors);
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"four.png\" FrameSize=\"10;10\" Frames=\"4\" Playing=\"true\" ") + attributes);
    QVERIFY(a);
    QCOMPARE(a->fps(), fps);
    QCOMPARE(a->animationItem->frameInterval, 1000 / fps);
    QCOMPARE(a->currentFrame(), startFrame);
    QCOMPARE(shown(10), colors.at(startFrame));
    // The runs are counted from there: one run ends at the last frame.
    int ticks = 0;
    // Ten ticks are more than one run of four frames needs from any start frame.
    while (ticks < 10 && tick(a))
        ++ticks;
    QVERIFY(!a->isPlaying());
    QCOMPARE(a->currentFrame(), 3);
}

void tst_AnimationObject::gridWithoutColumns()
{
    const QList<QColor> colors = palette(2);
    writeCells(fx, QStringLiteral("column.png"), QSize(10, 10), 1, 2, colors);
    // The picture is one cell wide and two high; with Columns 0, frame 1 still has to come from
    // the second row.
    KSAnimation *a =
        loadAnimation(QStringLiteral("Image=\"column.png\" FrameSize=\"10;10\" Frames=\"2\" Rows=\"2\" Columns=\"0\""));
    QVERIFY(a);
    a->gotoFrame(1);
    QCOMPARE(shown(10), colors.at(1)); // one cell per row
}

void tst_AnimationObject::withoutImageEverythingIsInert()
{
    KSAnimation *a = loadAnimation(QStringLiteral("FrameSize=\"10;10\" Frames=\"4\" Playing=\"true\" FPS=\"10\""));
    QVERIFY(a);
    QVERIFY(!a->GetItem());
    QVERIFY(!a->frameProvider);
    // four.png is never written here; neither these script calls nor setAnimation gives the object
    // an item, a rate, frames or a timer, and the picture is never taken into the resource
    // manager.
    fx.eval(QStringLiteral("w.a.play(); w.a.gotoFrame(1); w.a.setStartFrame(2); w.a.stop();"));
    a->setAnimation(QStringLiteral("four.png"), QSizeF(10, 10), 4, 1, 1, 1, true, 0, 10);
    QVERIFY(!a->GetItem());
    QCOMPARE(a->fps(), 0);
    QCOMPARE(a->frames(), 0);
    QCOMPARE(a->duration(), 0);
    QCOMPARE(a->currentFrame(), 0);
    QVERIFY(!a->isPlaying());
    QVERIFY(!held(QStringLiteral("four.png")));
}

void tst_AnimationObject::setAnimationReplacesFrames()
{
    writeCells(fx, QStringLiteral("old.png"), QSize(20, 20), 4, 1, palette(4));
    const QList<QColor> colors = palette(3);
    writeCells(fx, QStringLiteral("new.png"), QSize(30, 10), 3, 1, colors);
    // The element names Old.png while the file is old.png, and held answers true for the
    // lower-case name.
    KSAnimation *a = loadAnimation(
        QStringLiteral("Image=\"Old.png\" FrameSize=\"20;20\" Frames=\"4\" Playing=\"true\" LoopTimes=\"Infinit\""));
    QVERIFY(a);
    QVERIFY(held(QStringLiteral("old.png")));

    // The new frames are not playing, start at frame 2 and run at 5 FPS, as the checks below show.
    a->setAnimation(QStringLiteral("New.png"), QSizeF(30, 10), 3, 1, 1, 1, false, 2, 5);
    QVERIFY(!held(QStringLiteral("old.png"))); // the old frames went at once
    QVERIFY(held(QStringLiteral("new.png")));
    QVERIFY(!a->isPlaying());
    QCOMPARE(a->currentFrame(), 2);
    QCOMPARE(a->GetItem()->boundingRect(), QRectF(0, 0, 30, 10));
    QCOMPARE(a->fps(), 5);
    QCOMPARE(a->frames(), 3);
    // 5 FPS gives 200 ms a frame, and three frames take 600 ms.
    QCOMPARE(a->duration(), 600);
    // (25, 15) lies in the middle of the 30x10 frame placed at (10, 10), which shows colour 2.
    QCOMPARE(renderScene(fx).pixelColor(25, 15), colors.at(2));

    // Setting the same picture again while playing keeps it held.
    a->setAnimation(QStringLiteral("new.png"), QSizeF(30, 10), 3, 1, 1, 2, true, 0, 5);
    QVERIFY(a->isPlaying());
    QVERIFY(held(QStringLiteral("new.png")));

    fx.engine->Remove(fx.find(QStringLiteral("w")), false);
    QVERIFY(!held(QStringLiteral("new.png"))); // removal gives the frames back at once
    // The removed objects are deleted later; sending the deferred deletions destroys them before
    // cleanup runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(tst_AnimationObject)
#include "tst_AnimationObject.moc"
