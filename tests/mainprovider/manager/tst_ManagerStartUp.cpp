// Start-up of the widget manager: the "main/" settings pushed into the core, the screens
// of main.xml and window.xml, the current layout set, the widgets-bar file, the bar's
// dock sides, full screen, the settings re-read when the widget selector closes, a start
// beside a pipe, a link to one or a huge file in the place of each file it reads, and one
// beside documents made to get past the bounds of an outside document.

#include "FifoTrap.h"
#include "HostileXml.h"
#include "KSAnimation.h"
#include "KSErrorNote.h"
#include "KSLayoutGroup.h"
#include "KSShape.h"
#include "KSText.h"
#include "ManagerFixture.h"
#include "OutsideXmlReader.h"
#include "SelectorFixture.h"
#include "SettingsStore.h"
#include "WarningLog.h"

#include <QAbstractGraphicsShapeItem>
#include <QSignalSpy>

#include <sys/stat.h>

class tst_ManagerStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void defaults();
    void numberOfLayoutSetsAndWindows_data();
    void numberOfLayoutSetsAndWindows();
    void currentLayoutSetSetting_data();
    void currentLayoutSetSetting();
    void barFile_data();
    void barFile();
    void malformedBarFileGivesOneError();
    void vga();
    void dockSides_data();
    void dockSides();
    void pageIndicatorHidesAfterItsDelay();
    void dragLockWrittenAtOnceAndAtShutdown();
    void fullscreenAndTheButtonMargin_data();
    void fullscreenAndTheButtonMargin();
    void selectorClosedReadsTheSettingsAgain();
    void startWithStoredSettingsLeavesTheFileAlone();
    void startsBesideAFileItCannotUse_data();
    void startsBesideAFileItCannotUse();
    void startsBesideAHostileDocument_data();
    void startsBesideAHostileDocument();

private:
    ManagerFixture f;
};

void tst_ManagerStartUp::defaults()
{
    const QString layoutFile = f.path("layouts/LayoutP0.xml");
    QVERIFY(!QFile::exists(layoutFile));
    QVERIFY(f.start());
    KSMainProvider *p = f.provider;

    QCOMPARE(in(p, &ProviderAccess::place).layoutCount(), 4);
    QCOMPARE(in(p, &ProviderAccess::windows).count(), 3);
    QCOMPARE(f.rememberedWindows(0), QVector<int>(4, 0));
    QCOMPARE(f.rememberedWindows(1), QVector<int>(4, 0));
    QCOMPARE(f.currentLayout(), 0);
    QVERIFY(in(p, &ProviderAccess::layoutSets).landscapeCache());
    QVERIFY(in(p, &ProviderAccess::switcher).instantRedraw());
    QVERIFY(in(p, &ProviderAccess::snapping).isOn());
    QCOMPARE(in(p, &ProviderAccess::snapping).snapper().snapDistance, 10);
    QCOMPARE(in(p, &ProviderAccess::snapping).snapper().itemDistance, 20);
    QVERIFY(!in(p, &ProviderAccess::switcher).savedDragLock());
    QVERIFY(!f.app->getDragLock());
    QVERIFY(f.app->playSounds());
    QVERIFY(f.app->sensorsEnabled());
    QVERIFY(f.app->getThreadedCommands());
    QCOMPARE(f.app->hapticFeedbackTime(), 50);
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("main/currentLayoutSetP")).toString(), QStringLiteral("0"));
    QCOMPARE(settings.value(QStringLiteral("main/barVisible")).toBool(), true);

    // The layout files of set 0 were made for both orientations (the landscape one for
    // the cache), each with its background only.
    QCOMPARE(ManagerFixture::read(layoutFile),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout><Background "
                        "FileName=\"images/backgrounds/BackP.png\"/></Layout>"));
    QCOMPARE(ManagerFixture::read(f.path("layouts/LayoutL0.xml")),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout><Background "
                        "FileName=\"images/backgrounds/BackL.png\"/></Layout>"));

    // Three windows under the container mask, stacked in order; only the first shown, at
    // the origin, the others waiting to the right.
    QCOMPARE(ManagerFixture::childIds(f.find(QStringLiteral("MAIN.WidgetsContainerMask"))),
             QStringList({"WidgetsContainer0", "WidgetsContainer1", "WidgetsContainer2"}));
    for (int i = 0; i < 3; ++i) {
        KSObject *window = f.window(i);
        QVERIFY(window);
        QCOMPARE(window->zValue(), (i + 1) / 10.0);
        QCOMPARE(window->getVisible(), i == 0);
        QCOMPARE(window->x(), i == 0 ? 0 : 240);
        QCOMPARE(window->width(), 240);
        QCOMPARE(window->height(), 294);
    }

    // The bar docked left and shown: 60 wide, as high as the view; the button at its
    // right edge, the menu bar's height plus 20 above the bottom, showing "open".
    KSObject *mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).dock(), 0);
    QCOMPARE(QPoint(mask->x(), mask->y()), QPoint(0, 0));
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).geometry().size(), QSize(60, 294));
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).buttonMargin(), 46.0f);
    auto *button = qobject_cast<KSAnimation *>(f.find(QStringLiteral("MAIN.WidgetsBarButton")));
    QCOMPARE(QPoint(button->x(), button->y()), QPoint(59, 294 - 44 - 46));
    QCOMPARE(button->currentFrame(), 1);

    // The page indicator shows window 0 of set 0 at the top right.
    KSObject *indicator = f.find(QStringLiteral("MAIN.PageWindow"));
    QVERIFY(indicator->getVisible());
    QCOMPARE(QPoint(indicator->x(), indicator->y()), QPoint(180, 0));
    QCOMPARE(qobject_cast<KSText *>(f.find(QStringLiteral("MAIN.PageWindow.Text")))->getText(),
             QStringLiteral("0 | 0"));

    // Every widget with an object file and an icon stands in the bar.
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW noteW"));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_ManagerStartUp::numberOfLayoutSetsAndWindows_data()
{
    QTest::addColumn<QVariant>("layouts");
    QTest::addColumn<QVariant>("windows");
    QTest::addColumn<int>("expectedLayouts");
    QTest::addColumn<int>("expectedWindows");
    QTest::newRow("no layout sets") << QVariant(0) << QVariant() << 1 << 3;
    QTest::newRow("negative layout sets") << QVariant(-3) << QVariant() << 1 << 3;
    QTest::newRow("two layout sets") << QVariant(2) << QVariant() << 2 << 3;
    QTest::newRow("more sets than four") << QVariant(6) << QVariant() << 6 << 3;
    QTest::newRow("no windows") << QVariant() << QVariant(0) << 4 << 1;
    QTest::newRow("negative windows") << QVariant() << QVariant(-2) << 4 << 1;
    QTest::newRow("five windows") << QVariant() << QVariant(5) << 4 << 5;
    // Both have an upper bound of 100: each window is loaded at start-up.
    QTest::newRow("100 of each") << QVariant(100) << QVariant(100) << 100 << 100;
    QTest::newRow("two billion of each") << QVariant(2000000000) << QVariant(2000000000) << 100 << 100;
    QTest::newRow("beyond an int") << QVariant(QStringLiteral("99999999999")) << QVariant(QStringLiteral("1e12"))
                                   << 100 << 100;
    QTest::newRow("no numbers") << QVariant(QStringLiteral("many")) << QVariant(QStringLiteral("NaN")) << 1 << 1;
}

