/*
 * Tests how touch drags move widget objects: the fixture's Finger sends scene mouse events, and
 * script handlers push strings into a global log array that init resets. Most tests load a
 * self-dragging group "pad" through loadPad, then press, move and release and read the object's
 * position, the event base's dragFlags, the scene's mouse grabber and what the handlers logged.
 * Other tests drag one object through another, lift a child out of its parent, or start and end
 * drags from code with BeginDrag and stopDrag. FakeTransformation lets a test see which parts of a
 * running transformation a drag stops.
 */
#include "KSObjectTransformation.h"
#include "MessageBoxes.h"
#include "TouchFixture.h"

#include <QSignalSpy>
#include <QtTest>

// A transformation that changes the properties it is given and records its stops.
class FakeTransformation : public KSObjectTransformation
{
public:
    explicit FakeTransformation(int affected) : affected(affected) {}
    void play() override {}
    void pause() override {}
    void stop(AffectedProperties mask) override { stops << int(mask); }
    void stop() override { stops << -1; }
    // Reports the mask the test chose, which decides whether a drag stops its position part.
    AffectedProperties getAffected() override { return AffectedProperties(affected); }
    QString typeName() override { return QStringLiteral("FakeTransformation"); }

    int affected;
    QList<int> stops; // masks of partial stops; -1 for a full stop
};

// Dragging widget objects: the drag-start distance and axes, the drag's handlers and
// signals, the bounds and their modes, the drag lock, the kinetic start time, lifting an
// object out of its parent, and drags begun without a press.
class tst_Dragging : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fx.tearDown(); }

    void dragStartDistance_data();
    void dragStartDistance();
    void dragFollowsTheFinger();
    void startHandlersOfASelfDrag();
    void startHandlersOfATargetDrag();
    void onDragStartAnswer_data();
    void onDragStartAnswer();
    void bounds_data();
    void bounds();
    void noBoundsTakesTheVisibleArea_data();
    void noBoundsTakesTheVisibleArea();
    void dragLock_data();
    void dragLock();
    void kineticStartTicks_data();
    void kineticStartTicks();
    void positionTransformationStops_data();
    void positionTransformationStops();
    void liftedOutOfItsParent_data();
    void liftedOutOfItsParent();
    void beginDrag();
    void stopDragSignals();

private:
    KSObject *loadPad(const QString &attributes, const QString &script = QString());

    TouchFixture fx;
};

void tst_Dragging::init()
{
    fx.setUp();
    // Records left by an earlier test are cleared, so none carries over.
    MessageBoxes::clearRecords();
    // Handlers write into these script globals; fx.log() reads log back.
    fx.eval(QStringLiteral("var log = []; var last = null;"));
}

// An object "pad" that drags itself, with the given attributes and script.
KSObject *tst_Dragging::loadPad(const QString &attributes, const QString &script)
{
    // The script sits in a CDATA section, so handler code may hold < and & unescaped; an empty
    // script gives an empty Script element.
    fx.load(QStringLiteral("pad.xml"),
            QStringLiteral("<Root><Group Id=\"pad\" DragTarget=\"self\" %1><Script><![CDATA[%2]]></Script></Group></Root>")
                .arg(attributes, script),
            QStringLiteral("w"));
    return fx.find(QStringLiteral("w.pad"));
}

void tst_Dragging::dragStartDistance_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QPointF>("travel");
    QTest::addColumn<bool>("starts");

    // 5 pixels along the dragged axis leave the drag pending and 6 in either direction start it;
    // travel only on the other axis starts nothing.
    QTest::newRow("X, 5 right") << "X" << QPointF(5, 0) << false;
    QTest::newRow("X, 6 right") << "X" << QPointF(6, 0) << true;
    QTest::newRow("X, 6 left") << "X" << QPointF(-6, 0) << true;
    QTest::newRow("X, 100 down") << "X" << QPointF(0, 100) << false;
    QTest::newRow("Y, 6 down") << "Y" << QPointF(0, 6) << true;
    QTest::newRow("Y, 100 right") << "Y" << QPointF(100, 0) << false;
    QTest::newRow("All, 6 up") << "All" << QPointF(0, -6) << true;
    // All measures each axis on its own: 5 on both axes, about 7.07 diagonally, still starts
    // nothing.
    QTest::newRow("All, 5 on both axes") << "All" << QPointF(5, 5) << false;
}

