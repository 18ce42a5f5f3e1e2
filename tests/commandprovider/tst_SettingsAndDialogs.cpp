/*
 * Drives the engine's settings and dialog commands with script calls, then checks the stored
 * settings and what each dialog offered and returned. Each test gets a started CommandFixture and
 * two script helpers from init(). call() clears the script's `out`, runs one command, lets the
 * fixture settle and reads `out` back, so "none" means the callback never ran. A dialog's answer
 * is registered with ModalAnswerer::whenShown before the call that opens it. Refused calls are
 * checked through the message box texts the fixture records, and stored values through QSettings
 * or the provider's settings store.
 */
#include "CommandFixture.h"
#include "FLFileItem.h"
#include "FLItem.h"
#include "FileSelector.h"
#include "FileSizeLimit.h"
#include "FlickList.h"
#include "InputPanel.h"
#include "ListEditor.h"
#include "ModalAnswerer.h"
#include "ProcessorClock.h"
#include "SettingsStore.h"
#include "WarningLog.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>

// The settings commands (through the main provider's settings store) and the dialog
// commands (text, number, list and file), run through the engine. Each dialog is
// answered from inside its own loop by a poller that finds the window, looks at it and
// accepts, fills in or cancels it, so every modal loop ends.
class tst_SettingsAndDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function, so every test starts with a freshly started fixture and the
    // script helpers defined again.
    void init();
    void cleanup();

    // Settings commands: writing, reading, deleting, and failing to write.
    void setAndGetConfig();
    void deleteConfig();
    void settingsThatCannotBeWrittenAreSaid_data();
    void settingsThatCannotBeWrittenAreSaid();

    // Input dialogs for text and numbers, including which bounds are refused before any window
    // opens.
    void textInput();
    void numInputInteger();
    void numInputDecimal();
    void numInputBounds_data();
    void numInputBounds();

    // List picker, given either a script array or a list stored in the settings.
    void listInputListForm();
    void listInputStoredForm();
    void listInputRefusals();
    void listInputLength_data();
    void listInputLength();
    void listInputEntryHoldingTheSeparator();

    // File and folder picker.
    void browseFiles_data();
    void browseFiles();

private:
    // Runs a KSCmd call whose callback describes its arguments in `out`.
    QString call(const QString &script);
    // Whether the platform reports the software input panel as on.
    static bool inputPanelOn();
    // The text of the list editor's row that stands for the current value.
    static QString currentRowText(ListEditor *editor);

    // Set up in init() and torn down in cleanup() for each test function.
    CommandFixture f;
    ModalAnswerer modal; // its pollers are stopped at the end of each call()
};

// The shared manager setup must succeed once before any test function runs.
void tst_SettingsAndDialogs::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_SettingsAndDialogs::init()
{
    // The fixture must be initialised before it is started; a failure in either ends the test
    // before any script runs.
    QVERIFY(f.init());
    QVERIFY(f.start());
    // describe() turns one value into "type:value", null into "null" and arrays into bracketed
    // lists, recursing into elements. cb() joins the descriptions of all its arguments with
    // spaces. For example, cb(true, 'a', 0) leaves "boolean:true string:a number:0" in out.
    f.run("function describe(v) {"
          "  if (v === null) return 'null';"
          "  if (v instanceof Array) { var p = []; for (var i = 0; i < v.length; ++i) p.push(describe(v[i]));"
          "    return '[' + p.join(',') + ']'; }"
          "  return typeof v + ':' + v;"
          "}"
          "var out = 'none';"
          "function cb() { var p = []; for (var i = 0; i < arguments.length; ++i) p.push(describe(arguments[i]));"
          "  out = p.join(' '); }");
}

void tst_SettingsAndDialogs::cleanup()
{
    // Ends the fixture started in init(), after every test function, whether it passed or failed.
    f.cleanup();
}

QString tst_SettingsAndDialogs::call(const QString &script)
{
    // Reset first, so a command that never calls back leaves "none" rather than the previous
    // call's text.
    f.run("out = 'none';");
    f.run(script);
    // Settling lets the command's queued work and its callback run before `out` is read.
    f.settle();
    // A window the call was expected not to open leaves its poller behind.
    modal.stop();
    return f.run("out").toString();
}

