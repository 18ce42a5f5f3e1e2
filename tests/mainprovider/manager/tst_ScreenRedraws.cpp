// What a person sees once things have moved on the default application directory's Today
// screen: the view's own pixels (its part of the window's backing store, which is what the
// window shows and what an expose puts back) must be exactly a fresh render of the scene
// after drags out of the bar and across the window, a widget dropped back into the bar, a
// refused note, a rolling die, key-frame moves with and without instant redraw, frames
// set on an animation and the widgets bar's hide and show. The synchronous repaints of
// those moves and the scene's own updates together must leave no stale pixel behind.
//
// The run is offscreen under ctest; the launcher's X11 test runs this executable once
// more on a private X server (QT_QPA_PLATFORM=xcb), where the same backing store is what
// the X server shows. No test asserts how long anything took.

#include "KSAnimation.h"
#include "LinearTransformation.h"
#include "ManagerFixture.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QTimeLine>

class tst_ScreenRedraws : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init();
    void cleanup() { f.cleanup(); }

    void dragsOutOfTheBarAndAcrossTheWindow();
    void rollingDie();
    void keyFrameMoves_data();
    void keyFrameMoves();
    void barHidesAndShows();

private:
    QImage shownPixels() const;
    QImage freshPixels() const;
    bool screenIsScene();
    KSObject *dropped(const QString &iconId, QPointF at);
    static void runToTheEnd(KSObject *o, int steps = 12);

    ManagerFixture f;
    QString difference; // why the last comparison failed
};

void tst_ScreenRedraws::init()
{
    QVERIFY(f.init(true));
    // A top-level container shows on any platform: the stand-in Today item window of the
    // fixture has no native window to sit in on an X server.
    QVERIFY(f.start(QSize(240, 294), false));
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
}

// The viewport's own pixels: its rectangle in the backing store of its window.
QImage tst_ScreenRedraws::shownPixels() const
{
    QWidget *viewport = f.app->viewport();
    QWidget *top = viewport->window();
    QBackingStore *store = top->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    const auto *image = static_cast<const QImage *>(device);
    const qreal ratio = image->devicePixelRatio();
    const QRect area(viewport->mapTo(top, QPoint(0, 0)) * ratio, viewport->size() * ratio);
    return image->copy(area).convertToFormat(QImage::Format_RGB32);
}

// The scene drawn afresh by the view, into an image of the viewport's size.
QImage tst_ScreenRedraws::freshPixels() const
{
    return f.app->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Lets the scene hand its pending changes to the view and the window paint them (what the
// event loop would do next), then compares the two pictures pixel for pixel.
bool tst_ScreenRedraws::screenIsScene()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
    const QImage shown = shownPixels();
    const QImage fresh = freshPixels();
    if (shown.isNull() || shown.size() != fresh.size()) {
        difference = QStringLiteral("the viewport's pixels cannot be read (%1x%2 against %3x%4)")
                         .arg(shown.width()).arg(shown.height()).arg(fresh.width()).arg(fresh.height());
        return false;
    }
    QRect stale;
    int count = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(fresh.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            if (a[x] != b[x]) {
                stale |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    if (count == 0)
        return true;
    difference = QStringLiteral("%1 pixels differ from the scene, within (%2,%3 %4x%5)")
                     .arg(count)
                     .arg(stale.x())
                     .arg(stale.y())
                     .arg(stale.width())
                     .arg(stale.height());
    return false;
}

// Drags the icon of that id out of the bar onto the window; the widget that stands there.
KSObject *tst_ScreenRedraws::dropped(const QString &iconId, QPointF at)
{
    KSObject *icon = f.child(f.bar(), iconId);
    if (!icon)
        return nullptr;
    f.drag(ManagerFixture::middleOf(icon), at, 8);
    KSObject *widget = nullptr;
    for (KSObject *o : f.window(0)->children) {
        if (!o->isMarkedForDeletion() && o->id.startsWith(iconId.chopped(1)))
            widget = o;
    }
    if (widget)
        runToTheEnd(widget);
    return widget;
}

// Plays the object's key-frame transformation frame by frame to its end, the way its time
// line would, without waiting for it.
void tst_ScreenRedraws::runToTheEnd(KSObject *o, int steps)
{
    auto *t = qobject_cast<LinearTransformation *>(o->transform());
    if (!t)
        return;
    QTimeLine *line = t->getTimeLine();
    line->stop();
    for (int i = 1; i <= steps; ++i)
        line->setCurrentTime(line->duration() * i / steps);
}

void tst_ScreenRedraws::dragsOutOfTheBarAndAcrossTheWindow()
{
    // The die leaves the bar (the icon is swapped for the widget, which grows into place).
    KSObject *dice = dropped(QStringLiteral("diceW"), QPointF(150, 170));
    QVERIFY(dice);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);

    // Dragged about the window in small steps, over the clock and back.
    f.drag(ManagerFixture::middleOf(dice), QPointF(170, 60), 12);
    f.drag(ManagerFixture::middleOf(dice), QPointF(110, 230), 12);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);

    // A note from the bar, then dropped on the bar, which refuses it: it closes.
    KSObject *note = dropped(QStringLiteral("noteW"), QPointF(160, 120));
    QVERIFY(note);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
    f.drag(ManagerFixture::middleOf(note), QPointF(30, 60), 10);
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW diceW"));
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);

    // The die goes back into the bar and becomes its icon again.
    f.drag(ManagerFixture::middleOf(dice), QPointF(30, 200), 10);
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW"));
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
}