void tst_Dragging::dragStartDistance()
{
    QFETCH(QString, type);
    QFETCH(QPointF, travel);
    QFETCH(bool, starts);
    KSObject *pad = loadPad(QStringLiteral("X=\"20\" Y=\"20\" Size=\"100;100\" DragType=\"%1\"").arg(type));
    QVERIFY(pad);
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    Finger finger(&fx.engine->scene);
    const QPointF press(70, 70);
    QVERIFY(finger.press(press));
    // A press on the pad arms a drag: its dragType plus DragPending.
    QCOMPARE(base->dragFlags, pad->dragType | KSGraphicEventObjectBase::DragPending);
    // The move that starts the drag places nothing; the next one moves the object.
    finger.move(press + travel);
    finger.move(press + travel);
    QCOMPARE(base->dragFlags, starts ? pad->dragType : pad->dragType | KSGraphicEventObjectBase::DragPending);
    const bool horizontal = type != QLatin1String("Y");
    const bool vertical = type != QLatin1String("X");
    // Once started, each dragged axis moves by the whole travel, e.g. X with 6 right goes from 20
    // to 26; the other axis stays at 20.
    QCOMPARE(pad->x(), starts && horizontal ? 20 + int(travel.x()) : 20);
    QCOMPARE(pad->y(), starts && vertical ? 20 + int(travel.y()) : 20);
    finger.release(press + travel);
    // Release clears every flag, whether or not the drag started.
    QCOMPARE(base->dragFlags, 0);
}

void tst_Dragging::dragFollowsTheFinger()
{
    KSObject *pad = loadPad(QStringLiteral("X=\"10\" Y=\"10\" Size=\"50;50\""),
                            QStringLiteral("this.onDrag = function(e) { log.push(e.x + ' ' + e.y); last = e; };"
                                           "this.onDragEnd = function(e) { log.push('end'); };"));
    QVERIFY(pad);
    QSignalSpy dragging(pad, &KSObject::dragging);
    QSignalSpy dragged(pad, &KSObject::dragged);
    QVERIFY(dragging.isValid() && dragged.isValid());
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(30, 30));
    finger.move(QPointF(40, 45));
    // No jump by the start distance: the object keeps its offset to the finger.
    QCOMPARE(pad->x(), 10);
    finger.move(QPointF(45.7, 52.2));
    // The pad keeps the 20, 20 offset of the press: 45.7 - 20 = 25.7 and 52.2 - 20 = 32.2 give
    // (25, 32), the fractions cut off.
    QCOMPARE(QPoint(pad->x(), pad->y()), QPoint(25, 32));
    finger.move(QPointF(60, 70));
    QCOMPARE(QPoint(pad->x(), pad->y()), QPoint(40, 50));
    // dragging fires once per placing move, two here, not for the move that started the drag.
    QCOMPARE(dragging.count(), 2);
    QCOMPARE(dragging.last().first().value<KSObject *>(), pad);
    // The last onDrag event carries the finger's scene x, with both buttons read as up.
    QCOMPARE(fx.eval(QStringLiteral("[last.xmouse_scene, last.lbutton, last.rbutton].join(' ')")).toString(),
             QStringLiteral("60 false false"));
    // dragged comes only with the release.
    QCOMPARE(dragged.count(), 0);
    finger.release(QPointF(60, 70));
    QCOMPARE(fx.log(), (QStringList{QStringLiteral("25 32"), QStringLiteral("40 50"), QStringLiteral("end")}));
    QCOMPARE(dragged.count(), 1);
    // Release gives up the mouse grab.
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
}

