// Settings panels in a widget row of a list view, offscreen: the rows a definition makes
// and where they stand, what each kind of row shows, what a tap, an edit or a picker
// changes, and what apply() stores where (typed values in the settings store, plain
// values in the settings file for native rows). The list editor and the file picker are
// answered from inside their own loops.

#include "FLWidgetItem.h"
#include "FileSelector.h"
#include "FlickList.h"
#include "KSMainProvider.h"
#include "KSQGraphicsTextItem.h"
#include "ListEditor.h"
#include "MessageBoxes.h"
#include "PanelBaseGI.h"
#include "PanelFile.h"
#include "PanelList.h"
#include "PanelText.h"
#include "RecordingApplication.h"
#include "SelectorFixture.h"
#include "SettingsStore.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// The core stand-in, answering "VIRiv" with a main provider whose settings store the
// panels use.
class PanelApplication : public RecordingApplication
{
public:
    using RecordingApplication::RecordingApplication;
    // Answers only the name "VIRiv", and only with whatever setStore last gave, so after
    // setStore(nullptr) every lookup is null and the panel built next has no settings store to
    // read from or write to.
    IProvider *getProvider(QString name) override
    {
        return name == QLatin1String("VIRiv") ? store : nullptr;
    }
    // Null: no provider answers.
    void setStore(KSMainProvider *provider)
    {
        // The same pointer, null included, is also recorded under "VIRiv" in the inherited
        // providerObjects table, so both places see one provider.
        store = provider;
        providerObjects.insert(QStringLiteral("VIRiv"), provider);
    }

private:
    // Not owned: the KSMainProvider belongs to the test's `store` member, which cleanup deletes
    // before it deletes this application.
    KSMainProvider *store = nullptr;
};

// Each test builds one settings panel under the single widget row `host` of a 240-wide list. init
// and cleanup give every test a fresh temporary directory, settings file, message record, provider
// and window.
class tst_SettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsStackAndUnknownTypesAreSkipped();
    void booleanTappedTwiceIsStillSaved();
    void rowActsAtTheFirstTapNeverOnADrag_data();
    void rowActsAtTheFirstTapNeverOnADrag();
    void storeRowIsATypedValue();
    void nativeRowIsAPlainValue();
    void textEditedBackIsNotChanged();
    void textStoresItsKindAndKeepsItsValue_data();
    void textStoresItsKindAndKeepsItsValue();
    void numberRowRefusesWhatItCannotHold_data();
    void numberRowRefusesWhatItCannotHold();
    void valuesOnOddShowAndPick();
    void valuesOnOddWithALastTextWithoutValue();
    void plainListShowsAValueNotAmongItsItems();
    void fileSetToNone_data();
    void fileSetToNone();
    void filePicked();
    void nativeEditableListKeepsAddedEntries();
    void editableListComesBackAsShown_data();
    void editableListComesBackAsShown();
    void requiresResetNoticeForEachRow();
    void withoutStoreRowsShowDefaultsAndSaveNothing();
    void editorOutsideAListRow();
    void textStaysInItsField_data();
    void textStaysInItsField();
    void widthReachesEveryRow();