bool tst_SettingsAndDialogs::inputPanelOn()
{
    SIPINFO info;
    // The flags are only read when getInfo succeeds; a failed query counts as off.
    return InputPanel::getInfo(info) && (info.fdwFlags & SIPF_ON);
}

// Precondition: the editor has a FlickList child. An empty string comes back when no row is marked
// current.
QString tst_SettingsAndDialogs::currentRowText(ListEditor *editor)
{
    const FlickList *list = editor->findChild<FlickList *>();
    for (int i = 0; i < list->count(); ++i) {
        const FLItem *row = qobject_cast<FLItem *>(list->item(i));
        if (row->current)
            return row->text();
    }
    return QString();
}

// setConfig takes a section followed by key/value pairs. getConfig takes a section, a receiver, a
// callback and keys, and hands the callback one array with a value per key. A key with no stored
// value gives null.
void tst_SettingsAndDialogs::setAndGetConfig()
{
    f.run("KSCmd.setConfig('w1', 'a', 5, 'b', true, 'c', 'x');");
    f.settle();
    QSettings settings;
    // The stored text carries a leading type character before the value, and reading it back
    // restores the type: "15" returns as number 5.
    QCOMPARE(settings.value("w1/a").toString(), QStringLiteral("15")); // every number a double
    QCOMPARE(settings.value("w1/b").toString(), QStringLiteral("2true"));
    QCOMPARE(settings.value("w1/c").toString(), QStringLiteral("4x"));
    QCOMPARE(call("KSCmd.getConfig('w1', this, cb, 'a', 'b', 'c', 'never', 7)"),
             QStringLiteral("[number:5,boolean:true,string:x,null,null]"));

    // A stored int and any section, "main" included.
    settings.setValue("main/n", "342");
    QCOMPARE(call("KSCmd.getConfig('main', this, cb, 'n')"), QStringLiteral("[number:42]"));

    // Four arguments: no pair of key and value.
    f.run("KSCmd.setConfig('w1', 'a', 5, 'b');");
    // The odd count is refused with a message box.
    QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: setConfig: Invalid function arguments.")});
    f.settle();
    // The refused call left "b" as it was, so none of its pairs were written.
    QCOMPARE(QSettings().value("w1/b").toString(), QStringLiteral("2true"));
}

// One argument removes a whole section, and a section with a key removes only that key. Empty
// names change nothing and raise no box, so w1 goes while w2/b and main stay.
void tst_SettingsAndDialogs::deleteConfig()
{
    QSettings settings;
    for (const char *key : {"w1/a", "w1/b", "w2/a", "w2/b", "main/keep"})
        settings.setValue(QLatin1String(key), "4v");
    // Synced so the values are on disk before the command's store reads the file.
    settings.sync();
    f.run("KSCmd.deleteConfig('w1'); KSCmd.deleteConfig('w2', 'a'); KSCmd.deleteConfig('');"
          "KSCmd.deleteConfig('', '');");
    f.settle();
    QSettings after;
    QCOMPARE(after.childGroups(), QStringList({"main", "w2"}));
    QCOMPARE(after.value("w2/b").toString(), QStringLiteral("4v"));
    QVERIFY(!after.contains("w2/a"));
    QCOMPARE(after.value("main/keep").toString(), QStringLiteral("4v"));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_SettingsAndDialogs::settingsThatCannotBeWrittenAreSaid_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("setConfig") << "KSCmd.setConfig('w1', 'a', 5, 'b', 'text');";
    QTest::newRow("deleteConfig") << "KSCmd.deleteConfig('w1', 'keep');";
}

