/*
 * Qt Test suite for the engine's object tree. Each case loads small XML files through the shared
 * fixture and then checks one area: item geometry, cached content sizes, resource counting, mask
 * size animation, ids and paths, z-order, reparenting, the names scripts see, and rendering. init
 * and cleanup bracket every test function and every data row, so each case starts with a fresh
 * fixture. The `_data` slots supply rows that QtTest feeds one at a time to the slot of the same
 * name without the suffix. The mask tests do not wait for the animation timer; they send its timer
 * events by hand through step.
 */
#include "KSGroup.h"
#include "KSMaskGroup.h"
#include "ObjectFixture.h"
#include "ResourceManager.h"
#include "ShellSound.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTimerEvent>
#include <QtTest>

class tst_ObjectTree : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and before each row of a data-driven one, so
    // objects, files and script globals from one case never reach the next.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void newObjectDefaults();
    void geometry_data();
    void geometry();
    void positionsTruncateTowardZero();
    void scaledSizes();
    void noItemIgnoresGeometry();
    void sizeCache_data();
    void sizeCache();
    void sizeCacheInvalidationStopsAtClip();
    void resourcesCountedAndReleased();
    void soundResourcesPlayAndGoWithTheObject();
    void maskAnimationEndsAtTarget();
    void maskAnimationBadArguments_data();
    void maskAnimationBadArguments();
    void generatedAndDuplicateIds();
    void findAfterRemoval();
    void removeOneOfTwoUnnamedSiblings();
    void zOrder();
    void reparentAcrossFiles();
    void reparentRefusesCycle();
    void scriptNamesOfTheTree_data();
    void scriptNamesOfTheTree();
    void scriptNamesFollowReparent();
    void setterDefinedDuringALoad();
    void setterNamedLikeATreeLink();
    void rendersGroupsAndMasks();

private:
    // One step of a mask's size animation, as its timer would run it.
    static void step(KSMaskGroup *mask)
    {
        // The event carries the mask's own timer id, so the mask's timer handling takes it as one
        // animation tick. sendEvent delivers it synchronously, so the step is complete when this
        // returns.
        QTimerEvent e(mask->maskTimerId);
        QCoreApplication::sendEvent(mask, &e);
    }

    // Shared fixture used by every case: the engine, a scratch directory, and the load, find, eval
    // and write helpers.
    ObjectFixture fx;
};

void tst_ObjectTree::newObjectDefaults()
{
    // Built directly on the engine rather than loaded from a file, so it has no item, no path and
    // no id of its own.
    KSGroup group(fx.engine.get());
    QCOMPARE(group.getId(), QStringLiteral("No Id"));
    QVERIFY(group.getPath().isEmpty());
    QCOMPARE(group.xscale(), 1.0);
    QCOMPARE(group.yscale(), 1.0);
    QCOMPARE(group.angle(), 0.0);
    QCOMPARE(group.hshear(), 0.0);
    QCOMPARE(group.vshear(), 0.0);
    QCOMPARE(group.getRotationAxis(), QPoint(0, 0));
    QCOMPARE(group.dragType, 0);
    // The flags start as bits set by the constructor.
    QVERIFY(group.toFrontOnDrag && group.invokeDropFailed && group.dropBringToFront);
    QVERIFY(!group.scriptObjectMade && !group.scripted && !group.scriptLinksDropped && !group.namedInParent);
    QVERIFY(!group.acceptsDrop && !group.sizeCacheValid && !group.iconizeDrops && !group.deIconizeDrops);
    QVERIFY(!group.isIconized && !group.reparentOnDrag && !group.ignoreDragLock && !group.clipsChildren);
    QVERIFY(!group.markedForDeletion && !group.reparentOnDrop && !group.checksGestures);
    // The seldom set members read their defaults without a block of their own.
    QVERIFY(!group.rarePart);
    // These reads come from rare(), and each value below is a default that no file set.
    QCOMPARE(group.rare().maxKineticVelocity, 40);
    QVERIFY(group.rare().dropKey.isEmpty() && group.rare().droppableItems.isEmpty());
    QVERIFY(group.rare().iconizeObjectFile.isEmpty() && group.rare().clickSound.isEmpty());
    QVERIFY(!group.rare().translators && !group.rare().resources);
    // The three sizes are checked together through their sum.
    QCOMPARE(group.rare().gestureOnWidth + group.rare().gestureOnHeight + group.rare().elasticDragThreshold, 0);
    // Resource handles start at 1, so the first handle an object gives out is above zero, as the
    // sound test expects.
    QCOMPARE(group.rare().nextResourceHandle, 1);
    // rarePart is still null after every rare() read above, so reading defaults did not allocate
    // the block.
    QVERIFY(!group.rarePart);
}