private:
    // A panel for the widget block in `xml`, shown under a widget row of the list.
    SimpleConfiguratorPanel *panelFor(const QByteArray &xml)
    {
        // The definitions go to a fixed file in the test's temporary directory, truncated each
        // time, so a second call in one test replaces the first definition rather than adding to
        // it.
        const QString file = dir->filePath(QStringLiteral("simple.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write("<Configurators>" + xml + "</Configurators>");
        out.close();
        // Drops the previous panel first and then the parsed entries it was built from, so a test
        // can call panelFor twice to see what a row offers when it is made again.
        freeDefinitions();
        SimpleConfiguratorParser::read(file, &definitions);
        // The "clock" block is taken when there is one, else "main". With neither, the old panel
        // is already gone and null comes back.
        SimpleConfigurator *block = definitions.value(QStringLiteral("clock"));
        if (!block)
            block = definitions.value(QStringLiteral("main"));
        if (!block)
            return nullptr;
        // As the plug-in builds it.
        panel.reset(new SimpleConfiguratorPanel(40));
        panel->setWidth(240);
        // Every entry is handed over, unknown types included: the panel skips those itself, so its
        // rows can be fewer than the block's entries.
        for (SimpleConfigItem *entry : qAsConst(block->items))
            panel->addItem(entry);
        // Placed as a child of `host` at y 40, right under the host's own row, and the host is
        // selected as an open widget row is; the drag test checks the selection stays there.
        panel->graphicsItem()->setParentItem(host);
        panel->graphicsItem()->setPos(0, 40);
        list->select(host);
        return panel.get();
    }
    template<typename Row>
    Row *row(int i)
    {
        // Unchecked cast: the caller must know which row class stands at index `i` of panel->rows,
        // and indexes count only the rows the panel made, not skipped entries.
        return static_cast<Row *>(panel->rows.at(i));
    }
    QGraphicsItem *item(int i) { return panel->graphicsItem()->childItems().at(i); }
    void tapRow(int i, qreal x = 30)
    {
        // Maps the row-local point (x, 20), the middle of a 40-high row, through the scene into
        // viewport coordinates each time, so a tap still lands on the row after the list has
        // scrolled. List and file rows are tapped at x 200.
        QGraphicsItem *target = item(i);
        const QPoint at = list->mapFromScene(target->mapToScene(QPointF(x, 20)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Runs `steps` with the first visible window of type W once it shows.
    template<typename W>
    void whenShown(const std::function<void(W *)> &steps)
    {
        // The test object is the context, so a watch set here ends with the test object even when
        // no window of type W ever shows.
        SelectorFixture::whenShown<W>(this, steps);
    }
    // Accepts the next text input dialog with `text`, from inside its own loop.
    static void answerInput(QObject *context, const QString &text)
    {
        // The watch must be set before the call that opens the dialog, such as ListEditor::add():
        // the dialog then runs its own loop, where the watch fills in `text` and accepts it.
        SelectorFixture::whenShown<QInputDialog>(context, [text](QInputDialog *dialog) {
            dialog->setTextValue(text);
            dialog->accept();
        });
    }
    static void focus(QGraphicsItem *item, QEvent::Type type)
    {
        // Sent through the scene straight to the item, so the text row's focus-in and focus-out
        // handling runs without real keyboard focus; tests pair FocusIn and FocusOut around each
        // edit.
        QFocusEvent event(type, Qt::OtherFocusReason);
        item->scene()->sendEvent(item, &event);
    }
    static QString settingsText()
    {
        QSettings settings;
        // sync() flushes what apply() wrote so the file on disk holds it; with the INI format
        // chosen in initTestCase the text reads like "[clock]\non=2true". An unopenable file gives
        // an empty string.
        settings.sync();
        QFile file(settings.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void freeDefinitions()
    {
        // The panel goes first, before the entries it was made from. Then each parsed entry and
        // its block are deleted here, because the parser's output is owned by the test, and the
        // table is emptied so the next read starts from nothing.
        panel.reset();
        for (SimpleConfigurator *block : qAsConst(definitions)) {
            qDeleteAll(block->items);
            delete block;
        }
        definitions.clear();
    }

    // Per test: images, styles and simple.xml live here, and the application is given its path.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PanelApplication> app;
    std::unique_ptr<KSMainProvider> store;
    // Always reaches the test's own provider, even after setStore(nullptr), so a test can store a
    // value that a panel without a provider then cannot see.
    SettingsStore *settings() const { return store->sharedSettings(); }
    std::unique_ptr<QWidget> window;
    // Raw pointers into the window's widget tree; cleanup nulls them once the window is gone.
    FlickList *list = nullptr;
    FLWidgetItem *host = nullptr;
    QHash<QString, SimpleConfigurator *> definitions;
    // Its graphics item is a child of `host`, so cleanup deletes the panel before the window and
    // the list.
    std::unique_ptr<SimpleConfiguratorPanel> panel;
};

void tst_SettingsPanel::initTestCase()
{
    // The organization and application names fix where QSettings() stores its file, and the INI
    // format makes stored values readable text for settingsText().
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Every error, notice and question box in these tests is read back from
    // MessageBoxes::records(), which needs the sink active from the start.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_SettingsPanel::init()
{
    // Emptied before each test so contains() checks, stored text and box counts start from
    // nothing.
    QSettings().clear();
    MessageBoxes::clearRecords();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The switch and arrow images and the list and file-list styles are copied from the source
    // application directory, so the panels and pickers built under the temporary path find them.
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("images/app")));
    for (const char *image : {"on-switch.png", "off-switch.png", "arrow.png"})
        QVERIFY(QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/images/app/") + QLatin1String(image),
                            dir->filePath(QStringLiteral("images/app/") + QLatin1String(image))));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("styles")));
    for (const char *style : {"item_select_list.xml", "file_list.xml"})
        QVERIFY(QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/styles/") + QLatin1String(style),
                            dir->filePath(QStringLiteral("styles/") + QLatin1String(style))));
    app = std::make_unique<PanelApplication>(dir->path());
    store = std::make_unique<KSMainProvider>();
    app->setStore(store.get());
    // The list fills a 240-wide window, the same width panelFor gives the panel.
    window = std::make_unique<QWidget>();
    window->resize(240, 800);
    list = new FlickList(window.get());
    list->setGeometry(0, 0, 240, 800);
    host = new FLWidgetItem(QStringLiteral("Clock"), QString(), QStringLiteral("clock"), true, QString(), 40);
    list->addItem(host, -1);
    window->show();
    // Mouse clicks on the viewport need the window shown and exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_SettingsPanel::cleanup()
{
    // Panel and definitions first, while the host row holding the panel's item still exists; then
    // the window, which takes the list; the provider before the application that points to it; the
    // directory last, since the application was given its path.
    freeDefinitions();
    window.reset();
    list = nullptr;
    host = nullptr;
    store.reset();
    app.reset();
    dir.reset();
}

void tst_SettingsPanel::rowsStackAndUnknownTypesAreSkipped()
{
    // Three entries, of which "colour" is an unknown type: two rows are made, stacked 40 apart,
    // and the panel is 2 × 40 + 1 = 81 high.
    panelFor("<Widget UniqueID=\"clock\">"
             "<Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\"/>"
             "<Config Text=\"Colour\" Type=\"colour\" ConfigPath=\"c\"/>"
             "<Config Text=\"Name\" Type=\"text\" ConfigPath=\"n\"/>"
             "</Widget>");
    QCOMPARE(panel->rows.size(), 2);
    QCOMPARE(item(0)->pos(), QPointF(0, 0));
    QCOMPARE(item(1)->pos(), QPointF(0, 40));
    QCOMPARE(static_cast<PanelBaseGI *>(panel->graphicsItem())->rect(), QRectF(0, 0, 240, 81));
    QCOMPARE(panel->height(), 81.0f);
}

void tst_SettingsPanel::booleanTappedTwiceIsStillSaved()
{
    // Two taps take the switch from false to true and back. The row stays marked changed, and
    // apply() writes it anyway.
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\" "
             "DefaultValue=\"false\"/></Widget>");
    tapRow(0);
    tapRow(0);
    QCOMPARE(panel->rows.at(0)->value, QVariant(false));
    QVERIFY(panel->rows.at(0)->changed);
    // Nothing reaches the settings before apply().
    QVERIFY(!QSettings().contains(QStringLiteral("clock/on")));
    panel->apply();
    // Store values carry a leading kind digit: across these tests 1 marks a decimal, 2 a boolean,
    // 3 an integer and 4 a text, so false is stored as "2false".
    QCOMPARE(QSettings().value(QStringLiteral("clock/on")).toString(), QStringLiteral("2false"));
    QVERIFY(!panel->rows.at(0)->changed);
}

// A settings row is no row of the list: the first tap on it acts (a switch turns, a list
// row opens its picker), and a drag of the list that starts on it does nothing.
void tst_SettingsPanel::rowActsAtTheFirstTapNeverOnADrag_data()
{
    // One row per kind of first-tap action: a switch turning, or a list row opening its picker.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QVariant>("tapped"); // the value after one tap

    QTest::newRow("boolean") << QByteArray("Type=\"boolean\" DefaultValue=\"false\"") << QVariant(true);
    // Items pair texts with values ("Left" → "0", "Right" → "1"); the picker's answer below takes
    // its second row, so one tap yields "1".
    QTest::newRow("list") << QByteArray("Type=\"list\" Items=\"Left;0;Right;1\" ValuesOnOdd=\"true\" "
                                        "DefaultValue=\"0\"")
                          << QVariant(QStringLiteral("1"));
}

void tst_SettingsPanel::rowActsAtTheFirstTapNeverOnADrag()
{
    QFETCH(QByteArray, config);
    QFETCH(QVariant, tapped);
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"Side\" ConfigPath=\"side\" " + config + "/></Widget>");
    int pickers = 0;
    // Counts pickers so the boolean case can prove none opened, and always picks the second row.
    const auto answer = [&](ListEditor *editor) {
        ++pickers;
        FlickList *rows = editor->findChild<FlickList *>();
        editor->clicked(rows->item(1));
    };
    // A boolean row never shows a picker; with this context the watch is stopped when the test
    // returns instead of lingering into later tests.
    QObject watch; // the watch for a picker ends with the test
    SelectorFixture::whenShown<ListEditor>(&watch, answer);

    // Press on the row, move 40 pixels up and release there: a drag, not a tap.
    const QPoint at = list->mapFromScene(item(0)->mapToScene(QPointF(30, 20)));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QMouseEvent move(QEvent::MouseMove, at - QPoint(0, 40), list->viewport()->mapToGlobal(at - QPoint(0, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at - QPoint(0, 40));
    QVERIFY(!panel->rows.at(0)->changed);
    QCOMPARE(list->selected(), host);

    // The row stands elsewhere in the viewport once the list has scrolled; tapRow maps it anew, so
    // the tap that follows still hits it.
    list->verticalScrollBar()->setValue(50);
    tapRow(0);
    QVERIFY(panel->rows.at(0)->changed);
    QCOMPARE(panel->rows.at(0)->value.toString(), tapped.toString());
    QCOMPARE(pickers, config.contains("list") ? 1 : 0);
}

void tst_SettingsPanel::storeRowIsATypedValue()
{
    // With no DefaultValue and nothing stored, one tap leaves the switch on, stored as the typed
    // "2true" in the [clock] group of the settings file.
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\"/></Widget>");
    tapRow(0);
    panel->apply();
    QVERIFY(settingsText().contains(QLatin1String("[clock]\non=2true")));
}

void tst_SettingsPanel::nativeRowIsAPlainValue()
{
    // A native row reads straight from the settings file, here the true set just before, under the
    // group named by Key.
    QSettings().setValue(QStringLiteral("main/snapping"), true);
    panelFor("<Widget UniqueID=\"main\"><Config Text=\"Snap\" Type=\"boolean\" ConfigPath=\"snapping\" Key=\"main\" "
             "Native=\"true\" DefaultValue=\"true\"/></Widget>");
    QCOMPARE(panel->rows.at(0)->value, QVariant(true));
    tapRow(0);
    panel->apply();
    // Native rows are written as plain values, with no kind digit.
    QVERIFY(settingsText().contains(QLatin1String("[main]\nsnapping=false")));
}

void tst_SettingsPanel::textEditedBackIsNotChanged()
{
    // The row takes its value at focus-out by comparing the editor's text with what it held: typed
    // away and back within one focus, nothing changed.
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("name"), QStringLiteral("abc"));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"Name\" Type=\"text\" ConfigPath=\"name\"/></Widget>");
    KSQGraphicsTextItem *editor = row<PanelText>(0)->editor;
    QCOMPARE(editor->toPlainText(), QStringLiteral("abc"));

    focus(editor, QEvent::FocusIn);
    editor->setPlainText(QStringLiteral("abcd"));
    editor->setPlainText(QStringLiteral("abc"));
    focus(editor, QEvent::FocusOut);
    QVERIFY(!panel->rows.at(0)->changed);

    focus(editor, QEvent::FocusIn);
    editor->setPlainText(QStringLiteral("xyz"));
    focus(editor, QEvent::FocusOut);
    QVERIFY(panel->rows.at(0)->changed);
}

