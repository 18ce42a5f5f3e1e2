// The widget selector in the running engine, with the real main provider over a
// temporary application directory: its rows, the event numbers it takes, opening and
// closing rows, the switch and the catalogue, widgets removed when the selector closes,
// the install row, and uninstalling. Every step runs inside the selector's own loop,
// queued before it opens; the selector is closed by its steps or after them.

#include "FLWidgetItem.h"
#include "FifoTrap.h"
#include "HostileXml.h"
#include "IConfiguratorPanel.h"
#include "KSErrorNote.h"
#include "ListEditor.h"
#include "ManagerFixture.h"
#include "OKCancelPanel.h"
#include "OutsideXmlReader.h"
#include "SelectorFixture.h"
#include "StandardPanel.h"
#include "Widget.h"
#include "WidgetsSelector.h"

#include <QAction>
#include <QChildEvent>
#include <QDomDocument>
#include <QGraphicsTextItem>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>

using namespace SelectorFixture;

// Counts the windows made as children of a widget: the install window opens that way.
class WindowCounter : public QObject
{
public:
    int windows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
                ++windows;
        }
        return false;
    }
};

class tst_WidgetsSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init();
    void cleanup() { f.cleanup(); }

    // First: the event numbers are taken at the first show of the process.
    void eventNumbers();
    void rowsOfTheCatalogue();
    void openSaveAndClose();
    void disableAndClose();
    void disableAndEnableAgain();
    void temporaryOfTheCatalogueIsNeverWrittenThrough();
    void switchChangeNotMade_data();
    void switchChangeNotMade();
    void installRowOpensTheInstaller();
    void malformedCatalogueIsShown();
    void duplicateIdTakesTheFirstEntry_data();
    void duplicateIdTakesTheFirstEntry();
    void catalogueBeyondItsBoundsIsShown_data();
    void catalogueBeyondItsBoundsIsShown();
    void failedUninstallKeepsTheRow();
    void uninstallRemovesTheWidget();
    void rowsFollowAnInstallWhileOpen();
    void rowsStayInViewAfterSaveOrUninstall_data();
    void rowsStayInViewAfterSaveOrUninstall();
    void openedPanelIsScrolledIntoView();
    void retriedTapOnTheMovedPanelAsksFirst();
    void windowsStandOverTheTodayScreen();

private:
    // An uninstall record for the dice, which makes it an installed widget: it names the
    // dice's object file.
    bool writeDiceUninstallRecord()
    {
        return ManagerFixture::write(f.path("uninstall/dice.xml"),
                                     QStringLiteral("<Uninstall><File Name=\"%1\"/></Uninstall>")
                                         .arg(f.path("objects/dice.xml"))
                                         .toUtf8());
    }
    // Opens the selector and runs `steps` inside its loop: false when a check in them failed
    // (the failure is already recorded; the test stops on it).
    bool openSelector(const std::function<void(WidgetsSelector *)> &steps)
    {
        whenSelectorShown(this, steps);
        f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
        return !QTest::currentTestFailed();
    }
    static FlickList *listOf(WidgetsSelector *selector) { return selector->findChild<FlickList *>(); }
    static FLWidgetItem *rowOf(WidgetsSelector *selector, const QString &id)
    {
        FlickList *list = listOf(selector);
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
            if (row && row->uniqueId == id)
                return row;
        }
        return nullptr;
    }
    // The unique ids of the widget rows, in the list's order.
    static QStringList rowIds(FlickList *list)
    {
        QStringList ids;
        for (int i = 0; i < list->count(); ++i) {
            if (auto *row = qobject_cast<FLWidgetItem *>(list->item(i)))
                ids << row->uniqueId;
        }
        return ids;
    }
    bool inCatalogue(const QString &id) { return in(f.provider, &ProviderAccess::catalogue).contains(id); }
    QByteArray catalogueFile() { return ManagerFixture::read(f.path("widgets.xml")); }
    // The Disabled attribute of the widget's entry in widgets.xml.
    QString disabledAttribute(const QString &id)
    {
        QDomDocument document;
        document.setContent(catalogueFile());
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.attribute(QStringLiteral("UniqueId")) == id)
                return e.attribute(QStringLiteral("Disabled"), QStringLiteral("(none)"));
        }
        return QStringLiteral("(no entry)");
    }

    // The words of the notes that stand on the Today screen.
    QStringList notes()
    {
        QStringList words;
        for (QGraphicsItem *item : f.app->scene()->items()) {
            auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
            if (note && note->isVisible()) {
                for (QGraphicsItem *child : note->childItems()) {
                    if (auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(child))
                        words << text->toPlainText();
                }
            }
        }
        return words;
    }

    ManagerFixture f;
    QString logFile;
};