// On a full disk a change cannot reach the settings file: the warning says so, and the file
// holds what it held, whole.
void tst_SettingsAndDialogs::settingsThatCannotBeWrittenAreSaid()
{
    QFETCH(QString, call);
    QString file;
    {
        QSettings settings;
        settings.setValue("w1/keep", "4v");
        settings.sync();
        file = settings.fileName();
    }
    // Must not be empty, or an emptied file could not be told apart from the original.
    const QByteArray before = ManagerFixture::read(file);
    QVERIFY(!before.isEmpty());
    WarningLog warnings;
    {
        // The settle runs inside this block, so the command's write is tried while the size limit
        // holds; leaving the block lifts the limit.
        FileSizeLimit full(0);
        QVERIFY(full.isSet());
        f.run(call);
        f.settle();
    }
    // The warning log is printed if the text is missing, to show what was logged instead.
    QVERIFY2(warnings.contains(QStringLiteral("cannot write the settings file ") + file),
             qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    QCOMPARE(ManagerFixture::read(file), before);
    // A failed write is only logged; it raises no message box.
    QVERIFY(f.boxTexts().isEmpty());
}

// The callback gets (accepted, text). A rejected dialog gives false and an empty string even after
// text was typed. The input panel is on while the dialog is open and off once it closes.
void tst_SettingsAndDialogs::textInput()
{
    QString label;
    QString text;
    bool panelWhileOpen = false;
    modal.whenShown<QInputDialog>([&](QInputDialog *d) {
        label = d->labelText();
        text = d->textValue();
        panelWhileOpen = inputPanelOn();
        d->setTextValue(QStringLiteral("typed"));
        d->reject();
    });
    QCOMPARE(call("KSCmd.textInput('Name:', 'start', this, cb)"), QStringLiteral("boolean:false string:"));
    QCOMPARE(label, QStringLiteral("Name:"));
    QCOMPARE(text, QStringLiteral("start"));
    QVERIFY(panelWhileOpen);
    QVERIFY(!inputPanelOn());

    modal.whenShown<QInputDialog>([](QInputDialog *d) {
        d->setTextValue(QStringLiteral("typed"));
        d->accept();
    });
    QCOMPARE(call("KSCmd.textInput('Name:', 'start', this, cb)"), QStringLiteral("boolean:true string:typed"));

    // A default text that is not a string is refused with a message box.
    f.run("KSCmd.textInput('Name:', 3, this, cb)");
    QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: textInput: Invalid function arguments.")});
}

// Arguments after the callback are label, value, minimum, maximum and step. With integers and all
// of them given, the dialog shows the bounds, step and starting value as passed.
void tst_SettingsAndDialogs::numInputInteger()
{
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    int value = 0;
    bool panelWhileOpen = false;
    modal.whenShown<QInputDialog>([&](QInputDialog *d) {
        minimum = d->intMinimum();
        maximum = d->intMaximum();
        step = d->intStep();
        value = d->intValue();
        panelWhileOpen = inputPanelOn();
        d->setIntValue(7);
        d->accept();
    });
    QCOMPARE(call("KSCmd.numInput(this, cb, 'How many?', 5, 1, 10, 2)"), QStringLiteral("boolean:true number:7"));
    QCOMPARE(QList<int>({minimum, maximum, step, value}), QList<int>({1, 10, 2, 5}));
    QVERIFY(panelWhileOpen);
    QVERIFY(!inputPanelOn());

    // Without bounds: the whole range, step 1.
    modal.whenShown<QInputDialog>([&](QInputDialog *d) {
        minimum = d->intMinimum();
        maximum = d->intMaximum();
        step = d->intStep();
        d->reject();
    });
    QCOMPARE(call("KSCmd.numInput(this, cb, 'How many?', 5)").section(QLatin1Char(' '), 0, 0),
             QStringLiteral("boolean:false"));
    // The full range the dialog is given when no bounds are passed.
    QCOMPARE(QList<int>({minimum, maximum, step}), QList<int>({-2147483647, 2147483647, 1}));
}

// In this call the seventh argument set the dialog's decimals (3), and the accepted 2.75 comes
// back unrounded.
void tst_SettingsAndDialogs::numInputDecimal()
{
    int decimals = 0;
    double minimum = 0;
    double maximum = 0;
    modal.whenShown<QInputDialog>([&](QInputDialog *d) {
        decimals = d->doubleDecimals();
        minimum = d->doubleMinimum();
        maximum = d->doubleMaximum();
        d->setDoubleValue(2.75);
        d->accept();
    });
    QCOMPARE(call("KSCmd.numInput(this, cb, 'Price', 1.5, 0, 100, 3, false)"),
             QStringLiteral("boolean:true number:2.75"));
    QCOMPARE(decimals, 3);
    QCOMPARE(minimum, 0.0);
    QCOMPARE(maximum, 100.0);
}

// Non-finite numbers are refused in both modes. In integer mode any value, bound or step outside
// an int is refused rather than cut. For example, step 4294967298 is 2^32 + 2 and would have
// become 2.
void tst_SettingsAndDialogs::numInputBounds_data()
{
    // What the dialog offers, "minimum maximum"; empty: the call is refused.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("offered");
    const QString refused;
    QTest::newRow("integer, minimum NaN") << "KSCmd.numInput(this, cb, 'n', 5, NaN)" << refused;
    QTest::newRow("integer, maximum Infinity") << "KSCmd.numInput(this, cb, 'n', 5, 1, Infinity, 2)" << refused;
    QTest::newRow("decimal, bounds NaN") << "KSCmd.numInput(this, cb, 'p', 1.5, NaN, NaN, 2, true)" << refused;
    QTest::newRow("decimal, minimum -Infinity")
        << "KSCmd.numInput(this, cb, 'p', 1.5, -Infinity, 10, 2, false)" << refused;
    QTest::newRow("decimal, value NaN") << "KSCmd.numInput(this, cb, 'p', NaN, 0, 1, 2, true)" << refused;
    // The integer dialog holds ints: past them a number would come cut to 32 bits.
    QTest::newRow("integer, maximum 1e20") << "KSCmd.numInput(this, cb, 'n', 5, 1, 1e20)" << refused;
    QTest::newRow("integer, minimum below an int") << "KSCmd.numInput(this, cb, 'n', 5, -2147483649, 10)" << refused;
    QTest::newRow("integer, value past an int") << "KSCmd.numInput(this, cb, 'n', 5e9, 1, 10)" << refused;
    QTest::newRow("integer, step past an int") << "KSCmd.numInput(this, cb, 'n', 5, 1, 10, 4294967298)" << refused;
    // The int range's exact ends are accepted as they are.
    QTest::newRow("integer, an int's own ends")
        << "KSCmd.numInput(this, cb, 'n', 5, -2147483648, 2147483647)" << "-2147483648 2147483647";
    // Fractions are cut toward zero: -2147483648.5 becomes -2147483648 and 2147483647.5 becomes
    // 2147483647, both inside an int, so the call is accepted.
    QTest::newRow("integer, ends with fractions")
        << "KSCmd.numInput(this, cb, 'n', 5, -2147483648.5, 2147483647.5)" << "-2147483648 2147483647";
    // Decimal mode has no int limit, so 1e20 is offered as it is.
    QTest::newRow("decimal, maximum 1e20") << "KSCmd.numInput(this, cb, 'p', 1.5, 0, 1e20, 2, true)" << "0 1e+20";
}

// `shown` stays empty when no dialog opens, so an empty `offered` also checks that no window
// appeared.
void tst_SettingsAndDialogs::numInputBounds()
{
    QFETCH(QString, script);
    QFETCH(QString, offered);
    QString shown;
    modal.whenShown<QInputDialog>([&](QInputDialog *d) {
        shown = d->inputMode() == QInputDialog::IntInput
            ? QStringLiteral("%1 %2").arg(d->intMinimum()).arg(d->intMaximum())
            : QStringLiteral("%1 %2").arg(d->doubleMinimum()).arg(d->doubleMaximum());
        d->reject();
    });
    const QString called = call(script);
    QCOMPARE(shown, offered);
    if (offered.isEmpty()) {
        // The argument message, no dialog, no callback.
        QCOMPARE(called, QStringLiteral("none"));
        QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: numInput: Invalid function arguments.")});
    } else {
        QCOMPARE(called.section(QLatin1Char(' '), 0, 0), QStringLiteral("boolean:false"));
        // Accepted bounds raise no message box.
        QCOMPARE(f.boxTexts(), QStringList());
    }
}

// The callback gets (accepted, entry, index). The fourth argument marks the current row: index 1
// highlights "b". Two taps on the same row pick it: row 0 gives "a" and index 0.
void tst_SettingsAndDialogs::listInputListForm()
{
    QString currentRow;
    modal.whenShown<ListEditor>([&](ListEditor *e) {
        currentRow = currentRowText(e);
        FlickList *list = e->findChild<FlickList *>();
        ModalAnswerer::tapRow(list, 0);
        ModalAnswerer::tapRow(list, 0);
    });
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 1, ['a', 'b'])"), QStringLiteral("boolean:true string:a number:0"));
    QCOMPARE(currentRow, QStringLiteral("b"));

    // Leaving through Exit gives false, null and index -1.
    modal.whenShown<ListEditor>([](ListEditor *e) { e->findChild<QAction *>(QStringLiteral("actionExit"))->trigger(); });
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 1, ['a', 'b'])"), QStringLiteral("boolean:false null number:-1"));

    // Pairs of text and value.
    modal.whenShown<ListEditor>([](ListEditor *e) {
        FlickList *list = e->findChild<FlickList *>();
        ModalAnswerer::tapRow(list, 1);
        ModalAnswerer::tapRow(list, 1);
    });
    // With the pairs flag, rows show the texts and the callback gets the tapped pair's value. The
    // index counts pairs, so the second pair "Two" gives value "2" and index 1.
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 0, ['One', '1', 'Two', '2'], true)"),
             QStringLiteral("boolean:true string:2 number:1"));
}