void tst_SettingsPanel::textStoresItsKindAndKeepsItsValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // Expected store text is the kind digit followed by the value as the row writes it.
    QTest::newRow("text") << "text" << "xyz" << "4xyz";
    QTest::newRow("string") << "string" << "12" << "412";
    QTest::newRow("integer") << "integer" << "42" << "342";
    QTest::newRow("integer, the smallest") << "integer" << "-2147483648" << "3-2147483648";
    // Spaces around a whole number are dropped: " 42 " is stored as "342".
    QTest::newRow("integer between spaces") << "integer" << " 42 " << "342";
    QTest::newRow("decimal") << "decimal" << "2.5" << "12.5";
    // Written back in Qt's exponent form: "-1e300" becomes "-1e+300" after the decimal digit 1.
    QTest::newRow("decimal with an exponent") << "decimal" << "-1e300" << "1-1e+300";
}

void tst_SettingsPanel::textStoresItsKindAndKeepsItsValue()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    // Preset so the row is made with "old", the value it still reports after apply().
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("v"), QStringLiteral("old"));
    panelFor(QStringLiteral("<Widget UniqueID=\"clock\"><Config Text=\"V\" Type=\"%1\" ConfigPath=\"v\"/></Widget>")
                 .arg(type)
                 .toUtf8());
    KSQGraphicsTextItem *editor = row<PanelText>(0)->editor;
    focus(editor, QEvent::FocusIn);
    editor->setPlainText(typed);
    focus(editor, QEvent::FocusOut);
    panel->apply();
    QCOMPARE(QSettings().value(QStringLiteral("clock/v")).toString(), stored);
    // The row keeps the value it was made with.
    QCOMPARE(panel->rows.at(0)->value.toString(), QStringLiteral("old"));
}