void tst_Dragging::startHandlersOfASelfDrag()
{
    KSObject *pad = loadPad(QStringLiteral("X=\"10\" Y=\"20\" Size=\"50;50\""),
                            QStringLiteral("this.onDragStart = function(e) { log.push('start'); last = e; };"
                                           "this.onTargetDragStart = function() { log.push('target start'); };"));
    QVERIFY(pad);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(30, 30));
    finger.move(QPointF(40, 33));
    // A self drag calls onDragStart only; onTargetDragStart stays silent.
    QCOMPARE(fx.log(), QStringList{QStringLiteral("start")});
    QCOMPARE(fx.eval(QStringLiteral("Object.keys(last).join(',')")).toString(),
             QStringLiteral("xlbuttondown,ylbuttondown,xmouse,ymouse,xmouse_scene,ymouse_scene,oxmouse,oymouse,"
                            "oxmouse_scene,oymouse_scene,lbutton,rbutton"));
    // The scene values are the move point (40, 33); both buttons read false.
    QCOMPARE(fx.eval(QStringLiteral("[last.xlbuttondown, last.ylbuttondown, last.xmouse, last.xmouse_scene,"
                                    " last.ymouse_scene, last.oxmouse, last.lbutton, last.rbutton].join(' ')"))
                 .toString(),
             QStringLiteral("30 13 30 40 33 30 false false"));
}

void tst_Dragging::startHandlersOfATargetDrag()
{
    // a's press drags b along a's axes; b has no drag target of its own, so its
    // "onDragStart" is not called.
    fx.load(QStringLiteral("t.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"b\" X=\"100\" Y=\"100\" Size=\"50;50\"><Script>"
                           "this.onDragStart = function() { log.push('b start'); };"
                           "</Script></Group>"
                           "<Group Id=\"a\" Size=\"50;50\" DragTarget=\"b\" DragType=\"Y\"><Script>"
                           "this.onTargetDragStart = function(e) { log.push('a target start ' + e.ymouse_scene); };"
                           "this.onDragStart = function() { log.push('a start'); };"
                           "</Script></Group>"
                           "</Root>"),
            QStringLiteral("w"));
    KSObject *b = fx.find(QStringLiteral("w.b"));
    QVERIFY(b);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(20, 20));
    // a drags along y only, so 10 down starts the drag; its onTargetDragStart sees the scene y 30.
    finger.move(QPointF(20, 30));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("a target start 30")});
    finger.move(QPointF(50, 60));
    // b moves by the finger's travel from the press along y only: 60 - 20 = 40 puts it at y 140,
    // and the 30 in x is ignored.
    QCOMPARE(QPoint(b->x(), b->y()), QPoint(100, 140));
    // b's touch state names a as the drag's source.
    QCOMPARE(TouchFixture::base(b)->touch().dragSource.data(), fx.find(QStringLiteral("w.a")));
}

void tst_Dragging::onDragStartAnswer_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("runs");

    // Only a returned false refuses the drag; other values, no return and a thrown error let it
    // run.
    QTest::newRow("false refuses") << "return false;" << false;
    QTest::newRow("0") << "return 0;" << true;
    QTest::newRow("a string") << "return 'no';" << true;
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("throws") << "throw new Error('x');" << true;
}

void tst_Dragging::onDragStartAnswer()
{
    QFETCH(QString, body);
    QFETCH(bool, runs);
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;50\""),
                            QStringLiteral("this.onDragStart = function() { %1 };").arg(body));
    QVERIFY(pad);
    QGraphicsItem *item = pad->GetItem();
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(20, 20));
    finger.move(QPointF(30, 20));
    // A refused drag leaves no flags and gives up the grab.
    QCOMPARE(TouchFixture::base(pad)->dragFlags, runs ? pad->dragType : 0);
    QCOMPARE(fx.engine->scene.mouseGrabberItem() == item, runs);
    finger.move(QPointF(40, 20));
    // The running drag moves the pad by 40 - 20 = 20 from x 0.
    QCOMPARE(pad->x(), runs ? 20 : 0);
}

