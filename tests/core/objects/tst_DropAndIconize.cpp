/*
 * Qt Test cases that load small XML scenes through a TouchFixture and drive drags to see what
 * happens when they end. Script handlers in those scenes push strings into a JavaScript `log`
 * array, and the tests compare that array with what they expect. They also check DropRecord lists
 * filled by recordDrops and recordDragFailures, signal spies, and the parent and position of the
 * dragged object. Drags are made with a Finger on the scene, or with real mouse events on the
 * fixture's view. The loadBall, dragBallTo and target helpers build the markup and gestures. Every
 * test, and every data row, starts with init, which resets the scripting globals and the message
 * box records.
 */
#include "KSText.h"
#include "MessageBoxes.h"
#include "TouchFixture.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

// The end of a drag: drops onto marked targets, hand-back to the drag source, going back
// under the parent the drag lifted the object out of, iconizing and de-iconizing, and the
// sample object file driven through a real view.
class tst_DropAndIconize : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fx.tearDown(); }

    void acceptsDrop_data();
    void acceptsDrop();
    void dropOntoTheAcceptingTarget();
    void refusedDrop_data();
    void refusedDrop();
    void parentsAreNeverOffered_data();
    void parentsAreNeverOffered();
    void dropSearchSkips_data();
    void dropSearchSkips();
    void noDropSearch_data();
    void noDropSearch();
    void swapOnDrop_data();
    void swapOnDrop();
    void iconizingReceiverKeepsTheObject();
    void sampleDragAndDropThroughTheView();

private:
    // A file with the dragged object "ball" (DropKey "ball") at the origin and whatever
    // else is given before it; handlers log into `log`.
    KSObject *loadBall(const QString &before, const QString &ballAttributes = QString(),
                       const QString &ballKind = QStringLiteral("Group"));
    // Drags the ball from (10, 10) and releases it at `at`.
    void dragBallTo(QPointF at);

    TouchFixture fx;
};

// Runs before each test and each data row, so handler output and the last drop event from one row
// never leak into the next.
void tst_DropAndIconize::init()
{
    fx.setUp();
    // Clears the message box records that the view test checks at its end.
    MessageBoxes::clearRecords();
    fx.eval(QStringLiteral("var log = []; var last = null;"));
}

KSObject *tst_DropAndIconize::loadBall(const QString &before, const QString &ballAttributes, const QString &ballKind)
{
    // The ball's DropKey is "ball" unless the attributes give another: an attribute written
    // twice makes the file malformed.
    const QString attributes = ballAttributes.contains(QLatin1String("DropKey="))
        ? ballAttributes
        : QStringLiteral("DropKey=\"ball\" ") + ballAttributes;
    // The kind name fills %2 twice, for the opening and the closing tag, so the same ball can be a
    // Group or a TrackGroup. Markup passed as `before` comes ahead of the ball, and everything
    // loads under id "w", so the ball's path is "w.ball".
    fx.load(QStringLiteral("d.xml"),
            QStringLiteral("<Root>%1"
                           "<%2 Id=\"ball\" Size=\"20;20\" DragTarget=\"self\" %3><Script>"
                           "this.onDropped = function(e) { log.push('dropped on ' + e.item.id + ' at ' + e.x + ' ' + e.y); };"
                           "this.onDragEnd = function(e) { log.push('end'); };"
                           "this.onIconizing = function(e) { log.push('iconizing ' + e.item.id); };"
                           "</Script></%2>"
                           "</Root>")
                .arg(before, ballKind, attributes),
            QStringLiteral("w"));
    return fx.find(QStringLiteral("w.ball"));
}

void tst_DropAndIconize::dragBallTo(QPointF at)
{
    // Presses at (10, 10), inside the 20x20 ball at the origin, then moves through (20, 20) to
    // `at`.
    Finger finger(&fx.engine->scene);
    finger.drag(QPointF(10, 10), {QPointF(20, 20), at});
}