// The section and key form reads the list from the settings.
void tst_SettingsAndDialogs::listInputStoredForm()
{
    // A missing key, not editable: answered without a window.
    bool windowShown = false;
    modal.whenShown<ListEditor>([&](ListEditor *e) {
        windowShown = true;
        e->close();
    });
    // No window opened, yet the callback still ran, with index 0.
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 0, 'w1', 'missing')"),
             QStringLiteral("boolean:false null number:0"));
    QVERIFY(!windowShown);

    // Separator ",", editable: "z" added and accepted is stored joined by "," again.
    QSettings().setValue("w1/list", "4x,y");
    QStringList shown;
    modal.whenShown<QInputDialog>([](QInputDialog *d) {
        d->setTextValue(QStringLiteral("z"));
        d->accept();
    });
    windowShown = false;
    auto editAndPick = [&](ListEditor *e) {
        windowShown = true;
        FlickList *list = e->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i)
            shown << qobject_cast<FLItem *>(list->item(i))->text();
        // "New Item" asks for the text in an input dialog, answered above.
        e->findChild<QAction *>(QStringLiteral("actionAdd"))->trigger();
        ModalAnswerer::tapRow(list, 2);
        ModalAnswerer::tapRow(list, 2);
    };
    modal.whenShown<ListEditor>(editAndPick);
    // Row 2 is the entry just added. On acceptance the list is written back to the same key.
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 0, 'w1', 'list', ',', false, true, true)"),
             QStringLiteral("boolean:true string:z number:2"));
    QVERIFY(windowShown);
    QCOMPARE(shown, QStringList({"x", "y"}));
    QCOMPARE(QSettings().value("w1/list").toString(), QStringLiteral("4x,y,z"));

    // By value on a list of pairs: the pair whose value matches is the current row.
    QSettings().setValue("w1/pairs", "4One;1;Two;2;Three;3");
    QString currentRow;
    modal.whenShown<ListEditor>([&](ListEditor *e) {
        currentRow = currentRowText(e);
        e->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    });
    // A string value is looked up among the pair values, so '3' makes "Three" current. Exit gives
    // false, null and -1, as it does for arrays.
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', '3', 'w1', 'pairs', ';', true, false)"),
             QStringLiteral("boolean:false null number:-1"));
    QCOMPARE(currentRow, QStringLiteral("Three"));
    // Cancelled: nothing stored.
    QCOMPARE(QSettings().value("w1/pairs").toString(), QStringLiteral("4One;1;Two;2;Three;3"));
}