void tst_Dragging::bounds_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    QTest::addColumn<qreal>("pressX");
    QTest::addColumn<qreal>("toX");
    QTest::addColumn<int>("expectedX");

    const QString keepInSlack = QStringLiteral(
        "DragBoundingMode=\"KeepIn|ApplyToObject\" ElasticDragThreshold=\"20\" DragBounds=\"0;0;480;320\"");
    // The object is held in 0 to 480 with 20 slack: the 100-wide pad stops at 0 - 20 = -20 on the
    // left and 480 - 100 + 20 = 400 on the right; inside, it moves by the finger's 180 - 150 = 30
    // to 130.
    QTest::newRow("keep in with slack, far left") << keepInSlack << 100 << 100 << 150.0 << -1000.0 << -20;
    QTest::newRow("keep in with slack, far right") << keepInSlack << 100 << 100 << 150.0 << 2000.0 << 400;
    QTest::newRow("keep in with slack, inside") << keepInSlack << 100 << 100 << 150.0 << 180.0 << 130;

    const QString coverBounds = QStringLiteral("DragBoundingMode=\"ApplyToObject\" DragBounds=\"0;0;480;320\"");
    // An object wider than the bounds must keep covering them: its left edge stays at or left of 0
    // and its right edge at or right of 480, so x runs from 480 - 1000 = -520 to 0.
    QTest::newRow("wide object covers the bounds, far left") << coverBounds << 0 << 1000 << 50.0 << -1000.0 << -520;
    QTest::newRow("wide object covers the bounds, far right") << coverBounds << 0 << 1000 << 50.0 << 2000.0 << 0;

    // A threshold alone makes the mode Elastic|ApplyToObject: the keep-out rule, with slack.
    const QString thresholdAlone = QStringLiteral("ElasticDragThreshold=\"10\" DragBounds=\"0;0;480;320\"");
    // The same rule with 10 slack widens that range to -530 to 10.
    QTest::newRow("threshold alone, far left") << thresholdAlone << 0 << 1000 << 50.0 << -1000.0 << -530;
    QTest::newRow("threshold alone, far right") << thresholdAlone << 0 << 1000 << 50.0 << 2000.0 << 10;

    // Without ApplyToObject the pointer, not the object, is held.
    const QString keepInPointer = QStringLiteral("DragBoundingMode=\"KeepIn\" DragBounds=\"50;0;150;320\"");
    // The pointer is held at x 50 or 150, and the press is 10 into the pad, so the pad ends at 40
    // or 140.
    QTest::newRow("pointer kept in, far left") << keepInPointer << 60 << 20 << 70.0 << -1000.0 << 40;
    QTest::newRow("pointer kept in, far right") << keepInPointer << 60 << 20 << 70.0 << 2000.0 << 140;
    QTest::newRow("pointer kept out ends at the right edge")
        << QStringLiteral("DragBoundingMode=\"KeepOut\" DragBounds=\"50;0;150;320\"") << 60 << 20 << 70.0 << 100.0
        << 140;

    // No mode: the pointer stays on the view; the object may reach past its edges.
    QTest::newRow("no mode, far left") << QString() << 10 << 50 << 20.0 << -1000.0 << -10;
    QTest::newRow("no mode, far right") << QString() << 10 << 50 << 20.0 << 2000.0 << 230;
}

void tst_Dragging::bounds()
{
    QFETCH(QString, attributes);
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(qreal, pressX);
    QFETCH(qreal, toX);
    QFETCH(int, expectedX);
    KSObject *pad = loadPad(
        QStringLiteral("X=\"%1\" Y=\"10\" Size=\"%2;20\" DragType=\"X\" %3").arg(x).arg(width).arg(attributes));
    QVERIFY(pad);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(pressX, 15));
    // The first move, 10 right, starts the drag; the second takes the finger to toX.
    finger.move(QPointF(pressX + 10, 15));
    finger.move(QPointF(toX, 15));
    QCOMPARE(pad->x(), expectedX);
    // An X drag never changes y.
    QCOMPARE(pad->y(), 10);
}

