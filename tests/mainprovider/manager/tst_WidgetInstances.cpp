// Widget instances: the VIRiv commands that show, hide, close, find, move and transfer
// widgets, the widgets opened at start-up, the application of a layout to the open
// widgets, and the drag-lock widget. The fixture widgets log their handler calls.

#include "KSGroup.h"
#include "ManagerFixture.h"
#include "Widget.h"
#include "WidgetInstance.h"

// Qt Test case for widget instances; each test function, and each row of a _data function, runs
// between init and cleanup on the one fixture f. Expected strings use the fixture's forms: shown
// as window:id(x,y), layout as id(x,y,window) with ",hidden" for a hidden entry, and the log as
// comma-joined "id.handler" calls, with the prefix "icon " for calls on a widget's bar icon.
class tst_WidgetInstances : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test function; if the fixture set-up fails here, the whole run fails
    // before any test runs.
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    // Runs before each test function and again before each data row; its QVERIFY fails that row if
    // the fixture cannot be prepared.
    void init() { QVERIFY(f.init()); }
    // Runs after each test function and after each data row.
    void cleanup() { f.cleanup(); }

    // Each _data slot adds rows with QTest::newRow; the slot of the same name then runs once per
    // row and reads the columns with QFETCH.
    void commands_data();
    void commands();
    void closeSavesTheLayoutFile();
    void startupWidgets();
    void applyLayout();
    void dragLockWidget_data();
    void dragLockWidget();
    void userDataOfOtherObjectsIsNoInstance();
    void unloadFreesEveryInstance();
    void unreadCatalogueKeepsTheArrangement_data();
    void unreadCatalogueKeepsTheArrangement();

private:
    // The one fixture all slots share: start and stop run the engine, run evaluates script and
    // returns its value, and shown, hiddenIds, barIds, layout, log and instanceIds read the state
    // the rows compare against.
    ManagerFixture f;
};

// Id of a generator's instance, as layout entries and window 0's child ids name it; it is always
// passed to arg or appended, never used as a format string of its own.
static const char *const Note = "note%0%0P%3%";