// Each refusal raises its own box, in call order, and neither opens a window nor calls back. The
// first is editing while valueOnOdd is true, the second a value 'x' the list cannot place, and the
// third a label that is not a string.
void tst_SettingsAndDialogs::listInputRefusals()
{
    QSettings().setValue("w1/list", "4x;y");
    bool windowShown = false;
    for (const char *script : {"KSCmd.listInput(this, cb, 'Pick', 0, 'w1', 'list', ';', true, true, true)",
                               "KSCmd.listInput(this, cb, 'Pick', 'x', 'w1', 'list')",
                               "KSCmd.listInput(this, cb, 5, 0, 'w1', 'list')"}) {
        // Registered again on each pass, because call() stops the pollers at its end.
        modal.whenShown<ListEditor>([&](ListEditor *e) {
            windowShown = true;
            e->close();
        });
        QCOMPARE(call(QString::fromLatin1(script)), QStringLiteral("none"));
    }
    QTRY_COMPARE(f.boxTexts(), QStringList({"Error: listInput: Cannot edit with valueOnOdd set to true.",
                                            "Error: listInput: Invalid Index.",
                                            "Error: listInput: Invalid function arguments."}));
    QVERIFY(!windowShown);
}

// The bound is 10000 entries. An array is judged by its length, so a[9999] gives length 10000 and
// is accepted, while a[10000] gives length 10001 and is refused. The holes become rows, which is
// why the last row is "y".
void tst_SettingsAndDialogs::listInputLength_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("stored"); // entries of the stored list "w1/long"
    QTest::addColumn<int>("rows");   // the rows the list editor shows; -1: the call is refused
    // An array claims its length: a walk up to it met a million holes before any window.
    QTest::newRow("sparse array of a million")
        << "var a = []; a[3] = 'x'; a[999999] = 'y'; KSCmd.listInput(this, cb, 'Pick', 0, a)" << 0 << -1;
    QTest::newRow("the longest length an array has")
        << "var a = []; a.length = 4294967295; KSCmd.listInput(this, cb, 'Pick', 0, a)" << 0 << -1;
    QTest::newRow("one past the bound")
        << "var a = []; a[10000] = 'y'; KSCmd.listInput(this, cb, 'Pick', 0, a)" << 0 << -1;
    QTest::newRow("at the bound") << "var a = []; a[9999] = 'y'; KSCmd.listInput(this, cb, 'Pick', 0, a)" << 0
                                  << 10000;
    const QString stored = QStringLiteral("KSCmd.listInput(this, cb, 'Pick', 0, 'w1', 'long')");
    QTest::newRow("stored, one past the bound") << stored << 10001 << -1;
    QTest::newRow("stored, at the bound") << stored << 10000 << 10000;
}