// A drop target logging its drops.
static QString target(const QString &id, const QString &attributes, QPoint pos = QPoint(100, 100))
{
    // Each target is a 100x100 group, placed at (100, 100) unless another position is given, so a
    // release at (150, 150) lands inside it. Its onDrop logs the item's id, or the path when there
    // is no item, then the drop key and position. It keeps the event in `last` for later
    // inspection.
    return QStringLiteral("<Group Id=\"%1\" X=\"%2\" Y=\"%3\" Size=\"100;100\" %4><Script>"
                          "this.onDrop = function(e) { log.push('%1 got ' + (e.item ? e.item.id : e.path) + ' '"
                          " + e.dropKey + ' ' + e.x + ' ' + e.y); last = e; };"
                          "</Script></Group>")
        .arg(id)
        .arg(pos.x())
        .arg(pos.y())
        .arg(attributes);
}

void tst_DropAndIconize::acceptsDrop_data()
{
    QTest::addColumn<QString>("droppable");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");

    // The rows expect DroppableItems to be searched for the key as a substring, with case
    // mattering. "lc" is accepted because it straddles the join in "ballcube", while "Ball" is
    // refused.
    QTest::newRow("the only key") << "ball" << "ball" << true;
    QTest::newRow("second of two keys") << "ballcube" << "cube" << true;
    QTest::newRow("spanning two keys") << "ballcube" << "lc" << true;
    QTest::newRow("case matters") << "ball" << "Ball" << false;
    QTest::newRow("another key") << "ball" << "cube" << false;
}

void tst_DropAndIconize::acceptsDrop()
{
    QFETCH(QString, droppable);
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    // The key is passed as the ball's DropKey attribute, so loadBall adds no default key.
    KSObject *ball = loadBall(target(QStringLiteral("t"), QStringLiteral("DroppableItems=\"%1\"").arg(droppable)),
                              QStringLiteral("DropKey=\"%1\"").arg(key));
    KSObject *t = fx.find(QStringLiteral("w.t"));
    QVERIFY(ball && t);
    // DroppableItems alone, without an AcceptsDrop attribute, leaves the target accepting drops.
    QVERIFY(t->acceptsDrop);
    QCOMPARE(DropProbe::accepts(t, ball), accepted);
}

void tst_DropAndIconize::dropOntoTheAcceptingTarget()
{
    // The upper target refuses the key, the lower one takes the ball in.
    KSObject *ball = loadBall(target(QStringLiteral("lower"), QStringLiteral("DroppableItems=\"ball\" ReparentOnDrop=\"true\""))
                              + target(QStringLiteral("upper"), QStringLiteral("DroppableItems=\"cube\"")));
    KSObject *lower = fx.find(QStringLiteral("w.lower"));
    KSObject *upper = fx.find(QStringLiteral("w.upper"));
    QVERIFY(ball && lower && upper);
    QList<DropRecord> lowerDrops;
    QList<DropRecord> upperDrops;
    QList<DropRecord> failed;
    // The helpers append to these lists as drops and failed drops are reported, with `this` as the
    // connection context.
    recordDrops(lower, &lowerDrops, this);
    recordDrops(upper, &upperDrops, this);
    recordDragFailures(ball, &failed, this);
    QSignalSpy dragged(ball, &KSObject::dragged);

    dragBallTo(QPointF(150, 150));
    // "onDropped" sees the ball at (140, 140) at top level, reported as the position
    // mapped through the item once more; "onDrop" sees it under the target.
    QCOMPARE(fx.log(), (QStringList{QStringLiteral("dropped on lower at 280 280"),
                                    QStringLiteral("lower got ball ball 180 180")}));
    QCOMPARE(ball->parent, lower);
    // The middle of the ball lands on the drop point.
    QCOMPARE(QPoint(ball->x(), ball->y()), QPoint(40, 40));
    QCOMPARE(lowerDrops.size(), 1);
    QCOMPARE(lowerDrops.first().object, ball);
    // The release point (150, 150) minus the target's origin (100, 100) gives (50, 50).
    QCOMPARE(lowerDrops.first().pos, QPointF(50, 50));
    QVERIFY(upperDrops.isEmpty());
    QVERIFY(failed.isEmpty());
    // An accepted drop does not emit dragged, which refusedDrop expects when a drag simply ends.
    QCOMPARE(dragged.count(), 0);
    // All drag flags are cleared, and the check below confirms no item still grabs the mouse.
    QCOMPARE(TouchFixture::base(ball)->dragFlags, 0);
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
}