void tst_WidgetInstances::commands_data()
{
    // Layout entries are id|x|y|hidden|window joined by ';': a "true" hidden field shows as
    // ",hidden" in layout(), and the last field picks the window.
    QTest::addColumn<QString>("layoutFile"); // entries before start-up, see writeLayout
    QTest::addColumn<QString>("script");     // run after start-up; the log is cleared before
    QTest::addColumn<QString>("result");     // String() of the script's value
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("log");
    // Start-up entries are name|x|y|flag joined by ';'; Y opens the widget hidden and N opens it
    // shown.
    QTest::addColumn<QString>("startup"); // "main/loadAtStartup" afterwards

    // The bar before any widget is shown; noClockIcon is the bar once the clock's icon has left it
    // for a shown instance.
    const QString allIcons = QStringLiteral("WLOCKW brokenW clockW diceW noteW");
    const QString noClockIcon = QStringLiteral("WLOCKW brokenW diceW noteW");
    const QString note = QString::fromLatin1(Note);
    // Layout entry for the note instance at 5,5, shown, in window 0.
    const QString withNote = note + QStringLiteral("|5|5|false|0");
    // Script path of that instance; the bracket form is needed because the id contains '%', which
    // a script identifier cannot.
    const QString noteObject = QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0['%1']").arg(note);

    // Showing takes the widget out of the bar: the icon gets onWidgetClosing and onUnload, then
    // the widget gets onWidgetLoad, and a layout entry records 10,20 in window 0.
    QTest::newRow("show") << "" << "VIRiv.showWidget('clock', 10, 20)"
                          << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)"
                          << "icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad" << "";
    // A second showWidget of a shown widget logs nothing and leaves it at 10,20; log = [] drops
    // the first call's entries, so only the second call is compared.
    QTest::newRow("show twice") << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.showWidget('clock', 30, 40)"
                                << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << ""
                                << "";
    // Wrong argument counts or types are ignored without a script error. findWidget with no name
    // yields null, which String() turns into "null".
    QTest::newRow("arguments that do not match")
        << "" << "VIRiv.showWidget('clock', '1', 2); VIRiv.showWidget('clock', 1); VIRiv.showWidget(5, 1, 2); "
                 "VIRiv.closeWidget(); VIRiv.hideWidget(1, 2, 3); VIRiv.moveTo('clock', 1, 1); String(VIRiv.findWidget())"
        << "null" << "" << "" << allIcons << "" << "" << "";
    // hideWidget acts only with one or two arguments; with none or three the clock stays shown and
    // nothing is logged.
    QTest::newRow("hide with no argument, or with three")
        << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.hideWidget(); "
                 "VIRiv.hideWidget(VIRiv.findWidget('clock'), true, 3); VIRiv.hideWidget('clock', 1, 2)"
        << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << "" << "";
    // A name that is not in the catalogue opens and closes nothing.
    QTest::newRow("unknown widget") << "" << "VIRiv.showWidget('ghost', 1, 1); VIRiv.closeWidget('ghost')"
                                    << "undefined" << "" << "" << allIcons << "" << "" << "";
    // showWidget does not open a generator by its name: nothing opens, and noteW stays in the bar.
    QTest::newRow("a generator is not shown by name")
        << "" << "VIRiv.showWidget('note', 1, 1)" << "undefined" << "" << "" << allIcons << "" << "" << "";
    // The broken widget's icon is closed and unloaded, then loaded again when the object fails,
    // and findWidget has no instance to return.
    QTest::newRow("an object file that does not load: no instance, the icon back")
        << "" << "VIRiv.showWidget('broken', 5, 5); String(VIRiv.findWidget('broken'))"
        << "null" << "" << "" << allIcons << ""
        << "icon brokenW.onWidgetClosing,icon brokenW.onUnload,icon brokenW.onWidgetLoad" << "";

    // Hiding unloads the widget's object and loads its icon into the bar; the layout entry stays
    // at 10,20, marked hidden.
    QTest::newRow("hide") << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.hideWidget('clock')"
                          << "undefined" << "" << "clockW" << allIcons << "clockW(10,20,0,hidden)"
                          << "clockW.onUnload,icon clockW.onWidgetLoad" << "";
    // The object returned by findWidget works as the first argument, and a second argument of any
    // value is accepted.
    QTest::newRow("hide by object") << "" << "VIRiv.showWidget('clock', 10, 20); log = []; "
                                             "VIRiv.hideWidget(VIRiv.findWidget('clock'), 'anything')"
                                    << "undefined" << "" << "clockW" << allIcons << "clockW(10,20,0,hidden)"
                                    << "clockW.onUnload,icon clockW.onWidgetLoad" << "";
    // A further hideWidget, here with the name "clock->x", logs nothing and changes nothing.
    QTest::newRow("hide a hidden widget") << "" << "VIRiv.showWidget('clock', 10, 20); VIRiv.hideWidget('clock'); "
                                                   "log = []; VIRiv.hideWidget('clock->x')"
                                          << "undefined" << "" << "clockW" << allIcons << "clockW(10,20,0,hidden)"
                                          << "" << "";
    // A hidden widget shown again returns to its stored 10,20 and ignores the new 50,60.
    QTest::newRow("shown again at its old place")
        << "" << "VIRiv.showWidget('clock', 10, 20); VIRiv.hideWidget('clock'); log = []; "
                 "VIRiv.showWidget('clock', 50, 60)"
        << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)"
        << "icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad" << "";
    // findWidget returns the widget's object, whose id is clockW.
    QTest::newRow("find a shown widget") << "" << "VIRiv.showWidget('clock', 10, 20); VIRiv.findWidget('clock').id"
                                         << "clockW" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)"
                                         << "icon clockW.onWidgetClosing,icon clockW.onUnload,clockW.onWidgetLoad"
                                         << "";
    // findWidget returns null for a hidden widget, though it is still in the hidden list.
    QTest::newRow("find a hidden widget")
        << "" << "VIRiv.showWidget('clock', 10, 20); VIRiv.hideWidget('clock'); log = []; "
                 "String(VIRiv.findWidget('clock'))"
        << "null" << "" << "clockW" << allIcons << "clockW(10,20,0,hidden)" << "" << "";

    // Closed by name, the widget gets onWidgetClosing even with the flag false, then onUnload; its
    // icon is loaded again and its layout entry goes.
    QTest::newRow("close by name: onWidgetClosing whatever the flag")
        << "" << "VIRiv.showWidget('clock', 1, 2); log = []; VIRiv.closeWidget('clock', false)"
        << "undefined" << "" << "" << allIcons << ""
        << "clockW.onWidgetClosing,clockW.onUnload,icon clockW.onWidgetLoad" << "";
    // Closed by object, the flag false skips onWidgetClosing.
    QTest::newRow("close by object with false")
        << "" << "VIRiv.showWidget('clock', 1, 2); log = []; VIRiv.closeWidget(VIRiv.findWidget('clock'), false)"
        << "undefined" << "" << "" << allIcons << "" << "clockW.onUnload,icon clockW.onWidgetLoad" << "";
    // A hidden widget gets only onWidgetClosing: its object is already unloaded and its icon
    // already in the bar. Its layout entry goes.
    QTest::newRow("close a hidden widget")
        << "" << "VIRiv.showWidget('clock', 1, 2); VIRiv.hideWidget('clock'); log = []; VIRiv.closeWidget('clock')"
        << "undefined" << "" << "" << allIcons << "" << "clockW.onWidgetClosing" << "";
    // A generator's instance is named as "note->" followed by its instance id; noteW never leaves
    // the bar, so no icon call is logged.
    QTest::newRow("close a generator's instance") << withNote << "VIRiv.closeWidget('note->" + note + "')"
                                                  << "undefined" << "" << "" << allIcons << ""
                                                  << note + ".onWidgetClosing," + note + ".onUnload" << "";
    // Here false skips onWidgetClosing, unlike the clock closed by its plain name.
    QTest::newRow("close a generator's instance without onWidgetClosing")
        << withNote << "VIRiv.closeWidget('note->" + note + "', false)"
        << "undefined" << "" << "" << allIcons << "" << note + ".onUnload" << "";
    // Neither the generator's name alone nor the instance id after another widget's name matches,
    // so the note stays open.
    QTest::newRow("a generator's name alone closes nothing")
        << withNote << "VIRiv.closeWidget('note'); VIRiv.closeWidget('clock->" + note + "')"
        << "undefined" << "0:" + note + "(5,5)" << "" << allIcons << note + "(5,5,0)" << "" << "";
    // hideWidget leaves a generator's instance shown, whether it is given the generator's name or
    // the instance's object.
    QTest::newRow("a generator cannot be hidden")
        << withNote << "VIRiv.hideWidget('note'); VIRiv.hideWidget(" + noteObject + ")"
        << "undefined" << "0:" + note + "(5,5)" << "" << allIcons << note + "(5,5,0)" << "" << "";

    // windowTransfer moves the widget to window 1 without handler calls and, by default, records
    // window 1 in the layout.
    QTest::newRow("transfer to window 1") << "" << "VIRiv.showWidget('clock', 10, 20); log = []; "
                                                   "VIRiv.windowTransfer(VIRiv.findWidget('clock'), 1)"
                                          << "undefined" << "1:clockW(10,20)" << "" << noClockIcon
                                          << "clockW(10,20,1)" << "" << "";
    // With false the widget moves to window 2, but the layout keeps window 0.
    QTest::newRow("transfer without keeping it in the layout")
        << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.windowTransfer(VIRiv.findWidget('clock'), 2, false)"
        << "undefined" << "2:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << "" << "";
    // The window number 1.5 lands in window 1.
    QTest::newRow("transfer to a window number with a fraction")
        << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.windowTransfer(VIRiv.findWidget('clock'), 1.5, true)"
        << "undefined" << "1:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,1)" << "" << "";
    // Window numbers that no transfer reaches (7, 3, -1, NaN, Infinity, a very large value) and
    // the string '1' all leave the clock in window 0.
    QTest::newRow("transfer to windows that do not exist")
        << "" << "VIRiv.showWidget('clock', 10, 20); log = []; var c = VIRiv.findWidget('clock'); "
                 "VIRiv.windowTransfer(c, 7); VIRiv.windowTransfer(c, 3); VIRiv.windowTransfer(c, -1); "
                 "VIRiv.windowTransfer(c, NaN); VIRiv.windowTransfer(c, Infinity); VIRiv.windowTransfer(c, 4294967297); "
                 "VIRiv.windowTransfer(c, '1')"
        << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << "" << "";
    // A hidden widget, reached through MAIN.HiddenWidgets, is not transferred, and its hidden
    // entry keeps window 0.
    QTest::newRow("transfer of a hidden widget")
        << "" << "VIRiv.showWidget('clock', 10, 20); VIRiv.hideWidget('clock'); log = []; "
                 "VIRiv.windowTransfer(MAIN.HiddenWidgets.clockW, 1)"
        << "undefined" << "" << "clockW" << allIcons << "clockW(10,20,0,hidden)" << "" << "";

    // moveTo truncates 10.9 to 10 and -3.7 to -3 and changes only the shown place; the layout
    // keeps 1,2.
    QTest::newRow("move, truncating toward zero")
        << "" << "VIRiv.showWidget('clock', 1, 2); log = []; VIRiv.moveTo(VIRiv.findWidget('clock'), 10.9, -3.7)"
        << "undefined" << "0:clockW(10,-3)" << "" << noClockIcon << "clockW(1,2,0)" << "" << "";

    // With the hidden flag true the entry ends in Y; the expected value starts with ';' because
    // the setting was empty before.
    QTest::newRow("open at start-up, hidden, on an empty setting")
        << "" << "VIRiv.showWidget('clock', 10, 20); log = []; VIRiv.setOpenAtStartup(VIRiv.findWidget('clock'), true, true)"
        << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << "" << ";clock|10|20|Y";
    // A second call replaces the clock's entry instead of adding one and takes the current place
    // 3,4; with 'x' and 'y' as arguments an entry stays, with the flag N.
    QTest::newRow("open at start-up again replaces the entry")
        << "" << "VIRiv.showWidget('clock', 10, 20); var c = VIRiv.findWidget('clock'); VIRiv.setOpenAtStartup(c, true, true); "
                 "VIRiv.moveTo(c, 3, 4); log = []; VIRiv.setOpenAtStartup(c, 'x', 'y')"
        << "undefined" << "0:clockW(3,4)" << "" << noClockIcon << "clockW(10,20,0)" << "" << ";clock|3|4|N";
    // false removes the entry, which leaves the setting empty.
    QTest::newRow("not open at start-up any more")
        << "" << "VIRiv.showWidget('clock', 10, 20); var c = VIRiv.findWidget('clock'); VIRiv.setOpenAtStartup(c, true, true); "
                 "log = []; VIRiv.setOpenAtStartup(c, false, false)"
        << "undefined" << "0:clockW(10,20)" << "" << noClockIcon << "clockW(10,20,0)" << "" << "";
    // The entry is stored under the generator's name note, not under the instance id.
    QTest::newRow("a generator's instance opened at start-up")
        << withNote << "VIRiv.setOpenAtStartup(" + noteObject + ", true, false)"
        << "undefined" << "0:" + note + "(5,5)" << "" << allIcons << note + "(5,5,0)" << ""
        << ";note|5|5|N";

    // After unloadObject from script, showWidget opens a new instance at 7,8, and only
    // clockW.onWidgetLoad is logged.
    QTest::newRow("a widget a script unloaded opens anew")
        << "" << "VIRiv.showWidget('clock', 1, 2); unloadObject(VIRiv.findWidget('clock')); log = []; "
                 "VIRiv.showWidget('clock', 7, 8)"
        << "undefined" << "0:clockW(7,8)" << "" << noClockIcon << "clockW(7,8,0)" << "clockW.onWidgetLoad" << "";
    // Closing after such an unload calls no widget handler and only loads the icon into the bar
    // again.
    QTest::newRow("a widget a script unloaded closes")
        << "" << "VIRiv.showWidget('clock', 1, 2); unloadObject(VIRiv.findWidget('clock')); log = []; "
                 "VIRiv.closeWidget('clock')"
        << "undefined" << "" << "" << allIcons << "" << "icon clockW.onWidgetLoad" << "";
}