void tst_SettingsPanel::numberRowRefusesWhatItCannotHold_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    const char *integer = "integer";
    const char *decimal = "decimal";
    // Just past the 32-bit range either way (2147483647 and -2147483648 are the limits).
    QTest::newRow("integer past an int") << integer << "3000000000";
    QTest::newRow("integer below an int") << integer << "-2147483649";
    QTest::newRow("integer in hexadecimal") << integer << "0x10";
    QTest::newRow("integer with a letter") << integer << "12a";
    QTest::newRow("integer with a fraction") << integer << "1.5";
    // An emptied integer field counts as no number and is refused too.
    QTest::newRow("integer emptied") << integer << "";
    QTest::newRow("decimal with a comma") << decimal << "2,5";
    QTest::newRow("decimal nan") << decimal << "nan";
    QTest::newRow("decimal inf") << decimal << "inf";
    QTest::newRow("decimal -inf") << decimal << "-inf";
    // 1e400 overflows a double, so it is refused like nan and inf.
    QTest::newRow("decimal past a double") << decimal << "1e400";
    QTest::newRow("decimal that is a word") << decimal << "x";
}

void tst_SettingsPanel::numberRowRefusesWhatItCannotHold()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    const bool whole = type == QLatin1String("integer");
    // Old values 7 and 1.5 show as the texts "7" and "1.5", which a refused edit puts back.
    const QVariant old = whole ? QVariant(7) : QVariant(1.5);
    const QString oldText = old.toString();
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("v"), old);
    panelFor(QStringLiteral("<Widget UniqueID=\"clock\"><Config Text=\"V\" Type=\"%1\" ConfigPath=\"v\"/></Widget>")
                 .arg(type)
                 .toUtf8());
    // What the store held before any edit; a refused edit and the apply() after it must leave it
    // unchanged.
    const QString stored = QSettings().value(QStringLiteral("clock/v")).toString();
    KSQGraphicsTextItem *editor = row<PanelText>(0)->editor;
    QCOMPARE(editor->toPlainText(), oldText);
    // One message per row kind; `%1` is filled with the refused text, so "12a" gives "\"12a\" is
    // not a whole number from …".
    const QString why = whole ? QStringLiteral("\"%1\" is not a whole number from -2147483648 to 2147483647: the "
                                               "setting keeps its value.")
                              : QStringLiteral("\"%1\" is not a finite number written with a point, such as 2.5: "
                                               "the setting keeps its value.");

    // Left with a text the row cannot store as typed: the old text is back, the person is
    // told why, and nothing is stored.
    focus(editor, QEvent::FocusIn);
    editor->setPlainText(typed);
    focus(editor, QEvent::FocusOut);
    QCOMPARE(editor->toPlainText(), oldText);
    QVERIFY(!panel->rows.at(0)->changed);
    // Exactly one box, with the title "Error", for the one refused edit.
    QCOMPARE(MessageBoxes::records().size(), size_t(1));
    QCOMPARE(QString::fromStdString(MessageBoxes::records().at(0).title), QStringLiteral("Error"));
    QCOMPARE(QString::fromStdString(MessageBoxes::records().at(0).text), why.arg(typed));
    panel->apply();
    QCOMPARE(QSettings().value(QStringLiteral("clock/v")).toString(), stored);

    // Applied while the editor still holds such a text: the edit taken before is stored,
    // not the text, and the person is told.
    MessageBoxes::clearRecords();
    // A valid 8 is taken at focus-out first, then a bad text is typed without leaving the field.
    focus(editor, QEvent::FocusIn);
    editor->setPlainText(QStringLiteral("8"));
    focus(editor, QEvent::FocusOut);
    QVERIFY(panel->rows.at(0)->changed);
    focus(editor, QEvent::FocusIn);
    editor->setPlainText(typed);
    // apply() stores the 8 taken before, as "38" for an integer (kind 3) or "18" for a decimal
    // (kind 1); the editor is set back to "8" and one box tells why.
    panel->apply();
    QCOMPARE(QSettings().value(QStringLiteral("clock/v")), QVariant(whole ? QStringLiteral("38") : QStringLiteral("18")));
    QCOMPARE(editor->toPlainText(), QStringLiteral("8"));
    QCOMPARE(MessageBoxes::records().size(), size_t(1));
    QCOMPARE(QString::fromStdString(MessageBoxes::records().at(0).text), why.arg(typed));
}