void tst_ObjectTree::geometry_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<qreal>("angle");
    QTest::addColumn<QPoint>("axis");

    // rotate replaces the angle instead of adding to it: 30 followed by 45 leaves a plain 45°
    // rotation, not 75°.
    QTest::newRow("rotate then rotate") << "g.rotate(30); g.rotate(45);" << QTransform().rotate(45) << 45.0
                                        << QPoint(0, 0);
    // Rotating about (10, 10) means shifting the pivot to the origin, rotating, then shifting
    // back. Traced through this matrix, the origin goes to (-10, -10), turns to (10, -10), and
    // ends at (20, 0).
    QTransform about;
    about.translate(10, 10);
    about.rotate(90);
    about.translate(-10, -10);
    QTest::newRow("rotate about a point") << "g.rotate(90, 10, 10);" << about << 90.0 << QPoint(10, 10);
    // rotate(0) clears the angle and the axis, but it is applied about the origin. The expected
    // matrix keeps the pivot's leftover shift: the linear parts cancel (−90° then 90°), and only
    // the translation (20, 0) remains.
    QTest::newRow("rotate about a point then about the origin")
        << "g.rotate(90, 10, 10); g.rotate(0);" << QTransform().rotate(-90) * about << 0.0 << QPoint(0, 0);
    // scale also sets rather than multiplies: 2 then 2 gives a factor of 2, not 4.
    QTest::newRow("scale twice") << "g.scale(2, 2); g.scale(2, 2);" << QTransform::fromScale(2, 2) << 0.0
                                 << QPoint(0, 0);
    // The expected matrix keeps the rotation's m12 and m21 (1 and −1 at 90°) and writes only m11
    // and m22. The angle therefore still reads 90.
    QTest::newRow("scale replaces m11 and m22 of a rotation")
        << "g.rotate(90); g.scale(2, 3);"
        << QTransform(2, QTransform().rotate(90).m12(), 0, QTransform().rotate(90).m21(), 3, 0, 0, 0, 1) << 90.0
        << QPoint(0, 0);
    // The expected matrix holds the first shear argument in m12 and the script-set vshear in m21.
    QTest::newRow("shears") << "g.shear(0.5, 0); g.vshear = 0.25;" << QTransform(1, 0.5, 0.25, 1, 0, 0) << 0.0
                            << QPoint(0, 0);
    // The expected transform is built as a scale of 2 that keeps (5, 5) fixed. translate(5, 5)
    // sets dx and dy to 5, and the scale is written in with that offset. translate(-5, -5) then
    // adds 2 × −5 to each, giving dx = dy = −5, so 2 × 5 − 5 = 5. Scaling about a point leaves the
    // rotation axis at (0, 0).
    QTransform scaledAbout;
    scaledAbout.translate(5, 5);
    scaledAbout = QTransform(2, 0, 0, 2, scaledAbout.dx(), scaledAbout.dy());
    scaledAbout.translate(-5, -5);
    QTest::newRow("scale about a point") << "g.scale(2, 2, 5, 5);" << scaledAbout << 0.0 << QPoint(0, 0);
}

// Compares only the six affine entries, each to within 1e-6. Rotations and products of transforms
// that differ only by floating-point rounding still count as equal.
static bool sameTransform(const QTransform &a, const QTransform &b)
{
    return qAbs(a.m11() - b.m11()) < 1e-6 && qAbs(a.m12() - b.m12()) < 1e-6 && qAbs(a.m21() - b.m21()) < 1e-6
        && qAbs(a.m22() - b.m22()) < 1e-6 && qAbs(a.dx() - b.dx()) < 1e-6 && qAbs(a.dy() - b.dy()) < 1e-6;
}

void tst_ObjectTree::geometry()
{
    QFETCH(QString, code);
    QFETCH(QTransform, transform);
    QFETCH(qreal, angle);
    QFETCH(QPoint, axis);
    // Writes g.xml, loads it with id g, and returns its top object. The same object is reachable
    // as g from scripts run by fx.eval.
    KSObject *g = fx.load(QStringLiteral("g.xml"), QStringLiteral("<Root Size=\"20;20\"/>"), QStringLiteral("g"));
    QVERIFY(g);
    fx.eval(code);
    // The failure message shows the script of the failing row.
    QVERIFY2(sameTransform(g->GetItem()->transform(), transform), qPrintable(code));
    QCOMPARE(g->angle(), angle);
    QCOMPARE(g->getRotationAxis(), axis);
}

void tst_ObjectTree::positionsTruncateTowardZero()
{
    KSObject *g = fx.load(QStringLiteral("g.xml"), QStringLiteral("<Root/>"), QStringLiteral("g"));
    // x() truncates toward zero: 10.7 reads 10, and −10.7 reads −10 rather than the −11 that
    // flooring would give.
    g->GetItem()->setPos(10.7, 3.5);
    QCOMPARE(g->x(), 10);
    g->GetItem()->setPos(-10.7, 3.5);
    QCOMPARE(g->x(), -10);
    // setX changes only x. The fractional y of 3.5 set directly on the item survives.
    g->setX(5);
    QCOMPARE(g->GetItem()->pos(), QPointF(5, 3.5));
    // Scripts read the same truncated integer as C++.
    QCOMPARE(fx.eval(QStringLiteral("g.x")).toInt32(), 5);
}

void tst_ObjectTree::scaledSizes()
{
    KSObject *g = fx.load(QStringLiteral("g.xml"), QStringLiteral("<Root Size=\"101;40\"/>"), QStringLiteral("g"));
    // width stays unscaled at 101. swidth is 101 × 0.5 = 50.5, truncated to 50. sheight is 40 ×
    // 0.5 = 20.
    g->scale(0.5, 0.5);
    QCOMPARE(g->width(), 101);
    QCOMPARE(g->swidth(), 50);
    QCOMPARE(g->sheight(), 20);
    // scaleToSize divides target by unscaled size: 202 / 101 = 2.0 and 20 / 40 = 0.5.
    g->scaleToSize(202, 20);
    QCOMPARE(g->xscale(), 2.0);
    QCOMPARE(g->yscale(), 0.5);
    // A zero target is not refused; it gives a zero scale.
    g->scaleToSize(0, 0);
    QCOMPARE(g->xscale(), 0.0);
}

void tst_ObjectTree::noItemIgnoresGeometry()
{
    // A group built without a file has no item. Every geometry call below has nothing to act on,
    // so each read still returns its default.
    KSGroup bare(fx.engine.get());
    bare.rotate(30);
    bare.scale(2, 2);
    bare.setPos(4, 5);
    bare.setVisible(false);
    bare.scaleToSize(10, 10);
    QCOMPARE(bare.angle(), 0.0);
    QCOMPARE(bare.xscale(), 1.0);
    QCOMPARE(bare.x(), 0);
    QCOMPARE(bare.cwidth(), 0);
}