// Writes the row's layout, starts the engine, runs the row's script and compares each state the
// row names; the final check ties the instances to the open widgets.
void tst_WidgetInstances::commands()
{
    QFETCH(QString, layoutFile);
    QFETCH(QString, script);
    QFETCH(QString, result);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);
    QFETCH(QString, bar);
    QFETCH(QString, layout);
    QFETCH(QString, log);
    QFETCH(QString, startup);
    // An empty layoutFile leaves the layout as the fixture prepared it.
    if (!layoutFile.isEmpty())
        QVERIFY(f.writeLayout(layoutFile));
    QVERIFY(f.start());
    // Cleared so that handler calls made during start-up are not part of the row's expected log.
    f.clearLog();

    const QScriptValue value = f.run(script);
    // A script exception fails the row with its message before the value is compared.
    QVERIFY2(!value.isError(), qPrintable(value.toString()));
    // toString of the script's value: undefined gives "undefined", and a null passed through
    // String() gives "null".
    QCOMPARE(value.toString(), result);
    QCOMPARE(f.shown(), shown);
    QCOMPARE(f.hiddenIds(), hidden);
    QCOMPARE(f.barIds(), bar);
    QCOMPARE(f.layout(), layout);
    QCOMPARE(f.log(), log);
    // Read through a default QSettings; an unset key gives an empty string, which the rows expect
    // when nothing was stored.
    QCOMPARE(QSettings().value(QStringLiteral("main/loadAtStartup")).toString(), startup);
    // Every open widget has one instance, and every instance stands for a live object.
    QStringList open = (shown + QLatin1Char(' ') + hidden).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Strips each entry to its id: "0:clockW(10,20)" becomes "clockW(10,20)" after the last ':'
    // and then "clockW" before the first '('. Hidden entries are bare ids and stay as they are.
    for (QString &id : open)
        id = id.section(QLatin1Char(':'), -1).section(QLatin1Char('('), 0, 0);
    // Sorted because instanceIds lists its ids in sorted order, as the expected strings in
    // applyLayout show.
    open.sort();
    QCOMPARE(f.instanceIds(), open.join(QLatin1Char(' ')));
    // No row may raise a message box.
    QVERIFY(f.boxTexts().isEmpty());
}