void tst_SettingsAndDialogs::listInputLength()
{
    QFETCH(QString, script);
    QFETCH(int, stored);
    QFETCH(int, rows);
    // Written through the provider's store as one ';'-joined text, which the call splits with no
    // separator argument: 10000 entries show 10000 rows, the last "9999".
    if (stored > 0) {
        QStringList entries;
        for (int i = 0; i < stored; ++i)
            entries << QString::number(i);
        f.provider->sharedSettings()->setConfig(QStringLiteral("w1"), QStringLiteral("long"),
                                                 entries.join(QLatin1Char(';')));
    }
    int shown = -1;
    QString last;
    modal.whenShown<ListEditor>([&](ListEditor *e) {
        FlickList *list = e->findChild<FlickList *>();
        shown = list->count();
        if (shown > 0)
            last = qobject_cast<FLItem *>(list->item(shown - 1))->text();
        e->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    });
    // The call must finish within 10 seconds of this clock, refused or not.
    ProcessorClock clock;
    const QString called = call(script);
    // It hung for 20 s and more on a walk of the holes.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shown, rows);
    if (rows < 0) {
        QCOMPARE(called, QStringLiteral("none"));
        QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: listInput: Invalid function arguments.")});
    } else {
        QCOMPARE(called, QStringLiteral("boolean:false null number:-1"));
        // Array rows end with "y"; stored rows end with the highest number written.
        QCOMPARE(last, stored > 0 ? QString::number(stored - 1) : QStringLiteral("y"));
    }
}