void tst_Dragging::noBoundsTakesTheVisibleArea_data()
{
    QTest::addColumn<bool>("withView");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<int>("lowestY");

    QTest::newRow("the view's visible area") << true << QRectF(0, 0, 240, 320) << 300;
    QTest::newRow("no view: the scene rectangle") << false << QRectF(0, 0, 200, 300) << 280;
}

void tst_Dragging::noBoundsTakesTheVisibleArea()
{
    QFETCH(bool, withView);
    QFETCH(QRectF, bounds);
    QFETCH(int, lowestY);
    if (!withView) {
        fx.view.reset();
        fx.engine->scene.setSceneRect(0, 0, 200, 300);
    }
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;50\""));
    QVERIFY(pad);
    // Bounds set by hand are replaced when the drag starts.
    pad->dragBounds = QRectF(5, 5, 10, 10);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(20, 20));
    finger.move(QPointF(20, 40));
    QCOMPARE(pad->dragBounds, bounds);
    // The pointer stays inside them (each move repaints at once where a view exists).
    finger.move(QPointF(20, 5000));
    // The press is 20 into the pad and the pointer is held at the bottom edge: 320 - 20 = 300 with
    // the view, 300 - 20 = 280 with the scene rectangle.
    QCOMPARE(pad->y(), lowestY);
    finger.release(QPointF(20, 5000));
}

void tst_Dragging::dragLock_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("ignoreLock");
    QTest::addColumn<bool>("drags");

    QTest::newRow("unlocked") << false << false << true;
    QTest::newRow("locked") << true << false << false;
    QTest::newRow("locked, target ignores the lock") << true << true << true;
}

void tst_Dragging::dragLock()
{
    QFETCH(bool, locked);
    QFETCH(bool, ignoreLock);
    QFETCH(bool, drags);
    fx.engine->setDragLock(locked);
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;50\" IgnoreDragLock=\"%1\"").arg(ignoreLock ? "true" : "false"));
    QVERIFY(pad);
    Finger finger(&fx.engine->scene);
    // With the lock on, the press is not taken and the scene reports it unaccepted, unless
    // IgnoreDragLock lets the pad take it.
    QCOMPARE(finger.press(QPointF(20, 20)), drags);
    finger.move(QPointF(30, 20));
    finger.move(QPointF(40, 20));
    finger.release(QPointF(40, 20));
    QCOMPARE(pad->x(), drags ? 20 : 0);
}

void tst_Dragging::kineticStartTicks_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("recorded");

    QTest::newRow("kinetic X") << "DragType=\"X\" KineticDrag=\"true\"" << true;
    QTest::newRow("kinetic Y") << "DragType=\"Y\" KineticDrag=\"true\"" << true;
    QTest::newRow("kinetic All") << "DragType=\"All\" KineticDrag=\"true\"" << false;
    QTest::newRow("kinetic without axis means All") << "KineticDrag=\"true\"" << false;
    QTest::newRow("X, not kinetic") << "DragType=\"X\"" << false;
}

void tst_Dragging::kineticStartTicks()
{
    QFETCH(QString, attributes);
    QFETCH(bool, recorded);
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;50\" ") + attributes);
    QVERIFY(pad);
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    // 7 marks the field as not yet recorded; it stays only if the drag's start leaves the time
    // alone.
    base->touch().dragStartTicks = 7;
    // Close to the wrap of the 32-bit counter.
    FakeClock::ticks = 0xFFFFFFF0u;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(20, 20));
    finger.move(QPointF(30, 30));
    // Only a kinetic drag along one axis records the start time; a kinetic All drag, or one with
    // no DragType, keeps the marker.
    QCOMPARE(base->touch().dragStartTicks, recorded ? DWORD(0xFFFFFFF0u) : DWORD(7));
}