// Showing alone does not put the clock in LayoutP0.xml; closing it writes the file with the dice's
// entry and without the clock's.
void tst_WidgetInstances::closeSavesTheLayoutFile()
{
    QVERIFY(f.start());
    const QString file = f.path("layouts/LayoutP0.xml");
    f.run(QStringLiteral("VIRiv.showWidget('clock', 10, 20); VIRiv.showWidget('dice', 30, 40)"));
    QVERIFY(!ManagerFixture::read(file).contains("clockW"));
    f.run(QStringLiteral("VIRiv.closeWidget('clock')"));
    const QByteArray saved = ManagerFixture::read(file);
    QVERIFY(!saved.contains("clockW"));
    // The dice's entry is saved with its name and shown place as attributes.
    QVERIFY(saved.contains("<WidgetInfo Name=\"diceW\" X=\"30\" Y=\"40\""));
}

void tst_WidgetInstances::startupWidgets()
{
    // Besides the entries named below, the empty entry between the two ';' disappears when the
    // setting is written back.
    QSettings().setValue(QStringLiteral("main/loadAtStartup"),
                         QStringLiteral("ghost|1|2|N;clock|12|40|N;;dice|5|6|Y;clock|1|1|N;note|3|3|N;WLOCK|x"));
    QVERIFY(f.start());
    // The entries of widgets not installed go; the others stay, also when they open
    // nothing (an instance exists already, too few fields). A generator's opens a copy.
    QCOMPARE(QSettings().value(QStringLiteral("main/loadAtStartup")).toString(),
             QStringLiteral("clock|12|40|N;dice|5|6|Y;clock|1|1|N;note|3|3|N;WLOCK|x"));
    // Those that would stand under the bar (docked left, 60 wide) open beside it.
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(60,40) 0:note%0%0P%0%(60,3)"));
    // The dice, with Y, opens hidden, so its icon stays in the bar. WLOCKW stays in the bar too,
    // because its entry has too few fields.
    QCOMPARE(f.hiddenIds(), QStringLiteral("diceW"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW diceW noteW"));
    // Opened without being recorded in the layout.
    QCOMPARE(f.layout(), QString());
    // Filters the log for diceW's own calls: it is loaded, then unloaded to stand hidden.
    QCOMPARE(f.run(QStringLiteral("log.filter(function(e) { return e.indexOf('diceW') == 0; }).join(',')")).toString(),
             QStringLiteral("diceW.onWidgetLoad,diceW.onUnload"));

    // The widget opened hidden comes back by name.
    f.clearLog();
    // It comes back at its start-up place 5,6, not at 70,80.
    f.run(QStringLiteral("VIRiv.showWidget('dice', 70, 80)"));
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(60,40) 0:diceW(5,6) 0:note%0%0P%0%(60,3)"));
    QCOMPARE(f.log(), QStringLiteral("icon diceW.onWidgetClosing,icon diceW.onUnload,diceW.onWidgetLoad"));
    QCOMPARE(f.instanceIds(), QStringLiteral("clockW diceW note%0%0P%0%"));
}

void tst_WidgetInstances::applyLayout()
{
    const QString note = QString::fromLatin1(Note);
    // Entries: the clock shown, the dice hidden, the note instance, ghostW for a widget that is
    // not installed, the broken widget, and WLOCKW asking for window 5.
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|20|false|0;diceW|30|40|true|0;%1|50|60|false|0;ghostW|1|1|false|0;"
                                         "brokenW|2|2|false|0;WLOCKW|9|9|false|5")
                              .arg(note)));
    QVERIFY(f.start());
    // Sorts the log, so the checks do not depend on the order in which applying the layout calls
    // the handlers.
    const auto sortedLog = [this]() {
        QStringList entries = f.log().split(QLatin1Char(','), Qt::SkipEmptyParts);
        entries.sort();
        return entries.join(QLatin1Char(','));
    };

    // Opened: the clock and the note shown, the die hidden with its icon in the bar. The
    // orphan entry is gone; the broken widget's entry stays, without an instance, its
    // icon in the bar. The drag-lock widget's window does not exist: it opens in the first.
    QCOMPARE(f.shown(), QStringLiteral("0:WLOCKW(9,9) 0:clockW(10,20) 0:%1(50,60)").arg(note));
    QCOMPARE(f.hiddenIds(), QStringLiteral("diceW"));
    QCOMPARE(f.barIds(), QStringLiteral("brokenW diceW noteW"));
    QCOMPARE(f.layout(), QStringLiteral("WLOCKW(9,9,0) brokenW(2,2,0) clockW(10,20,0) diceW(30,40,0,hidden) %1(50,60,0)")
                             .arg(note));
    QCOMPARE(f.instanceIds(), QStringLiteral("WLOCKW clockW diceW %1").arg(note));
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    QVERIFY(clock);
    QCOMPARE(clock->zValue(), 0.5);
    // A catalogue widget and a generator's instance get different drop keys.
    QCOMPARE(clock->rare().dropKey, QStringLiteral("$Widget$"));
    QCOMPARE(f.child(f.window(0), note)->rare().dropKey, QStringLiteral("$GWidget$"));
    // icon brokenW.onWidgetLoad appears twice: the icon is loaded in the bar, and loaded again
    // after the broken object fails to load.
    QCOMPARE(sortedLog(),
             QStringLiteral("WLOCKW.onWidgetLoad,clockW.onWidgetLoad,diceW.onUnload,diceW.onWidgetLoad,"
                            "icon WLOCKW.onUnload,icon WLOCKW.onWidgetClosing,icon WLOCKW.onWidgetLoad,"
                            "icon brokenW.onUnload,icon brokenW.onWidgetClosing,icon brokenW.onWidgetLoad,"
                            "icon brokenW.onWidgetLoad,icon clockW.onUnload,icon clockW.onWidgetClosing,"
                            "icon clockW.onWidgetLoad,icon diceW.onWidgetLoad,icon noteW.onWidgetLoad,"
                            "%1.onWidgetLoad")
                 .arg(note));

    // Moved, shown from hidden, hidden from shown.
    LayoutStore &store = in(f.provider, &ProviderAccess::layoutSets).store();
    // The fourth argument "2" shows afterwards as the clock's zValue 2.0, while the clock stays in
    // window 0.
    store.update(QStringLiteral("clockW"), QStringLiteral("15"), QStringLiteral("25"), QStringLiteral("2"));
    store.setHidden(QStringLiteral("diceW"), false);
    store.setHidden(QStringLiteral("WLOCKW"), true);
    store.setHidden(note, true);
    f.clearLog();
    // Applying the layout moves the clock, shows the dice, hides WLOCKW and the note instance, and
    // tries the broken entry again.
    in(f.provider, &ProviderAccess::placement).applyLayout(false, false);
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(15,25) 0:diceW(30,40)"));
    QCOMPARE(clock->zValue(), 2.0);
    QCOMPARE(f.hiddenIds(), QStringLiteral("WLOCKW %1").arg(note));
    // A generator's icon never left the bar; the drag-lock widget's comes back.
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW noteW"));
    // The broken widget's entry is tried again, and its icon comes back again.
    const QString brokenAgain =
        QStringLiteral("icon brokenW.onUnload,icon brokenW.onWidgetClosing,icon brokenW.onWidgetLoad");
    // The moved clock logs nothing, and the hidden note instance is unloaded without any icon
    // call.
    QCOMPARE(sortedLog(), QStringLiteral("WLOCKW.onUnload,diceW.onWidgetLoad,icon WLOCKW.onWidgetLoad,%1,"
                                         "icon diceW.onUnload,icon diceW.onWidgetClosing,%2.onUnload")
                              .arg(brokenAgain, note));

    // Closed: the clock's entry went, and an entry of a widget that is not installed
    // leaves the layout.
    store.remove(QStringLiteral("clockW"));
    // Adds an entry for a widget that is not installed; applying the layout must drop it from the
    // store.
    store.add(QStringLiteral("ghostW"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), 0);
    f.clearLog();
    // The clock, whose entry is gone, closes into the bar; the hidden WLOCKW and note keep their
    // instances.
    in(f.provider, &ProviderAccess::placement).applyLayout(false, false);
    QCOMPARE(f.shown(), QStringLiteral("0:diceW(30,40)"));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW noteW"));
    QCOMPARE(sortedLog(), QStringLiteral("clockW.onUnload,%1,icon clockW.onWidgetLoad").arg(brokenAgain));
    QVERIFY(!store.contains(QStringLiteral("ghostW")));
    QCOMPARE(f.instanceIds(), QStringLiteral("WLOCKW diceW %1").arg(note));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_WidgetInstances::dragLockWidget_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("layoutFile");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("inFront");

    // With the lock on and no entry, WLOCKW opens at 100,100, in front of the clock.
    QTest::newRow("lock on, no entry") << true << "clockW|10|10|false|0" << "0:WLOCKW(100,100) 0:clockW(10,10)" << true;
    QTest::newRow("lock on, with an entry") << true << "WLOCKW|7|8|false|0;clockW|10|10|false|0"
                                            << "0:WLOCKW(7,8) 0:clockW(10,10)" << true;
    // With the lock off, the drag-lock widget opens only from a layout entry.
    QTest::newRow("lock off, no entry") << false << "clockW|10|10|false|0" << "0:clockW(10,10)" << false;
    QTest::newRow("lock off, with an entry") << false << "WLOCKW|7|8|false|0;clockW|10|10|false|0"
                                             << "0:WLOCKW(7,8) 0:clockW(10,10)" << false;
}