void tst_DropAndIconize::refusedDrop_data()
{
    QTest::addColumn<QString>("ballAttributes");
    QTest::addColumn<QPointF>("releaseAt");
    QTest::addColumn<bool>("handedBack");

    // In the first row both targets refuse. In the second the refusal is not reported. In the
    // third, (220, 300) lies outside both targets, which span 100 to 200.
    QTest::newRow("every target refuses") << QString() << QPointF(150, 150) << true;
    QTest::newRow("refused without InvokeDropFailed") << "InvokeDropFailed=\"false\"" << QPointF(150, 150) << false;
    QTest::newRow("no target under the finger") << QString() << QPointF(220, 300) << false;
}

void tst_DropAndIconize::refusedDrop()
{
    QFETCH(QString, ballAttributes);
    QFETCH(QPointF, releaseAt);
    QFETCH(bool, handedBack);
    // Loaded as a TrackGroup, whose handedBack list records every object handed back to it as a
    // drag source.
    auto *ball = static_cast<TrackGroup *>(
        loadBall(target(QStringLiteral("lower"), QStringLiteral("DroppableItems=\"cube\""))
                     + target(QStringLiteral("upper"), QStringLiteral("DroppableItems=\"cone\"")),
                 ballAttributes, QStringLiteral("TrackGroup")));
    KSObject *lower = fx.find(QStringLiteral("w.lower"));
    QVERIFY(ball && lower);
    QList<DropRecord> failed;
    recordDragFailures(ball, &failed, this);
    QSignalSpy dragged(ball, &KSObject::dragged);

    dragBallTo(releaseAt);
    if (handedBack) {
        // One report with the release point and the lowest refusing target, then the
        // source (the ball dragged itself) takes it back; the drag's end is not reported.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().pos, releaseAt);
        QCOMPARE(failed.first().other, lower);
        QCOMPARE(ball->handedBack, QList<KSObject *>{ball});
        QVERIFY(fx.log().isEmpty());
        QCOMPARE(dragged.count(), 0);
        QVERIFY(TouchFixture::base(ball)->touch().dragSource.isNull());
    } else {
        // Without a hand-back the drag ends normally: onDragEnd logs "end" and dragged fires once.
        QVERIFY(failed.isEmpty());
        QVERIFY(ball->handedBack.isEmpty());
        QCOMPARE(fx.log(), QStringList{QStringLiteral("end")});
        QCOMPARE(dragged.count(), 1);
    }
    QCOMPARE(TouchFixture::base(ball)->dragFlags, 0);
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
}

void tst_DropAndIconize::parentsAreNeverOffered_data()
{
    QTest::addColumn<bool>("reparentOnDrag");
    QTest::newRow("current parent") << false;
    QTest::newRow("parent left at the drag start") << true;
}

void tst_DropAndIconize::parentsAreNeverOffered()
{
    QFETCH(bool, reparentOnDrag);
    // The chip sits at the holder's origin, and the holder accepts the chip's key and covers the
    // whole drag path.
    fx.load(QStringLiteral("p.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"holder\" Size=\"200;200\" DroppableItems=\"chip\" ReparentOnDrag=\"%1\">"
                           "<Script>this.onDrop = function() { log.push('holder drop'); };</Script>"
                           "<Group Id=\"chip\" Size=\"20;20\" DragTarget=\"self\" DropKey=\"chip\">"
                           "<Script>this.onDragEnd = function() { log.push('end'); };</Script></Group>"
                           "</Group>"
                           "</Root>")
                .arg(reparentOnDrag ? "true" : "false"),
            QStringLiteral("w"));
    KSObject *holder = fx.find(QStringLiteral("w.holder"));
    KSObject *chip = fx.find(QStringLiteral("w.holder.chip"));
    QVERIFY(holder && chip);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(10, 10));
    // Moving to (30, 30) starts the drag. With ReparentOnDrag the chip is lifted out and has no
    // parent while it is dragged.
    finger.move(QPointF(30, 30));
    QCOMPARE(chip->parent, reparentOnDrag ? nullptr : holder);
    finger.move(QPointF(100, 100));
    // The release at (100, 100) is still inside the holder, yet its onDrop must not run.
    finger.release(QPointF(100, 100));
    // Not offered to the holder; a lifted chip goes back under it before "onDragEnd".
    QCOMPARE(fx.log(), QStringList{QStringLiteral("end")});
    QCOMPARE(chip->parent, holder);
}

