/*
 * Qt Test cases that load small object trees into a TouchFixture, then either drive them with a
 * Finger on the engine's scene or call an item's event base directly, and check which script
 * handlers ran and what they were passed. The results are read back through fx.log() and
 * fx.eval(), and feedback is read from the records that MessageBoxes, NotificationLeds and
 * ShellSound keep. init runs before each case: it builds a fresh fixture, clears those records and
 * resets the script globals, and cleanup tears the fixture down afterwards. Most cases use
 * loadPad, which lays the object under test over a catch-all object, so a press the pad refuses is
 * seen to go on.
 */
#include "KSAnimationGraphicsItem.h"
#include "KSGraphicsEllipseItem.h"
#include "KSGraphicsLineItem.h"
#include "KSGraphicsPixmapItem.h"
#include "KSGraphicsPolygonItem.h"
#include "KSGraphicsRectItem.h"
#include "KSGraphicsRoundedRectItem.h"
#include "KSGraphicsSimpleTextItem.h"
#include "KSQGroupGraphicsItem.h"
#include "KSRectMaskGraphicsItem.h"
#include "MessageBoxes.h"
#include "NotificationLeds.h"
#include "ShellSound.h"
#include "TouchFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <type_traits>

// Input events of widget objects: which presses an object takes, the event objects its
// script handlers get, hover and key handlers, click feedback, double taps, taps and swipe
// gestures. Handlers log into the global array `log` and keep their event in `last`.
class tst_ItemEvents : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and before each data row, so no row sees
    // another row's objects, records or script globals.
    void init();
    void cleanup() { fx.tearDown(); }

    void pressTaken_data();
    void pressTaken();
    void mouseEventObject();
    void hoverHandlers();
    void keyHandlers_data();
    void keyHandlers();
    void receiverTakesThePress();
    void eventBaseOfEveryItemKind();
    void clickFeedback_data();
    void clickFeedback();
    void lockedDragTargetPress();
    void doubleTap_data();
    void doubleTap();
    void mouseMoveOnlyAfterADragStart();
    void tapResult_data();
    void tapResult();
    void tapReachesThePressedDragSource();
    void swipes_data();
    void swipes();
    void swipeOnADragThatNeverStarted();

private:
    KSObject *loadPad(const QString &attributes, const QString &script, QSize size = QSize(100, 100));
    // Counts the records that switch LED number 1 on; the tests read that count as the number of
    // vibrations.
    int vibrations();
    // Lists the sound files played asynchronously, in play order, as paths relative to the fixture
    // directory.
    QStringList soundsPlayed();

    // Holds the engine, the scene, the temporary directory and the script evaluation used by every
    // case; init builds it and cleanup tears it down.
    TouchFixture fx;
};

void tst_ItemEvents::init()
{
    // The fixture is built first, so the record clears and script globals below apply to this
    // run's engine.
    fx.setUp();
    // pressTaken counts these records to see that a throwing handler was reported.
    MessageBoxes::clearRecords();
    NotificationLeds::clearRecords();
    ShellSound::clearRecords();
    fx.engine->setHapticFeedbackTime(1);
    // Declaring log and last before any load means that a case whose handler never runs still
    // finds an empty log and a null last; keyHandlers uses this to decide whether its handler was
    // called.
    fx.eval(QStringLiteral("var log = []; var last = null;"));
}

// One object "pad" at the origin with the given attributes and script, above an object
// "below" of the same size that takes every press it gets.
KSObject *tst_ItemEvents::loadPad(const QString &attributes, const QString &script, QSize size)
{
    // Size text is width;height, so the default 100x100 gives "100;100". Both groups get it, so
    // pad covers below exactly.
    const QString sizeText = QStringLiteral("%1;%2").arg(size.width()).arg(size.height());
    // The tests rely on pad, declared second, being offered each press before below. The pad's
    // script sits in CDATA, so handler code may contain < or & without breaking the XML.
    fx.load(QStringLiteral("pad.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"below\" Size=\"%1\"><Script>"
                           "this.onMouseDown = function(e) { log.push('below'); return true; };"
                           "</Script></Group>"
                           "<Group Id=\"pad\" Size=\"%1\" %2><Script><![CDATA[%3]]></Script></Group>"
                           "</Root>")
                .arg(sizeText, attributes, script),
            QStringLiteral("w"));
    // Objects are named under the load name "w"; callers QVERIFY the result before using it.
    return fx.find(QStringLiteral("w.pad"));
}

int tst_ItemEvents::vibrations()
{
    int n = 0;
    for (const NotificationLeds::Record &r : NotificationLeds::records()) {
        // Only On records count, so one vibration that is later switched off counts once, not
        // twice.
        if (r.ledNum == 1 && r.state == NotificationLeds::On)
            ++n;
    }
    return n;
}