void tst_WidgetsSelector::init()
{
    QVERIFY(f.init());
    QVERIFY(QDir().mkpath(f.path("configurators")));
    QVERIFY(QDir().mkpath(f.path("uninstall")));
    QVERIFY(QFile::link(QStringLiteral(FIXTURE_CONFIGURATOR), f.path("configurators/Fixture.so")));
    logFile = f.path("configurator.log");
    qputenv("KESTROX_FIXTURE_CONFIGURATOR_LOG", QFile::encodeName(logFile));
    // Three widgets: the clock with the fixture configurator and a description, the note
    // disabled, the dice with a Disabled value that is not exactly "true".
    QVERIFY(ManagerFixture::write(
        f.path("widgets.xml"),
        "<Widgets>"
        "<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\" FriendlyName=\"Clock\" "
        "About=\"Tells the time.\" Configurator=\"Fixture.dll\"/>"
        "<Widget UniqueId=\"note\" Widget=\"objects/note.xml\" Icon=\"objects/note.icon.xml\" FriendlyName=\"Note\" "
        "Generator=\"true\" Disabled=\"true\"/>"
        "<Widget UniqueId=\"dice\" Widget=\"objects/dice.xml\" Icon=\"objects/dice.icon.xml\" FriendlyName=\"Dice\" "
        "Disabled=\"TRUE\"/>"
        "</Widgets>"));
}

void tst_WidgetsSelector::eventNumbers()
{
    QCOMPARE(WidgetsSelector::UninstallEvt, 0);
    QCOMPARE(WidgetsSelector::InstallEvt, 0);
    QVERIFY(f.start());
    QVERIFY(openSelector({}));
    QCOMPARE(WidgetsSelector::UninstallEvt, 1013);
    QCOMPARE(WidgetsSelector::InstallEvt, 1014);
    // A later show takes no more.
    QVERIFY(openSelector({}));
    QCOMPARE(WidgetsSelector::UninstallEvt, 1013);
    QCOMPARE(WidgetsSelector::InstallEvt, 1014);
    QCOMPARE(f.app->userCustomEvent(), 1015);
}

void tst_WidgetsSelector::rowsOfTheCatalogue()
{
    QVERIFY(f.start());
    const QRect screen = f.container->deviceScreen();
    QStringList rows;
    QString title;
    QRect geometry;
    bool noteSwitch = true;
    QStringList actions;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        title = selector->windowTitle();
        geometry = selector->geometry();
        for (QAction *a : selector->findChild<QMenuBar *>(QStringLiteral("menuBar"))->actions())
            actions << a->text();
        FlickList *list = listOf(selector);
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
            rows << (row ? QStringLiteral("%1|%2|%3|%4|%5|%6")
                               .arg(row->friendlyName, row->uniqueId, row->configurator, row->description)
                               .arg(row->enabled)
                               .arg(row->height())
                         : QStringLiteral("text|%1").arg(list->item(i)->height()));
        }
        FLWidgetItem *note = rowOf(selector, QStringLiteral("note"));
        tapTwice(list, note);
        noteSwitch = note->standardPanel->switchState();
    }));
    QCOMPARE(title, QStringLiteral("Widgets Configuration"));
    // Maximised over the device screen.
    QCOMPARE(screen.size(), QSize(240, 320));
    QCOMPARE(geometry, screen);
    QCOMPARE(actions, QStringList{QStringLiteral("Close")});
    QCOMPARE(rows, QStringList({QStringLiteral("text|40"),
                                QStringLiteral("Application Configuration|main|KSConfigurators.dll||1|40"),
                                QStringLiteral("Clock|clock|Fixture.dll|Tells the time.|1|40"),
                                QStringLiteral("Note|note|||0|40"), QStringLiteral("Dice|dice|||1|40")}));
    QVERIFY(!noteSwitch);
}

void tst_WidgetsSelector::openSaveAndClose()
{
    QVERIFY(f.start());
    QStringList steps;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *clock = rowOf(selector, QStringLiteral("clock"));
        tapTwice(list, clock);
        steps << QStringLiteral("open %1").arg(clock->height());
        tap(list, clock, QPointF(20, 5));
        steps << QStringLiteral("third tap %1").arg(clock->height());
        tap(list, clock, QPointF(20, 5));
        steps << QStringLiteral("again %1").arg(clock->height());
        tap(list, clock->okCancelPanel, QPointF(20, 20));
        steps << QStringLiteral("saved %1").arg(clock->height());
    }));
    // Name, standard panel with About (3 lines), settings (2), Save/Cancel.
    QCOMPARE(steps, QStringList({"open 280", "third tap 40", "again 280", "saved 40"}));
    const QStringList lines = takeLog(logFile);
    QCOMPARE(lines.count(QStringLiteral("apply")), 1);
    QCOMPARE(lines.count(QStringLiteral("~panel")), 2);
    QCOMPARE(lines.count(QStringLiteral("unload")), 2);
}