void tst_ObjectTree::sizeCache_data()
{
    // Row columns: the file content, then the subject's cwidth, cdx and cpwidth, then the width of
    // its fullBoundingRect, where −1 means that check is skipped.
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("cwidth");
    QTest::addColumn<int>("cdx");
    QTest::addColumn<int>("cpwidth");
    QTest::addColumn<int>("fullWidth");

    // Across the rows, cdx is the leftmost visible edge when it lies left of 0, and cpwidth is the
    // extent from 0 to the rightmost visible edge. cwidth spans from the lesser of cdx and 0 to
    // that right edge.
    QTest::newRow("no children") << "<Root Size=\"100;10\"/>" << 100 << 0 << 100 << 100;
    // The box runs from 80 to 130, so every width grows from 100 to 130.
    QTest::newRow("child beyond the right edge")
        << "<Root Size=\"100;10\"><Box X=\"80\" Size=\"50;5\"/></Root>" << 130 << 0 << 130 << 130;
    // A hidden child is left out of the cached sizes, which stay at 100. fullBoundingRect still
    // reaches 130.
    QTest::newRow("hidden child") << "<Root Size=\"100;10\"><Box X=\"80\" Size=\"50;5\" Visible=\"false\"/></Root>"
                                  << 100 << 0 << 100 << 130;
    // The child spans −20 to 10. The left edge moves to −20 and cwidth becomes 120, while cpwidth
    // stays at the parent's 100.
    QTest::newRow("child left of the origin")
        << "<Root Size=\"100;10\"><Box X=\"-20\" Size=\"30;5\"/></Root>" << 120 << -20 << 100 << 120;
    // The cached sizes use the child's unscaled 50 (80 + 50 = 130). fullBoundingRect uses the
    // scaled 100 (80 + 100 = 180).
    QTest::newRow("scaled child counts unscaled")
        << "<Root Size=\"100;10\"><Box X=\"80\" Size=\"50;5\" ScaleX=\"2\"/></Root>" << 130 << 0 << 130 << 180;
    // The grandchild sits at 10 − 30 = −20 in root coordinates, so it moves cdx to −20 and cwidth
    // to 120. fullBoundingRect stays at 100 here.
    QTest::newRow("grandchild pulls the left edge")
        << "<Root Size=\"100;10\"><Group X=\"10\" Size=\"5;5\"><Box X=\"-30\" Size=\"5;5\"/></Group></Root>" << 120
        << -20 << 100 << 100;
    // Here the grandchild sits at 40 − 30 = 10, inside 0..100, so nothing changes.
    QTest::newRow("grandchild within the edge")
        << "<Root Size=\"100;10\"><Group X=\"40\" Size=\"5;5\"><Box X=\"-30\" Size=\"5;5\"/></Group></Root>" << 100
        << 0 << 100 << 100;
    // The mask's Rect is inclusive, so 0..49 is 50 wide. Its 200-wide child, which starts left of
    // 0, does not widen or shift it.
    QTest::newRow("mask reports its own size")
        << "<Root><Mask Id=\"m\" Rect=\"0;0;49;9\"><Box X=\"-30\" Size=\"200;5\"/></Mask></Root>" << 50 << 0 << 50
        << -1;
}

void tst_ObjectTree::sizeCache()
{
    QFETCH(QString, content);
    QFETCH(int, cwidth);
    QFETCH(int, cdx);
    QFETCH(int, cpwidth);
    QFETCH(int, fullWidth);
    KSObject *root = fx.load(QStringLiteral("s.xml"), content, QStringLiteral("s"));
    QVERIFY(root);
    // Only the mask row has an object with id m, so every other row checks the root.
    KSObject *subject = fx.find(QStringLiteral("s.m")) ? fx.find(QStringLiteral("s.m")) : root;
    QCOMPARE(subject->cwidth(), cwidth);
    QCOMPARE(subject->cdx(), cdx);
    QCOMPARE(subject->cpwidth(), cpwidth);
    // A negative expected width skips the fullBoundingRect check.
    if (fullWidth >= 0)
        QCOMPARE(int(subject->fullBoundingRect().width()), fullWidth);
}

void tst_ObjectTree::sizeCacheInvalidationStopsAtClip()
{
    KSObject *root = fx.load(QStringLiteral("c.xml"),
                             QStringLiteral("<Root Size=\"100;10\"><Group Id=\"clip\" Size=\"50;10\" Clip=\"true\">"
                                            "<Group Id=\"mid\" Size=\"5;5\"><Box Id=\"b\" Size=\"10;10\"/></Group></Group>"
                                            "<Box Id=\"free\" Size=\"10;10\"/></Root>"),
                             QStringLiteral("c"));
    // Reading cwidth here fills the root's size cache. The validity checks further down then show
    // what the later moves clear.
    QCOMPARE(root->cwidth(), 100);
    KSObject *clip = fx.find(QStringLiteral("c.clip"));
    KSObject *mid = fx.find(QStringLiteral("c.clip.mid"));
    // b is 10 wide inside a 5-wide group, so mid reports 10. Reading it here also fills mid's
    // cache before b moves.
    QCOMPARE(mid->cwidth(), 10);
    // The clipping group's item stops the invalidation coming up from below it.
    fx.find(QStringLiteral("c.clip.mid.b"))->setX(500);
    QVERIFY(!mid->sizeCacheValid);
    QVERIFY(clip->sizeCacheValid);
    QVERIFY(root->sizeCacheValid);
    // Recomputed on demand: b at 500 plus its width of 10 gives 510.
    QCOMPARE(mid->cwidth(), 510);
    // Content under the clipping group does not widen it; it reports its own 50.
    QCOMPARE(clip->cwidth(), 50);
    KSObject *free = fx.find(QStringLiteral("c.free"));
    // free is not under a clip, so its move clears the root's cache. The recomputed width is 200 +
    // 10 = 210.
    free->setX(200);
    QVERIFY(!root->sizeCacheValid);
    QCOMPARE(root->cwidth(), 210);
    free->setVisible(false);
    // Hiding free drops it from the sizes, giving the root's own 100. Its middle is 100 / 2 = 50.
    QCOMPARE(root->cwidth(), 100);
    QCOMPARE(root->cmiddleX(), 50);
}