QStringList tst_ItemEvents::soundsPlayed()
{
    // A played handle is known by the file it was opened on.
    QHash<HANDLE, QString> opened;
    QStringList played;
    // Records are walked in order, so an Open is seen before any PlayAsync on its handle.
    for (const ShellSound::Record &r : ShellSound::records()) {
        // A PlayAsync whose handle has no earlier Open falls back to the record's own path. Paths
        // are made relative to the fixture directory, so <dir>/sounds/click.wav becomes
        // sounds/click.wav, which is the form clickFeedback_data expects.
        if (r.call == ShellSound::Open)
            opened.insert(r.handle, QString::fromStdString(r.path));
        else if (r.call == ShellSound::PlayAsync)
            played << QDir(fx.dir.path()).relativeFilePath(opened.value(r.handle, QString::fromStdString(r.path)));
    }
    return played;
}

void tst_ItemEvents::pressTaken_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("taken");

    // %1 is the end of the handler body; an empty argument leaves a handler that returns
    // undefined.
    const QString down = QStringLiteral("this.onMouseDown = function() { log.push('pad'); %1 };");
    // Only a false return or an exception leaves the press to the object below; any other result
    // takes it, including undefined, 0 and a string.
    QTest::newRow("onMouseDown returns nothing") << QString() << down.arg(QString()) << true;
    QTest::newRow("onMouseDown returns a number") << QString() << down.arg(QStringLiteral("return 0;")) << true;
    QTest::newRow("onMouseDown returns a string") << QString() << down.arg(QStringLiteral("return 'no';")) << true;
    QTest::newRow("onMouseDown returns true") << QString() << down.arg(QStringLiteral("return true;")) << true;
    QTest::newRow("onMouseDown returns false") << QString() << down.arg(QStringLiteral("return false;")) << false;
    QTest::newRow("onMouseDown throws") << QString() << down.arg(QStringLiteral("throw new Error('x');")) << false;
    // An onMouseUp handler alone is enough for the pad to take the press.
    QTest::newRow("only onMouseUp") << QString() << QStringLiteral("this.onMouseUp = function() {};") << true;
    // Gesture attributes alone also take the press, with no script at all.
    QTest::newRow("checks gestures") << QStringLiteral("ChecksGestures=\"true\"") << QString() << true;
    QTest::newRow("own swipe height") << QStringLiteral("GestureOnHeight=\"40\"") << QString() << true;
    // DropKey alone gives the pad nothing to do with a press, so it goes to below.
    QTest::newRow("nothing to do") << QStringLiteral("DropKey=\"k\"") << QString() << false;
}

void tst_ItemEvents::pressTaken()
{
    QFETCH(QString, attributes);
    QFETCH(QString, script);
    QFETCH(bool, taken);
    QVERIFY(loadPad(attributes, script));
    // Finger acts as a single touch on the scene and keeps its last point between calls.
    Finger finger(&fx.engine->scene);
    QVERIFY(finger.press(QPointF(50, 50)));
    // A press the pad leaves goes on to the object below.
    QCOMPARE(fx.log().contains(QStringLiteral("below")), !taken);
    // When the pad has an onMouseDown, it must run before below's handler, whether or not it takes
    // the press.
    if (script.contains(QLatin1String("onMouseDown")))
        QCOMPARE(fx.log().first(), QStringLiteral("pad"));
    // A throwing handler leaves exactly one message box record, and every other row leaves none.
    QCOMPARE(MessageBoxes::records().size(), script.contains(QLatin1String("throw")) ? size_t(1) : size_t(0));
}

void tst_ItemEvents::mouseEventObject()
{
    KSObject *pad = loadPad(QStringLiteral("X=\"10\" Y=\"20\""),
                            QStringLiteral("this.onMouseDown = function(e) { last = e; };"));
    QVERIFY(pad);
    Finger finger(&fx.engine->scene);
    // The previous finger point (5,5) is what the event reports in its o* fields.
    finger.last = QPointF(5, 5);
    // With the pad at (10,20), the scene press at (25,35) gives xmouse 15 and ymouse 15. The
    // previous point gives oxmouse 5-10 = -5 and oymouse 5-20 = -15, while the scene fields keep
    // 25 35 and 5 5.
    QVERIFY(finger.press(QPointF(25, 35)));
    const QStringList fields = {QStringLiteral("xmouse"),        QStringLiteral("ymouse"),
                                QStringLiteral("xmouse_scene"),  QStringLiteral("ymouse_scene"),
                                QStringLiteral("oxmouse"),       QStringLiteral("oymouse"),
                                QStringLiteral("oxmouse_scene"), QStringLiteral("oymouse_scene"),
                                QStringLiteral("lbutton"),       QStringLiteral("rbutton")};
    // Joining Object.keys checks both the set of fields and the order they were defined in.
    QCOMPARE(fx.eval(QStringLiteral("Object.keys(last).join(',')")).toString(), fields.join(QLatin1Char(',')));
    QCOMPARE(fx.eval(QStringLiteral("[last.xmouse, last.ymouse, last.xmouse_scene, last.ymouse_scene,"
                                    " last.oxmouse, last.oymouse, last.oxmouse_scene, last.oymouse_scene,"
                                    " last.lbutton, last.rbutton].join(' ')"))
                 .toString(),
             QStringLiteral("15 15 25 35 -5 -15 5 5 true false"));
    // The release ends the left press before the right-button press begins.
    finger.release(QPointF(25, 35));

    // A right-button press swaps lbutton and rbutton.
    QVERIFY(finger.press(QPointF(30, 30), Qt::RightButton));
    QCOMPARE(fx.eval(QStringLiteral("[last.lbutton, last.rbutton].join(' ')")).toString(),
             QStringLiteral("false true"));
}

