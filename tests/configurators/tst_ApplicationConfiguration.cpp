// The configurator plug-in end to end, in the running engine over a copy of the default
// application directory: the widget selector's "Application Configuration" row, built
// from the default definitions, changes an application setting that the main provider
// applies when the selector closes; a widget's row stores its value and shows it when it
// opens again; the selector stays open through the pickers its rows open, with the
// application's event loop running as in the launcher; an uninstall asked for before a
// row's picker opened waits for the picker. A person reaches the selector from the Today
// screen through the settings icon of the widgets bar, and the clock shows what its
// setting asks for.

#include "FLWidgetItem.h"
#include "IConfiguratorPanel.h"
#include "KSText.h"
#include "ManagerFixture.h"
#include "OKCancelPanel.h"
#include "SelectorFixture.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"
#include "SimplePanelItem.h"

#include <QAction>

using namespace SelectorFixture;

class tst_ApplicationConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init();
    void cleanup() { f.cleanup(); }

    void applicationRowChangesASetting();
    void widgetRowShowsWhatWasSaved();
    void selectorStaysOpenThroughAPicker_data();
    void selectorStaysOpenThroughAPicker();
    void uninstallWaitsForAPanelsPicker_data();
    void uninstallWaitsForAPanelsPicker();
    void clockShowsSecondsSetFromTheTodayScreen();

private:
    // The position of a setting in a widget's block of the definitions of the engine's
    // application directory (a copy of the default one).
    int positionOf(const QString &widget, const QString &configPath)
    {
        QHash<QString, SimpleConfigurator *> table;
        SimpleConfiguratorParser::read(f.path("configurators/simple.xml"), &table);
        int position = -1;
        if (SimpleConfigurator *block = table.value(widget)) {
            for (int i = 0; i < block->items.size(); ++i) {
                if (block->items.at(i)->configPath == configPath)
                    position = i;
            }
        }
        SimpleConfiguratorParser::release(&table);
        return position;
    }
    static FLWidgetItem *rowOf(FlickList *list, const QString &id)
    {
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
            if (row && row->uniqueId == id)
                return row;
        }
        return nullptr;
    }
    // The sample clock offers only what it reads; the pickers a settings row opens are
    // tried on a list row and a file row added to its block.
    bool addPickerRows()
    {
        QByteArray definitions = ManagerFixture::read(f.path("configurators/simple.xml"));
        const QByteArray clock = "<Widget UniqueID=\"clock\">";
        if (!definitions.contains(clock))
            return false;
        definitions.replace(clock, clock + "<Config Text=\"Style\" Type=\"list\" Items=\"Digital;digital;Analogue;analogue\" "
                                           "ValuesOnOdd=\"true\" ConfigPath=\"style\" DefaultValue=\"digital\"/>"
                                           "<Config Text=\"Alarm sound\" Type=\"file-list\" Items=\"*.wav\" "
                                           "ConfigPath=\"alarm\" AllowBlank=\"true\"/>");
        return ManagerFixture::write(f.path("configurators/simple.xml"), definitions);
    }

    // Taps the setting at `position` of the open row, then Save: false when the row had no
    // settings open or Save left them open. It runs inside the selector's loop, where no
    // check can end the test: the test checks what it returned once the selector closed.
    static bool changeAndSave(FlickList *list, FLWidgetItem *row, int position)
    {
        if (!row->configuratorPanel)
            return false;
        tap(list, row->configuratorPanel->graphicsItem()->childItems().at(position), QPointF(30, 20));
        tap(list, row->okCancelPanel, QPointF(20, 20));
        return !row->configuratorPanel;
    }

    // Runs `steps` with the first visible window of the class `name` as soon as one shows.
    void whenPickerShown(const QString &name, const std::function<void(QWidget *)> &steps)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(0);
        connect(poll, &QTimer::timeout, poll, [poll, name, steps] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->inherits(qPrintable(name))) {
                    poll->stop();
                    poll->deleteLater();
                    steps(w);
                    return;
                }
            }
        });
        poll->start();
    }

    ManagerFixture f;
};

void tst_ApplicationConfiguration::init()
{
    QVERIFY(f.init(true));
    QVERIFY(QFile::link(QStringLiteral(KSCONFIGURATORS_PLUGIN), f.path("configurators/KSConfigurators.so")));
}