void tst_ObjectTree::resourcesCountedAndReleased()
{
    // The image must exist in the fixture's directory for the names below to resolve.
    QImage(4, 4, QImage::Format_ARGB32).save(fx.dir.path() + QStringLiteral("/pic.png"));
    KSObject *g = fx.load(QStringLiteral("r.xml"), QStringLiteral("<Root/>"), QStringLiteral("r"));
    ResourceManager *cache = fx.engine->getResourceManager();
    QString lower = QStringLiteral("pic.png");
    // Both spellings land on the same lower-case cache entry, which now has two holders.
    g->createImageResource(QStringLiteral("Pic.PNG"));
    g->createImageResource(QStringLiteral("pic.png"));
    QVERIFY(cache->HasImage(lower));
    // One removal leaves the entry held by the other creation.
    g->removeImageResource(QStringLiteral("pic.png"));
    QVERIFY(cache->HasImage(lower));
    // Removing a name the object never created leaves the cache as it was.
    g->removeImageResource(QStringLiteral("never.png"));
    QVERIFY(cache->HasImage(lower));
    fx.engine->Remove(g, false);
    // Runs pending deleteLater deletions, so the object's destruction, and the release of what it
    // still holds, has happened before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!cache->HasImage(lower));
}

// Sounds an object holds by handle: played through the shell's sound service, given back
// one by one, and the rest given back with the object.
void tst_ObjectTree::soundResourcesPlayAndGoWithTheObject()
{
    QDir(fx.dir.path()).mkpath(QStringLiteral("sounds"));
    // Copies a sound file into the fixture's directory under sounds/, where the script names below
    // resolve.
    QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/sounds/click.wav"),
                fx.dir.path() + QStringLiteral("/sounds/ding.wav"));
    KSObject *g = fx.load(QStringLiteral("s.xml"), QStringLiteral("<Root/>"), QStringLiteral("s"));
    QVERIFY(g);
    ResourceManager *cache = fx.engine->getResourceManager();
    QString name = QStringLiteral("sounds/ding.wav");
    // Created from scripts, which get back integer handles. Two creations of the same file under
    // different case give two distinct handles to one cache entry.
    const int first = fx.eval(QStringLiteral("s.createSoundResource('sounds/Ding.WAV')")).toInt32();
    const int second = fx.eval(QStringLiteral("s.createSoundResource('sounds/ding.wav')")).toInt32();
    QVERIFY(first > 0 && second > 0 && first != second);
    QVERIFY(cache->HasSound(name));

    // Records of earlier sound calls are cleared, so only the plays below are counted.
    ShellSound::clearRecords();
    // The second play uses a handle the object never gave out.
    fx.eval(QStringLiteral("s.playSound(%1); s.playSound(12345);").arg(first));
    int played = 0;
    for (const ShellSound::Record &r : ShellSound::records())
        played += r.call == ShellSound::PlayAsync && r.result >= 0 ? 1 : 0;
    QCOMPARE(played, 1);

    // The second removal of the same handle does not take a count from the other handle.
    fx.eval(QStringLiteral("s.removeSoundResource(%1); s.removeSoundResource(%1);").arg(first));
    QVERIFY(cache->HasSound(name)); // the second handle still holds it
    // A play on the removed handle; only the release below is checked after it.
    fx.eval(QStringLiteral("s.playSound(%1)").arg(first));
    fx.engine->Remove(g, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the object is deleted, its remaining handle no longer holds the sound in the cache.
    QVERIFY(!cache->HasSound(name));
}

void tst_ObjectTree::maskAnimationEndsAtTarget()
{
    // qobject_cast yields null if the object found is not a KSMaskGroup, and the check below
    // catches that case.
    auto *mask = qobject_cast<KSMaskGroup *>(
        fx.load(QStringLiteral("m.xml"), QStringLiteral("<Root><Mask Id=\"m\" Rect=\"10;20;109;69\"/></Root>"),
                QStringLiteral("mm"))
            ? fx.find(QStringLiteral("mm.m"))
            : nullptr);
    QVERIFY(mask);
    // The Rect's second corner is inclusive: 10..109 by 20..69 gives 100 × 50.
    QCOMPARE(mask->GetItem()->boundingRect(), QRectF(10, 20, 100, 50));
    // Arguments are target width, target height, frames per second, and duration in ms. 20 fps
    // over 1000 ms gives 20 × 1000 / 1000 = 20 steps.
    mask->doMaskTransformation(200, 100, 20, 1000);
    QVERIFY(mask->maskTimerId != 0);
    QCOMPARE(mask->stepCount, 20);
    // The steps are driven by hand: each grows the size by the truncated step (100 / 20
    // and 50 / 20), the last lands on the target and stops the timer.
    step(mask);
    QCOMPARE(mask->GetItem()->boundingRect(), QRectF(10, 20, 105, 52));
    for (int i = 2; i < 20; ++i)
        step(mask);
    // After 19 steps the size is 100 + 19 × 5 = 195 by 50 + 19 × 2 = 88. Truncation has left the
    // height 12 short.
    QCOMPARE(mask->GetItem()->boundingRect(), QRectF(10, 20, 195, 88));
    // The 20th step sets the exact target of 200 × 100, making up the truncated height, and clears
    // the timer id.
    step(mask);
    QCOMPARE(mask->maskTimerId, 0);
    QCOMPARE(mask->GetItem()->boundingRect(), QRectF(10, 20, 200, 100));
    // setArea sets position and size directly, with the width and height given as sizes rather
    // than corners.
    mask->setArea(10, 20, 30, 40);
    QCOMPARE(mask->GetItem()->boundingRect(), QRectF(10, 20, 30, 40));
}