void tst_ItemEvents::hoverHandlers()
{
    KSObject *pad = loadPad(QStringLiteral("X=\"10\" Y=\"20\""),
                            QStringLiteral("this.onHoverEnter = function(e) { log.push('enter'); last = e; };"
                                           "this.onHoverLeave = function(e) { log.push('leave'); };"));
    QVERIFY(pad);
    // A QGraphicsItem gets no hover events until this is set, so the handlers would never run
    // without it.
    pad->setAcceptHoverEvents(true);
    Finger finger(&fx.engine->scene);
    // A move with no press enters the pad. The scene point (25,35) becomes (15,15) in pad
    // coordinates.
    finger.move(QPointF(25, 35));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("enter")});
    // Hover events carry only position fields, with no o* or button fields.
    QCOMPARE(fx.eval(QStringLiteral("Object.keys(last).join(',')")).toString(),
             QStringLiteral("xmouse,ymouse,xmouse_scene,ymouse_scene"));
    QCOMPARE(fx.eval(QStringLiteral("[last.xmouse, last.ymouse, last.xmouse_scene, last.ymouse_scene].join(' ')"))
                 .toString(),
             QStringLiteral("15 15 25 35"));
    // (200,200) lies outside the 100x100 pad at (10,20), so the leave handler runs.
    finger.move(QPointF(200, 200));
    QCOMPARE(fx.log(), (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
}

void tst_ItemEvents::keyHandlers_data()
{
    QTest::addColumn<bool>("release");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("called");
    QTest::addColumn<bool>("handled");

    const int none = Qt::NoModifier;
    // answer is script source for the return value. Only a real true takes the key; the string
    // 'true', undefined and false do not.
    QTest::newRow("true takes the key") << false << int(Qt::Key_A) << none << "true" << true << true;
    QTest::newRow("the string true does not") << false << int(Qt::Key_A) << none << "'true'" << true << false;
    QTest::newRow("nothing does not") << false << int(Qt::Key_A) << none << "" << true << false;
    QTest::newRow("false does not") << false << int(Qt::Key_A) << none << "false" << true << false;
    QTest::newRow("modifiers reach the script")
        << false << int(Qt::Key_B) << int(Qt::ShiftModifier | Qt::ControlModifier) << "true" << true << true;
    // Key code 0 and Qt::Key_unknown are dropped before any script runs, so last stays null and
    // the key is not taken, even though the handler would answer true.
    QTest::newRow("key code 0 never reaches the script") << false << 0 << none << "true" << false << false;
    QTest::newRow("unknown key never reaches the script")
        << false << int(Qt::Key_unknown) << none << "true" << false << false;
    // onKeyUp shares the same function, so a key release follows the same rules, with Alt checked
    // here.
    QTest::newRow("key up") << true << int(Qt::Key_Up) << int(Qt::AltModifier) << "true" << true << true;
    QTest::newRow("key up unknown") << true << int(Qt::Key_unknown) << none << "true" << false << false;
}

void tst_ItemEvents::keyHandlers()
{
    QFETCH(bool, release);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, answer);
    QFETCH(bool, called);
    QFETCH(bool, handled);
    // One function serves both handlers, so each row can test a press or a release.
    KSObject *pad = loadPad(QString(), QStringLiteral("this.onKeyDown = function(e) { last = e; return %1; };"
                                                      "this.onKeyUp = this.onKeyDown;")
                                           .arg(answer));
    QVERIFY(pad);
    // The text is always "k", and the handler must receive it as last.text.
    QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers),
                QStringLiteral("k"));
    // The event base is called directly, bypassing the scene, so both its return value and the
    // event's accepted flag can be checked.
    const bool result = release ? TouchFixture::base(pad)->keyRelease(&e) : TouchFixture::base(pad)->keyPress(&e);
    QCOMPARE(result, handled);
    // A handled key shows in both places: true is returned and the event is accepted.
    QCOMPARE(e.isAccepted(), handled);
    // last is null from init, so a non-null value means the handler ran.
    QCOMPARE(!fx.eval(QStringLiteral("last")).isNull(), called);
    if (!called)
        return;
    // Key events carry exactly these five fields, in this order.
    QCOMPARE(fx.eval(QStringLiteral("Object.keys(last).join(',')")).toString(),
             QStringLiteral("key,text,alt,ctrl,shift"));
    QCOMPARE(fx.eval(QStringLiteral("last.key")).toInt32(), key);
    QCOMPARE(fx.eval(QStringLiteral("last.text")).toString(), QStringLiteral("k"));
    QCOMPARE(fx.eval(QStringLiteral("last.alt")).toBool(), bool(modifiers & Qt::AltModifier));
    QCOMPARE(fx.eval(QStringLiteral("last.ctrl")).toBool(), bool(modifiers & Qt::ControlModifier));
    QCOMPARE(fx.eval(QStringLiteral("last.shift")).toBool(), bool(modifiers & Qt::ShiftModifier));
}