void tst_ApplicationConfiguration::applicationRowChangesASetting()
{
    const int snapping = positionOf(QStringLiteral("main"), QStringLiteral("snapping"));
    QVERIFY(snapping >= 0);
    QVERIFY(f.start());
    QVERIFY(in(f.provider, &ProviderAccess::snapping).isOn());
    int panelRows = 0;
    bool saved = false;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *main = rowOf(list, QStringLiteral("main"));
        tapTwice(list, main);
        panelRows = main->configuratorPanel ? main->configuratorPanel->graphicsItem()->childItems().size() : -1;
        saved = changeAndSave(list, main, snapping);
    });
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QVERIFY(panelRows > snapping);
    QVERIFY(saved);
    // A plain value in the settings file, applied by the main provider's re-read.
    QCOMPARE(QSettings().value(QStringLiteral("main/snapping")).toString(), QStringLiteral("false"));
    QVERIFY(!in(f.provider, &ProviderAccess::snapping).isOn());
}

void tst_ApplicationConfiguration::widgetRowShowsWhatWasSaved()
{
    const int seconds = positionOf(QStringLiteral("clock"), QStringLiteral("seconds"));
    QVERIFY(seconds >= 0);
    QVERIFY(f.start());
    QVariant shownAgain;
    bool saved = false;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *clock = rowOf(list, QStringLiteral("clock"));
        if (!clock)
            return;
        tapTwice(list, clock);
        saved = changeAndSave(list, clock, seconds);
        tap(list, clock, QPointF(20, 5));
        // The panel is the plug-in's: the same class as the one linked here.
        if (clock->configuratorPanel)
            shownAgain = static_cast<SimpleConfiguratorPanel *>(clock->configuratorPanel)->rows.at(seconds)->value;
    });
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QVERIFY(saved);
    QCOMPARE(QSettings().value(QStringLiteral("clock/seconds")).toString(), QStringLiteral("2true"));
    QCOMPARE(shownAgain, QVariant(true));
}

void tst_ApplicationConfiguration::selectorStaysOpenThroughAPicker_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("configPath");
    QTest::addColumn<QString>("picker");
    QTest::addColumn<bool>("pickSecond");   // tap the second row twice; else "Cancel"
    QTest::addColumn<QString>("settingsKey"); // what Save stores; empty: nothing
    QTest::addColumn<QString>("stored");
    QTest::newRow("Bar docked at: Right") << "main" << "currentDock" << "ListEditor" << true << "main/currentDock"
                                          << "1";
    QTest::newRow("file picker cancelled") << "clock" << "alarm" << "FileSelector" << false << "" << "";
}

