// The widget selector's rows: their heights closed and open, the panels they show, the
// width they pass on, their drawing, and the hosting of configurator plug-ins (the order
// of the calls, Save and Cancel, the panel destroyed before the plug-in is unloaded, the
// plug-in located by absolute and relative names, and nothing of it left after a close).
// The rows stand in a list view over a temporary application directory, with the fixture
// configurator plug-in, which logs what it is asked.

#include "FLWidgetItem.h"
#include "FlickList.h"
#include "IConfiguratorPanel.h"
#include "MessageBoxes.h"
#include "OKCancelPanel.h"
#include "RecordingApplication.h"
#include "SelectorFixture.h"
#include "StandardPanel.h"
#include "SystemMetrics.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace SelectorFixture;

// Each test gets a fresh temporary application directory, application, window and list from
// init(), and cleanup() takes them down again, so no row, panel or loaded plug-in carries over
// from one test to the next.
class tst_WidgetRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heights_data();
    void heights();
    void widthReachesEveryOpenPanel();
    void selectedRowIsFilled();
    void switchTapShowsTheOtherImageAtOnce();
    void openingCallsThePanelInOrder();
    void closing_data();
    void closing();
    void configuratorWithoutPanel();
    void noSettingsPanel_data();
    void noSettingsPanel();
    void configuratorNames_data();
    void configuratorNames();
    void fiftyCyclesLeaveNothingLoaded();

private:
    // Rows pass true as the fourth constructor argument and take their height from rowHeight; the
    // heights test shows that a row added after another stands exactly one row height below it.
    FLWidgetItem *addRow(const QString &id, const QString &configurator, const QString &description = QString(),
                         int rowHeight = 40)
    {
        auto *row = new FLWidgetItem(QStringLiteral("Name of ") + id, configurator, id, true, description, rowHeight);
        list->addItem(row, -1);
        return row;
    }
    // Save or Cancel end the row as the selector has them do.
    static void closeOnClick(FLWidgetItem *row)
    {
        // The OK/Cancel panel exists only while the row is open, so this has to be called after
        // openPanels(); the commit flag from the click goes straight to closePanels().
        if (row->okCancelPanel)
            QObject::connect(row->okCancelPanel, &OKCancelPanel::click, row,
                             [row](bool commit, FLWidgetItem *) { row->closePanels(commit); });
    }
    // Delivers pending deleteLater() deletions, so the plug-in's "~panel" and "unload" lines and
    // the unmapping of its library can be checked straight away.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // takeLog() consumes what it returns, so a call that ignores the result throws away the lines
    // written so far, such as the ones from opening.
    QStringList log() { return takeLog(logFile); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingApplication> app;
    // The window owns the FlickList as its Qt child, so list is only a borrowed pointer and is set
    // to null in cleanup() after the window is reset.
    std::unique_ptr<QWidget> window;
    FlickList *list = nullptr;
    // Exported in init() through KESTROX_FIXTURE_CONFIGURATOR_LOG, which tells the fixture plug-in
    // where to log.
    QString logFile;
};

void tst_WidgetRows::initTestCase()
{
    // Standard paths point to Qt's test locations, so settings written here stay out of the user's
    // own.
    QStandardPaths::setTestModeEnabled(true);
    // The tests read MessageBoxes::records(), so the whole run stops here unless that sink is
    // active.
    QVERIFY(MessageBoxes::sinkActive());
    // Needed so that QSignalSpy can store the FLWidgetItem * argument of StandardPanel::enabled
    // and value<FLWidgetItem *>() can read it back.
    qRegisterMetaType<FLWidgetItem *>();
}