void tst_WidgetsSelector::disableAndClose()
{
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.showWidget('clock', 10, 20)"));
    f.clearLog();
    bool stillThere = false;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *clock = rowOf(selector, QStringLiteral("clock"));
        tapTwice(list, clock);
        tap(list, clock->standardPanel, QPointF(60, 20));
        QVERIFY(!clock->enabled);
        // It keeps running until the selector closes.
        stillThere = inCatalogue(QStringLiteral("clock"));
    }));
    QVERIFY(stillThere);
    QCOMPARE(disabledAttribute(QStringLiteral("clock")), QStringLiteral("true"));
    QVERIFY(!inCatalogue(QStringLiteral("clock")));
    QCOMPARE(f.log().split(QLatin1Char(',')).count(QStringLiteral("clockW.onUnload")), 1);
    QVERIFY(!QFile::exists(f.path("widgets.tmp")));
}

// The catalogue is written to "widgets.tmp" and renamed over: whatever stands in the
// temporary's place (here a link to a pipe, where the write would wait for a reader for
// good) is replaced, never written through, and the catalogue is a file of its own.
void tst_WidgetsSelector::temporaryOfTheCatalogueIsNeverWrittenThrough()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    FifoWriterTrap pipe(elsewhere.filePath(QStringLiteral("pipe")));
    QVERIFY(pipe.isMade());
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("pipe")), f.path("widgets.tmp")));
    QVERIFY(f.start());
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *dice = rowOf(selector, QStringLiteral("dice"));
        tapTwice(list, dice);
        tap(list, dice->standardPanel, QPointF(60, 20));
    }));
    QCOMPARE(disabledAttribute(QStringLiteral("dice")), QStringLiteral("true"));
    QVERIFY(!QFileInfo(f.path("widgets.xml")).isSymLink());
    QVERIFY(!QFileInfo::exists(f.path("widgets.tmp")) && !QFileInfo(f.path("widgets.tmp")).isSymLink());
    pipe.finish();
    QVERIFY(!pipe.sprung());
    QVERIFY(ManagerFixture::boxTexts().isEmpty());
}

void tst_WidgetsSelector::disableAndEnableAgain()
{
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.showWidget('clock', 10, 20)"));
    f.clearLog();
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *clock = rowOf(selector, QStringLiteral("clock"));
        tapTwice(list, clock);
        tap(list, clock->standardPanel, QPointF(60, 20));
        tap(list, clock->standardPanel, QPointF(60, 20));
        QVERIFY(clock->enabled);
    }));
    QCOMPARE(disabledAttribute(QStringLiteral("clock")), QStringLiteral("false"));
    QVERIFY(inCatalogue(QStringLiteral("clock")));
    QVERIFY(!f.log().contains(QLatin1String("onUnload")));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_WidgetsSelector::switchChangeNotMade_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("catalogue"); // written once the selector is open; empty: as it is
    QTest::addColumn<bool>("blockTemporary");  // "widgets.tmp" cannot be written
    QTest::addColumn<QStringList>("boxes");

    const QByteArray conf = "<Widgets><Widget UniqueId=\"CONF\" Widget=\"objects/clock.xml\" "
                            "Icon=\"objects/clock.icon.xml\" FriendlyName=\"Conf\"/>"
                            "</Widgets>";
    QTest::newRow("CONF cannot be disabled")
        << "CONF" << conf << false << QStringList{QStringLiteral("Error: This widget cannot be disabled.")};
    // It opened: the box says where it is malformed, not that it could not be opened.
    const QByteArray malformed("<Widgets>\n<Widget UniqueId=\"dice\"");
    QDomDocument reader;
    const OutsideXmlResult read = OutsideXmlReader::setContent(&reader, malformed, QStringLiteral("widgets.xml"));
    QCOMPARE(read.line, 2);
    QTest::newRow("malformed catalogue") << "dice" << malformed << false
                                         << QStringList{QStringLiteral("Error: ") + read.toString()};
    QTest::newRow("catalogue cannot be written")
        << "dice" << QByteArray() << true << QStringList{QStringLiteral("Error: Could not write widgets.xml.")};
    // Edited since the rows were read: the switch changes nothing, and says so.
    const QStringList noEntry{QStringLiteral("Error: The widget dice is not in widgets.xml; nothing was changed.")};
    QTest::newRow("entry gone from the catalogue")
        << "dice"
        << QByteArray("<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\" "
                      "FriendlyName=\"Clock\"/></Widgets>")
        << false << noEntry;
    QTest::newRow("catalogue gone") << "dice" << QByteArray("(removed)") << false << noEntry;
}