void tst_WidgetInstances::dragLockWidget()
{
    QFETCH(bool, locked);
    QFETCH(QString, layoutFile);
    QFETCH(QString, shown);
    QFETCH(bool, inFront);
    // Set before start, so that start-up reads it.
    QSettings().setValue(QStringLiteral("main/dragLock"), locked);
    QVERIFY(f.writeLayout(layoutFile));
    QVERIFY(f.start());
    QCOMPARE(f.shown(), shown);
    const bool lockShown = shown.contains(QLatin1String("WLOCKW"));
    // The drag-lock icon is in the bar exactly when the widget is not shown.
    QCOMPARE(f.barIds().contains(QLatin1String("WLOCKW")), !lockShown);
    if (inFront) {
        KSObject *lock = f.child(f.window(0), QStringLiteral("WLOCKW"));
        KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
        QVERIFY(lock && clock);
        // The drag-lock widget is stacked above the clock.
        QVERIFY(lock->zValue() > clock->zValue());
    }
    // Not recorded when the lock put it there.
    QCOMPARE(f.layout().contains(QLatin1String("WLOCKW")), layoutFile.contains(QLatin1String("WLOCKW")));

    // The lock off and the layout applied again: a drag-lock widget without an entry closes.
    if (locked && !layoutFile.contains(QLatin1String("WLOCKW"))) {
        // Runs only for the row with the lock on and no entry; after this second application only
        // the clock's instance is left.
        in(f.provider, &ProviderAccess::placement).applyLayout(false, false);
        QCOMPARE(f.shown(), QStringLiteral("0:clockW(10,10)"));
        QVERIFY(f.barIds().contains(QLatin1String("WLOCKW")));
        QCOMPARE(f.instanceIds(), QStringLiteral("clockW"));
    }
}