void tst_ObjectTree::maskAnimationBadArguments_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("steps");
    // Zero or negative fps and zero duration start no timer.
    QTest::newRow("fps 0") << 0 << 1000 << false << 0;
    QTest::newRow("negative fps") << -5 << 1000 << false << 0;
    QTest::newRow("duration 0") << 20 << 0 << false << 0;
    // fps is held at 1000, so 5000 fps over 10 ms gives 1000 × 10 / 1000 = 10 steps, not 50.
    QTest::newRow("fps above 1000") << 5000 << 10 << true << 10;
    // 10 fps over 50 ms would give half a step. At least one step runs, and it lands on the
    // target.
    QTest::newRow("duration below one interval") << 10 << 50 << true << 1;
}

void tst_ObjectTree::maskAnimationBadArguments()
{
    QFETCH(int, fps);
    QFETCH(int, duration);
    QFETCH(bool, runs);
    QFETCH(int, steps);
    fx.load(QStringLiteral("m.xml"), QStringLiteral("<Root><Mask Id=\"m\" Rect=\"0;0;9;9\"/></Root>"),
            QStringLiteral("mm"));
    auto *mask = qobject_cast<KSMaskGroup *>(fx.find(QStringLiteral("mm.m")));
    mask->doMaskTransformation(50, 50, fps, duration);
    QCOMPARE(mask->maskTimerId != 0, runs);
    if (runs) {
        QCOMPARE(mask->stepCount, steps);
        for (int i = 0; i < steps; ++i)
            step(mask);
        QCOMPARE(mask->maskTimerId, 0);
        // The 10 × 10 mask (Rect 0..9) ends at exactly the requested 50 × 50, however many steps
        // ran.
        QCOMPARE(mask->GetItem()->boundingRect().size(), QSizeF(50, 50));
    }
}

void tst_ObjectTree::generatedAndDuplicateIds()
{
    fx.write(QStringLiteral("a.xml"), QStringLiteral("<Root><Group Id=\"child\"/></Root>"));
    // An empty id lets the engine generate one: KSO0, then KSO1 for the next top-level load.
    KSObject *first = fx.engine->Load(QStringLiteral("a.xml"), QString());
    KSObject *second = fx.engine->Load(QStringLiteral("a.xml"), QString());
    QVERIFY(first && second);
    QCOMPARE(first->id, QStringLiteral("KSO0"));
    QCOMPARE(second->id, QStringLiteral("KSO1"));
    // The id KSO0 is already taken at top level, so this load fails.
    QVERIFY(!fx.engine->Load(QStringLiteral("a.xml"), QStringLiteral("KSO0")));
    // Ids only need to be unique among siblings. KSO0 is free under first, and the path joins both
    // ids with a dot.
    KSObject *nested = fx.engine->Load(QStringLiteral("a.xml"), first, QStringLiteral("KSO0"));
    QVERIFY(nested);
    QCOMPARE(nested->path, QStringLiteral("KSO0.KSO0"));
    QCOMPARE(fx.find(QStringLiteral("KSO0.KSO0.child"))->parent, nested);
    // The same dotted path resolves from scripts.
    QCOMPARE(fx.eval(QStringLiteral("KSO0.KSO0.child.path")).toString(), QStringLiteral("KSO0.KSO0.child"));
    QVERIFY(fx.engine->Load(QStringLiteral("a.xml"), first, QString()));
    // children lists newest first, so first() is the object just loaded.
    QCOMPARE(first->children.first()->id, QStringLiteral("KSO1")); // "child" and "KSO0" taken
}

void tst_ObjectTree::findAfterRemoval()
{
    KSObject *root = fx.load(QStringLiteral("f.xml"), QStringLiteral("<Root><Group Id=\"a\"><Group Id=\"b\"/></Group></Root>"),
                             QStringLiteral("f"));
    KSObject *a = fx.find(QStringLiteral("f.a"));
    QVERIFY(a);
    // The subtree goes with a: neither path resolves afterwards, and a's script name is gone from
    // the root.
    fx.engine->Remove(a, true);
    QVERIFY(!fx.find(QStringLiteral("f.a")));
    QVERIFY(!fx.find(QStringLiteral("f.a.b")));
    QVERIFY(root->children.isEmpty());
    QCOMPARE(fx.eval(QStringLiteral("typeof f.a")).toString(), QStringLiteral("undefined"));
    fx.engine->Remove(root, true);
    QVERIFY(!fx.find(QStringLiteral("f")));
    QCOMPARE(fx.eval(QStringLiteral("typeof f")).toString(), QStringLiteral("undefined"));
    // With the old root removed, its id is free again, and a fresh load from the file already
    // written takes it.
    QCOMPARE(fx.engine->Load(QStringLiteral("f.xml"), QStringLiteral("f"))->id, QStringLiteral("f"));
}