void tst_SettingsPanel::valuesOnOddShowAndPick()
{
    // With ValuesOnOdd, texts stand at even positions and values at odd ones: "One;1;Two;2" maps 1
    // → One and 2 → Two, so the stored "2" shows as "Two".
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("n"), QStringLiteral("2"));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"N\" Type=\"list\" ConfigPath=\"n\" Items=\"One;1;Two;2\" "
             "ValuesOnOdd=\"true\"/></Widget>");
    PanelList *r = row<PanelList>(0);
    QCOMPARE(r->displayText, QStringLiteral("Two"));

    QStringList shown;
    int current = -1;
    // Collects only one mark per picker row, so the check below sees a count of 2; it notes the
    // preselected index, 1 for "Two", then picks "One".
    whenShown<ListEditor>([&](ListEditor *editor) {
        FlickList *rows = editor->findChild<FlickList *>();
        for (int i = 0; i < rows->count(); ++i)
            shown << QString::number(i);
        current = editor->selectedIndex;
        editor->clicked(rows->item(0));
    });
    tapRow(0);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(current, 1);
    QCOMPARE(r->value.toString(), QStringLiteral("1"));
    QCOMPARE(r->displayText, QStringLiteral("One"));
    QCOMPARE(r->selectedIndex, 0);
    panel->apply();
    // The list's value is stored as text, so "1" becomes "41".
    QCOMPARE(QSettings().value(QStringLiteral("clock/n")).toString(), QStringLiteral("41"));
}

void tst_SettingsPanel::valuesOnOddWithALastTextWithoutValue()
{
    // "One;1;Two" leaves the last text without a value; the stored "Two" is a text, not a value,
    // so the row shows nothing.
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("n"), QStringLiteral("Two"));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"N\" Type=\"list\" ConfigPath=\"n\" Items=\"One;1;Two\" "
             "ValuesOnOdd=\"true\"/></Widget>");
    QCOMPARE(row<PanelList>(0)->displayText, QString());
    int rows = -1;
    whenShown<ListEditor>([&](ListEditor *editor) {
        rows = editor->findChild<FlickList *>()->count();
        editor->exitSelect();
    });
    tapRow(0);
    // Only the complete pair is offered, one row; leaving the picker with exitSelect changes
    // nothing.
    QCOMPARE(rows, 1);
    QVERIFY(!panel->rows.at(0)->changed);
}

void tst_SettingsPanel::plainListShowsAValueNotAmongItsItems()
{
    // Without ValuesOnOdd each item is its own value, and a stored value that is not among the
    // items is shown as it is.
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("n"), QStringLiteral("zzz"));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"N\" Type=\"list\" ConfigPath=\"n\" Items=\"a;b\"/></Widget>");
    QCOMPARE(row<PanelList>(0)->displayText, QStringLiteral("zzz"));
}