void tst_Dragging::positionTransformationStops_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("affected");
    QTest::addColumn<bool>("stopped");

    const int translation = KSObjectTransformation::X | KSObjectTransformation::Y;
    const int scaling = KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    // A drag stops the transformation only if it moves a coordinate the drag can change: All
    // covers X and Y, an X drag only X, a Y drag only Y; scaling, or moving only the other axis,
    // leaves it running.
    QTest::newRow("All drag, moving") << "All" << translation << true;
    QTest::newRow("All drag, moving y only") << "All" << int(KSObjectTransformation::Y) << true;
    QTest::newRow("All drag, scaling") << "All" << scaling << false;
    QTest::newRow("X drag, moving x and rotating") << "X" << (KSObjectTransformation::X | KSObjectTransformation::Angle)
                                                    << true;
    QTest::newRow("X drag, moving y") << "X" << int(KSObjectTransformation::Y) << false;
    QTest::newRow("Y drag, moving y") << "Y" << int(KSObjectTransformation::Y) << true;
}

void tst_Dragging::positionTransformationStops()
{
    QFETCH(QString, type);
    QFETCH(int, affected);
    QFETCH(bool, stopped);
    KSObject *pad = loadPad(QStringLiteral("Size=\"50;50\" DragType=\"%1\"").arg(type));
    QVERIFY(pad);
    auto *t = new FakeTransformation(affected);
    pad->transformation = t;
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(20, 20));
    // The press alone stops nothing.
    QVERIFY(t->stops.isEmpty());
    finger.move(QPointF(30, 30));
    // Only the position part stops; the transformation stays the object's.
    QCOMPARE(t->stops, stopped ? QList<int>{KSObjectTransformation::X | KSObjectTransformation::Y} : QList<int>());
    QCOMPARE(pad->transform(), t);
}

void tst_Dragging::liftedOutOfItsParent_data()
{
    QTest::addColumn<bool>("onDragEnd");
    QTest::newRow("with onDragEnd") << true;
    QTest::newRow("without onDragEnd") << false;
}

void tst_Dragging::liftedOutOfItsParent()
{
    QFETCH(bool, onDragEnd);
    fx.load(QStringLiteral("l.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"holder\" X=\"50\" Size=\"100;100\" ReparentOnDrag=\"true\">"
                           "<Group Id=\"chip\" Size=\"20;20\" DragTarget=\"self\"><Script>%1</Script></Group>"
                           "</Group>"
                           "</Root>")
                .arg(onDragEnd ? QStringLiteral("this.onDragEnd = function(e) { log.push('end ' + e.lbutton); };")
                               : QString()),
            QStringLiteral("w"));
    KSObject *holder = fx.find(QStringLiteral("w.holder"));
    KSObject *chip = fx.find(QStringLiteral("w.holder.chip"));
    QVERIFY(holder && chip);
    Finger finger(&fx.engine->scene);
    // (60, 10) falls on the chip, which sits at the holder's corner, scene x 50 to 70.
    finger.press(QPointF(60, 10));
    finger.move(QPointF(80, 10));
    // Starting the drag lifts the chip out of the holder, and the touch state keeps the holder.
    QCOMPARE(chip->parent, nullptr);
    QVERIFY(!holder->children.contains(chip));
    QCOMPARE(TouchFixture::base(chip)->touch().parentBeforeDrag.data(), holder);

    // Ending the drag from outside puts the chip back only when it has "onDragEnd".
    chip->stopDrag(false);
    QCOMPARE(TouchFixture::base(chip)->dragFlags, 0);
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
    QCOMPARE(chip->parent, onDragEnd ? holder : nullptr);
    // onDragEnd sees the left button up, since no release went through the scene.
    QCOMPARE(fx.log(), onDragEnd ? QStringList{QStringLiteral("end false")} : QStringList());
}