void tst_ObjectTree::removeOneOfTwoUnnamedSiblings()
{
    // Both groups keep the default id "No Id".
    KSObject *root = fx.load(QStringLiteral("u.xml"), QStringLiteral("<Root><Group/><Group/></Root>"),
                             QStringLiteral("u"));
    QCOMPARE(root->children.size(), 2);
    KSObject *older = root->children.last();
    // The older of the two is last in children. Removing it must remove that exact object, even
    // though its sibling has the same id.
    fx.engine->Remove(older, false);
    QCOMPARE(root->children.size(), 1);
    QVERIFY(root->children.first() != older);
    QCOMPARE(root->children.first()->id, QStringLiteral("No Id"));
}

void tst_ObjectTree::zOrder()
{
    KSObject *a = fx.load(QStringLiteral("z1.xml"), QStringLiteral("<Root/>"), QStringLiteral("za"));
    // With no other top-level object, the next depth is 0.1.
    QCOMPARE(fx.engine->NextHighestDepth(a), 0.1f);
    KSObject *b = fx.engine->Load(QStringLiteral("z1.xml"), QStringLiteral("zb"));
    KSObject *c = fx.engine->Load(QStringLiteral("z1.xml"), QStringLiteral("zc"));
    a->setZValue(-5);
    b->setZValue(2);
    c->setZValue(7);
    // The object itself is left out: for c at 7, the highest other depth is b's 2, giving 2.1.
    QCOMPARE(fx.engine->NextHighestDepth(c), 2.1f);
    QCOMPARE(fx.engine->NextHighestDepth(a), 7.1f);
    fx.eval(QStringLiteral("bringToFront(za)"));
    // Depths are computed in float, so the expected value is float 7.1 widened to qreal, not the
    // double 7.1.
    QCOMPARE(a->zValue(), qreal(7.1f));
    // An argument that is not an object gives −1.
    QCOMPARE(fx.eval(QStringLiteral("nextHighestDepth(42)")).toNumber(), -1.0);
    // Passing null must not fail; no depth is checked for it.
    fx.eval(QStringLiteral("bringToFront(null)"));
    QCOMPARE(fx.engine->NextHighestDepth(nullptr), -1.0f);
}

void tst_ObjectTree::reparentAcrossFiles()
{
    fx.write(QStringLiteral("f.xml"), QStringLiteral("<Root><Group Id=\"mover\"><Group Id=\"inner\"/></Group></Root>"));
    fx.write(QStringLiteral("g.xml"), QStringLiteral("<Root><Group Id=\"p\"/></Root>"));
    KSObject *r = fx.engine->Load(QStringLiteral("f.xml"), QStringLiteral("F"));
    KSObject *s = fx.engine->Load(QStringLiteral("g.xml"), QStringLiteral("G"));
    KSObject *x = fx.find(QStringLiteral("F.mover"));
    KSObject *y = fx.find(QStringLiteral("F.mover.inner"));
    KSObject *p = fx.find(QStringLiteral("G.p"));
    // A sub-file loaded inside x keeps itself as its root.
    fx.write(QStringLiteral("h.xml"), QStringLiteral("<Root/>"));
    // Loading a file under x creates a separate file root below it, used to check that reparenting
    // leaves such roots alone.
    KSObject *sub = fx.engine->Load(QStringLiteral("h.xml"), x, QStringLiteral("sub"));
    QVERIFY(r && s && x && y && p && sub);

    QList<KSObject *> announced;
    for (KSObject *o : {x, y, sub})
        connect(o, &KSObject::parentChanged, this, [&announced](KSObject *who) { announced << who; });

    // Moves x, with y and sub under it, from file F into G.p.
    fx.engine->Reparent(x, p);
    QCOMPARE(x->parent, p);
    // x and y take the root of their new file. sub was loaded as its own file, so it remains its
    // own root.
    QCOMPARE(x->root.data(), s);
    QCOMPARE(y->root.data(), s);
    QCOMPARE(sub->root.data(), sub);
    // main follows the top-level ancestor for all three, sub included.
    QCOMPARE(x->main, s);
    QCOMPARE(y->main, s);
    QCOMPARE(sub->main, s);
    // Three objects are announced, and the moved object x comes last, after the objects under it.
    QCOMPARE(announced.last(), x);
    QCOMPARE(announced.size(), 3);
    QCOMPARE(fx.find(QStringLiteral("G.p.mover")), x);
    QCOMPARE(fx.find(QStringLiteral("G.p.mover.inner")), y);
    QVERIFY(!fx.find(QStringLiteral("F.mover")));
    QVERIFY(!fx.find(QStringLiteral("F.mover.inner")));
    // The graphics item moves with the object.
    QCOMPARE(x->GetItem()->parentItem(), p->GetItem());
    QCOMPARE(fx.eval(QStringLiteral("G.p.mover.inner.root.id")).toString(), QStringLiteral("G"));
    // The old script path no longer resolves.
    QCOMPARE(fx.eval(QStringLiteral("typeof F.mover")).toString(), QStringLiteral("undefined"));

    // To top level: a file's top object stays its own root and becomes a global.
    fx.engine->Reparent(r, nullptr); // already top level: nothing
    // sub takes its own id as its path and becomes a global script name.
    fx.engine->Reparent(sub, nullptr);
    QCOMPARE(sub->path, QStringLiteral("sub"));
    QCOMPARE(sub->root.data(), sub);
    QCOMPARE(fx.eval(QStringLiteral("sub.path")).toString(), QStringLiteral("sub"));

    const int before = announced.size();
    // Reparenting to the current parent changes nothing and announces nothing.
    fx.engine->Reparent(y, y->parent);
    QCOMPARE(announced.size(), before);
}