void tst_DropAndIconize::dropSearchSkips_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("ballAttributes");
    QTest::addColumn<QString>("ballChildren");

    // Each row offers a target the search must pass over: a hidden one, the ball itself accepting
    // its own key, or a child of the ball.
    QTest::newRow("hidden target") << target(QStringLiteral("t"), QStringLiteral("DroppableItems=\"ball\" Visible=\"false\""))
                                   << QString() << QString();
    QTest::newRow("the ball itself") << QString() << "DroppableItems=\"ball\"" << QString();
    QTest::newRow("a child of the ball")
        << QString() << QString()
        << "<Group Id=\"pocket\" Size=\"20;20\" DroppableItems=\"ball\">"
           "<Script>this.onDrop = function() { log.push('pocket drop'); };</Script></Group>";
}

void tst_DropAndIconize::dropSearchSkips()
{
    QFETCH(QString, before);
    QFETCH(QString, ballAttributes);
    QFETCH(QString, ballChildren);
    fx.load(QStringLiteral("k.xml"),
            QStringLiteral("<Root>%1"
                           "<Group Id=\"ball\" Size=\"20;20\" DragTarget=\"self\" DropKey=\"ball\" %2>"
                           "<Script>this.onDragEnd = function() { log.push('end'); };"
                           "this.onDrop = function() { log.push('ball drop'); };</Script>%3</Group>"
                           "</Root>")
                .arg(before, ballAttributes, ballChildren),
            QStringLiteral("w"));
    KSObject *ball = fx.find(QStringLiteral("w.ball"));
    QVERIFY(ball);
    dragBallTo(QPointF(150, 150));
    // Only the ball's onDragEnd runs; neither its own onDrop nor a skipped target's handler logs.
    QCOMPARE(fx.log(), QStringList{QStringLiteral("end")});
    // The ball stays directly under the loaded root "w".
    QCOMPARE(ball->parent, fx.find(QStringLiteral("w")));
}

void tst_DropAndIconize::noDropSearch_data()
{
    QTest::addColumn<QString>("ballAttributes");
    QTest::newRow("kinetic drag") << "KineticDrag=\"true\"";
    // The attribute contains "DropKey=", so loadBall keeps this empty key instead of adding
    // "ball".
    QTest::newRow("no drop key") << "DropKey=\"\"";
}

void tst_DropAndIconize::noDropSearch()
{
    QFETCH(QString, ballAttributes);
    // The target explicitly accepts this key, so the missing drop comes from the ball's attributes
    // alone.
    KSObject *ball = loadBall(target(QStringLiteral("t"), QStringLiteral("AcceptsDrop=\"true\" DroppableItems=\"ball\"")),
                              ballAttributes);
    QVERIFY(ball);
    QSignalSpy dragged(ball, &KSObject::dragged);
    dragBallTo(QPointF(150, 150));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("end")});
    // The drag ends as if nothing were under the finger: "end" is logged and dragged fires once.
    QCOMPARE(dragged.count(), 1);
}

void tst_DropAndIconize::swapOnDrop_data()
{
    QTest::addColumn<QString>("targetAttributes");
    QTest::addColumn<QString>("ballAttributes");
    QTest::addColumn<bool>("swapped");    // the ball was replaced
    QTest::addColumn<bool>("loaded");     // its replacement loaded
    QTest::addColumn<bool>("iconized");   // how the object under the target stands

    QTest::newRow("iconize") << "IconizeDrops=\"true\"" << "Icon=\"icon.xml\"" << true << true << true;
    QTest::newRow("de-iconize") << "DeIconizeDrops=\"true\"" << "Object=\"full.xml\"" << true << true << false;
    QTest::newRow("both de-iconize") << "IconizeDrops=\"true\" DeIconizeDrops=\"true\"" << "Object=\"full.xml\""
                                     << true << true << false;
    // The rows expect a ball that names an Object file to count as already iconized, so an
    // iconizing target only moves it.
    QTest::newRow("already an icon only moves") << "IconizeDrops=\"true\"" << "Object=\"full.xml\"" << false
                                                << false << true;
    QTest::newRow("no icon file only moves") << "IconizeDrops=\"true\"" << QString() << false << false << false;
    // The replacement is asked for, but its file does not exist.
    QTest::newRow("icon file missing") << "IconizeDrops=\"true\"" << "Icon=\"missing.xml\"" << true << false << false;
}