void tst_ItemEvents::receiverTakesThePress()
{
    KSObject *pad = loadPad(QString(), QStringLiteral("this.onMouseDown = function() { log.push('pad'); };"));
    QVERIFY(pad);
    // Haptic click is on, so any click feedback given past the receiver would show up as a
    // vibration.
    fx.engine->setHapticOnClick(true);
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    int offered = 0;
    // A receiver on the item's press signal that accepts the event ends the press there. The
    // script's onMouseDown never runs, no click feedback is given, and below is not offered the
    // press.
    connect(base->eventSignals(), &KSItemEventSignals::onMousePressEvent, this,
            [&offered](QGraphicsSceneMouseEvent *e) {
                ++offered;
                e->accept();
            });
    Finger finger(&fx.engine->scene);
    QVERIFY(finger.press(QPointF(50, 50)));
    // The press is offered to the receiver exactly once.
    QCOMPARE(offered, 1);
    QVERIFY(fx.log().isEmpty());
    QCOMPARE(vibrations(), 0);
}

void tst_ItemEvents::clickFeedback_data()
{
    QTest::addColumn<bool>("haptic");
    QTest::addColumn<bool>("sounds");
    QTest::addColumn<QString>("clickSound");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("vibrated");
    QTest::addColumn<QStringList>("played");

    const QStringList none;
    const QStringList click{QStringLiteral("sounds/click.wav")};
    // vibrated counts LED records, and played lists sound paths relative to the fixture directory.
    // Haptic and sound are set separately, so each kind of feedback follows its own setting.
    QTest::newRow("haptic only") << true << false << "" << "true" << 1 << none;
    QTest::newRow("default click sound") << false << true << "" << "true" << 0 << click;
    // A ClickSound attribute on the pad replaces the default sounds/click.wav.
    QTest::newRow("own click sound") << true << true << "sounds/own.wav" << "true" << 1
                                     << QStringList{QStringLiteral("sounds/own.wav")};
    QTest::newRow("neither") << false << false << "" << "true" << 0 << none;
    // The press goes on to the object below, whose "onMouseDown" clicks as well.
    QTest::newRow("a throwing handler clicks, then the object below")
        << true << true << "" << "new Error('x')" << 2 << (click + click);
}

void tst_ItemEvents::clickFeedback()
{
    QFETCH(bool, haptic);
    QFETCH(bool, sounds);
    QFETCH(QString, clickSound);
    QFETCH(QString, answer);
    QFETCH(int, vibrated);
    QFETCH(QStringList, played);
    // Both sound files are written into a sounds folder of the fixture directory before the pad is
    // loaded.
    QDir(fx.dir.path()).mkpath(QStringLiteral("sounds"));
    fx.write(QStringLiteral("sounds/click.wav"), QStringLiteral("RIFF click"));
    fx.write(QStringLiteral("sounds/own.wav"), QStringLiteral("RIFF own"));
    fx.engine->setHapticOnClick(haptic);
    fx.engine->setPlaySounds(sounds);
    const QString attributes = clickSound.isEmpty() ? QString() : QStringLiteral("ClickSound=\"%1\"").arg(clickSound);
    // Rows whose answer begins with "new Error" throw it; every other answer is returned.
    const QString body = answer.startsWith(QLatin1String("new Error")) ? QStringLiteral("throw %1;").arg(answer)
                                                                        : QStringLiteral("return %1;").arg(answer);
    QVERIFY(loadPad(attributes, QStringLiteral("this.onMouseDown = function() { %1 };").arg(body)));
    // The sound records are cleared after loading, so only sounds from the press are compared.
    ShellSound::clearRecords();
    Finger finger(&fx.engine->scene);
    // The press result is not checked, because in the throwing row the press goes on to below.
    finger.press(QPointF(50, 50));
    QCOMPARE(vibrations(), vibrated);
    QCOMPARE(soundsPlayed(), played);
}