void tst_ManagerStartUp::numberOfLayoutSetsAndWindows()
{
    QFETCH(QVariant, layouts);
    QFETCH(QVariant, windows);
    QFETCH(int, expectedLayouts);
    QFETCH(int, expectedWindows);
    QSettings settings;
    if (layouts.isValid())
        settings.setValue(QStringLiteral("main/maxLayouts"), layouts);
    if (windows.isValid())
        settings.setValue(QStringLiteral("main/maxWindows"), windows);
    settings.sync();
    QVERIFY(f.start());
    QCOMPARE(in(f.provider, &ProviderAccess::place).layoutCount(), expectedLayouts);
    QCOMPARE(f.rememberedWindows(0).size(), expectedLayouts);
    QCOMPARE(f.rememberedWindows(1).size(), expectedLayouts);
    QCOMPARE(in(f.provider, &ProviderAccess::windows).count(), expectedWindows);
    QCOMPARE(ManagerFixture::childIds(f.find(QStringLiteral("MAIN.WidgetsContainerMask"))).size(), expectedWindows);

    // A widget can be shown in the first window whatever the numbers.
    f.run(QStringLiteral("VIRiv.showWidget('clock', 70, 10)"));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(70,10)"));
}

void tst_ManagerStartUp::currentLayoutSetSetting_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("written");

    QTest::newRow("a path") << "../x" << false << 0 << "0";
    QTest::newRow("beyond the layout sets") << "9" << false << 0 << "0";
    QTest::newRow("negative") << "-1" << false << 0 << "0";
    QTest::newRow("empty") << "" << false << 0 << "0";
    QTest::newRow("set 2, no file yet") << "2" << false << 2 << "2";
    QTest::newRow("set 3 with its file") << "3" << true << 3 << "3";
    QTest::newRow("leading zero") << "03" << true << 3 << "3";
}