void tst_SettingsPanel::fileSetToNone_data()
{
    QTest::addColumn<bool>("native");
    QTest::newRow("store row: removed from the store") << false;
    QTest::newRow("native row: an invalid value written") << true;
}

void tst_SettingsPanel::fileSetToNone()
{
    QFETCH(bool, native);
    // An empty a.wav is enough for the picker's *.wav filter and for the row to show the file's
    // name, not its path.
    const QString sounds = dir->filePath(QStringLiteral("sounds"));
    QVERIFY(QDir().mkpath(sounds));
    QFile(sounds + QStringLiteral("/a.wav")).open(QIODevice::WriteOnly);
    const QString key = native ? QStringLiteral("main/alarm") : QStringLiteral("clock/alarm");
    // A native row reads main/alarm from the settings file; a store row reads clock/alarm from the
    // store.
    if (native)
        QSettings().setValue(key, sounds + QStringLiteral("/a.wav"));
    else
        settings()->setConfig(QStringLiteral("clock"), QStringLiteral("alarm"), sounds + QStringLiteral("/a.wav"));
    panelFor(QStringLiteral("<Widget UniqueID=\"clock\"><Config Text=\"Alarm\" Type=\"file-list\" ConfigPath=\"alarm\" "
                            "Items=\"*.wav\" AllowBlank=\"true\" %1/></Widget>")
                 .arg(native ? QStringLiteral("Native=\"true\" Key=\"main\"") : QString())
                 .toUtf8());
    PanelFile *r = row<PanelFile>(0);
    QCOMPARE(r->displayText, QStringLiteral("a.wav"));

    // With AllowBlank, selecting the picker's first row and confirming with "Select" leaves the
    // row with no value at all.
    whenShown<FileSelector>([&](FileSelector *picker) {
        FlickList *rows = picker->findChild<FlickList *>();
        rows->select(rows->item(0));
        picker->findChild<QAction *>(QStringLiteral("actionSelect"))->trigger();
    });
    tapRow(0, 200);
    QVERIFY(!r->value.isValid());
    QCOMPARE(r->displayText, QString());
    QVERIFY(r->changed);
    panel->apply();
    // Set to none, a native row writes an invalid value under its key, which is kept; a store row
    // has its key removed.
    QSettings settings;
    if (native) {
        QVERIFY(settings.contains(key));
        QVERIFY(!settings.value(key).isValid());
    } else {
        QVERIFY(!settings.contains(key));
    }
}

void tst_SettingsPanel::filePicked()
{
    const QString sounds = dir->filePath(QStringLiteral("sounds"));
    QVERIFY(QDir().mkpath(sounds));
    // c.txt is there to show the *.wav filter keeps it out of the picker.
    QFile(sounds + QStringLiteral("/b.wav")).open(QIODevice::WriteOnly);
    QFile(sounds + QStringLiteral("/c.txt")).open(QIODevice::WriteOnly);
    // The stored file does not exist; the picker still opens and a real file can be chosen.
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("alarm"), sounds + QStringLiteral("/gone.wav"));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"Alarm\" Type=\"file-list\" ConfigPath=\"alarm\" "
             "Items=\"*.wav\"/></Widget>");
    int rowsShown = 0;
    whenShown<FileSelector>([&](FileSelector *picker) {
        // ".." and the one file the filter lets through.
        FlickList *rows = picker->findChild<FlickList *>();
        // Counted before the last row, b.wav, is clicked.
        rowsShown = rows->count();
        picker->clicked(rows->item(rows->count() - 1));
    });
    tapRow(0, 200);
    QCOMPARE(rowsShown, 2);
    QCOMPARE(row<PanelFile>(0)->value.toString(), sounds + QStringLiteral("/b.wav"));
    QCOMPARE(row<PanelFile>(0)->displayText, QStringLiteral("b.wav"));
    panel->apply();
    // A chosen file is stored as text: "4" followed by its full path.
    QCOMPARE(QSettings().value(QStringLiteral("clock/alarm")).toString(), QStringLiteral("4") + sounds + "/b.wav");
}

void tst_SettingsPanel::nativeEditableListKeepsAddedEntries()
{
    // Items names a second setting, clock/zones, whose ';'-separated text holds the entries; the
    // row's own value goes to main/zone as a plain native value.
    const QByteArray definition = "<Widget UniqueID=\"clock\"><Config Text=\"Zone\" Type=\"editable-list\" "
                                  "ConfigPath=\"zone\" Items=\"zones\" Native=\"true\" Key=\"main\"/></Widget>";
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("zones"), QStringLiteral("Oslo;Rome"));
    panelFor(definition);
    QCOMPARE(row<PanelList>(0)->items, QStringList({"Oslo", "Rome"}));

    // The input dialog's answer is set up before add() opens it; the added last row is then picked
    // as the value.
    whenShown<ListEditor>([&](ListEditor *editor) {
        answerInput(editor, QStringLiteral("Paris"));
        editor->add();
        FlickList *rows = editor->findChild<FlickList *>();
        editor->clicked(rows->item(rows->count() - 1));
    });
    tapRow(0, 200);
    QCOMPARE(row<PanelList>(0)->value.toString(), QStringLiteral("Paris"));
    panel->apply();
    QCOMPARE(QSettings().value(QStringLiteral("main/zone")).toString(), QStringLiteral("Paris"));

    // Made again, the row offers the added entry.
    panelFor(definition);
    QCOMPARE(row<PanelList>(0)->items, QStringList({"Oslo", "Rome", "Paris"}));
    QCOMPARE(row<PanelList>(0)->displayText, QStringLiteral("Paris"));
}

