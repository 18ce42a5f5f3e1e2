// The default application directory as a person's first run finds it: the Today screen
// with the clock of the first layout set, the settings icon and an icon for every other
// sample widget in the bar, and no message box; on a VGA screen the same, with widgets and icons twice as large.

#include "KSAnimation.h"
#include "KSImage.h"
#include "KSLayoutGroup.h"
#include "KSText.h"
#include "LinearTransformation.h"
#include "ManagerFixture.h"
#include "SelectorFixture.h"

#include <QImage>
#include <QTime>

class tst_DefaultAppDir : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init(true)); }
    void cleanup() { f.cleanup(); }

    void firstRun();
    void barButtonHidesAndShowsTheBar();
    void samplesUnderTheFinger();
    void noteDroppedAnywhereOnTheBarCloses_data();
    void noteDroppedAnywhereOnTheBarCloses();
    void sampleWidgets();
    void vgaScreen();
    void barShowsItsIconsWhole_data();
    void barShowsItsIconsWhole();
    void clockStandsBesideABarDockedRight();

private:
    // A part of a sample widget: the widgets draw their parts inside the group "qvga", or
    // "vga" on a VGA screen.
    KSObject *part(KSObject *widget, const char *id)
    {
        KSObject *parts = f.child(widget, QStringLiteral("vga"));
        if (!parts)
            parts = f.child(widget, QStringLiteral("qvga"));
        return f.child(parts, QLatin1String(id));
    }

    ManagerFixture f;
};

// Whether two colours are within a few steps of each other in every channel.
static bool near(QRgb a, QColor b, int tolerance = 6)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

void tst_DefaultAppDir::firstRun()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    QCOMPARE(f.shown(), QStringLiteral("0:clockW(122,12)"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW diceW noteW"));
    // The bar's settings icon, which opens the widget selector, stands first.
    auto *strip = qobject_cast<KSLayoutGroup *>(f.bar());
    QVERIFY(strip && !strip->items.isEmpty());
    QCOMPARE(strip->items.first()->id, QStringLiteral("Settings"));
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW"));
    // The clock's script ran: it shows the time.
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    auto *time = qobject_cast<KSText *>(part(clock, "time"));
    QVERIFY(time);
    QVERIFY2(QTime::fromString(time->getText(), QStringLiteral("hh:mm")).isValid(), qPrintable(time->getText()));

    // A few pixels of the Today screen: the background's gradient, the darker bar over it,
    // the clock's light card and the bar button.
    const QImage screen = f.app->grab().toImage();
    QCOMPARE(screen.size(), QSize(240, 294));
    QVERIFY(near(screen.pixel(200, 280), QColor(20, 96, 107)));
    QVERIFY(near(screen.pixel(100, 5), QColor(22, 41, 73)));
    const QRgb bar = screen.pixel(30, 280);
    QVERIFY(qGreen(bar) < 70 && qBlue(bar) < 80);
    const QRgb card = screen.pixel(150, 70);
    QVERIFY(qRed(card) > 170 && qGreen(card) > 170 && qBlue(card) > 170);
    const QRgb button = screen.pixel(66, 210);
    QVERIFY(qRed(button) < 70 && qGreen(button) < 70 && qBlue(button) < 90);
    const QRgb chevron = screen.pixel(66, 226);
    QVERIFY(qRed(chevron) > 200 && qGreen(chevron) > 200 && qBlue(chevron) > 200);
}

void tst_DefaultAppDir::barButtonHidesAndShowsTheBar()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    KSObject *mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    KSObject *button = f.find(QStringLiteral("MAIN.WidgetsBarButton"));
    QVERIFY(mask && button);
    QCOMPARE(mask->x(), 0);
    f.tap(ManagerFixture::middleOf(button));
    QCOMPARE(mask->x(), -60);
    QCOMPARE(QSettings().value(QStringLiteral("main/barVisible")).toBool(), false);
    f.tap(ManagerFixture::middleOf(button));
    QCOMPARE(mask->x(), 0);
    QCOMPARE(QSettings().value(QStringLiteral("main/barVisible")).toBool(), true);
}

