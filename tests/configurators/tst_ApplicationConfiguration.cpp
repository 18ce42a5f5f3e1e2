// The configurator plug-in end to end, in the running engine over a copy of the default
// application directory: the widget selector's "Application Configuration" row, built
// from the default definitions, changes an application setting that the main provider
// applies when the selector closes; a widget's row stores its value and shows it when it
// opens again.

#include "FLWidgetItem.h"
#include "IConfiguratorPanel.h"
#include "ManagerFixture.h"
#include "OKCancelPanel.h"
#include "SelectorFixture.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"
#include "SimplePanelItem.h"

using namespace SelectorFixture;

class tst_ApplicationConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ManagerFixture::initTestCase(); }
    void init();
    void cleanup() { f.cleanup(); }

    void applicationRowChangesASetting();
    void widgetRowShowsWhatWasSaved();

private:
    // The position of a setting in a widget's block of the default definitions.
    static int positionOf(const QString &widget, const QString &configPath)
    {
        QHash<QString, SimpleConfigurator *> table;
        SimpleConfiguratorParser::read(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/configurators/simple.xml"), &table);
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
    // Taps the setting at `position` of the open row, then Save.
    static void changeAndSave(FlickList *list, FLWidgetItem *row, int position)
    {
        QVERIFY(row->configuratorPanel);
        tap(list, row->configuratorPanel->graphicsItem()->childItems().at(position), QPointF(30, 20));
        tap(list, row->okCancelPanel, QPointF(20, 20));
        QVERIFY(!row->configuratorPanel);
    }

    ManagerFixture f;
};

void tst_ApplicationConfiguration::init()
{
    f.init(true);
    QVERIFY(QFile::link(QStringLiteral(KSCONFIGURATORS_PLUGIN), f.path("configurators/KSConfigurators.so")));
}

void tst_ApplicationConfiguration::applicationRowChangesASetting()
{
    const int snapping = positionOf(QStringLiteral("main"), QStringLiteral("snapping"));
    QVERIFY(snapping >= 0);
    f.start();
    QVERIFY(in(f.provider, &ProviderAccess::snapping));
    int panelRows = 0;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *main = rowOf(list, QStringLiteral("main"));
        tapTwice(list, main);
        panelRows = main->configuratorPanel ? main->configuratorPanel->graphicsItem()->childItems().size() : -1;
        changeAndSave(list, main, snapping);
    });
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QVERIFY(panelRows > snapping);
    // A plain value in the settings file, applied by the main provider's re-read.
    QCOMPARE(QSettings().value(QStringLiteral("main/snapping")).toString(), QStringLiteral("false"));
    QVERIFY(!in(f.provider, &ProviderAccess::snapping));
}

void tst_ApplicationConfiguration::widgetRowShowsWhatWasSaved()
{
    const int seconds = positionOf(QStringLiteral("clock"), QStringLiteral("seconds"));
    QVERIFY(seconds >= 0);
    f.start();
    QVariant shownAgain;
    whenSelectorShown(this, [&](WidgetsSelector *selector) {
        FlickList *list = selector->findChild<FlickList *>();
        FLWidgetItem *clock = rowOf(list, QStringLiteral("clock"));
        QVERIFY(clock);
        tapTwice(list, clock);
        changeAndSave(list, clock, seconds);
        tap(list, clock, QPointF(20, 5));
        QVERIFY(clock->configuratorPanel);
        // The panel is the plug-in's: the same class as the one linked here.
        shownAgain = static_cast<SimpleConfiguratorPanel *>(clock->configuratorPanel)->rows.at(seconds)->value;
    });
    f.run(QStringLiteral("VIRiv.openWidgetsSelector()"));
    QCOMPARE(QSettings().value(QStringLiteral("clock/seconds")).toString(), QStringLiteral("2true"));
    QCOMPARE(shownAgain, QVariant(true));
}

QTEST_MAIN(tst_ApplicationConfiguration)
#include "tst_ApplicationConfiguration.moc"