void tst_DropAndIconize::swapOnDrop()
{
    QFETCH(QString, targetAttributes);
    QFETCH(QString, ballAttributes);
    QFETCH(bool, swapped);
    QFETCH(bool, loaded);
    QFETCH(bool, iconized);
    // The icon and full files name each other, so either one can be swapped for the other.
    fx.write(QStringLiteral("icon.xml"),
             QStringLiteral("<Root Size=\"10;10\" Object=\"full.xml\"><Script>"
                            "this.onLoad = function() { log.push('icon loaded'); };</Script></Root>"));
    fx.write(QStringLiteral("full.xml"),
             QStringLiteral("<Root Size=\"30;30\" Icon=\"icon.xml\"><Script>"
                            "this.onLoad = function() { log.push('full loaded'); };</Script></Root>"));
    KSObject *ball = loadBall(target(QStringLiteral("t"), QStringLiteral("DroppableItems=\"ball\" ") + targetAttributes),
                              ballAttributes);
    KSObject *t = fx.find(QStringLiteral("w.t"));
    QVERIFY(ball && t);
    QList<DropRecord> drops;
    recordDrops(t, &drops, this);
    QList<QPair<bool, KSObject *>> iconizedSignals;
    connect(ball, &KSObject::iconized, this,
            [&iconizedSignals](bool toIcon, KSObject *o) { iconizedSignals.append({toIcon, o}); });

    dragBallTo(QPointF(150, 150));
    // A swapped ball is marked for deletion; the replacement, or the moved ball, is looked up
    // under the target as "ball".
    QCOMPARE(ball->isMarkedForDeletion(), swapped);
    KSObject *result = fx.find(QStringLiteral("w.t.ball"));
    QStringList expected{QStringLiteral("dropped on t at 280 280")};
    if (swapped) {
        // The old ball goes: "onIconizing" first, then its removal ends its drag. The
        // target reports the old ball by its path.
        expected << QStringLiteral("iconizing ball") << QStringLiteral("end");
        // A replacement that loads runs its own onLoad, which tells which of the two files was
        // used.
        if (loaded)
            expected << (iconized ? QStringLiteral("icon loaded") : QStringLiteral("full loaded"));
        QCOMPARE(iconizedSignals.size(), 1);
        QCOMPARE(iconizedSignals.first().second, result);
    } else {
        QCOMPARE(result, ball);
        QVERIFY(iconizedSignals.isEmpty());
    }
    if (loaded || !swapped) {
        QVERIFY(result);
        QVERIFY(result != ball || !swapped);
        QCOMPARE(result->getIconized(), iconized);
        QCOMPARE(drops.size(), 1);
        QCOMPARE(drops.first().object, result);
        // Centred on the drop point.
        QCOMPARE(QPoint(result->x(), result->y()), QPoint(50 - result->cmiddleX(), 50 - result->cmiddleY()));
    } else {
        // The replacement could not be loaded: nothing is placed or announced.
        QVERIFY(!result);
        // When loading fails, the iconized signal carries null instead of a new object.
        QCOMPARE(iconizedSignals.first().second, nullptr);
        QVERIFY(drops.isEmpty());
    }
    // The target's onDrop entry comes after all the expected entries and is checked separately
    // below.
    QVERIFY(fx.log().size() == expected.size() + 1);
    QCOMPARE(fx.log().mid(0, expected.size()), expected);
    const QString dropLog = fx.log().last();
    // A swapped ball is reported to the target by its path "w.ball" rather than its id.
    QVERIFY2(dropLog.startsWith(swapped ? QLatin1String("t got w.ball ball") : QLatin1String("t got ball ball")),
             qPrintable(dropLog));
    // The stored event carries `item` for a moved object and `path` for a swapped one, never both.
    QCOMPARE(fx.eval(QStringLiteral("'item' in last")).toBool(), !swapped);
    QCOMPARE(fx.eval(QStringLiteral("'path' in last")).toBool(), swapped);
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
}