void tst_DefaultAppDir::samplesUnderTheFinger()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);

    // Two notes from the note's icon, the die from its own.
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("noteW"))), QPointF(120, 140));
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("noteW"))), QPointF(180, 240));
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("diceW"))), QPointF(190, 130));
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW diceW note%0%0P%0% note%0%0P%1%"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW noteW"));

    // Let the drop animations end before tapping.
    for (KSObject *o : f.window(0)->children) {
        if (auto *grow = qobject_cast<LinearTransformation *>(o->transform()))
            grow->getTimeLine()->setCurrentTime(grow->getTimeLine()->duration());
    }

    // A tap turns a note to its next colour.
    KSObject *note = f.child(f.window(0), QStringLiteral("note%0%0P%1%"));
    QVERIFY(note);
    auto *paper = qobject_cast<KSAnimation *>(part(note, "paper"));
    QCOMPARE(paper->currentFrame(), 0);
    f.tap(QPointF(150, 200));
    QCOMPARE(paper->currentFrame(), 1);

    // A tap rolls the die; when the turn is over it shows a number.
    KSObject *dice = f.child(f.window(0), QStringLiteral("diceW"));
    KSObject *die = part(dice, "die");
    auto *number = qobject_cast<KSText *>(f.child(die, QStringLiteral("number")));
    QVERIFY(number);
    f.tap(ManagerFixture::middleOf(die));
    QCOMPARE(number->getText(), QStringLiteral("?"));
    auto *turn = qobject_cast<LinearTransformation *>(die->transform());
    QVERIFY(turn);
    turn->getTimeLine()->setCurrentTime(turn->getTimeLine()->duration());
    const int rolled = number->getText().toInt();
    QVERIFY2(rolled >= 1 && rolled <= 6, qPrintable(number->getText()));

    // The die goes back into the bar.
    f.drag(ManagerFixture::middleOf(die), QPointF(30, 200), 6);
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW note%0%0P%0% note%0%0P%1%"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW diceW noteW"));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

void tst_DefaultAppDir::noteDroppedAnywhereOnTheBarCloses_data()
{
    QTest::addColumn<QPointF>("drop");
    QTest::newRow("top left corner") << QPointF(2, 2);
    QTest::newRow("top") << QPointF(30, 12);
    QTest::newRow("upper part, right edge") << QPointF(57, 60);
    QTest::newRow("middle") << QPointF(30, 150);
    QTest::newRow("bottom") << QPointF(40, 290);
}

// The bar's strip always covers the bar: a diagonal drag out of the bar does not scroll it
// away, so every point of the bar lies on the strip, which refuses notes, and a note
// dropped there closes.
void tst_DefaultAppDir::noteDroppedAnywhereOnTheBarCloses()
{
    QFETCH(QPointF, drop);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);
    KSObject *strip = f.bar();
    QVERIFY(strip);

    // Down and sideways within the bar first, then out onto the window.
    const QPointF from = ManagerFixture::middleOf(f.child(strip, QStringLiteral("noteW")));
    f.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i)
        f.send(QEvent::MouseMove, from + QPointF(3 * i, 10 * i), Qt::NoButton, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i)
        f.send(QEvent::MouseMove, from + QPointF(18, 60) + (QPointF(150, 150) - from - QPointF(18, 60)) * i / 6,
               Qt::NoButton, Qt::LeftButton);
    f.send(QEvent::MouseButtonRelease, QPointF(150, 150), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW note%0%0P%0%"));
    QCOMPARE(strip->x(), 0);
    QCOMPARE(strip->y(), 0);

    KSObject *note = f.child(f.window(0), QStringLiteral("note%0%0P%0%"));
    QVERIFY(note);
    if (auto *grow = qobject_cast<LinearTransformation *>(note->transform()))
        grow->getTimeLine()->setCurrentTime(grow->getTimeLine()->duration());
    f.drag(ManagerFixture::middleOf(note), drop, 8);
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW diceW noteW"));
    QVERIFY(!f.layout().contains(QLatin1String("note%")));
    QCOMPARE(strip->y(), 0);
}