void tst_ScreenRedraws::rollingDie()
{
    KSObject *dice = dropped(QStringLiteral("diceW"), QPointF(150, 170));
    QVERIFY(dice);
    KSObject *die = f.child(f.child(dice, QStringLiteral("qvga")), QStringLiteral("die"));
    QVERIFY(die);

    // Each roll turns the die once around its middle, frame by frame.
    for (int roll = 0; roll < 2; ++roll) {
        f.tap(ManagerFixture::middleOf(die));
        QVERIFY(qobject_cast<LinearTransformation *>(die->transform()));
        runToTheEnd(die, 17);
        QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
    }

    // And once on its own clock, as a person sees it.
    f.tap(ManagerFixture::middleOf(die));
    auto *turn = qobject_cast<LinearTransformation *>(die->transform());
    QVERIFY(turn);
    QTRY_COMPARE_WITH_TIMEOUT(turn->getTimeLine()->state(), QTimeLine::NotRunning, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
}

void tst_ScreenRedraws::keyFrameMoves_data()
{
    QTest::addColumn<bool>("instantRedraw");
    QTest::newRow("scene updates only") << false;
    QTest::newRow("instant redraw") << true;
}

void tst_ScreenRedraws::keyFrameMoves()
{
    QFETCH(bool, instantRedraw);
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    QVERIFY(clock);

    // The clock moves through two key points, turning and shrinking on the way.
    f.run(QStringLiteral("var c = MAIN.WidgetsContainerMask.WidgetsContainer0.clockW;"
                         "var p = new TransformationParam(); p.translate = true; p.x = 20; p.y = 150;"
                         "p.rotate = true; p.angle = 30; p.axisX = 50; p.axisY = 30;"
                         "p.scale = true; p.xscale = 0.6; p.yscale = 0.6;"
                         "c.createTransformationL(p, 600, 20, 'EaseOutCurve');"
                         "p.x = 140; p.y = 200; p.angle = -20; p.xscale = 1.1; p.yscale = 1.1; p.time = 300;"
                         "c.setTransformationPoint(p);"
                         "c.setTransformInstantRedraw(%1);")
              .arg(instantRedraw ? QStringLiteral("true") : QStringLiteral("false")));
    QVERIFY(qobject_cast<LinearTransformation *>(clock->transform()));
    runToTheEnd(clock, 15);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);

    // A note's sheet jumps through its colours (each frame repaints at once).
    KSObject *note = dropped(QStringLiteral("noteW"), QPointF(120, 90));
    QVERIFY(note);
    auto *paper = qobject_cast<KSAnimation *>(f.child(f.child(note, QStringLiteral("qvga")), QStringLiteral("paper")));
    QVERIFY(paper);
    f.drag(ManagerFixture::middleOf(note), QPointF(100, 120), 6);
    for (int frame = 1; frame <= 4; ++frame)
        paper->gotoFrame(frame % 4);
    QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
}

void tst_ScreenRedraws::barHidesAndShows()
{
    KSObject *button = f.find(QStringLiteral("MAIN.WidgetsBarButton"));
    KSObject *mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    QVERIFY(button && mask);
    for (int round = 0; round < 2; ++round) {
        f.tap(ManagerFixture::middleOf(button));
        QCOMPARE(mask->x(), -60);
        QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
        f.tap(ManagerFixture::middleOf(button));
        QCOMPARE(mask->x(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(screenIsScene(), qPrintable(difference), 20000);
    }
}

QTEST_MAIN(tst_ScreenRedraws)
#include "tst_ScreenRedraws.moc"