void tst_ObjectTree::reparentRefusesCycle()
{
    fx.load(QStringLiteral("c.xml"), QStringLiteral("<Root><Group Id=\"a\"><Group Id=\"b\"/></Group></Root>"),
            QStringLiteral("c"));
    KSObject *a = fx.find(QStringLiteral("c.a"));
    KSObject *b = fx.find(QStringLiteral("c.a.b"));
    // Both moves are refused: onto a's own child, and onto a itself. The checks below find the
    // tree as loaded.
    fx.engine->Reparent(a, b);
    fx.engine->Reparent(a, a);
    QCOMPARE(b->parent, a);
    QCOMPARE(a->parent->id, QStringLiteral("c"));
    QCOMPARE(a->path, QStringLiteral("c.a"));
}

// What scripts read of the tree: each object's "parent", "root" and "main", and its
// children by id on its own script object, whatever else the object's class names.
void tst_ObjectTree::scriptNamesOfTheTree_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // Each expression is evaluated after the file G loads, with sub.xml loaded under G.p.kid, and
    // the result is compared as a string.
    QTest::newRow("parent") << "G.p.kid.parent === G.p && G.p.parent === G" << "true";
    QTest::newRow("root of the file") << "G.p.kid.root === G && G.root === G" << "true";
    QTest::newRow("root of a file loaded under it") << "G.p.kid.sub.root === G.p.kid.sub" << "true";
    QTest::newRow("main") << "G.p.kid.main === G && G.p.kid.sub.main === G" << "true";
    QTest::newRow("no parent at top level") << "typeof G.parent" << "undefined";
    // A child whose id is a method name is reached under that name.
    QTest::newRow("child named like a method") << "G.p.moveBy.id + ' ' + G.p.moveBy.parent.id" << "moveBy p";
    // G.p.x reads as 0 here, although a child with id x also exists.
    QTest::newRow("child named like a property") << "G.p.x" << "0";
    QTest::newRow("a missing id") << "typeof G.p.nobody" << "undefined";
    // Only the listed names are kept. The expected order is x, the three links, then kid, and no
    // moveBy is listed.
    QTest::newRow("links and children enumerated")
        << "var k = []; for (var n in G.p) if (['parent', 'root', 'main', 'kid', 'moveBy', 'x'].indexOf(n) >= 0) k.push(n);"
           " k.join()"
        << "x,parent,root,main,kid";
    // A script's own assignment replaces the child under that name.
    QTest::newRow("set by a script") << "G.p.kid = 5; G.p.kid" << "5";
    // The setter for late, put on Object.prototype before the load, runs when the child late is
    // set on G.p. `this` is G.p and the value is the child.
    QTest::newRow("a setter of scripts sees the object")
        << "seen.join()" << "G.p:late";
    // After unloading, the parent's name for the child is gone, and the unloaded object's links
    // read undefined.
    QTest::newRow("gone with the object")
        << "var k = G.p.kid; unloadObject(k); typeof G.p.kid + ' ' + typeof k.parent + ' ' + typeof k.root + ' '"
           " + typeof k.main"
        << "undefined undefined undefined undefined";
    QTest::newRow("a handler found through the prototype")
        << "Object.prototype.onPing = function() { return 'pong ' + this.id; }; G.p.kid.onPing()" << "pong kid";
    // onTwice comes from a Script element; its first call from a script gives kid:8.
    QTest::newRow("a file's handler, first reached by a script")
        << "G.p.kid.onTwice(4) + ' ' + (typeof G.p.kid.onTwice)" << "kid:8 function";
    // Two Script elements define f, and the later one is kept.
    QTest::newRow("the later of two definitions of a name") << "G.p.kid.f()" << "2";
    QTest::newRow("a child loaded at run time")
        << "var n = loadObject('sub.xml', G.p, 'more'); (G.p.more === n) + ' ' + (n.parent === G.p)" << "true true";
    QTest::newRow("a newer child of an id takes the name")
        << "var old = G.p.kid; var n = loadObject('sub.xml', G.p, 'kid'); (G.p.kid === n) + ' ' + old.id"
        << "true kid";
    QTest::newRow("the name goes with the newer child")
        << "var n = loadObject('sub.xml', G.p, 'kid'); unloadObject(n); typeof G.p.kid" << "undefined";
    // The new child takes over a name a script had set to a number.
    QTest::newRow("a new child replaces a value set by a script")
        << "G.p.more = 5; var n = loadObject('sub.xml', G.p, 'more'); G.p.more === n" << "true";
    // Unloading the child leaves the script's number in place.
    QTest::newRow("a value set by a script stays when the child goes")
        << "var k = G.p.kid; G.p.kid = 5; unloadObject(k); typeof G.p.kid" << "number";
}

void tst_ObjectTree::scriptNamesOfTheTree()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    // The setter must exist before the load, so that it is on the prototype when the child late is
    // named.
    fx.eval(QStringLiteral("var seen = []; Object.prototype.__defineSetter__('late', function(v) {"
                           " seen.push(this.path + ':' + v.id); });"));
    fx.load(QStringLiteral("t.xml"),
            QStringLiteral("<Root>\n<Group Id=\"p\">\n<Group Id=\"kid\">"
                           "<Script Function=\"onTwice(v)\">return this.id + ':' + v * 2;</Script>"
                           "<Script Function=\"f\">return 1;</Script><Script Function=\"f\">return 2;</Script>"
                           "</Group>\n<Group Id=\"moveBy\"/>\n<Group Id=\"x\"/>\n"
                           "<Group Id=\"late\"/>\n</Group>\n</Root>\n"),
            QStringLiteral("G"));
    fx.write(QStringLiteral("sub.xml"), QStringLiteral("<Root/>"));
    QVERIFY(fx.engine->Load(QStringLiteral("sub.xml"), fx.find(QStringLiteral("G.p.kid")), QStringLiteral("sub")));
    const QScriptValue result = fx.eval(expression);
    // Deleted before QCOMPARE, because a failing comparison returns at once and would skip the
    // deletion.
    fx.eval(QStringLiteral("delete Object.prototype.late; delete Object.prototype.onPing;"));
    QCOMPARE(result.toString(), expected);
}