void tst_ManagerStartUp::currentLayoutSetSetting()
{
    QFETCH(QString, stored);
    QFETCH(bool, fileExists);
    QFETCH(int, set);
    QFETCH(QString, written);
    QSettings().setValue(QStringLiteral("main/currentLayoutSetP"), stored);
    if (fileExists)
        QVERIFY(f.writeLayout(QStringLiteral("clockW|5|6|false|0"), QString::number(set)));
    // A layout write cut short left its temporary, which the start removes.
    QVERIFY(ManagerFixture::write(f.path("layouts/LayoutP7.xml.tmpAb3XyZ"), "<Layout><WidgetInfo"));
    QVERIFY(f.start());

    QCOMPARE(f.currentLayout(), set);
    QCOMPARE(in(f.provider, &ProviderAccess::layoutSets).store().currentSet, QString::number(set));
    QCOMPARE(QSettings().value(QStringLiteral("main/currentLayoutSetP")).toString(), written);
    // Only the set's own file and the cached landscape set 0 exist: nothing was made from
    // the stored text, and nothing a write cut short left stayed.
    QCOMPARE(QDir(f.path("layouts")).entryList(QDir::Files),
             QStringList({QStringLiteral("LayoutL0.xml"), QStringLiteral("LayoutP%1.xml").arg(set)}));
    QDir up(f.path());
    QVERIFY(up.cdUp());
    QVERIFY(!QFile::exists(up.filePath(QStringLiteral("x.xml"))));
    QCOMPARE(f.shown(), fileExists ? QStringLiteral("0:clockW(5,6)") : QString());
}

void tst_ManagerStartUp::barFile_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("opacity");

    const QColor black(0, 0, 0);
    QTest::newRow("no file") << QByteArray() << QStringList({"", "", "", ""}) << QStringList({"", "", "", ""})
                             << black << 0.7;
    QTest::newRow("later top wins, no Docking is left")
        << QByteArray("<Bar><Dimentions Docking=\"top\" X=\"1\" Y=\"2\" Width=\"3\" Height=\"4\"/>"
                      "<Dimentions Docking=\"top\" X=\"10\" Width=\"30\"/>"
                      "<Dimentions X=\"5\" Y=\"6\" Width=\"7\" Height=\"8\"/></Bar>")
        << QStringList({"5", "6", "7", "8"}) << QStringList({"10", "2", "30", "4"}) << black << 0.7;
    QTest::newRow("unknown side is left, nested elements ignored")
        << QByteArray("<Bar><Dimentions Docking=\"Top\" X=\"9\"/><Group><Dimentions Docking=\"top\" X=\"1\"/>"
                      "</Group></Bar>")
        << QStringList({"9", "", "", ""}) << QStringList({"", "", "", ""}) << black << 0.7;
    QTest::newRow("eight digits: alpha 128") << QByteArray("<Bar><Fill FillColor=\"11223380\" Opacity=\"0.5\"/></Bar>")
                                             << QStringList({"", "", "", ""}) << QStringList({"", "", "", ""})
                                             << QColor(0x11, 0x22, 0x33, 128) << 0.5;
    QTest::newRow("six digits: opaque") << QByteArray("<Bar><Fill FillColor=\"A0B0C0\"/></Bar>")
                                        << QStringList({"", "", "", ""}) << QStringList({"", "", "", ""})
                                        << QColor(0xA0, 0xB0, 0xC0) << 0.7;
    QTest::newRow("pairs that are no number")
        << QByteArray("<Bar><Fill FillColor=\"zz-1C0\"/></Bar>") << QStringList({"", "", "", ""})
        << QStringList({"", "", "", ""}) << QColor(0, 0, 0xC0) << 0.7;
}

void tst_ManagerStartUp::barFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, left);
    QFETCH(QStringList, top);
    QFETCH(QColor, colour);
    QFETCH(qreal, opacity);
    QFile::remove(f.path("widgetsbar.xml"));
    if (!file.isEmpty())
        QVERIFY(ManagerFixture::write(f.path("widgetsbar.xml"), file));
    QVERIFY(f.start());
    KSMainProvider *p = f.provider;
    const WidgetsBarFile &bar = in(p, &ProviderAccess::widgetsBar).file();
    const auto side = [&bar](int i) {
        return QStringList({bar.xExpr[i], bar.yExpr[i], bar.widthExpr[i], bar.heightExpr[i]});
    };
    QCOMPARE(side(0), left);
    QCOMPARE(side(2), top);
    QCOMPARE(bar.fillColor, colour);
    QCOMPARE(bar.fillOpacity, opacity);
    auto *back = qobject_cast<KSShape *>(f.find(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack")));
    QVERIFY(back);
    QCOMPARE(back->getOpacity(), opacity);
    auto *item = static_cast<QAbstractGraphicsShapeItem *>(back->shapeItem);
    QCOMPARE(item->brush().color(), colour);
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_ManagerStartUp::malformedBarFileGivesOneError()
{
    QVERIFY(ManagerFixture::write(f.path("widgetsbar.xml"), "<Bar><Dimentions X=\"5\"></Bar>"));
    QVERIFY(f.start());
    QCOMPARE(f.boxTexts(), QStringList({"Error: Error reading widgetsbar.xml"}));
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).file().xExpr[0], QString());
    // The bar has no size then, and the rest of the screen stands.
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).geometry().width(), 0);
    QVERIFY(f.window(0)->getVisible());
}