void tst_ItemEvents::lockedDragTargetPress()
{
    fx.engine->setHapticOnClick(true);
    fx.engine->setDragLock(true);
    // Without "onMouseUp" the locked press is not taken: the object below gets it.
    KSObject *pad = loadPad(QStringLiteral("DragTarget=\"self\""),
                            QStringLiteral("this.onMouseDown = function() { log.push('pad'); };"));
    QVERIFY(pad);
    Finger finger(&fx.engine->scene);
    finger.press(QPointF(50, 50));
    finger.release(QPointF(50, 50));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("below")});
    QCOMPARE(vibrations(), 1); // the object below's own click
    // A dragFlags value of 0 shows that no drag was armed under the lock.
    QCOMPARE(TouchFixture::base(pad)->dragFlags, 0);
    // The LED records are cleared so the next part counts only its own click.
    NotificationLeds::clearRecords();

    // With "onMouseUp" the press is taken for the tap, which clicks at the release.
    fx.eval(QStringLiteral("log = []; w.pad.onMouseUp = function() { log.push('up'); };"));
    finger.press(QPointF(50, 50));
    // No vibration at the press: under the lock, the tap's feedback waits for the release.
    QCOMPARE(vibrations(), 0);
    finger.release(QPointF(50, 50));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("up")});
    QCOMPARE(vibrations(), 1);

    // Without the lock the same press arms the drag and calls "onMouseDown".
    fx.engine->setDragLock(false);
    fx.eval(QStringLiteral("log = [];"));
    finger.press(QPointF(50, 50));
    QCOMPARE(fx.log(), QStringList{QStringLiteral("pad")});
    // Unlocked, the press sets every drag flag plus DragPending, since no move has followed it
    // yet.
    QCOMPARE(TouchFixture::base(pad)->dragFlags, KSObject::All | KSGraphicEventObjectBase::DragPending);
}

void tst_ItemEvents::doubleTap_data()
{
    QTest::addColumn<QString>("doubleHandler");
    QTest::addColumn<QStringList>("expected");

    // A handled double click skips the item's default but stays unaccepted, so the scene
    // offers it to the object below as well.
    QTest::newRow("onDoubleClick takes it")
        << "log.push('double'); return true;"
        << QStringList{QStringLiteral("down"), QStringLiteral("double"), QStringLiteral("below")};
    // Without a true return, the double click is handled as a second press, so onMouseDown runs
    // again after onDoubleClick.
    QTest::newRow("unhandled becomes a second press")
        << "log.push('double');" << QStringList{QStringLiteral("down"), QStringLiteral("double"), QStringLiteral("down")};
    // With no onDoubleClick, the double click is simply a second press.
    QTest::newRow("no onDoubleClick") << "" << QStringList{QStringLiteral("down"), QStringLiteral("down")};
}

void tst_ItemEvents::doubleTap()
{
    QFETCH(QString, doubleHandler);
    QFETCH(QStringList, expected);
    // onMouseDown takes every press, so below appears only when the double click is left
    // unaccepted.
    QString script = QStringLiteral("this.onMouseDown = function() { log.push('down'); return true; };");
    if (!doubleHandler.isEmpty())
        script += QStringLiteral("this.onDoubleClick = function(e) { last = e; %1 };").arg(doubleHandler);
    QVERIFY(loadPad(QString(), script));
    Finger finger(&fx.engine->scene);
    // press, release, doubleClick, release follows the scene's order, in which the second press of
    // a double click arrives as a double-click event.
    finger.press(QPointF(50, 50));
    finger.release(QPointF(50, 50));
    finger.doubleClick(QPointF(50, 50));
    finger.release(QPointF(50, 50));
    QCOMPARE(fx.log(), expected);
    if (!doubleHandler.isEmpty())
        QCOMPARE(fx.eval(QStringLiteral("[last.xmouse, last.lbutton].join(' ')")).toString(), QStringLiteral("50 true"));
}