// Row 1 is "y" because the refused entry was not added.
void tst_SettingsAndDialogs::listInputEntryHoldingTheSeparator()
{
    // The stored list is one text joined by its separator: an entry holding it would come
    // back as two. The editor refuses it and stores the list as it was.
    QSettings().setValue("w1/list", "4x,y");
    modal.whenShown<QInputDialog>([](QInputDialog *d) {
        d->setTextValue(QStringLiteral("a,b"));
        d->accept();
    });
    modal.whenShown<ListEditor>([](ListEditor *e) {
        e->findChild<QAction *>(QStringLiteral("actionAdd"))->trigger();
        FlickList *list = e->findChild<FlickList *>();
        ModalAnswerer::tapRow(list, 1);
        ModalAnswerer::tapRow(list, 1);
    });
    QCOMPARE(call("KSCmd.listInput(this, cb, 'Pick', 0, 'w1', 'list', ',', false, true, true)"),
             QStringLiteral("boolean:true string:y number:1"));
    QCOMPARE(QSettings().value("w1/list").toString(), QStringLiteral("4x,y"));
    QCOMPARE(f.boxTexts(),
             QStringList{QStringLiteral(
                 "Error: An item cannot contain \",\": it separates the items when the list is stored.")});
}

// `args` follows "this, cb" in the call. A picker action names the row text to tap twice, or
// "select <row>" to tap once and trigger Select. `expected` is the callback's text, with "<app>"
// standing for the application directory.
void tst_SettingsAndDialogs::browseFiles_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("action");  // what the picker is told: a row to pick, or "cancel"
    QTest::addColumn<QString>("folder");  // the folder it opened in, relative to the application directory
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected");
    // With no arguments the picker opens in the application directory, and cancelling passes null.
    QTest::newRow("defaults, cancelled") << "" << "cancel" << ""
                                         << QStringList({"..", "docs", "images", "layouts"}) << "null";
    QTest::newRow("a file") << ", 'docs', '*.txt'" << "a.txt" << "docs" << QStringList({"..", "sub", "a.txt"})
                            << "string:<app>/docs/a.txt";
    // Selecting with "sub" highlighted still returns the folder being shown, docs.
    QTest::newRow("a folder") << ", 'docs', '', false, true" << "select sub" << "docs"
                              << QStringList({"..", "sub"}) << "string:<app>/docs";
    // With the fourth argument false only files are listed, without ".." or folders. '*.txt' keeps
    // a.txt out of a.txt and b.dat.
    QTest::newRow("files only") << ", 'docs', '*.txt', false" << "a.txt" << "docs" << QStringList({"a.txt"})
                                << "string:<app>/docs/a.txt";
}

void tst_SettingsAndDialogs::browseFiles()
{
    QFETCH(QString, args);
    QFETCH(QString, action);
    QFETCH(QString, folder);
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    // The same docs tree is written before each data row, so every row sees a.txt, b.dat and the
    // sub folder.
    QVERIFY(ManagerFixture::write(f.path("docs/a.txt"), "x"));
    QVERIFY(ManagerFixture::write(f.path("docs/b.dat"), "x"));
    QVERIFY(QDir().mkpath(f.path("docs/sub")));
    QStringList shown;
    modal.whenShown<FileSelector>([&](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i)
            shown << qobject_cast<FLFileItem *>(list->item(i))->text;
        if (action == QLatin1String("cancel")) {
            s->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
            return;
        }
        // "select " is 7 characters, so mid(7) is the row name.
        const bool select = action.startsWith(QLatin1String("select "));
        const int row = shown.indexOf(select ? action.mid(7) : action);
        ModalAnswerer::tapRow(list, row);
        if (select)
            s->findChild<QAction *>(QStringLiteral("actionSelect"))->trigger();
        else
            ModalAnswerer::tapRow(list, row);
    });
    const QString got = call(QStringLiteral("KSCmd.browseFiles(this, cb") + args + QStringLiteral(")"));
    // Paths come back absolute, under the fixture's application directory.
    QCOMPARE(got, QString(expected).replace(QStringLiteral("<app>"), f.path()));
    // Only the first rows are compared for the default folder, because the fixture's own files
    // follow them.
    if (folder.isEmpty()) {
        // The application directory, with its folders shown (files of the fixture after them).
        QCOMPARE(shown.mid(0, rows.size()), rows);
    } else {
        QCOMPARE(shown, rows);
    }
}

// Builds the test executable's main(), which runs every private slot of the class in declaration
// order.
QTEST_MAIN(tst_SettingsAndDialogs)
#include "tst_SettingsAndDialogs.moc"