void tst_ManagerStartUp::vga()
{
    SystemMetrics::setScreenSize(480, 640);
    QVERIFY(f.start(QSize(480, 588)));
    KSMainProvider *p = f.provider;
    QVERIFY(f.app->isVGA());
    // widgetsbar.vga.xml: a bar twice as thick.
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).geometry().width(), 120);
    // 40, and the menu bar is twice as high too.
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).buttonMargin(), 40.0f + 52.0f);
    // The big button image of the left side: frames of 36 x 88.
    KSObject *button = f.find(QStringLiteral("MAIN.WidgetsBarButton"));
    QCOMPARE(QSize(button->width(), button->height()), QSize(36, 88));
    QCOMPARE(button->x(), 119);
    // The page indicator's larger text and background.
    auto *text = qobject_cast<KSText *>(f.find(QStringLiteral("MAIN.PageWindow.Text")));
    QCOMPARE(QPoint(text->x(), text->y()), QPoint(14, 0));
    QCOMPARE(text->getFont().pixelSize(), 28);
    auto *back = qobject_cast<KSShape *>(f.find(QStringLiteral("MAIN.PageWindow.Back")));
    QCOMPARE(back->values, QList<int>({0, 0, 100, 0, 90, 38, 10, 38}));
    QCOMPARE(f.find(QStringLiteral("MAIN.PageWindow"))->x(), 360);
    // A new layout set takes the large background.
    QVERIFY(ManagerFixture::read(f.path("layouts/LayoutP0.xml")).contains("images/backgrounds/BackBigP.png"));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_ManagerStartUp::dockSides_data()
{
    QTest::addColumn<int>("dock");
    QTest::addColumn<QPoint>("maskShown");
    QTest::addColumn<QPoint>("maskHidden");
    QTest::addColumn<QPoint>("buttonShown");
    QTest::addColumn<QPoint>("buttonHidden");
    QTest::addColumn<int>("stripMode");
    QTest::addColumn<int>("stripDrag");

    // A 240 x 294 view, a bar 60 thick, buttons 18 x 44 (left, right) and 44 x 18 (top,
    // bottom), a margin of 20 + 26.
    const int v = KSLayoutGroup::Vertical;
    const int h = KSLayoutGroup::Horizontal;
    QTest::newRow("left") << 0 << QPoint(0, 0) << QPoint(-60, 0) << QPoint(59, 204) << QPoint(-1, 204) << v << 10;
    QTest::newRow("right") << 1 << QPoint(180, 0) << QPoint(240, 0) << QPoint(162, 204) << QPoint(222, 204) << v
                           << 10;
    QTest::newRow("top") << 2 << QPoint(0, 0) << QPoint(0, -60) << QPoint(98, 60) << QPoint(98, 0) << h << 9;
    QTest::newRow("bottom") << 3 << QPoint(0, 234) << QPoint(0, 294) << QPoint(98, 216) << QPoint(98, 276) << h
                            << 9;
    QTest::newRow("outside the four sides") << 7 << QPoint(0, 0) << QPoint(-60, 0) << QPoint(59, 204)
                                            << QPoint(-1, 204) << v << 10;
}