void tst_ItemEvents::mouseMoveOnlyAfterADragStart()
{
    fx.load(QStringLiteral("m.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"b\" Size=\"100;100\"><Script>"
                           "this.onMouseUp = function() {};"
                           "this.onMouseMove = function(e) { log.push('move'); last = e; };"
                           "</Script></Group>"
                           "<Group Id=\"a\" X=\"150\" Size=\"50;50\" DragTarget=\"b\"/>"
                           "</Root>"),
            QStringLiteral("w"));
    // b spans 0 to 100 and takes presses through its onMouseUp, while a, at x 150, drags b.
    KSObject *b = fx.find(QStringLiteral("w.b"));
    QVERIFY(b);
    Finger finger(&fx.engine->scene);
    // The item holds the grab after its press, but has never started a drag.
    finger.drag(QPointF(50, 50), {QPointF(60, 60)});
    QVERIFY(fx.log().isEmpty());

    // A drag of b through a, then presses on b itself report their moves.
    finger.drag(QPointF(160, 10), {QPointF(180, 10), QPointF(180, 10)});
    // A 20-pixel horizontal travel moves b from x 0 to 20, and the moves made during that drag do
    // not reach b's onMouseMove.
    QCOMPARE(b->x(), 20);
    QVERIFY(fx.log().isEmpty());
    // b now spans 20 to 120, so (50,50) still presses it, and the move to (70,60) is reported.
    finger.drag(QPointF(50, 50), {QPointF(70, 60)});
    QCOMPARE(fx.log(), QStringList{QStringLiteral("move")});
    // The move event reports xmouse_scene 70 and both buttons as false.
    QCOMPARE(fx.eval(QStringLiteral("[last.xmouse_scene, last.lbutton, last.rbutton].join(' ')")).toString(),
             QStringLiteral("70 false false"));
}

void tst_ItemEvents::tapResult_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QPointF>("releaseAt");
    QTest::addColumn<bool>("called");
    QTest::addColumn<bool>("result");

    const QPointF inside(50, 50);
    // result is the return of mouseRelease: true only for a real true from onMouseUp. A string,
    // undefined, false and an exception all give false.
    QTest::newRow("true") << "return true;" << inside << true << true;
    QTest::newRow("false") << "return false;" << inside << true << false;
    QTest::newRow("nothing") << "" << inside << true << false;
    QTest::newRow("a string") << "return 'true';" << inside << true << false;
    QTest::newRow("throws") << "throw new Error('x');" << inside << true << false;
    // Released at (150,50), outside the 100x100 pad, onMouseUp is not called and the result is
    // false.
    QTest::newRow("released outside") << "return true;" << QPointF(150, 50) << false << false;
}

void tst_ItemEvents::tapResult()
{
    QFETCH(QString, body);
    QFETCH(QPointF, releaseAt);
    QFETCH(bool, called);
    QFETCH(bool, result);
    KSObject *pad = loadPad(QString(), QStringLiteral("this.onMouseUp = function() { log.push('up'); %1 };").arg(body));
    QVERIFY(pad);
    KSGraphicEventObjectBase *base = TouchFixture::base(pad);
    // A release with no travel from its press.
    base->touch().pressScenePos = releaseAt;
    // A hand-made release is passed to the event base directly. The item and scene positions are
    // equal because pad sits at the origin.
    QGraphicsSceneMouseEvent e(QEvent::GraphicsSceneMouseRelease);
    e.setScenePos(releaseAt);
    e.setPos(releaseAt);
    e.setButton(Qt::LeftButton);
    QCOMPARE(base->mouseRelease(&e), result);
    QCOMPARE(fx.log().contains(QStringLiteral("up")), called);
}

void tst_ItemEvents::tapReachesThePressedDragSource()
{
    fx.engine->setHapticOnClick(true);
    fx.load(QStringLiteral("t.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"b\" X=\"100\" Size=\"100;100\"><Script>"
                           "this.onMouseUp = function() { log.push('b up'); };"
                           "</Script></Group>"
                           "<Group Id=\"a\" Size=\"50;50\" DragTarget=\"b\"><Script>"
                           "this.onMouseDown = function() { log.push('a down'); return false; };"
                           "this.onMouseUp = function() { log.push('a up'); };"
                           "</Script></Group>"
                           "</Root>"),
            QStringLiteral("w"));
    Finger finger(&fx.engine->scene);
    // The press on a arms b's drag; the tap inside a reaches a's "onMouseUp", and the
    // click feedback that a's press gave is not repeated.
    QVERIFY(finger.press(QPointF(20, 20)));
    // The press on a gives one vibration, even though a's onMouseDown returned false.
    QCOMPARE(vibrations(), 1);
    // A release 2 and 1 pixels from the press is still a tap inside a.
    finger.release(QPointF(22, 21));
    QCOMPARE(fx.log(), (QStringList{QStringLiteral("a down"), QStringLiteral("a up")}));
    QCOMPARE(vibrations(), 1);
    // After the tap, b's drag flags are cleared, so its drag never starts.
    QCOMPARE(TouchFixture::base(fx.find(QStringLiteral("w.b")))->dragFlags, 0);
}