void tst_DropAndIconize::iconizingReceiverKeepsTheObject()
{
    fx.write(QStringLiteral("icon.xml"),
             QStringLiteral("<Root Size=\"10;10\"><Script>"
                            "this.onLoad = function() { log.push('icon loaded'); };</Script></Root>"));
    fx.load(QStringLiteral("r.xml"),
            QStringLiteral("<Root>"
                           "<TrackGroup Id=\"source\" X=\"200\" Size=\"10;10\"/>"
                           "<Group Id=\"bar\" X=\"100\" Size=\"50;50\"/>"
                           "<Group Id=\"ball\" Size=\"20;20\" Icon=\"icon.xml\"><Script>"
                           "this.onIconizing = function() { log.push('iconizing'); };</Script></Group>"
                           "</Root>"),
            QStringLiteral("w"));
    auto *source = static_cast<TrackGroup *>(fx.find(QStringLiteral("w.source")));
    KSObject *bar = fx.find(QStringLiteral("w.bar"));
    KSObject *ball = fx.find(QStringLiteral("w.ball"));
    QVERIFY(source && bar && ball);
    // The marker's address goes out as user data through the iconizing signal and must come back
    // on the icon.
    int marker = 0;
    bool askedForIcon = false;
    connect(ball, &KSObject::iconizing, this,
            [&marker, &askedForIcon](bool toIcon, KSObject *, void **userData, bool *raiseOnLoad, QString *newId,
                                     KSObject **) {
                askedForIcon = toIcon;
                *userData = &marker;
                *raiseOnLoad = false;
                *newId = QStringLiteral("ballIcon");
            });
    QList<DropRecord> failed;
    recordDragFailures(ball, &failed, this);

    // Starts the drag in code with the TrackGroup as source, so its handedBack list shows where
    // the ball returns.
    ball->BeginDrag(source, QPointF(5, 5), false, false, true, false, KSObject::All);
    KSObject *icon = ball->Iconize(true, bar);
    QVERIFY(askedForIcon);
    // The ball stays; its drag ends with one report and goes back to its source.
    QVERIFY(!ball->isMarkedForDeletion());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(source->handedBack, QList<KSObject *>{ball});
    QCOMPARE(TouchFixture::base(ball)->dragFlags, 0);
    // The icon loads under the bar with the new id, the receiver's data, and no "onLoad".
    QVERIFY(icon);
    QCOMPARE(icon, fx.find(QStringLiteral("w.bar.ballIcon")));
    QCOMPARE(icon->userData, static_cast<void *>(&marker));
    QVERIFY(icon->getIconized());
    // Neither the ball's onIconizing script nor the icon's onLoad writes to the log.
    QVERIFY(fx.log().isEmpty());
}

void tst_DropAndIconize::sampleDragAndDropThroughTheView()
{
    fx.view->show();
    // Waits until the window is exposed so mouse events sent to the viewport reach the scene.
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    QVERIFY(fx.engine->Load(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/objects/samples/dragdrop.xml"),
                            QStringLiteral("sample"), true, nullptr));
    auto *status = qobject_cast<KSText *>(fx.find(QStringLiteral("sample.board.status")));
    KSObject *basket = fx.find(QStringLiteral("sample.board.basket"));
    KSObject *ball = fx.find(QStringLiteral("sample.board.ball"));
    QVERIFY(status && basket && ball);
    QWidget *viewport = fx.view->viewport();
    // Presses at `from`, sends four moves at quarter steps, then releases at `to`. For (50, 80) to
    // (60, 120), the second step is at (55, 100).
    auto drag = [&](QPointF from, QPointF to) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, fx.view->mapFromScene(from));
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = fx.view->mapFromScene(from + (to - from) * step / 4);
            // The move event is built by hand so it carries the held left button in its buttons
            // state.
            QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, fx.view->mapFromScene(to));
    };

    // Dropped beside the basket: the drag just ends.
    drag(QPointF(50, 80), QPointF(60, 120));
    QCOMPARE(status->getText(), QStringLiteral("Missed: drop the ball into the basket"));
    // A missed drop leaves the ball a sibling of the basket.
    QCOMPARE(ball->parent, basket->parent);

    // Into the basket: it takes the ball and says so.
    drag(QPointF(60, 120), QPointF(170, 230));
    QCOMPARE(status->getText(), QStringLiteral("The ball is in the basket"));
    QCOMPARE(ball->parent, basket);
    // The sample shows no message box along the way.
    QVERIFY(MessageBoxes::records().empty());
}

QTEST_MAIN(tst_DropAndIconize)
#include "tst_DropAndIconize.moc"