void tst_ManagerStartUp::dockSides()
{
    QFETCH(int, dock);
    QFETCH(QPoint, maskShown);
    QFETCH(QPoint, maskHidden);
    QFETCH(QPoint, buttonShown);
    QFETCH(QPoint, buttonHidden);
    QFETCH(int, stripMode);
    QFETCH(int, stripDrag);
    QSettings().setValue(QStringLiteral("main/currentDock"), dock);
    QVERIFY(f.start());

    KSObject *mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    auto *button = qobject_cast<KSAnimation *>(f.find(QStringLiteral("MAIN.WidgetsBarButton")));
    auto *strip = qobject_cast<KSLayoutGroup *>(f.bar());
    QVERIFY(mask && button && strip);
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).dock(), dock > 3 ? 0 : dock);
    QCOMPARE(int(strip->layout()), stripMode);
    QCOMPARE(strip->dragType, stripDrag);
    QCOMPARE(QPoint(strip->x(), strip->y()), QPoint(0, 0));

    // How the mask, the button and the stored setting differ from a bar shown (or hidden):
    // empty when they do not.
    const auto differences = [&](bool shown) {
        if (!mask || !button)
            return QStringLiteral("no bar mask or button");
        QStringList found;
        if (QPoint(mask->x(), mask->y()) != (shown ? maskShown : maskHidden))
            found << QStringLiteral("the mask at %1,%2").arg(mask->x()).arg(mask->y());
        if (QPoint(button->x(), button->y()) != (shown ? buttonShown : buttonHidden))
            found << QStringLiteral("the button at %1,%2").arg(button->x()).arg(button->y());
        if (button->currentFrame() != (shown ? 1 : 0))
            found << QStringLiteral("the button's frame %1").arg(button->currentFrame());
        if (QSettings().value(QStringLiteral("main/barVisible")).toBool() != shown)
            found << QStringLiteral("main/barVisible not %1").arg(shown);
        return found.join(QStringLiteral("; "));
    };
    QCOMPARE(differences(true), QString());
    f.run(QStringLiteral("VIRiv.showHideWidgetsBar()"));
    QCOMPARE(differences(false), QString());
    f.run(QStringLiteral("VIRiv.showHideWidgetsBar()"));
    QCOMPARE(differences(true), QString());

    // Hidden across a restart.
    f.run(QStringLiteral("VIRiv.showHideWidgetsBar()"));
    f.stop();
    QVERIFY(f.start());
    mask = f.find(QStringLiteral("MAIN.WidgetsBarMask"));
    button = qobject_cast<KSAnimation *>(f.find(QStringLiteral("MAIN.WidgetsBarButton")));
    QCOMPARE(differences(false), QString());
}

void tst_ManagerStartUp::pageIndicatorHidesAfterItsDelay()
{
    QVERIFY(f.start());
    KSObject *indicator = f.find(QStringLiteral("MAIN.PageWindow"));
    QVERIFY(indicator->getVisible());
    const int timer = ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher));
    QVERIFY(timer != 0);
    ObjectTimer::fire(&in(f.provider, &ProviderAccess::switcher), timer);
    QVERIFY(!indicator->getVisible());
    QCOMPARE(ObjectTimer::of(&in(f.provider, &ProviderAccess::switcher)), 0);
}

void tst_ManagerStartUp::dragLockWrittenAtOnceAndAtShutdown()
{
    QSettings().setValue(QStringLiteral("main/dragLock"), true);
    QVERIFY(f.start());
    QVERIFY(f.app->getDragLock());
    QVERIFY(in(f.provider, &ProviderAccess::switcher).savedDragLock());
    f.app->setDragLock(false);
    QCOMPARE(QSettings().value(QStringLiteral("main/dragLock")).toBool(), false);
    f.run(QStringLiteral("dragLocked = true"));
    QCOMPARE(QSettings().value(QStringLiteral("main/dragLock")).toBool(), true);
    QSettings().setValue(QStringLiteral("main/dragLock"), false);
    f.stop();
    QCOMPARE(QSettings().value(QStringLiteral("main/dragLock")).toBool(), true);
}

void tst_ManagerStartUp::fullscreenAndTheButtonMargin_data()
{
    QTest::addColumn<QVariant>("margin"); // "main/barButtonMargin", or none
    QTest::addColumn<float>("embedded");
    QTest::addColumn<float>("fullscreen");
    QTest::newRow("default margin") << QVariant() << 46.0f << 20.0f;
    QTest::newRow("margin setting") << QVariant(30) << 30.0f << 30.0f;
}

void tst_ManagerStartUp::fullscreenAndTheButtonMargin()
{
    QFETCH(QVariant, margin);
    QFETCH(float, embedded);
    QFETCH(float, fullscreen);
    if (margin.isValid())
        QSettings().setValue(QStringLiteral("main/barButtonMargin"), margin);
    QVERIFY(f.start());
    f.run(QStringLiteral("events = []; registerEventHandler(MAIN, function(on) { events.push(on); }, "
                         "'FullscreenChanged');"));
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).buttonMargin(), embedded);
    QCOMPARE(f.run(QStringLiteral("VIRiv.getFullScreen()")).toBool(), false);

    // Anything but one bool does nothing.
    f.run(QStringLiteral("VIRiv.setFullScreen(1); VIRiv.setFullScreen(true, true); VIRiv.setFullScreen()"));
    QVERIFY(!f.app->fullscreen());

    f.run(QStringLiteral("VIRiv.setFullScreen(true)"));
    QTRY_COMPARE(f.run(QStringLiteral("events.join(',')")).toString(), QStringLiteral("true"));
    QVERIFY(f.app->fullscreen());
    QCOMPARE(f.run(QStringLiteral("VIRiv.getFullScreen()")).toBool(), true);
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).buttonMargin(), fullscreen);
    // The screen objects follow the full-screen view.
    const int h = f.app->height();
    QCOMPARE(f.window(0)->height(), h);
    KSObject *button = f.find(QStringLiteral("MAIN.WidgetsBarButton"));
    QCOMPARE(button->y(), int(h - 44 - fullscreen));
    // The setting is the selector's business, not the command's.
    QVERIFY(!QSettings().contains(QStringLiteral("main/fullscreen")));

    f.run(QStringLiteral("VIRiv.setFullScreen(false)"));
    QTRY_COMPARE(f.shell.received(WM_LAUNCHER_FULLSCREEN).size(), 2);
    QVERIFY(DeviceWindows::postMessage(f.container->containerWindow(), WM_LAUNCHER_SIZE, 0, MAKELPARAM(240, 294)));
    QTRY_COMPARE(f.run(QStringLiteral("events.join(',')")).toString(), QStringLiteral("true,false"));
    QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).buttonMargin(), embedded);
    QCOMPARE(button->y(), int(294 - 44 - embedded));
}