void tst_DefaultAppDir::sampleWidgets()
{
    QVERIFY(f.start());
    f.clearLog();
    // Every sample opens, and closes into its icon, without a script error.
    for (const char *name : {"dice", "WLOCK"})
        f.run(QStringLiteral("VIRiv.showWidget('%1', 80, 120)").arg(QLatin1String(name)));
    QCOMPARE(f.shown(), QStringLiteral("0:WLOCKW(80,120) 0:clockW(122,12) 0:diceW(80,120)"));
    // The padlock shows the drag lock and a tap toggles it.
    KSObject *lock = f.child(f.window(0), QStringLiteral("WLOCKW"));
    QVERIFY(lock);
    QVERIFY(!f.app->getDragLock());
    f.app->CallFunction(part(lock, "padlock"), QStringLiteral("onMouseUp"), {});
    QVERIFY(f.app->getDragLock());
    QCOMPARE(f.run(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0.WLOCKW.qvga.padlock.currentFrame")).toInt32(),
             1);
    // The clock's interval stops when it is hidden.
    f.run(QStringLiteral("VIRiv.hideWidget('clock')"));
    QCOMPARE(f.run(QStringLiteral("MAIN.HiddenWidgets.clockW.timer")).toInt32(), -1);
    for (const char *name : {"dice", "WLOCK", "clock"})
        f.run(QStringLiteral("VIRiv.closeWidget('%1')").arg(QLatin1String(name)));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW clockW diceW noteW"));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

// On a VGA screen (480 x 640) the sample widgets and their icons are twice as large, as the
// widget manager measures them too (for snapping and the bar), and their pictures come from
// the ".vga" files drawn at twice the size, so nothing is blown up.
// The bar of a first run shows each of its icons whole, on the smallest screens too: in
// landscape a 240-pixel-high screen leaves the engine 188 pixels between the task bar and
// the menu bar (376 on VGA), where the last icon stood cut off at the bottom.
void tst_DefaultAppDir::barShowsItsIconsWhole_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("view");
    QTest::newRow("portrait") << QSize(240, 320) << QSize(240, 268);
    QTest::newRow("landscape") << QSize(320, 240) << QSize(320, 188);
    QTest::newRow("VGA landscape") << QSize(640, 480) << QSize(640, 376);
}

void tst_DefaultAppDir::barShowsItsIconsWhole()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, view);
    SystemMetrics::setScreenSize(screen.width(), screen.height());
    QVERIFY(f.start(view));
    QCOMPARE(f.app->size(), view);
    auto *strip = qobject_cast<KSLayoutGroup *>(f.bar());
    QVERIFY(strip);
    QCOMPARE(strip->items.size(), 4);
    for (const auto &icon : strip->items) {
        QVERIFY(icon);
        const int top = strip->y() + icon->y() + icon->cdy();
        QVERIFY2(top >= 0 && top + icon->cheight() <= view.height(),
                 qPrintable(QStringLiteral("%1 at %2..%3").arg(icon->id).arg(top).arg(top + icon->cheight())));
    }
}