void tst_WidgetInstances::userDataOfOtherObjectsIsNoInstance()
{
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.showWidget('clock', 10, 20)"));
    // The snapper holds one entry, for the shown clock.
    Snapper &snapper = in(f.provider, &ProviderAccess::snapping).snapper();
    QCOMPARE(snapper.entryCount(), 1);

    // An object some other loader gave a pointer of its own.
    KSObject *other = f.app->Load(f.path("objects/dice.xml"), f.window(0), QStringLiteral("stranger"), false, nullptr);
    QVERIFY(other);
    int foreign = 0;
    // Its userData points at a local int, not at a WidgetInstance.
    other->userData = &foreign;
    // moveTo still moves the object to 40,50 but adds no snapper entry, so userData alone does not
    // make the object an instance.
    f.run(QStringLiteral("VIRiv.moveTo(MAIN.WidgetsContainerMask.WidgetsContainer0.stranger, 40, 50)"));
    QCOMPARE(QPoint(other->x(), other->y()), QPoint(40, 50));
    QCOMPARE(snapper.entryCount(), 1);

    // The object of a closed instance no longer names it.
    KSObject *clock = f.child(f.window(0), QStringLiteral("clockW"));
    // The object of a shown instance carries userData; closing must clear it.
    QVERIFY(clock && clock->userData);
    f.run(QStringLiteral("VIRiv.closeWidget('clock')"));
    QVERIFY(!clock->userData);
}