void tst_ManagerStartUp::selectorClosedReadsTheSettingsAgain()
{
    QVERIFY(f.start());
    KSMainProvider *p = f.provider;
    QSignalSpy changed(p->sharedSettings(), &SettingsStore::configChanged);
    QVERIFY(changed.isValid());
    f.run(QStringLiteral("configEvents = 0; registerEventHandler(MAIN, function() { configEvents++; }, "
                         "'ConfigChanged');"));
    QVERIFY(in(p, &ProviderAccess::switcher).instantRedraw());
    const int portrait[] = {1, 2, 2, 1};
    const int landscape[] = {2, 1, 1, 2};
    for (int set = 0; set < 4; ++set) {
        f.rememberWindow(0, set, portrait[set]);
        f.rememberWindow(1, set, landscape[set]);
    }

    // A new dock side, fewer layout sets, sounds off.
    QSettings settings;
    settings.setValue(QStringLiteral("main/currentDock"), 2);
    settings.setValue(QStringLiteral("main/maxLayouts"), 2);
    settings.setValue(QStringLiteral("main/playSounds"), false);
    settings.setValue(QStringLiteral("main/snapDistance"), 4);
    settings.sync();
    SelectorFixture::whenSelectorShown(p);
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));

    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.run(QStringLiteral("configEvents")).toInt32(), 1);
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).dock(), 2);
    auto *strip = qobject_cast<KSLayoutGroup *>(f.bar());
    QCOMPARE(strip->layout(), KSLayoutGroup::Horizontal);
    QCOMPARE(strip->dragType, 9);
    // The top side's button image, frames of 44 x 18, centred under the bar.
    KSObject *button = f.find(QStringLiteral("MAIN.WidgetsBarButton"));
    QCOMPARE(QRect(button->x(), button->y(), button->width(), button->height()), QRect(98, 60, 44, 18));
    QCOMPARE(in(p, &ProviderAccess::place).layoutCount(), 2);
    QCOMPARE(f.rememberedWindows(0), QVector<int>({1, 2}));
    QCOMPARE(f.rememberedWindows(1), QVector<int>({2, 1}));
    QVERIFY(!f.app->playSounds());
    QCOMPARE(in(p, &ProviderAccess::snapping).snapper().snapDistance, 4);
    // Read after the selector, the instant redraw defaults to off.
    QVERIFY(!in(p, &ProviderAccess::switcher).instantRedraw());

    // Back to four sets: the two added ones forget their windows.
    settings.setValue(QStringLiteral("main/maxLayouts"), 4);
    settings.sync();
    SelectorFixture::whenSelectorShown(p);
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QCOMPARE(f.rememberedWindows(0), QVector<int>({1, 2, 0, 0}));
    QCOMPARE(f.rememberedWindows(1), QVector<int>({2, 1, 0, 0}));
    QCOMPARE(changed.count(), 2);

    // Back to the left side on a normal screen: the button takes the left side's image
    // (frames of 18 x 44) and the strip runs vertically again.
    settings.setValue(QStringLiteral("main/currentDock"), 0);
    settings.sync();
    SelectorFixture::whenSelectorShown(p);
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QCOMPARE(in(p, &ProviderAccess::widgetsBar).dock(), 0);
    QCOMPARE(QSize(button->width(), button->height()), QSize(18, 44));
    QCOMPARE(strip->layout(), KSLayoutGroup::Vertical);
    QCOMPARE(strip->dragType, 10);
}

// The file as a whole: a rewrite renames a new file over it (another inode) and sets its
// time, even when the bytes stay the same.
static QByteArray settingsFileState()
{
    const QByteArray name = QFile::encodeName(QSettings().fileName());
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + '\n' + ManagerFixture::read(QSettings().fileName());
}