void tst_SettingsPanel::editableListComesBackAsShown_data()
{
    QTest::addColumn<QString>("stored");   // the entries stored before; null: none
    QTest::addColumn<QString>("typed");    // a "New Item" typed; null: none
    QTest::addColumn<int>("removals");     // "Remove Item" on the first row, this many times
    QTest::addColumn<QStringList>("shown"); // the entries when the row is made again
    QTest::addColumn<int>("boxes");

    // An entry holding the separator ';' would split into two, so it is refused with one box and
    // the stored list stays as it was.
    QTest::newRow("entry with the separator refused") << "Oslo;Rome" << "Paris; France" << 0
                                                      << QStringList{"Oslo", "Rome"} << 1;
    QTest::newRow("entry added") << "Oslo;Rome" << "Paris" << 0 << QStringList{"Oslo", "Rome", "Paris"} << 0;
    // Two removals of the first row empty "Oslo;Rome" completely.
    QTest::newRow("every entry removed") << "Oslo;Rome" << QString() << 2 << QStringList{} << 0;
    // Nothing stored and an empty text added: the row comes back with one empty entry, not with
    // none.
    QTest::newRow("one empty entry kept") << QString() << "" << 0 << QStringList{""} << 0;
}

// What the list editor shows is what the row stores and offers when it is made again.
void tst_SettingsPanel::editableListComesBackAsShown()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, removals);
    QFETCH(QStringList, shown);
    QFETCH(int, boxes);
    const QByteArray definition = "<Widget UniqueID=\"clock\"><Config Text=\"Zone\" Type=\"editable-list\" "
                                  "ConfigPath=\"zone\" Items=\"zones\"/></Widget>";
    // A null `stored` leaves clock/zones unset.
    if (!stored.isNull())
        settings()->setConfig(QStringLiteral("clock"), QStringLiteral("zones"), stored);
    panelFor(definition);

    whenShown<ListEditor>([&](ListEditor *editor) {
        if (!typed.isNull()) {
            answerInput(editor, typed);
            editor->add();
        }
        FlickList *rows = editor->findChild<FlickList *>();
        // Each removal first selects the first row, since remove() acts on the selection.
        for (int i = 0; i < removals; ++i) {
            rows->select(rows->item(0));
            editor->remove();
        }
        // Closed by the window's own close: the edited list is accepted.
        editor->close();
    });
    tapRow(0, 200);
    QVERIFY(panel->rows.at(0)->changed);
    panel->apply();
    // The number of boxes apply() raised: one for the refused separator case, none otherwise.
    QCOMPARE(int(MessageBoxes::records().size()), boxes);

    panelFor(definition);
    QCOMPARE(row<PanelList>(0)->items, shown);
}

void tst_SettingsPanel::requiresResetNoticeForEachRow()
{
    // Three rows that each ask for a notice; only the first two are tapped.
    panelFor("<Widget UniqueID=\"clock\">"
             "<Config Text=\"A\" Type=\"boolean\" ConfigPath=\"a\" RequiresReset=\"true\"/>"
             "<Config Text=\"B\" Type=\"boolean\" ConfigPath=\"b\" RequiresReset=\"true\"/>"
             "<Config Text=\"C\" Type=\"boolean\" ConfigPath=\"c\" RequiresReset=\"true\"/>"
             "</Widget>");
    tapRow(0);
    tapRow(1);
    panel->apply();
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    // One notice per changed row, so two; the untapped third row raises none and is not stored.
    QCOMPARE(boxes.size(), size_t(2));
    for (const MessageBoxes::Record &box : boxes) {
        QCOMPARE(QString::fromStdString(box.title), QStringLiteral("Important"));
        QCOMPARE(QString::fromStdString(box.text),
                 QStringLiteral("Changes to this property will be applied when the device is soft reseted."));
    }
    QVERIFY(QSettings().contains(QStringLiteral("clock/a")));
    QVERIFY(!QSettings().contains(QStringLiteral("clock/c")));
}

void tst_SettingsPanel::withoutStoreRowsShowDefaultsAndSaveNothing()
{
    // Stored in the store before the provider is taken away, so the row, finding no provider,
    // shows its default false instead of true.
    settings()->setConfig(QStringLiteral("clock"), QStringLiteral("on"), true);
    app->setStore(nullptr);
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\" "
             "DefaultValue=\"false\"/><Config Text=\"Zone\" Type=\"editable-list\" ConfigPath=\"zone\" "
             "Items=\"zones\"/></Widget>");
    QCOMPARE(panel->rows.at(0)->value, QVariant(false));
    // The settings file text before the tap and apply(); it must come out identical.
    const QString before = settingsText();
    tapRow(0);
    panel->apply();
    QCOMPARE(settingsText(), before);
}