void tst_WidgetsSelector::switchChangeNotMade()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, catalogue);
    QFETCH(bool, blockTemporary);
    QFETCH(QStringList, boxes);
    if (id == QLatin1String("CONF"))
        QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
    QVERIFY(f.start());
    if (blockTemporary)
        QVERIFY(QDir().mkpath(f.path("widgets.tmp/x")));
    QByteArray before;
    bool switchAfter = false;
    bool rowAfter = false;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        if (catalogue == "(removed)")
            QFile::remove(f.path("widgets.xml"));
        else if (!catalogue.isEmpty() && id != QLatin1String("CONF"))
            QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
        before = catalogueFile();
        FlickList *list = listOf(selector);
        FLWidgetItem *row = rowOf(selector, id);
        tapTwice(list, row);
        tap(list, row->standardPanel, QPointF(60, 20));
        switchAfter = row->standardPanel->switchState();
        rowAfter = row->enabled;
    }));
    QCOMPARE(ManagerFixture::boxTexts().join(" / "), boxes.join(" / "));
    QCOMPARE(catalogueFile(), before);
    QVERIFY(switchAfter);
    QVERIFY(rowAfter);
    QVERIFY(inCatalogue(id));
}

// A catalogue that is not well-formed is shown to the person with its file and line: as a
// note on the Today screen from start-up, and in a box when the selector opens (which
// lists the widgets before the fault). Mended, the next reading takes the note away.
void tst_WidgetsSelector::malformedCatalogueIsShown()
{
    const QByteArray whole = catalogueFile();
    QVERIFY(ManagerFixture::write(f.path("widgets.xml"),
                                  "<Widgets>\n<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" "
                                  "Icon=\"objects/clock.icon.xml\" FriendlyName=\"Clock\"/>\n<Widget UniqueId=\"dice\" <"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("widgets\\.xml\" line 3: ")));
    QVERIFY(f.start());
    QStringList shown = notes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(QLatin1String("widgets.xml, line 3, column ")), qPrintable(shown.first()));

    QStringList rows;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        for (int i = 0; i < list->count(); ++i) {
            if (auto *row = qobject_cast<FLWidgetItem *>(list->item(i)))
                rows << row->uniqueId;
        }
        // Mended while the selector is open: read again as it closes.
        QVERIFY(ManagerFixture::write(f.path("widgets.xml"), whole));
    }));
    QCOMPARE(rows, QStringList({QStringLiteral("main"), QStringLiteral("clock")}));
    const QStringList boxes = ManagerFixture::boxTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QLatin1String("Error: widgets.xml, line 3, column ")), qPrintable(boxes.first()));
    QVERIFY(notes().isEmpty());
    QVERIFY(inCatalogue(QStringLiteral("dice")));
}

void tst_WidgetsSelector::duplicateIdTakesTheFirstEntry_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<int>("firstLine");     // where the entry taken stands
    QTest::addColumn<int>("duplicateLine"); // and its duplicate
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<QStringList>("switched"); // the clock entries' Disabled after one tap on the switch

    const QByteArray clock = "<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\" ";
    const QByteArray dice = "<Widget UniqueId=\"dice\" Widget=\"objects/dice.xml\" Icon=\"objects/dice.icon.xml\" "
                            "FriendlyName=\"Dice\"/>\n";
    QTest::newRow("both enabled")
        << "<Widgets>\n" + clock + "FriendlyName=\"Clock\"/>\n" + dice + clock + "FriendlyName=\"Other\"/>\n</Widgets>"
        << 2 << 4 << true << QStringList{"true", "(none)"};
    // The second must not stand in for a first that is switched off.
    QTest::newRow("the first disabled")
        << "<Widgets>\n" + clock + "FriendlyName=\"Clock\" Disabled=\"true\"/>\n" + dice + clock
               + "FriendlyName=\"Other\"/>\n</Widgets>"
        << 2 << 4 << false << QStringList{"false", "(none)"};
    QTest::newRow("the first deeper in the file")
        << "<Widgets>\n<Group>\n" + clock + "FriendlyName=\"Clock\"/>\n</Group>\n" + dice + clock
               + "FriendlyName=\"Other\"/>\n</Widgets>"
        << 3 << 6 << true << QStringList{"true", "(none)"};
}