void tst_WidgetInstances::unloadFreesEveryInstance()
{
    QVERIFY(f.writeLayout(
        QStringLiteral("clockW|10|20|false|0;diceW|30|40|true|0;%1|50|60|false|0").arg(QLatin1String(Note))));
    QVERIFY(f.start());
    // A QPointer becomes null when its QObject is destroyed, so it can watch the instances across
    // stop.
    QList<QPointer<WidgetInstance>> open;
    // Window 0's instances: the clock, the hidden dice and the note instance, three in all.
    for (WidgetInstance *instance : in(f.provider, &ProviderAccess::instances)[0])
        open << instance;
    QCOMPARE(open.size(), 3);
    // The catalogue's Widget for clock, watched the same way.
    QPointer<Widget> clock = in(f.provider, &ProviderAccess::catalogue).value(QStringLiteral("clock"));
    QVERIFY(clock);
    // Stopping must destroy every instance and the catalogue widget.
    f.stop();
    for (const QPointer<WidgetInstance> &instance : open)
        QVERIFY(!instance);
    QVERIFY(!clock);
}

void tst_WidgetInstances::unreadCatalogueKeepsTheArrangement_data()
{
    QTest::addColumn<QByteArray>("catalogue"); // widgets.xml at the first start; null: none
    QTest::addColumn<QString>("logged");       // pattern of the warning; empty: none

    // The file ends inside the dice's element; the clock, read before the error, is still known.
    QTest::newRow("broken after the clock")
        << QByteArray("<Widgets>\n<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" "
                      "Icon=\"objects/clock.icon.xml\"/>\n<Widget UniqueId=\"dice\" Widget=")
        << QStringLiteral("widgets\\.xml\" line 3: .*keep their places");
    // A closing tag with no opening tag breaks the file after the clock.
    QTest::newRow("a stray closing tag after the clock")
        << QByteArray("<Widgets>\n<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" "
                      "Icon=\"objects/clock.icon.xml\"/>\n</Other>\n<Widget UniqueId=\"dice\"/></Widgets>")
        << QStringLiteral("widgets\\.xml\" line 3: .*keep their places");
    // No widgets.xml at all: no warning is expected, and nothing opens.
    QTest::newRow("no catalogue at all") << QByteArray() << QString();
}