void tst_WidgetRows::init()
{
    SystemMetrics::setScreenSize(240, 320);
    MessageBoxes::clearRecords();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString app = dir->path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(app + QStringLiteral("images/app")));
    QVERIFY(QDir().mkpath(app + QStringLiteral("configurators")));
    for (const char *image : {"on-switch.png", "off-switch.png"})
        QVERIFY(QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/images/app/") + QLatin1String(image),
                            app + QStringLiteral("images/app/") + QLatin1String(image)));
    // Rows name "Fixture.dll", but the file here is Fixture.so; configuratorNames shows that the
    // relative name is still found under configurators/.
    QVERIFY(QFile::link(QStringLiteral(FIXTURE_CONFIGURATOR), app + QStringLiteral("configurators/Fixture.so")));
    // A plug-in of another kind, which noSettingsPanel uses to show that a library without a
    // configurator adds no settings panel.
    QVERIFY(QFile::link(QStringLiteral(FIXTURE_PROVIDER), app + QStringLiteral("configurators/Foreign.so")));
    // A file that is not a library at all, for the third case of noSettingsPanel.
    QFile junk(app + QStringLiteral("configurators/Junk.so"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    logFile = app + QStringLiteral("configurator.log");
    qputenv("KESTROX_FIXTURE_CONFIGURATOR_LOG", QFile::encodeName(logFile));

    // The directory path plus '/' is exactly what the plug-in receives in setBasePath (see
    // openingCallsThePanelInOrder).
    this->app = std::make_unique<RecordingApplication>(dir->path());
    window = std::make_unique<QWidget>();
    window->resize(240, 600);
    list = new FlickList(window.get());
    // The list is 240 wide, the same as the screen width, which is why the plug-in is asked for
    // "instancePanel clock 240 40".
    list->setGeometry(0, 0, 240, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_WidgetRows::cleanup()
{
    // Destroying the window deletes the list and its rows; the deferred deletes are then flushed,
    // so panels and plug-ins go before the application and the directory holding the linked
    // libraries.
    window.reset();
    list = nullptr;
    flushDeletes();
    app.reset();
    dir.reset();
    // heights switches to 480 x 640 for its 80-pixel rows, so the size is put back here for the
    // next test.
    SystemMetrics::setScreenSize(240, 320);
}

void tst_WidgetRows::heights_data()
{
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("configurator");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<int>("open");
    QTest::addColumn<bool>("standard");
    QTest::addColumn<bool>("settings");

    // Open height = row + standard panel (+ settings + OK/Cancel). At a 40-pixel row the standard
    // panel is 80, so 40 + 80 = 120; an About line makes it 120, so the total is 160.
    QTest::newRow("no configurator, no description") << 40 << "clock" << "" << "" << 13 << 120 << true << false;
    QTest::newRow("VGA, no configurator, no description") << 80 << "clock" << "" << "" << 26 << 240 << true << false;
    QTest::newRow("a description: About line") << 40 << "clock" << "" << "Tells the time." << 13 << 160 << true
                                                << false;
    // The application: name, settings panel (two lines), Save/Cancel.
    QTest::newRow("main: no standard panel") << 40 << "main" << "Fixture.dll" << "" << 13 << 160 << false << true;
    QTest::newRow("VGA, settings and description") << 80 << "clock" << "Fixture.dll" << "Tells the time." << 26
                                                   << 80 + 240 + 160 + 80 << true << true;
}

void tst_WidgetRows::heights()
{
    QFETCH(int, rowHeight);
    QFETCH(QString, id);
    QFETCH(QString, configurator);
    QFETCH(QString, description);
    QFETCH(int, fontPixels);
    QFETCH(int, open);
    QFETCH(bool, standard);
    QFETCH(bool, settings);
    if (rowHeight == 80)
        SystemMetrics::setScreenSize(480, 640);

    FLWidgetItem *row = addRow(id, configurator, description, rowHeight);
    FLWidgetItem *below = addRow(QStringLiteral("below"), QString(), QString(), rowHeight);
    QCOMPARE(row->height(), float(rowHeight));
    QCOMPARE(row->font.pixelSize(), fontPixels);
    // The row below starts exactly one row height lower, so any change in height has to move the
    // rows that follow it.
    QCOMPARE(below->y() - row->y(), qreal(rowHeight));

    row->openPanels();
    QCOMPARE(row->height(), float(open));
    QCOMPARE(row->boundingRect().height(), qreal(open));
    // Opening grows the row's height and its bounding rectangle together and pushes the row below
    // down by the same amount.
    QCOMPARE(below->y() - row->y(), qreal(open));
    QCOMPARE(row->standardPanel != nullptr, standard);
    QCOMPARE(row->configuratorPanel != nullptr, settings);
    QCOMPARE(row->okCancelPanel != nullptr, settings);
    // Zero when there is no standard panel, so the settings panel then stands directly under the
    // row's own strip.
    const qreal standardHeight = standard ? row->standardPanel->boundingRect().height() : 0;
    if (standard)
        QCOMPARE(row->standardPanel->pos(), QPointF(0, rowHeight));
    if (settings) {
        QCOMPARE(row->configuratorPanel->graphicsItem()->parentItem(), static_cast<QGraphicsItem *>(row));
        QCOMPARE(row->configuratorPanel->graphicsItem()->pos(), QPointF(0, rowHeight + standardHeight));
        // The panel sits at open − rowHeight, so its height equals the row's; for "main" that is
        // 160 − 40 = 120.
        QCOMPARE(row->okCancelPanel->pos(), QPointF(0, open - rowHeight));
    }
    QVERIFY(MessageBoxes::records().empty());

    row->closePanels(false);
    QCOMPARE(row->height(), float(rowHeight));
    QCOMPARE(below->y() - row->y(), qreal(rowHeight));
    // Closing drops every panel and the loader and leaves the row with no child items at all.
    QVERIFY(!row->standardPanel && !row->configuratorPanel && !row->okCancelPanel && !row->loader);
    QVERIFY(row->childItems().isEmpty());
}

void tst_WidgetRows::widthReachesEveryOpenPanel()
{
    FLWidgetItem *row = addRow(QStringLiteral("clock"), QStringLiteral("Fixture.dll"), QStringLiteral("About it"));
    row->openPanels();
    // Discards the opening lines, so only the calls caused by the resize are left to compare.
    log();

    // The screen turns: the list gets wider.
    list->resize(320, 600);
    QCOMPARE(row->boundingRect().width(), 320.0);
    QCOMPARE(row->standardPanel->boundingRect().width(), 320.0);
    QCOMPARE(row->okCancelPanel->boundingRect().width(), 320.0);
    // The plug-in is told the new width exactly once, while the Qt-side panels take it on their
    // own.
    QCOMPARE(log(), QStringList{QStringLiteral("setWidth 320")});
    row->closePanels(false);
}

void tst_WidgetRows::selectedRowIsFilled()
{
    FLWidgetItem *first = addRow(QStringLiteral("clock"), QString());
    FLWidgetItem *second = addRow(QStringLiteral("dice"), QString());
    list->select(second);
    const QImage shot = list->grab().toImage();
    const auto pixel = [&](FLWidgetItem *row) {
        // (4, 4) in row coordinates, mapped through the scene to the list widget, falls inside the
        // row's background.
        return shot.pixelColor(list->mapFromScene(row->mapToScene(QPointF(4, 4))));
    };
    QCOMPARE(pixel(second), QColor(0, 128, 240));
    QCOMPARE(pixel(first), QColor(Qt::white));
}

void tst_WidgetRows::switchTapShowsTheOtherImageAtOnce()
{
    FLWidgetItem *row = addRow(QStringLiteral("clock"), QString());
    row->openPanels();
    list->select(row);
    StandardPanel *panel = row->standardPanel;
    QSignalSpy spy(panel, &StandardPanel::enabled);
    QVERIFY(spy.isValid());

    // 5 pixels into the 44 x 22 switch: the green track when on, the white knob when off.
    const auto switchPixel = [&] {
        const QImage shot = list->grab().toImage();
        // The switch's left edge is 240 − 44 − 10 = 186, so the point sampled is (191, 20) in
        // panel coordinates.
        return shot.pixelColor(list->mapFromScene(panel->mapToScene(QPointF(240 - 44 - 10 + 5, 20))));
    };
    QCOMPARE(switchPixel(), QColor(46, 160, 67));

    // The tap at (60, 20) lies well left of the switch at x 186, yet it is enough to turn the
    // switch off.
    tap(list, panel, QPointF(60, 20));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // The signal carries the new state, false, and the row it belongs to.
    QCOMPARE(spy.at(0).at(1).value<FLWidgetItem *>(), row);
    QVERIFY(!panel->switchState());
    // The grab comes right after the tap with no extra waiting, so the off image has to be drawn
    // at once.
    QCOMPARE(switchPixel(), QColor(Qt::white));
    // The row keeps the catalogue's state: the selector decides.
    QVERIFY(row->enabled);
    row->closePanels(false);
}

void tst_WidgetRows::openingCallsThePanelInOrder()
{
    FLWidgetItem *row = addRow(QStringLiteral("clock"), QStringLiteral("Fixture.dll"));
    row->openPanels();
    // Order: the panel is made for the id, the row width and row height; then it gets the base
    // path; then its item; and only then its height, which the row uses to size itself.
    QCOMPARE(log(), QStringList({QStringLiteral("instancePanel clock 240 40"),
                                 QStringLiteral("setBasePath ") + dir->path() + QLatin1Char('/'),
                                 QStringLiteral("graphicsItem"), QStringLiteral("height")}));
    QVERIFY(libraryMapped(QStringLiteral("FixtureConfigurator")));
    row->closePanels(false);
}

void tst_WidgetRows::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("applied");
    // Only Save applies the settings; Cancel and a direct close by the selector each apply
    // nothing.
    QTest::newRow("Save") << "Save" << 1;
    QTest::newRow("Cancel") << "Cancel" << 0;
    QTest::newRow("closed by the selector") << "close" << 0;
}

void tst_WidgetRows::closing()
{
    QFETCH(QString, how);
    QFETCH(int, applied);
    FLWidgetItem *row = addRow(QStringLiteral("clock"), QStringLiteral("Fixture.dll"));
    row->openPanels();
    closeOnClick(row);
    list->select(row);
    log();

    if (how == QLatin1String("Save"))
        tap(list, row->okCancelPanel, QPointF(20, 20));
    else if (how == QLatin1String("Cancel"))
        tap(list, row->okCancelPanel, QPointF(220, 20));
    else
        row->closePanels(false);
    // The pointers are cleared and the height is back to 40 at once, before any deferred delete
    // has run.
    QVERIFY(!row->configuratorPanel && !row->okCancelPanel && !row->loader);
    QCOMPARE(row->height(), 40.0f);
    flushDeletes();

    const QStringList lines = log();
    QCOMPARE(lines.count(QStringLiteral("apply")), applied);
    QCOMPARE(lines.count(QStringLiteral("~panel")), 1);
    QCOMPARE(lines.count(QStringLiteral("unload")), 1);
    // The panel has to be destroyed before its library is unloaded, and for Save it is applied
    // before either happens.
    QVERIFY(lines.indexOf(QStringLiteral("~panel")) < lines.indexOf(QStringLiteral("unload")));
    if (applied)
        QVERIFY(lines.indexOf(QStringLiteral("apply")) < lines.indexOf(QStringLiteral("~panel")));
    QVERIFY(!libraryMapped(QStringLiteral("FixtureConfigurator")));
}

void tst_WidgetRows::configuratorWithoutPanel()
{
    FLWidgetItem *row = addRow(QStringLiteral("nopanel"), QStringLiteral("Fixture.dll"));
    row->openPanels();
    // 120 = 40 + 80: only the standard panel opens when the plug-in gives no panel for "nopanel".
    QCOMPARE(row->height(), 120.0f);
    QVERIFY(row->standardPanel && !row->configuratorPanel && !row->okCancelPanel);
    // The loader is released and the library is unmapped right away, without any closePanels()
    // call.
    QVERIFY(!row->loader);
    QVERIFY(!libraryMapped(QStringLiteral("FixtureConfigurator")));
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(boxes.at(0).title), QStringLiteral("Error"));
    QCOMPARE(QString::fromStdString(boxes.at(0).text),
             QStringLiteral("Configurator is set for the widget, but it's not defined."));
    QCOMPARE(boxes.at(0).kind, MessageBoxes::Information);
    row->closePanels(false);
}

void tst_WidgetRows::noSettingsPanel_data()
{
    QTest::addColumn<QString>("configurator");
    QTest::newRow("missing plug-in") << "Missing.dll";
    QTest::newRow("a plug-in of another kind") << "Foreign.dll";
    QTest::newRow("a file that is no library") << "Junk.dll";
}

void tst_WidgetRows::noSettingsPanel()
{
    QFETCH(QString, configurator);
    FLWidgetItem *row = addRow(QStringLiteral("clock"), configurator);
    row->openPanels();
    // Each of the three failures falls back quietly to the standard panel alone, with no message
    // box.
    QCOMPARE(row->height(), 120.0f);
    QVERIFY(row->standardPanel && !row->configuratorPanel && !row->okCancelPanel);
    QVERIFY(MessageBoxes::records().empty());
    row->closePanels(false);
    QVERIFY(!row->loader);
    QCOMPARE(row->height(), 40.0f);
}

void tst_WidgetRows::configuratorNames_data()
{
    QTest::addColumn<QString>("configurator");
    const QString absolute = QStringLiteral(FIXTURE_CONFIGURATOR);
    QTest::newRow("absolute") << absolute;
    // The same absolute path with backslashes as separators must still reach the plug-in.
    QTest::newRow("absolute, phone separators") << QString(absolute).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QTest::newRow("relative, under configurators/") << "Fixture.dll";
}

void tst_WidgetRows::configuratorNames()
{
    QFETCH(QString, configurator);
    FLWidgetItem *row = addRow(QStringLiteral("clock"), configurator);
    row->openPanels();
    QVERIFY(row->configuratorPanel);
    // closePanels(true) commits, which the plug-in logs as a single "apply".
    row->closePanels(true);
    QCOMPARE(log().count(QStringLiteral("apply")), 1);
}

void tst_WidgetRows::fiftyCyclesLeaveNothingLoaded()
{
    FLWidgetItem *row = addRow(QStringLiteral("main"), QStringLiteral("Fixture.dll"));
    list->select(row);
    for (int i = 0; i < 50; ++i) {
        row->openPanels();
        QVERIFY(row->okCancelPanel);
        // Each opening makes a new OK/Cancel panel, so the click connection has to be made again
        // every cycle.
        closeOnClick(row);
        tap(list, row->okCancelPanel, QPointF(20, 20));
        QVERIFY(!row->loader);
        flushDeletes();
        // The failure message names the cycle in which the library stayed loaded.
        QVERIFY2(!libraryMapped(QStringLiteral("FixtureConfigurator")), qPrintable(QString::number(i)));
    }
    const QStringList lines = log();
    // Fifty cycles mean fifty applies, fifty panel deletions and fifty unloads: one of each per
    // Save.
    QCOMPARE(lines.count(QStringLiteral("apply")), 50);
    QCOMPARE(lines.count(QStringLiteral("~panel")), 50);
    QCOMPARE(lines.count(QStringLiteral("unload")), 50);
}

QTEST_MAIN(tst_WidgetRows)
#include "tst_WidgetRows.moc"