// A hand-edited catalogue may hold an id twice. The first entry is the widget's, for the
// catalogue, the selector's rows and its switch alike; the second is left out, and the
// person is told where it stands, as for a malformed catalogue.
void tst_WidgetsSelector::duplicateIdTakesTheFirstEntry()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(int, firstLine);
    QFETCH(int, duplicateLine);
    QFETCH(bool, firstEnabled);
    QFETCH(QStringList, switched);
    const auto clockEntries = [this] {
        QDomDocument document;
        document.setContent(catalogueFile());
        QStringList disabled;
        const QDomNodeList widgets = document.elementsByTagName(QStringLiteral("Widget"));
        for (int i = 0; i < widgets.count(); ++i) {
            const QDomElement e = widgets.at(i).toElement();
            if (e.attribute(QStringLiteral("UniqueId")) == QLatin1String("clock"))
                disabled << e.attribute(QStringLiteral("Disabled"), QStringLiteral("(none)"));
        }
        return disabled;
    };
    QVERIFY(ManagerFixture::write(f.path("widgets.xml"), catalogue));
    QVERIFY(f.start());
    const QRegularExpression words(
        QStringLiteral("^widgets\\.xml, line %1, column \\d+: the widget id \"clock\" is taken by the entry on "
                       "line %2: this entry is left out$")
            .arg(duplicateLine)
            .arg(firstLine));
    const QStringList shown = notes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(words.match(shown.first()).hasMatch(), qPrintable(shown.first()));
    QCOMPARE(inCatalogue(QStringLiteral("clock")), firstEnabled);

    QStringList rows;
    bool switchBefore = !firstEnabled;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        for (int i = 0; i < list->count(); ++i) {
            if (auto *row = qobject_cast<FLWidgetItem *>(list->item(i)))
                rows << row->uniqueId + QLatin1Char('|') + row->friendlyName;
        }
        FLWidgetItem *row = rowOf(selector, QStringLiteral("clock"));
        tapTwice(list, row);
        switchBefore = row->standardPanel->switchState();
        tap(list, row->standardPanel, QPointF(60, 20));
    }));
    QCOMPARE(rows, QStringList({"main|Application Configuration", "clock|Clock", "dice|Dice"}));
    QCOMPARE(switchBefore, firstEnabled);
    QCOMPARE(clockEntries(), switched);
    const QStringList boxes = ManagerFixture::boxTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(words.match(boxes.first().mid(int(strlen("Error: ")))).hasMatch(), qPrintable(boxes.first()));
    // Read again as the selector closes: the switched entry decides, the duplicate still not.
    QCOMPARE(inCatalogue(QStringLiteral("clock")), !firstEnabled);
    QCOMPARE(notes().size(), 1);
}

void tst_WidgetsSelector::catalogueBeyondItsBoundsIsShown_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");   // the selector's rows, "main" included
    QTest::addColumn<QString>("said"); // the box's words after the file's name
    QTest::addColumn<QByteArray>("document"); // written after the start, for "document"
    QTest::newRow("a pipe") << "pipe" << 1 << "line 1, column 1: the file is not a regular file" << QByteArray();
    QTest::newRow("2,001 widgets") << "widgets" << 2001 << "more than 2000 widgets; the rest are not read"
                                   << QByteArray();
    // At the catalogue's bound.
    for (const HostileXml::Document &d : HostileXml::documents("Widgets", "a", 1024 * 1024))
        QTest::newRow(d.name) << "document" << 1 << "" << d.bytes;
}

// The selector reads the catalogue within the same bounds as the Today screen, and says
// where it stopped as for a malformed catalogue: past the count of widgets, or past the
// bounds of an outside document.
void tst_WidgetsSelector::catalogueBeyondItsBoundsIsShown()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(QString, said);
    QFETCH(QByteArray, document);
    QFile::remove(f.path("widgets.xml"));
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("pipe")) {
        fifo = std::make_unique<FifoTrap>(f.path("widgets.xml"));
        QVERIFY(fifo->isMade());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("widgets\\.xml")));
    }
    QVERIFY(f.start());
    if (kind == QLatin1String("widgets")) {
        // Disabled, so that the catalogue read again as the selector closes loads none.
        QByteArray file = "<Widgets>";
        for (int i = 0; i < 2001; ++i)
            file += "<Widget UniqueId=\"w" + QByteArray::number(i) + "\" Disabled=\"true\"/>";
        QVERIFY(ManagerFixture::write(f.path("widgets.xml"), file + "</Widgets>"));
    }
    if (kind == QLatin1String("document"))
        QVERIFY(ManagerFixture::write(f.path("widgets.xml"), document));
    int listed = 0;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        for (int i = 0; i < list->count(); ++i)
            listed += qobject_cast<FLWidgetItem *>(list->item(i)) ? 1 : 0;
        selector->close();
    }));
    QCOMPARE(listed, rows);
    const QStringList boxes = ManagerFixture::boxTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QLatin1String("Error: widgets.xml, line ")) && boxes.first().endsWith(said),
             qPrintable(boxes.first()));
    if (!document.isEmpty()) // the reader's words, not the file's bound
        QVERIFY2(!boxes.first().contains(QLatin1String("the file is")), qPrintable(boxes.first()));
    if (fifo)
        QVERIFY(!fifo->sprung());
    QFile::remove(f.path("widgets.xml"));
}

void tst_WidgetsSelector::installRowOpensTheInstaller()
{
    QVERIFY(f.start());
    WindowCounter counter;
    int afterOneTap = -1;
    int afterTwoTaps = -1;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        f.container->installEventFilter(&counter);
        tap(list, list->item(0), QPointF(20, 5));
        QCoreApplication::sendPostedEvents(selector);
        afterOneTap = counter.windows;
        tap(list, list->item(0), QPointF(20, 5));
        QCoreApplication::sendPostedEvents(selector);
        afterTwoTaps = counter.windows;
        f.container->removeEventFilter(&counter);
    }));
    QCOMPARE(afterOneTap, 0);
    QCOMPARE(afterTwoTaps, 1);
}