// A catalogue that could not be read whole may lack widgets that are installed: their
// layout entries and start-up entries stay as they were (they show nothing), and come
// back once the file is mended.
void tst_WidgetInstances::unreadCatalogueKeepsTheArrangement()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(QString, logged);
    // Kept so the catalogue can be mended in the second half.
    const QByteArray whole = ManagerFixture::read(f.path("widgets.xml"));
    // A null QByteArray marks the row without a file; the other rows write their broken catalogue.
    if (catalogue.isNull())
        QVERIFY(QFile::remove(f.path("widgets.xml")));
    else
        QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
    // The dice's entry asks for window 1.
    QVERIFY(f.writeLayout(QStringLiteral("clockW|10|20|false|0;diceW|30|40|false|1")));
    // The start-up entry for the dice, which must come through unchanged.
    QSettings().setValue(QStringLiteral("main/loadAtStartup"), QStringLiteral("dice|5|6|N"));
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    QVERIFY(f.start());
    // With a partial catalogue the clock still opens; with none, nothing opens.
    QCOMPARE(f.shown(), catalogue.isNull() ? QString() : QStringLiteral("0:clockW(10,20)"));
    // A change of the layout is saved with the unread widget's entry as it was.
    f.run(QStringLiteral("VIRiv.changeBackground('images/backgrounds/BackL.png')"));
    f.stop();
    // The dice's entry is written back with its place even though the dice was never read.
    QVERIFY(ManagerFixture::read(f.path("layouts/LayoutP0.xml")).contains("<WidgetInfo Name=\"diceW\" X=\"30\" Y=\"40\""));
    QCOMPARE(QSettings().value(QStringLiteral("main/loadAtStartup")).toString(), QStringLiteral("dice|5|6|N"));

    // Mended, the widgets stand where they were.
    QVERIFY(ManagerFixture::write(f.path("widgets.xml"), whole));
    // The second start reads the restored catalogue together with the saved layout.
    QVERIFY(f.start());
    // Both widgets stand at their layout places, the dice in window 1; its start-up entry opens
    // nothing more, because an instance already exists.
    QCOMPARE(f.shown(), QStringLiteral("0:clockW(10,20) 1:diceW(30,40)"));
}

// QTEST_MAIN creates the application object and runs each private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_WidgetInstances)
#include "tst_WidgetInstances.moc"