void tst_SettingsPanel::editorOutsideAListRow()
{
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"Name\" Type=\"text\" ConfigPath=\"name\"/></Widget>");
    // The panel taken out of the list into a scene of its own.
    QGraphicsScene scene;
    // Taken out of the host row into a scene of its own, so the editor works with no list around
    // it.
    panel->graphicsItem()->setParentItem(nullptr);
    scene.addItem(panel->graphicsItem());
    KSQGraphicsTextItem *editor = row<PanelText>(0)->editor;
    const QPointF before = editor->pos();
    focus(editor, QEvent::FocusIn);
    editor->setPlainText(QStringLiteral("new"));
    focus(editor, QEvent::FocusOut);
    QCOMPARE(editor->pos(), before);
    QVERIFY(panel->rows.at(0)->changed);
    // Removed before the local scene is destroyed, since a QGraphicsScene deletes the items still
    // in it and the panel's unique_ptr would delete this one again.
    scene.removeItem(panel->graphicsItem());
}

// A text row's value stands in its field, from the label's end to 10 pixels before the
// row's end: the editor is as wide as the field however short its text, and a text longer
// than the field, focused (right-aligned, its row at the top of the list) or not, is never
// drawn over the label nor past the field.
void tst_SettingsPanel::textStaysInItsField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("focused");

    const QString longText = QStringLiteral("http://example.org/a/long/feed/address.rss");
    QTest::newRow("short") << QStringLiteral("me") << false;
    QTest::newRow("short, focused") << QStringLiteral("me") << true;
    QTest::newRow("long") << longText << false;
    QTest::newRow("long, focused") << longText << true;
}

void tst_SettingsPanel::textStaysInItsField()
{
    QFETCH(QString, text);
    QFETCH(bool, focused);
    // An active window is needed for setFocus to give the editor real focus, which hasFocus
    // checks.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"Who\" Type=\"text\" ConfigPath=\"who\" DefaultValue=\"" +
             text.toUtf8() + "\"/></Widget>");
    PanelText *r = row<PanelText>(0);
    KSQGraphicsTextItem *editor = r->editor;
    if (focused) {
        editor->setFocus(Qt::OtherFocusReason);
        QVERIFY(editor->hasFocus());
    }
    // The label font: Tahoma at 40 / 3 = 13 pixels, so labelEnd is 20 plus the width of "Who" in
    // that font.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(40 / 3);
    const int labelEnd = 20 + QFontMetrics(font).horizontalAdvance(QStringLiteral("Who"));
    const int fieldStart = 120; // half the row: the label is short
    // 10 pixels before the 240-wide row's end.
    const int fieldEnd = 230;

    // The editor's box covers the field.
    const QRectF box = editor->mapRectToItem(r, editor->boundingRect()) & QRectF(0, 0, 240, 40);
    QVERIFY2(box.left() <= fieldStart && box.right() >= fieldEnd,
             qPrintable(QStringLiteral("%1 to %2").arg(box.left()).arg(box.right())));

    // Nothing drawn between the label and the field, nor past the field.
    QCoreApplication::processEvents();
    // The row's scene area is rendered over white; anything drawn there shows as a non-white
    // pixel.
    const QRectF area = r->sceneBoundingRect();
    QImage shot(area.size().toSize(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    list->scene()->render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    painter.end();
    // The strip from 4 pixels past the label to 2 before the field, rows 4 to 35, must be blank.
    for (int x = labelEnd + 4; x < fieldStart - 2; ++x) {
        for (int y = 4; y < 36; ++y)
            QVERIFY2(shot.pixel(x, y) == qRgb(255, 255, 255), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
    }
    // And from 2 pixels past the field to x 238.
    for (int x = fieldEnd + 2; x < 238; ++x) {
        for (int y = 4; y < 36; ++y)
            QVERIFY2(shot.pixel(x, y) == qRgb(255, 255, 255), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
    }
    editor->clearFocus();
}

void tst_SettingsPanel::widthReachesEveryRow()
{
    panelFor("<Widget UniqueID=\"clock\"><Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\"/>"
             "<Config Text=\"Name\" Type=\"text\" ConfigPath=\"name\"/></Widget>");
    // Set after the rows were built: the panel must pass the new width to each row.
    panel->setWidth(320);
    QCOMPARE(static_cast<PanelBaseGI *>(panel->graphicsItem())->rect().width(), 320.0);
    QCOMPARE(item(0)->boundingRect().width(), 320.0);
    QCOMPARE(item(1)->boundingRect().width(), 320.0);
    KSQGraphicsTextItem *editor = row<PanelText>(1)->editor;
    // The text field now starts at half the row, 160, and the editor sits 40 / 3 − 5 = 13 − 5 = 8
    // pixels down.
    QCOMPARE(editor->mapToItem(row<PanelText>(1), QPointF(0, 0)), QPointF(160, 40 / 3 - 5));
}

QTEST_MAIN(tst_SettingsPanel)
#include "tst_SettingsPanel.moc"