// A moved object's script names follow it: gone from the old parent, set on the new one.
void tst_ObjectTree::scriptNamesFollowReparent()
{
    fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root><Group Id=\"from\"><Group Id=\"m\"/></Group></Root>"),
            QStringLiteral("A"));
    fx.load(QStringLiteral("b.xml"), QStringLiteral("<Root><Group Id=\"to\"/></Root>"), QStringLiteral("B"));
    KSObject *m = fx.find(QStringLiteral("A.from.m"));
    // The names of m move with it to the new parent and the new file's links.
    fx.engine->Reparent(m, fx.find(QStringLiteral("B.to")));
    QCOMPARE(fx.eval(QStringLiteral("typeof A.from.m + ' ' + (B.to.m.parent === B.to) + ' ' + (B.to.m.main === B)"
                                    " + ' ' + (B.to.m.root === B)"))
                 .toString(),
             QStringLiteral("undefined true true true"));
    // To top level: m becomes a global that is its own main and has no parent.
    fx.engine->Reparent(m, nullptr);
    QCOMPARE(fx.eval(QStringLiteral("typeof B.to.m + ' ' + (m.main === m) + ' ' + typeof m.parent")).toString(),
             QStringLiteral("undefined true undefined"));
}

// A setter that a file's own script puts on every object's prototype halfway through the
// load is there for the children that come after it.
void tst_ObjectTree::setterDefinedDuringALoad()
{
    fx.eval(QStringLiteral("var seen = [];"));
    // The Script element sits between group a and group b. a's child two is named before the
    // setter exists. b's child two is named after, so the setter gets it.
    fx.load(QStringLiteral("s.xml"),
            QStringLiteral("<Root><Group Id=\"a\"><Group Id=\"one\"/><Group Id=\"two\"/></Group>"
                           "<Script>Object.prototype.__defineSetter__('two', function(v) {"
                           " seen.push(this.path + ':' + v.id); });</Script>"
                           "<Group Id=\"b\"><Group Id=\"two\"/></Group></Root>"),
            QStringLiteral("S"));
    // Expected: the setter saw only S.b with its child two. S.a.two is the object. S.b.two reads
    // undefined because an accessor with only a setter has no getter.
    const QString result = fx.eval(QStringLiteral("seen.join() + ' ' + S.a.two.id + ' ' + typeof S.b.two")).toString();
    fx.eval(QStringLiteral("delete Object.prototype.two;"));
    QCOMPARE(result, QStringLiteral("S.b:two two undefined"));
}

// A setter of scripts named like a tree link runs, as for any script property, when an
// object's script value gets its links, with that value (the object's members and all) as
// `this`.
void tst_ObjectTree::setterNamedLikeATreeLink()
{
    // Each entry records the object's path, the id of the main it was given, and the object's own
    // x.
    fx.eval(QStringLiteral("var seen = []; Object.prototype.__defineSetter__('main', function(v) {"
                           " seen.push(this.path + ':' + v.id + ':' + this.x); });"));
    fx.load(QStringLiteral("l.xml"),
            QStringLiteral("<Root><Group Id=\"a\" X=\"7\"><Group Id=\"b\"/></Group></Root>"), QStringLiteral("L"));
    const QString result = fx.eval(QStringLiteral("L.a.b.id; seen.join()")).toString();
    fx.eval(QStringLiteral("delete Object.prototype.main;"));
    // Every object in the file reaches the setter with main L. a shows its X of 7, which proves
    // its members are set before its links.
    QCOMPARE(result, QStringLiteral("L:L:0,L.a:L:7,L.a.b:L:0"));
}

void tst_ObjectTree::rendersGroupsAndMasks()
{
    fx.load(QStringLiteral("v.xml"),
            QStringLiteral("<Root>"
                           "<Group X=\"10\" Y=\"10\" Size=\"40;40\"><Box Size=\"80;20\" Color=\"#00ff00\"/></Group>"
                           "<Group X=\"10\" Y=\"60\" Size=\"40;40\" Clip=\"true\"><Box Size=\"80;20\" Color=\"#0000ff\"/></Group>"
                           "<Mask X=\"10\" Y=\"110\" Rect=\"0;0;39;39\"><Box Size=\"80;20\" Color=\"#ff0000\"/></Mask>"
                           "</Root>"),
            QStringLiteral("v"));
    // The scene is rendered 1:1 into a white image, so the sampled points are scene coordinates.
    QImage image(240, 320, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fx.engine->scene.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
    painter.end();
    QCOMPARE(image.pixelColor(20, 20), QColor(Qt::green));
    // The green box is 80 wide from x 10, so it reaches x 70 even though the group is only 40
    // wide.
    QCOMPARE(image.pixelColor(70, 20), QColor(Qt::green)); // unclipped
    QCOMPARE(image.pixelColor(20, 70), QColor(Qt::blue));
    // The clipping group stops the blue box at its 40-wide edge, x 50.
    QCOMPARE(image.pixelColor(70, 70), QColor(Qt::white)); // clipped by the group
    QCOMPARE(image.pixelColor(20, 120), QColor(Qt::red));
    // The mask's inclusive Rect 0..39 is 40 wide, so the red box ends at x 50.
    QCOMPARE(image.pixelColor(70, 120), QColor(Qt::white)); // clipped by the mask
}

// Creates the application object and runs every private slot of the class as a test function.
QTEST_MAIN(tst_ObjectTree)
#include "tst_ObjectTree.moc"