void tst_Dragging::beginDrag()
{
    fx.load(QStringLiteral("b.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"chip\" Size=\"40;20\" DragTarget=\"self\"><Script>"
                           "this.onDragStart = function(e) { log.push('start ' + e.lbutton + ' ' + e.rbutton); };"
                           "</Script></Group>"
                           "</Root>"),
            QStringLiteral("w"));
    KSObject *root = fx.find(QStringLiteral("w"));
    KSObject *chip = fx.find(QStringLiteral("w.chip"));
    QVERIFY(root && chip);
    // The drag starts without a press, with root as its source; a 40x20 chip centred on (100, 100)
    // lands with its corner at 100 - 20 = 80 and 100 - 10 = 90.
    chip->BeginDrag(root, QPointF(100, 100), true, true, true, false, KSObject::All);
    // Centred under the finger, holding the grab, and started at once.
    QCOMPARE(QPoint(chip->x(), chip->y()), QPoint(80, 90));
    QVERIFY(fx.engine->scene.mouseGrabberItem() == chip->GetItem());
    QCOMPARE(TouchFixture::base(chip)->dragFlags, int(KSObject::All));
    QCOMPARE(TouchFixture::base(chip)->touch().dragSource.data(), root);
    // onDragStart runs with the left button reported down.
    QCOMPARE(fx.log(), QStringList{QStringLiteral("start true false")});
    Finger finger(&fx.engine->scene);
    // No press went through Finger, so its last point is set to where the drag began.
    finger.last = QPointF(100, 100);
    finger.move(QPointF(110, 105));
    // The move of (10, 5) takes the chip to (90, 95) at once, since the drag already runs.
    QCOMPARE(QPoint(chip->x(), chip->y()), QPoint(90, 95));
    finger.release(QPointF(110, 105));
    QCOMPARE(TouchFixture::base(chip)->dragFlags, 0);
    QVERIFY(fx.engine->scene.mouseGrabberItem() == nullptr);
}

void tst_Dragging::stopDragSignals()
{
    fx.load(QStringLiteral("s.xml"),
            QStringLiteral("<Root>"
                           "<TrackGroup Id=\"source\" Size=\"10;10\"/>"
                           "<Group Id=\"chip\" X=\"20\" Y=\"30\" Size=\"40;20\" DragTarget=\"self\"/>"
                           "</Root>"),
            QStringLiteral("w"));
    // TrackGroup is the kind registered by TouchFixture, so the object is one.
    auto *source = static_cast<TrackGroup *>(fx.find(QStringLiteral("w.source")));
    KSObject *chip = fx.find(QStringLiteral("w.chip"));
    QVERIFY(source && chip);
    QList<DropRecord> failed;
    recordDragFailures(chip, &failed, this);

    // Idle: nothing to report.
    chip->stopDrag(true);
    QCOMPARE(failed.count(), 0);

    // Silent end of a running drag.
    chip->BeginDrag(source, QPointF(40, 40), false, false, true, false, KSObject::All);
    chip->stopDrag(false);
    QCOMPARE(failed.count(), 0);
    QVERIFY(source->handedBack.isEmpty());

    // A reported end: dragFailed at the item's position, and the source takes it back.
    chip->BeginDrag(source, QPointF(40, 40), false, false, true, false, KSObject::All);
    chip->stopDrag(true);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().object, chip);
    // The reported point is the chip's own position (20, 30), not the drag's start point (40, 40).
    QCOMPARE(failed.first().pos, QPointF(20, 30));
    QCOMPARE(failed.first().other, nullptr);
    QCOMPARE(source->handedBack, QList<KSObject *>{chip});

    // An armed drag counts as running too.
    Finger finger(&fx.engine->scene);
    // The press lands on the chip, which covers x 20 to 60 and y 30 to 50, arming a pending drag.
    finger.press(QPointF(30, 35));
    chip->stopDrag(true);
    QCOMPARE(failed.count(), 2);
}

QTEST_MAIN(tst_Dragging)
#include "tst_Dragging.moc"