void tst_DefaultAppDir::vgaScreen()
{
    SystemMetrics::setScreenSize(480, 640);
    QVERIFY(f.start(QSize(480, 588)));
    QVERIFY(f.app->isVGA());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);

    // The icons in the bar: 80 x 80 pictures.
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW diceW noteW"));
    for (const char *icon : {"WLOCKW", "diceW", "noteW", "Settings"}) {
        KSObject *o = f.child(f.bar(), QLatin1String(icon));
        QVERIFY2(o, icon);
        QCOMPARE(QSize(o->cwidth(), o->cheight()), QSize(80, 80));
        auto *image = qobject_cast<KSImage *>(f.child(o, QStringLiteral("image")));
        QVERIFY(image && image->imageName.endsWith(QLatin1String(".vga.png")));
    }

    for (const char *name : {"dice", "WLOCK"})
        f.run(QStringLiteral("VIRiv.showWidget('%1', 130, 200)").arg(QLatin1String(name)));
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("noteW"))), QPointF(300, 420));
    QCOMPARE(f.instanceIds(), QStringLiteral("WLOCKW clockW diceW note%0%0P%0%"));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    struct Expected
    {
        const char *widget;
        QSize size; // twice the size on a normal screen
    };
    for (const Expected &e : {Expected{"clockW", {232, 128}}, Expected{"diceW", {160, 192}},
                              Expected{"WLOCKW", {128, 128}}, Expected{"note%0%0P%0%", {200, 200}}}) {
        KSObject *widget = f.child(f.window(0), QLatin1String(e.widget));
        QVERIFY2(widget, e.widget);
        if (auto *grow = qobject_cast<LinearTransformation *>(widget->transform()))
            grow->getTimeLine()->setCurrentTime(grow->getTimeLine()->duration());
        QCOMPARE(QSize(widget->cwidth(), widget->cheight()), e.size);
    }
    // Only the VGA parts are left, with the pictures drawn at twice the size.
    for (const char *widget : {"clockW", "diceW", "WLOCKW", "note%0%0P%0%"}) {
        KSObject *w = f.child(f.window(0), QLatin1String(widget));
        QCOMPARE(f.childIds(w), QStringList{QStringLiteral("vga")});
    }
    auto *face = qobject_cast<KSImage *>(part(f.child(f.window(0), QStringLiteral("clockW")), "face"));
    QVERIFY(face);
    QCOMPARE(face->imageName, QStringLiteral("images/widgets/clock-icon.vga.png"));
    QCOMPARE(part(f.child(f.window(0), QStringLiteral("WLOCKW")), "padlock")->width(), 96);
    QCOMPARE(part(f.child(f.window(0), QStringLiteral("note%0%0P%0%")), "paper")->width(), 200);

    // A tap still turns the note to its next colour, on the picture it shows.
    auto *paper = qobject_cast<KSAnimation *>(part(f.child(f.window(0), QStringLiteral("note%0%0P%0%")), "paper"));
    QCOMPARE(paper->currentFrame(), 0);
    f.tap(ManagerFixture::middleOf(paper));
    QCOMPARE(paper->currentFrame(), 1);
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

// The bar moved to the right side stood over half the clock of a first run. The clock
// moves beside it, wholly in view, at once, after a turn to landscape (whose layout had it
// under the bar too) and back, and at the next start; a widget dropped just left of the
// bar opens beside it too.
void tst_DefaultAppDir::clockStandsBesideABarDockedRight()
{
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(122,12)"));
    QSettings settings;
    settings.setValue(QStringLiteral("main/currentDock"), 1);
    settings.sync();
    SelectorFixture::whenSelectorShown(f.provider);
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    KSObject *mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    QCOMPARE(mask->x(), 180);
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(64,12)")); // 116 wide: it ends where the bar begins

    QVERIFY(f.turn(true));
    QCOMPARE(mask->x(), 260);
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(144,12)"));
    QVERIFY(f.turn(false));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(64,12)"));
    f.stop();

    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    QVERIFY(f.start());
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(64,12)"));
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("diceW"))), QPointF(175, 200));
    KSObject *dice = f.child(f.window(0), QStringLiteral("diceW"));
    QVERIFY(dice);
    QCOMPARE(dice->x() + dice->cdx() + dice->cwidth(), 180);
}

QTEST_MAIN(tst_DefaultAppDir)
#include "tst_DefaultAppDir.moc"