void tst_ManagerStartUp::startWithStoredSettingsLeavesTheFileAlone()
{
    // The first start and its shutdown store what they need.
    QVERIFY(f.start());
    f.stop();
    const QByteArray first = settingsFileState();
    QVERIFY(first.contains("currentLayoutSetP=0"));
    QVERIFY(first.contains("barVisible=true"));
    QVERIFY(first.contains("dragLock=false"));

    // A second start and shutdown find every value stored: the file is not written.
    QVERIFY(f.start());
    QCOMPARE(settingsFileState(), first);
    f.stop();
    QCOMPARE(settingsFileState(), first);

    // A value missing, or stored in another form, is written as before.
    {
        QSettings settings;
        settings.remove(QStringLiteral("main/currentLayoutSetP"));
        settings.setValue(QStringLiteral("main/barVisible"), QStringLiteral("1"));
    }
    QVERIFY(f.start());
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("main/currentLayoutSetP")).toString(), QStringLiteral("0"));
    QVERIFY(ManagerFixture::read(settings.fileName()).contains("barVisible=true"));
}

// The places the start reads, relative to the application directory; those in the settings
// folder begin with "settings:".
void tst_ManagerStartUp::startsBesideAFileItCannotUse_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("kind"); // "pipe", "link" (to a pipe elsewhere) or "huge" (64 GB, sparse)

    const char *const places[] = {"widgets.xml",
                                  "providers/providers.xml",
                                  "widgetsbar.xml",
                                  "layouts/LayoutP0.xml",
                                  "providers/KSCommandProvider.so",
                                  "images/app/WidgetsBarButton.right.png",
                                  "settings:JRV/KestroX.ini",
                                  "settings:JRV.ini",
                                  "settings:JRV/KestroX.ini.lock"};
    for (const char *place : places) {
        for (const char *kind : {"pipe", "link", "huge"}) {
            // A lock file is only ever looked at, never read for data.
            if (QByteArray(place).endsWith(".lock") && QByteArray(kind) == "huge")
                continue;
            QTest::addRow("%s as %s", place, kind) << QString::fromLatin1(place) << QString::fromLatin1(kind);
        }
    }
}

// Nothing the start reads holds it (a pipe waits for a writer that never comes), or fills
// the memory: each file is said in a warning, with its box or note where it has one, and
// the start goes on as without it. Nothing is written through such a file either: the
// pipe is there, as a pipe, after the run and its shutdown.
void tst_ManagerStartUp::startsBesideAFileItCannotUse()
{
    QFETCH(QString, place);
    QFETCH(QString, kind);
    const bool inSettings = place.startsWith(QLatin1String("settings:"));
    QString settingsFile;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("main/currentDock"), 1); // the bar button on the right
        settings.sync();
        settingsFile = settings.fileName();
    }
    // "<config>/JRV/KestroX.ini": the settings folder is two levels up.
    const QString settingsFolder = QFileInfo(QFileInfo(settingsFile).absolutePath()).absolutePath();
    const QString path = inSettings ? settingsFolder + QLatin1Char('/') + place.mid(9) : f.path(place);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString pipe = kind == QLatin1String("link") ? elsewhere.filePath(QStringLiteral("pipe")) : path;
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("huge")) {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(Q_INT64_C(64) << 30));
    } else {
        fifo = std::make_unique<FifoTrap>(pipe);
        QVERIFY(fifo->isMade());
        if (pipe != path)
            QVERIFY(QFile::link(pipe, path));
    }
    const auto removeIt = qScopeGuard([&path] { QFile::remove(path); });

    WarningLog warnings;
    const bool providers = place == QLatin1String("providers/providers.xml");
    QVERIFY(f.start(QSize(240, 294), true, !providers));
    QVERIFY(f.app->isInitialized());
    // A provider library is the plug-in loader's to refuse, in its own words and box.
    const bool library = place.endsWith(QLatin1String(".so"));
    const QString said = warnings.matching(library ? QStringLiteral("KSCommandProvider") : path);
    QVERIFY2(library ? !said.isEmpty()
                     : said.contains(kind == QLatin1String("huge") ? QLatin1String("is larger than")
                                                                   : QLatin1String("is not a regular file")),
             qPrintable(warnings.texts().join(QLatin1Char('\n'))));

    // As without the file.
    if (providers || library)
        QVERIFY(!f.app->getProvider(QStringLiteral("KSCmd")));
    if (providers) {
        QVERIFY(!f.provider);
    } else {
        QVERIFY(f.find(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0")));
    }
    if (place == QLatin1String("widgets.xml")) {
        QVERIFY(in(f.provider, &ProviderAccess::catalogue).isEmpty());
        bool noted = false;
        for (QGraphicsItem *item : f.app->scene()->items()) {
            auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
            noted = noted || (note && note->isVisible() && note->file() == QLatin1String("widgets.xml"));
        }
        QVERIFY(noted);
    } else if (!providers) {
        QCOMPARE(in(f.provider, &ProviderAccess::catalogue).size(), 5);
    }
    QStringList boxes;
    if (place == QLatin1String("widgetsbar.xml"))
        boxes << QStringLiteral("Error: Error reading widgetsbar.xml");
    if (library)
        boxes << QStringLiteral("Error: Could not load KSCommandProvider.dll");
    QCOMPARE(f.boxTexts(), boxes);
    // A layout file is made anew; what stood there is kept beside it as it was.
    const bool layout = place == QLatin1String("layouts/LayoutP0.xml");
    const QString kept = path + QStringLiteral(".bad");
    const auto removeKept = qScopeGuard([&kept] { QFile::remove(kept); });
    if (layout) {
        QVERIFY(ManagerFixture::read(path).contains("BackP.png"));
        QVERIFY(kind == QLatin1String("link") ? QFileInfo(kept).isSymLink() : QFileInfo::exists(kept));
    }
    if (inSettings) {
        // The defaults (the bar button on the left), and the run's changes kept apart.
        QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).dock(), 0);
        SettingsStore *settings = f.provider->sharedSettings();
        settings->setConfig(QStringLiteral("w"), QStringLiteral("k"), 5.0);
        QCOMPARE(settings->getConfig(QStringLiteral("w"), QStringLiteral("k"), QVariant()), QVariant(5.0));
    } else if (!providers) {
        QCOMPARE(in(f.provider, &ProviderAccess::widgetsBar).dock(), 1);
    }
    f.stop();

    if (fifo) {
        QVERIFY(!fifo->sprung());
        const QFileInfo stands(layout && pipe == path ? kept : pipe);
        QVERIFY(stands.exists() && !stands.isFile() && !stands.isDir());
        if (pipe != path)
            QCOMPARE(QFileInfo(layout ? kept : path).symLinkTarget(), pipe);
    }
    if (inSettings) {
        // The settings are the file's again.
        QFile::remove(path);
        QSettings settings;
        QCOMPARE(settings.fileName(), settingsFile);
    }
}