// The person's way through the selector under the launcher's own event loop (which
// the test runs here): the windows a settings row opens close over the selector, which
// stays until its own "Close", and "Save" stores what was picked.
void tst_ApplicationConfiguration::selectorStaysOpenThroughAPicker()
{
    QFETCH(QString, widget);
    QFETCH(QString, configPath);
    QFETCH(QString, picker);
    QFETCH(bool, pickSecond);
    QFETCH(QString, settingsKey);
    QFETCH(QString, stored);
    QVERIFY(addPickerRows());
    const int position = positionOf(widget, configPath);
    QVERIFY(position >= 0);
    QVERIFY(f.start());
    bool pickerShown = false;
    bool openAfterPicker = false;
    whenShown<WidgetsSelector>(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *row = rowOf(list, widget);
        tapTwice(list, row);
        // Without settings to tap no picker shows: the checks after the loop fail.
        if (!row->configuratorPanel) {
            selector->close();
            return;
        }
        whenPickerShown(picker, [&](QWidget *window) {
            pickerShown = true;
            FlickList *rows = window->findChild<FlickList *>();
            if (pickSecond)
                tapTwice(rows, rows->item(1));
            else
                window->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
        });
        tap(list, row->configuratorPanel->graphicsItem()->childItems().at(position), QPointF(200, 20));
        // What the person does next, a moment later: only if the selector is still there.
        QTimer::singleShot(200, selector, [&, selector, list, row] {
            openAfterPicker = selector->isVisible() && row->okCancelPanel;
            if (row->okCancelPanel)
                tap(list, row->okCancelPanel, QPointF(20, 20));
            selector->close();
        });
    });
    QTimer::singleShot(0, this, [this] {
        f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QVERIFY(pickerShown);
    QVERIFY(openAfterPicker);
    if (!settingsKey.isEmpty())
        QCOMPARE(QSettings().value(settingsKey).toString(), stored);
}

void tst_ApplicationConfiguration::uninstallWaitsForAPanelsPicker_data()
{
    QTest::addColumn<QString>("configPath");
    QTest::addColumn<QString>("picker"); // class of the window the row opens
    QTest::newRow("list row") << "style" << "ListEditor";
    QTest::newRow("file row") << "alarm" << "FileSelector";
}

// "Uninstall Widget.." queues the uninstall; a tap on a row of the same widget's settings
// that opens a picker runs the picker's own loop, where the queued uninstall arrives. The
// panel (and the plug-in that made it) must outlive the picker: the uninstall is done
// once the picker has closed and the tap that opened it is over.
void tst_ApplicationConfiguration::uninstallWaitsForAPanelsPicker()
{
    QFETCH(QString, configPath);
    QFETCH(QString, picker);
    QVERIFY(addPickerRows());
    const int position = positionOf(QStringLiteral("clock"), configPath);
    QVERIFY(position >= 0);
    QVERIFY(ManagerFixture::write(f.path("uninstall/clock.xml"),
                                  QStringLiteral("<Uninstall><File Name=\"%1\"/></Uninstall>")
                                      .arg(f.path("objects/clock.xml"))
                                      .toUtf8()));
    QVERIFY(f.start());
    bool pickerShown = false;
    bool panelDuringPicker = false;
    bool rowAfterPicker = false;
    bool rowGone = false;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *clock = rowOf(list, QStringLiteral("clock"));
        tapTwice(list, clock);
        if (!clock->configuratorPanel)
            return;
        MessageBoxes::queueAnswer(IDYES);
        selector->uninstall(clock);
        // Inside the picker's loop: the uninstall arrives, then the person closes it.
        whenPickerShown(picker, [&](QWidget *window) {
            pickerShown = true;
            QCoreApplication::sendPostedEvents();
            QTest::qWait(20);
            panelDuringPicker = clock->configuratorPanel != nullptr;
            window->close();
        });
        tap(list, clock->configuratorPanel->graphicsItem()->childItems().at(position), QPointF(200, 20));
        rowAfterPicker = rowOf(list, QStringLiteral("clock")) == clock;
        rowGone = QTest::qWaitFor([&] { return !rowOf(list, QStringLiteral("clock")); });
    });
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QVERIFY(pickerShown);
    QVERIFY(panelDuringPicker);
    QVERIFY(rowAfterPicker);
    QVERIFY(rowGone);
    QVERIFY(!ManagerFixture::read(f.path("widgets.xml")).contains("\"clock\""));
    // Only the question asked before the uninstall.
    QCOMPARE(ManagerFixture::boxTexts(), QStringList({"Uninstall: Uninstall Clock? Its files and settings are removed."}));
}

void tst_ApplicationConfiguration::clockShowsSecondsSetFromTheTodayScreen()
{
    const int seconds = positionOf(QStringLiteral("clock"), QStringLiteral("seconds"));
    QVERIFY(seconds >= 0);
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);
    auto *time = qobject_cast<KSText *>(f.find(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0.clockW.qvga.time")));
    QVERIFY(time);
    QTRY_VERIFY2(QTime::fromString(time->getText(), QStringLiteral("hh:mm")).isValid(), qPrintable(time->getText()));

    bool saved = false;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *clock = rowOf(list, QStringLiteral("clock"));
        if (!clock)
            return;
        tapTwice(list, clock);
        saved = changeAndSave(list, clock, seconds);
    });
    KSObject *settings = f.child(f.bar(), QStringLiteral("Settings"));
    QVERIFY(settings);
    f.tap(ManagerFixture::middleOf(settings));
    QVERIFY(saved);
    QCOMPARE(QSettings().value(QStringLiteral("clock/seconds")).toString(), QStringLiteral("2true"));
    QTRY_VERIFY2(QTime::fromString(time->getText(), QStringLiteral("hh:mm:ss")).isValid(), qPrintable(time->getText()));

    // The next start reads it too.
    f.stop();
    QVERIFY(f.start());
    time = qobject_cast<KSText *>(f.find(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0.clockW.qvga.time")));
    QVERIFY(time);
    QTRY_VERIFY2(QTime::fromString(time->getText(), QStringLiteral("hh:mm:ss")).isValid(), qPrintable(time->getText()));
}

QTEST_MAIN(tst_ApplicationConfiguration)
#include "tst_ApplicationConfiguration.moc"