void tst_ItemEvents::swipes_data()
{
    QTest::addColumn<QSize>("scene");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("onGesture");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    // toEngine is the code RenderEngine::Gesture should carry, or 0 for none; ownGesture is the
    // code passed to the pad's onGesture. The rows use 1 for down, 2 for up, 3 for right and 4 for
    // left.
    QTest::addColumn<int>("toEngine");
    QTest::addColumn<int>("ownGesture");
    QTest::addColumn<bool>("tap");

    // The rows put each swipe threshold at 60% of the scene: on QVGA, 144 of 240 across and 192 of
    // 320 down; on VGA, 288 and 384. One pixel less is a tap.
    const QSize qvga(240, 320);
    const QSize vga(480, 640);
    const QString checks = QStringLiteral("ChecksGestures=\"true\"");
    const QString width50 = QStringLiteral("GestureOnWidth=\"50\"");
    QTest::newRow("144 right") << qvga << checks << false << QPointF(10, 10) << QPointF(154, 10) << 3 << 0 << false;
    QTest::newRow("143 right is a tap") << qvga << checks << false << QPointF(10, 10) << QPointF(153, 10) << 0 << 0
                                        << true;
    QTest::newRow("144 left") << qvga << checks << false << QPointF(200, 10) << QPointF(56, 10) << 4 << 0 << false;
    QTest::newRow("192 down") << qvga << checks << false << QPointF(10, 10) << QPointF(10, 202) << 1 << 0 << false;
    QTest::newRow("192 up") << qvga << checks << false << QPointF(10, 300) << QPointF(10, 108) << 2 << 0 << false;
    QTest::newRow("191 up is a tap") << qvga << checks << false << QPointF(10, 300) << QPointF(10, 109) << 0 << 0
                                     << true;
    // A travel of 200 right and 250 down passes both thresholds (144 and 192), and the horizontal
    // direction is reported.
    QTest::newRow("horizontal wins") << qvga << checks << false << QPointF(10, 10) << QPointF(210, 260) << 3 << 0
                                     << false;
    QTest::newRow("vga 288 right") << vga << checks << false << QPointF(10, 10) << QPointF(298, 10) << 3 << 0 << false;
    QTest::newRow("vga 287 right is a tap") << vga << checks << false << QPointF(10, 10) << QPointF(297, 10) << 0 << 0
                                            << true;
    QTest::newRow("vga 384 down") << vga << checks << false << QPointF(10, 10) << QPointF(10, 394) << 1 << 0 << false;
    QTest::newRow("vga 383 down is a tap") << vga << checks << false << QPointF(10, 10) << QPointF(10, 393) << 0 << 0
                                           << true;
    // GestureOnWidth 50 replaces the horizontal threshold, and the pad's onGesture gets the code
    // instead of the engine: 60 left gives 4, 50 right gives 3, and 49 is a tap.
    QTest::newRow("own width, 60 left") << qvga << width50 << true << QPointF(100, 10) << QPointF(40, 10) << 0 << 4
                                        << false;
    QTest::newRow("own width, 50 right") << qvga << width50 << true << QPointF(100, 10) << QPointF(150, 10) << 0 << 3
                                         << false;
    QTest::newRow("own width, 49 right is a tap") << qvga << width50 << true << QPointF(100, 10) << QPointF(149, 10)
                                                  << 0 << 0 << true;
    // The own width covers only horizontal travel. A travel of 200 down passes the scene's 192 and
    // goes to the engine as 1.
    QTest::newRow("own width, 200 down goes to the engine") << qvga << width50 << true << QPointF(100, 10)
                                                            << QPointF(100, 210) << 1 << 0 << false;
    // With an own width but no onGesture, the 60-pixel swipe reaches neither the engine nor
    // onMouseUp.
    QTest::newRow("own width without onGesture") << qvga << width50 << false << QPointF(100, 10) << QPointF(40, 10)
                                                 << 0 << 0 << false;
    QTest::newRow("release at the press point") << qvga << checks << false << QPointF(10, 10) << QPointF(10, 10) << 0
                                                << 0 << true;
}

void tst_ItemEvents::swipes()
{
    QFETCH(QSize, scene);
    QFETCH(QString, attributes);
    QFETCH(bool, onGesture);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, toEngine);
    QFETCH(int, ownGesture);
    QFETCH(bool, tap);
    // The scene rectangle sets the size that swipes are measured against. The pad is given the
    // same size, so every start point in the rows lands on it.
    fx.engine->scene.setSceneRect(QRectF(QPointF(0, 0), scene));
    QString script = QStringLiteral("this.onMouseUp = function() { log.push('up'); };");
    if (onGesture)
        script += QStringLiteral("this.onGesture = function(g) { log.push('gesture ' + g); };");
    QVERIFY(loadPad(attributes, script, scene));
    QSignalSpy spy(fx.engine.get(), &RenderEngine::Gesture);
    QVERIFY(spy.isValid());
    Finger finger(&fx.engine->scene);
    finger.drag(from, {to});
    QCOMPARE(spy.count(), toEngine ? 1 : 0);
    if (toEngine)
        QCOMPARE(spy.first().first().toInt(), toEngine);
    QStringList expected;
    // An own gesture is expected before the tap, though no row has both.
    if (ownGesture)
        expected << QStringLiteral("gesture %1").arg(ownGesture);
    if (tap)
        expected << QStringLiteral("up");
    QCOMPARE(fx.log(), expected);
}