void tst_WidgetsSelector::failedUninstallKeepsTheRow()
{
    QVERIFY(f.start());
    int rowsBefore = 0;
    int rowsAfter = 0;
    bool closed = false;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        rowsBefore = list->count();
        FLWidgetItem *clock = rowOf(selector, QStringLiteral("clock"));
        tapTwice(list, clock);
        MessageBoxes::queueAnswer(IDYES);
        tap(list, clock->standardPanel, QPointF(120, 60));
        QCoreApplication::sendPostedEvents(selector);
        rowsAfter = list->count();
        closed = !clock->standardPanel && clock->height() == 40.0f && rowOf(selector, QStringLiteral("clock")) == clock;
    }));
    QCOMPARE(rowsAfter, rowsBefore);
    QVERIFY(closed);
    const std::vector<MessageBoxes::Record> records = MessageBoxes::records();
    QCOMPARE(records.size(), size_t(2));
    QCOMPARE(records.at(0).kind, MessageBoxes::Question);
    QCOMPARE(records.at(1).kind, MessageBoxes::Critical);
    QCOMPARE(QString::fromStdString(records.at(1).title), QStringLiteral("Error"));
    QCOMPARE(QString::fromStdString(records.at(1).text),
             QStringLiteral("Could not remove the widget from the application. \n\nError: "
                            "This widget cannot be uninstalled."));
    QVERIFY(inCatalogue(QStringLiteral("clock")));
}

void tst_WidgetsSelector::uninstallRemovesTheWidget()
{
    // The dice's uninstall record names its two object files.
    QVERIFY(ManagerFixture::write(f.path("uninstall/dice.xml"),
                                  QStringLiteral("<Uninstall><File Name=\"%1\"/><File Name=\"%2\"/></Uninstall>")
                                      .arg(f.path("objects/dice.xml"), f.path("objects/dice.icon.xml"))
                                      .toUtf8()));
    QVERIFY(f.start());
    f.run(QStringLiteral("VIRiv.showWidget('dice', 10, 20)"));
    QVERIFY(f.run(QStringLiteral("VIRiv.findWidget('dice')")).isQObject());
    f.clearLog();
    QStringList ids;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FLWidgetItem *dice = rowOf(selector, QStringLiteral("dice"));
        // Two uninstall taps queued before either ran: the second finds the row gone, and
        // asks nothing.
        MessageBoxes::queueAnswer(IDYES);
        selector->uninstall(dice);
        selector->uninstall(dice);
        QCoreApplication::sendPostedEvents(selector);
        FlickList *list = listOf(selector);
        for (int i = 1; i < list->count(); ++i)
            ids << qobject_cast<FLWidgetItem *>(list->item(i))->uniqueId;
    }));
    QCOMPARE(ids, QStringList({"main", "clock", "note"}));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList({"Uninstall: Uninstall Dice? Its files and settings are removed."}));
    QVERIFY(!QFile::exists(f.path("objects/dice.xml")));
    QVERIFY(!QFile::exists(f.path("objects/dice.icon.xml")));
    QVERIFY(!QFile::exists(f.path("uninstall/dice.xml")));
    QVERIFY(!catalogueFile().contains("dice"));
    QVERIFY(!inCatalogue(QStringLiteral("dice")));
    QCOMPARE(f.log(), QStringLiteral("diceW.onUnload"));
    QVERIFY(f.run(QStringLiteral("VIRiv.findWidget('dice')")).isNull());
}

// A package installed from the open selector ("Install new Widgets") gives its widget a
// row at once, without closing and opening the selector again; the rows there before keep
// their state (the clock's stays open). Uninstalling it takes the row away again.
void tst_WidgetsSelector::rowsFollowAnInstallWhileOpen()
{
    // The sample's settings join the definitions file.
    QVERIFY(ManagerFixture::write(f.path("configurators/simple.xml"), "<Configurators/>"));
    QVERIFY(f.start());
    QVERIFY(QDir().mkpath(f.path("install")));
    QVERIFY(QFile::copy(QStringLiteral(KESTROX_SAMPLE_PACKAGE), f.path("install/SampleWidget.zip")));
    QStringList before;
    QStringList afterInstall;
    QStringList afterUninstall;
    bool clockStillOpen = false;
    QString sampleName;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        before = rowIds(list);
        tapTwice(list, rowOf(selector, QStringLiteral("clock")));
        QPointer<FLWidgetItem> clock = rowOf(selector, QStringLiteral("clock"));
        QVERIFY(clock && clock->standardPanel);
        tapTwice(list, list->item(0));
        QCoreApplication::sendPostedEvents(selector);
        afterInstall = rowIds(list);
        clockStillOpen = clock && clock == rowOf(selector, QStringLiteral("clock")) && clock->standardPanel;
        if (FLWidgetItem *sample = rowOf(selector, QStringLiteral("sample"))) {
            sampleName = sample->friendlyName;
            MessageBoxes::queueAnswer(IDYES);
            selector->uninstall(sample);
            QCoreApplication::sendPostedEvents(selector);
        }
        afterUninstall = rowIds(list);
    }));
    QCOMPARE(before, QStringList({"main", "clock", "note", "dice"}));
    QVERIFY(!QFile::exists(f.path("install/SampleWidget.zip")));
    QCOMPARE(afterInstall, QStringList({"main", "clock", "note", "dice", "sample"}));
    QVERIFY(!sampleName.isEmpty());
    QVERIFY(clockStillOpen);
    QCOMPARE(afterUninstall, before);
    QCOMPARE(ManagerFixture::boxTexts(),
             QStringList({QStringLiteral("Uninstall: Uninstall %1? Its files and settings are removed.").arg(sampleName)}));
}