void tst_ManagerStartUp::startsBesideAHostileDocument_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QByteArray>("document");
    const struct
    {
        const char *place;
        const char *root;
    } places[] = {{"widgets.xml", "Widgets"}, {"widgetsbar.xml", "Bar"}, {"layouts/LayoutP0.xml", "Layout"}};
    // At their bound, 1 MiB each.
    const int size = 1024 * 1024;
    for (const auto &p : places) {
        for (const HostileXml::Document &d : HostileXml::documents(p.root, "a", size))
            QTest::addRow("%s, %s", p.place, d.name) << QString::fromLatin1(p.place) << d.bytes;
    }
    // The bar's file is read as a tree, refused once it would be far larger than a file's.
    for (const HostileXml::Document &d : HostileXml::trees("Bar", "a", size, OutsideXmlReader::MaxAttributes))
        QTest::addRow("widgetsbar.xml, %s", d.name) << QStringLiteral("widgetsbar.xml") << d.bytes;
}

// Each is a malformed file, said as such (the catalogue's note, the bar's box, the
// layout's warning), and the start goes on as with a malformed file.
void tst_ManagerStartUp::startsBesideAHostileDocument()
{
    QFETCH(QString, place);
    QFETCH(QByteArray, document);
    QVERIFY(ManagerFixture::write(f.path(place), document));
    WarningLog warnings;
    QVERIFY(f.start());
    QVERIFY(f.app->isInitialized());
    QVERIFY(f.find(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0")));
    if (place == QLatin1String("widgets.xml")) {
        QVERIFY(in(f.provider, &ProviderAccess::catalogue).isEmpty());
        QStringList noted;
        for (QGraphicsItem *item : f.app->scene()->items()) {
            auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
            if (note && note->isVisible())
                noted << note->file();
        }
        QCOMPARE(noted, QStringList{QStringLiteral("widgets.xml")});
    } else {
        QCOMPARE(in(f.provider, &ProviderAccess::catalogue).size(), 5);
    }
    const bool bar = place == QLatin1String("widgetsbar.xml");
    QCOMPARE(f.boxTexts(), bar ? QStringList{QStringLiteral("Error: Error reading widgetsbar.xml")} : QStringList());
    if (place.startsWith(QLatin1String("layouts/")))
        QVERIFY2(warnings.matching(f.path(place) + QStringLiteral(", line ")).contains(QLatin1String("is not well-formed")),
                 qPrintable(warnings.texts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_ManagerStartUp)
#include "tst_ManagerStartUp.moc"