// An item class built on the event base that the engine's own item types do not name.
class OtherKindItem : public KSGraphicEventObjectBase, public QGraphicsRectItem
{
public:
    // Type is a custom value above UserType, so the class is known to fromItem only through its
    // event base.
    enum { Type = UserType + 100 };
    // The base is attached to this item itself, and fromItem is expected to return that base for
    // it.
    OtherKindItem() { attach(nullptr, this); }
    int type() const override { return Type; }
};

// Every item class leads back to its own event base (presses, drops and the layout strip's
// taps find objects this way), an unknown class of the base too; other items have none.
void tst_ItemEvents::eventBaseOfEveryItemKind()
{
    // The made item is owned by a unique_ptr, so it is deleted after the check. fromItem's answer
    // is compared with the item's own base subobject, which static_cast finds through the multiple
    // inheritance.
    const auto leadsBack = [](auto *made) {
        // remove_pointer_t gets the concrete class from the generic lambda's pointer type, so the
        // item is deleted through its own type.
        const std::unique_ptr<std::remove_pointer_t<decltype(made)>> item(made);
        return KSGraphicEventObjectBase::fromItem(item.get()) == static_cast<KSGraphicEventObjectBase *>(item.get());
    };
    QVERIFY(leadsBack(new KSQGroupGraphicsItem(nullptr, QRectF(0, 0, 10, 10), nullptr)));
    QVERIFY(leadsBack(new KSRectMaskGraphicsItem(nullptr, nullptr, QRect(0, 0, 10, 10))));
    QVERIFY(leadsBack(new KSGraphicsPixmapItem(nullptr, nullptr, nullptr)));
    QVERIFY(leadsBack(new KSAnimationGraphicsItem(nullptr, nullptr, nullptr, 1, false, 0, 10)));
    QVERIFY(leadsBack(new KSGraphicsSimpleTextItem(nullptr, QStringLiteral("a"), QFont(), QPen(), nullptr, nullptr)));
    QVERIFY(leadsBack(new KSGraphicsLineItem(nullptr, nullptr)));
    QVERIFY(leadsBack(new KSGraphicsRectItem(nullptr, nullptr)));
    QVERIFY(leadsBack(new KSGraphicsRoundedRectItem(nullptr, QRect(0, 0, 10, 10), 2, nullptr)));
    QVERIFY(leadsBack(new KSGraphicsEllipseItem(nullptr, nullptr)));
    QVERIFY(leadsBack(new KSGraphicsPolygonItem(nullptr, nullptr)));
    QVERIFY(leadsBack(new OtherKindItem));

    // A plain Qt rect item has no event base, and a null item gives null.
    QGraphicsRectItem plain;
    QCOMPARE(KSGraphicEventObjectBase::fromItem(&plain), nullptr);
    QCOMPARE(KSGraphicEventObjectBase::fromItem(nullptr), nullptr);
}

void tst_ItemEvents::swipeOnADragThatNeverStarted()
{
    // a's press arms an X-only drag of b; the vertical travel never starts it, and the
    // release judges the swipe by b's settings, whose item holds the grab.
    fx.load(QStringLiteral("s.xml"),
            QStringLiteral("<Root>"
                           "<Group Id=\"b\" X=\"100\" Size=\"50;50\"/>"
                           "<Group Id=\"a\" Size=\"50;50\" DragTarget=\"b\" DragType=\"X\" GestureOnHeight=\"100\">"
                           "<Script>this.onGesture = function(g) { log.push('a ' + g); };</Script></Group>"
                           "</Root>"),
            QStringLiteral("w"));
    KSObject *b = fx.find(QStringLiteral("w.b"));
    QVERIFY(b);
    QSignalSpy spy(fx.engine.get(), &RenderEngine::Gesture);
    Finger finger(&fx.engine->scene);
    // The vertical travel is 200, twice a's GestureOnHeight, yet a's onGesture is not called.
    finger.drag(QPointF(20, 20), {QPointF(20, 120), QPointF(20, 220)});
    // An X-only drag ignores vertical travel, so b stays at (100,0).
    QCOMPARE(b->x(), 100);
    QCOMPARE(b->y(), 0);
    // The engine's Gesture signal fires once, carrying the down code.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), int(RenderEngine::GestureDown));
    QVERIFY(fx.log().isEmpty());
}

// QTEST_MAIN creates the application and runs every private slot of the class, with init and
// cleanup around each one.
QTEST_MAIN(tst_ItemEvents)
#include "tst_ItemEvents.moc"