void tst_WidgetsSelector::rowsStayInViewAfterSaveOrUninstall_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("uninstall"); // "Uninstall Widget.."; else "Save"
    QTest::newRow("Save at the end of the list") << "clock" << false;
    QTest::newRow("Uninstall of the last widget") << "dice" << true;
}

// The person scrolls down to the line they tap ("Save", "Uninstall Widget.."); the row
// then shrinks or goes, and the list must not stay scrolled into the empty space below.
void tst_WidgetsSelector::rowsStayInViewAfterSaveOrUninstall()
{
    QFETCH(QString, id);
    QFETCH(bool, uninstall);
    QVERIFY(writeDiceUninstallRecord());
    QVERIFY(f.start());
    int rows = 0;
    int firstTop = -1;
    int lastBottom = -1;
    int viewHeight = 0;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *row = rowOf(selector, id);
        tapTwice(list, row);
        // The tapped line at the top of the list.
        QGraphicsItem *line = uninstall ? static_cast<QGraphicsItem *>(row->standardPanel)
                                        : static_cast<QGraphicsItem *>(row->okCancelPanel);
        const qreal lineY = line->mapToScene(QPointF(0, uninstall ? 40 : 0)).y();
        list->verticalScrollBar()->setValue(static_cast<int>(lineY));
        if (uninstall)
            MessageBoxes::queueAnswer(IDYES);
        tap(list, line, QPointF(20, uninstall ? 60 : 20));
        QCoreApplication::sendPostedEvents(selector);
        rows = list->count();
        IFlickListItem *first = list->item(0);
        IFlickListItem *last = list->item(list->count() - 1);
        firstTop = list->mapFromScene(QPointF(0, first->y())).y();
        lastBottom = list->mapFromScene(QPointF(0, last->y() + last->height())).y();
        viewHeight = list->viewport()->height();
    }));
    QCOMPARE(rows, uninstall ? 4 : 5);
    // Every row fits in the window: the list shows them all from the first.
    QVERIFY2(lastBottom <= viewHeight, qPrintable(QString::number(lastBottom)));
    QCOMPARE(firstTop, 0);
}

// The panel of a row near the end of the list opens in view: the list scrolls as far as it
// takes to show the whole row with its panel, when the window has room for it.
void tst_WidgetsSelector::openedPanelIsScrolledIntoView()
{
    // Seven rows: the last one's panel would end below the window.
    QVERIFY(ManagerFixture::write(
        f.path("widgets.xml"),
        "<Widgets>"
        "<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\" FriendlyName=\"Clock\"/>"
        "<Widget UniqueId=\"note\" Widget=\"objects/note.xml\" Icon=\"objects/note.icon.xml\" FriendlyName=\"Note\"/>"
        "<Widget UniqueId=\"WLOCK\" Widget=\"objects/wlock.xml\" Icon=\"objects/wlock.icon.xml\" FriendlyName=\"Lock\"/>"
        "<Widget UniqueId=\"broken\" Widget=\"objects/missing.xml\" Icon=\"objects/broken.icon.xml\" "
        "FriendlyName=\"Broken\"/>"
        "<Widget UniqueId=\"dice\" Widget=\"objects/dice.xml\" Icon=\"objects/dice.icon.xml\" FriendlyName=\"Dice\" "
        "About=\"Rolls.\"/>"
        "</Widgets>"));
    QVERIFY(f.start());
    int top = -1;
    int bottom = -1;
    int viewHeight = 0;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *row = rowOf(selector, QStringLiteral("dice"));
        tapTwice(list, row);
        QVERIFY(row->standardPanel);
        top = list->mapFromScene(QPointF(0, row->y())).y();
        bottom = list->mapFromScene(QPointF(0, row->y() + row->height())).y();
        viewHeight = list->viewport()->height();
    }));
    QVERIFY2(bottom <= viewHeight, qPrintable(QStringLiteral("%1 > %2").arg(bottom).arg(viewHeight)));
    QVERIFY2(top >= 0, qPrintable(QString::number(top)));
}

// The second tap on a row near the end opens its panel and the list scrolls it up: a quick
// tap aimed at "Enabled" as it would have stood lands on "Uninstall Widget..", and does
// nothing. The person, seeing nothing happen, taps again at once: held back too. A retry
// half a second later reaches "Uninstall Widget..", which asks first; No keeps the widget
// whole (files, record, row and panel). The person's next tap on "Enabled" acts.
void tst_WidgetsSelector::retriedTapOnTheMovedPanelAsksFirst()
{
    // The dice's row, sixth, ends 28 pixels above the list's end: its panel (two lines)
    // opens 28 pixels too low.
    QVERIFY(ManagerFixture::write(
        f.path("widgets.xml"),
        "<Widgets>"
        "<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\" FriendlyName=\"Clock\"/>"
        "<Widget UniqueId=\"note\" Widget=\"objects/note.xml\" Icon=\"objects/note.icon.xml\" FriendlyName=\"Note\"/>"
        "<Widget UniqueId=\"WLOCK\" Widget=\"objects/wlock.xml\" Icon=\"objects/wlock.icon.xml\" FriendlyName=\"Lock\"/>"
        "<Widget UniqueId=\"dice\" Widget=\"objects/dice.xml\" Icon=\"objects/dice.icon.xml\" FriendlyName=\"Dice\"/>"
        "</Widgets>"));
    QVERIFY(writeDiceUninstallRecord());
    QVERIFY(f.start());
    int jump = 0;
    qreal landsAt = -1;
    QStringList asked[3]; // the boxes after the quick tap, the repeated tap and the retry
    bool stillOpen = false;
    bool switched = false;
    openSelector([&](WidgetsSelector *selector) {
        FlickList *list = listOf(selector);
        FLWidgetItem *dice = rowOf(selector, QStringLiteral("dice"));
        tap(list, dice, QPointF(20, 5));
        // The person aims at where "Enabled" will open, under the name line.
        const QPoint aimed = list->mapFromScene(dice->mapToScene(QPointF(20, 60)));
        const int before = list->verticalScrollBar()->value();
        tapAfter(300, list, dice, QPointF(20, 5));
        QVERIFY(dice->standardPanel);
        jump = list->verticalScrollBar()->value() - before;
        const QPointF there = dice->standardPanel->mapFromScene(list->mapToScene(aimed));
        landsAt = there.y();
        int step = 0;
        for (quint32 after : {300, 100, 500}) {
            tapAfter(after, list, dice->standardPanel, there);
            QCoreApplication::sendPostedEvents(selector);
            asked[step++] = ManagerFixture::boxTexts();
        }
        stillOpen = rowOf(selector, QStringLiteral("dice")) == dice && dice->standardPanel;
        if (!stillOpen)
            return;
        tap(list, dice->standardPanel, QPointF(20, 20));
        switched = !dice->standardPanel->switchState();
    });
    // The list moved the panel up far enough for the tap to land on the next line.
    QVERIFY2(jump >= 20, qPrintable(QString::number(jump)));
    QVERIFY2(landsAt >= 40 && landsAt < 80, qPrintable(QString::number(landsAt)));
    QCOMPARE(asked[0], QStringList());
    QCOMPARE(asked[1], QStringList());
    QCOMPARE(asked[2], QStringList({"Uninstall: Uninstall Dice? Its files and settings are removed."}));
    QCOMPARE(MessageBoxes::records().at(0).kind, MessageBoxes::Question);
    QVERIFY(stillOpen);
    QVERIFY(QFile::exists(f.path("objects/dice.xml")));
    QVERIFY(QFile::exists(f.path("uninstall/dice.xml")));
    // The catalogue keeps the dice, switched off by the later tap.
    QVERIFY(switched);
    QCOMPARE(disabledAttribute(QStringLiteral("dice")), QStringLiteral("true"));
}

// With a window manager the Today screen stands anywhere on the X screen: the selector, and
// a list editor opened from it while the selector stands in for the engine, open over it,
// not at the X screen's corner.
void tst_WidgetsSelector::windowsStandOverTheTodayScreen()
{
    QVERIFY(f.start(QSize(240, 294), false));
    f.container->move(30, 40);
    const QRect screen = f.container->deviceScreen();
    QVERIFY2(screen.x() >= 30 && screen.y() >= 40, qPrintable(QStringLiteral("%1,%2").arg(screen.x()).arg(screen.y())));
    QRect selectorAt;
    QRect editorAt;
    QVERIFY(openSelector([&](WidgetsSelector *selector) {
        selectorAt = selector->geometry();
        whenShown<ListEditor>(this, [&](ListEditor *editor) {
            editorAt = editor->geometry();
            editor->close();
        });
        ListEditor editor(f.app->parentWidget());
        editor.show({QStringLiteral("Left"), QStringLiteral("Right")}, 0, false, false);
    }));
    QCOMPARE(selectorAt, screen);
    QCOMPARE(editorAt, screen);
}

QTEST_MAIN(tst_WidgetsSelector)
#include "tst_WidgetsSelector.moc"
