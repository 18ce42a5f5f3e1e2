/*
 * Tests a modal list picker by running test steps inside the editor's own event loop: run() queues
 * the steps on a zero-delay timer and then calls show(), which blocks until the editor ends, so
 * the steps execute while the window is up and show()'s result is checked afterwards. look()
 * copies the window, its FlickList rows and its menu-bar actions into a Seen snapshot, and
 * tapRow() and trigger() drive the list and the soft-key actions. answerInput() must be armed
 * before the action that opens a text dialog, because that dialog runs its own loop inside the
 * trigger call. init() resets the screen to 240x320 and clears the recorded message boxes, so each
 * test checks only the error boxes it caused.
 */
#include "FLItem.h"
#include "FlickList.h"
#include "ListEditor.h"
#include "ListTaps.h"
#include "MessageBoxes.h"
#include "SystemMetrics.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>

// What the test saw while the editor's own loop was running.
struct Seen
{
    QString title;
    QSize size;
    QPoint frameTopLeft;
    // These defaults remain when look() never runs or no row is marked current, which is how the
    // tests tell "no current row" apart from row 0.
    Qt::WindowModality modality = Qt::NonModal;
    bool visible = false;
    QStringList rowTexts;
    int currentRow = -1;
    // Holds editor.selectedValue at the moment look() ran, so when look() is the first step it
    // shows the value preset from the selected index.
    QString selectedValueBefore;
    QStringList actions;
};

class tst_ListEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pickAfterTwoTaps();
    void endWithoutTap_data();
    void endWithoutTap();
    void pairs();
    void rowsShown_data();
    void rowsShown();
    void add_data();
    void add();
    void removeSelectedRow();
    void removeWithoutSelectionDoesNothing();
    void editingOutsideShowDoesNothing();
    void softKeysGrowWithTheScreen_data();
    void softKeysGrowWithTheScreen();

private:
    // Runs `steps` inside the editor's loop, once it has started.
    bool run(ListEditor &editor, const QStringList &items, int selected, bool editable, bool valuesOnOdd,
             const std::function<void()> &steps)
    {
        // A zero-delay timer fires only once an event loop turns, so the steps wait for the loop
        // that show() starts; the timer is parented to the editor, so it goes away with it.
        QTimer::singleShot(0, &editor, steps);
        return editor.show(items, selected, editable, valuesOnOdd);
    }
    // Before show() builds the list and after it returns there is none, and this returns null;
    // row() and tapRow() dereference it without a check, so they belong inside the steps.
    static FlickList *listOf(ListEditor &editor) { return editor.findChild<FlickList *>(); }
    // qobject_cast gives null for an item that is not an FLItem, and look() uses the result
    // unchecked.
    static FLItem *row(ListEditor &editor, int i) { return qobject_cast<FLItem *>(listOf(editor)->item(i)); }
    // A tap in the middle of row i.
    static void tapRow(ListEditor &editor, int i)
    {
        IFlickListItem *item = listOf(editor)->item(i);
        // The point is 20 px from the row's left edge, clear of the panels the tests place at x
        // 100, and at half the row's height.
        ListTaps::tap(listOf(editor), item, QPointF(20, item->height() / 2));
    }
    static void look(ListEditor &editor, Seen &seen);
    // Answers the next text input dialog from inside its own loop with `text`, or
    // cancels it when `accept` is false; `label` receives the dialog's label.
    static void answerInput(ListEditor &editor, const QString &text, bool accept, QString *label);
    static void trigger(ListEditor &editor, const char *action)
    {
        // A missing action is skipped quietly; the comparisons that follow are what catch it.
        QAction *a = editor.findChild<QAction *>(QLatin1String(action));
        if (a)
            a->trigger();
    }
};

void tst_ListEditor::look(ListEditor &editor, Seen &seen)
{
    seen.title = editor.windowTitle();
    seen.size = editor.size();
    seen.frameTopLeft = editor.frameGeometry().topLeft();
    seen.modality = editor.windowModality();
    seen.visible = editor.isVisible();
    seen.selectedValueBefore = editor.selectedValue;
    FlickList *list = listOf(editor);
    // The null check lets look() run at any time without a list; every row text is recorded in
    // list order.
    for (int i = 0; list && i < list->count(); ++i) {
        FLItem *r = row(editor, i);
        seen.rowTexts << r->text();
        // If several rows were marked current, the last one would win.
        if (r->current)
            seen.currentRow = i;
    }
    // Only a menu bar with this object name counts, and each action is recorded as
    // "objectName=text" so that both the name and the caption are compared.
    if (QMenuBar *bar = editor.findChild<QMenuBar *>(QStringLiteral("menuBar"))) {
        const QList<QAction *> actions = bar->actions();
        for (QAction *a : actions)
            seen.actions << a->objectName() + QLatin1Char('=') + a->text();
    }
}

void tst_ListEditor::answerInput(ListEditor &editor, const QString &text, bool accept, QString *label)
{
    auto *poll = new QTimer(&editor);
    // A zero interval fires on every pass of whichever loop is running, including the dialog's own
    // exec loop that starts inside trigger().
    poll->setInterval(0);
    connect(poll, &QTimer::timeout, poll, [poll, text, accept, label] {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            auto *dialog = qobject_cast<QInputDialog *>(w);
            // Hidden dialogs are skipped, so a dialog that has already been answered and is
            // closing is not answered a second time.
            if (!dialog || !dialog->isVisible())
                continue;
            // The timer is stopped before answering, because accept() or reject() ends the
            // dialog's loop; deleteLater() is used since this runs inside the timer's own slot.
            poll->stop();
            poll->deleteLater();
            *label = dialog->labelText();
            dialog->setTextValue(text);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
            return;
        }
    });
    poll->start();
}

void tst_ListEditor::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // add() later reads the error boxes back from MessageBoxes::records(), which depends on this
    // sink.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_ListEditor::init()
{
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    MessageBoxes::clearRecords();
}

// With selected 1, "b" starts as current; the first tap on row 2 only selects "c", and the second
// picks it, ending the loop with true.
void tst_ListEditor::pickAfterTwoTaps()
{
    ListEditor editor(nullptr);
    Seen seen;
    const bool ok = run(editor, {"a", "b", "c"}, 1, false, false, [&] {
        look(editor, seen);
        tapRow(editor, 2); // selects c
        tapRow(editor, 2); // picks it
    });

    QVERIFY(ok);
    QCOMPARE(editor.selectedValue, QStringLiteral("c"));
    QCOMPARE(editor.selectedIndex, 2);
    QCOMPARE(editor.items, QStringList({"a", "b", "c"}));
    QVERIFY(!editor.isVisible());

    QCOMPARE(seen.title, QStringLiteral("Item Selection"));
    // The device screen, from its top left corner (a window frame, where the platform
    // draws one, starts there).
    QCOMPARE(seen.size, QSize(240, 320));
    QCOMPARE(seen.frameTopLeft, QPoint(0, 0));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QVERIFY(seen.visible);
    QCOMPARE(seen.rowTexts, QStringList({"a", "b", "c"}));
    QCOMPARE(seen.currentRow, 1);
    QCOMPARE(seen.selectedValueBefore, QStringLiteral("b"));
    // A list that is not editable offers only the Cancel action.
    QCOMPARE(seen.actions, QStringList({"actionExit=Cancel"}));
}

void tst_ListEditor::endWithoutTap_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");

    // Cancel makes show() return false, while closing or hiding the window returns true; in every
    // case the earlier tap leaves "b"/1 untouched.
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("the window's close button") << "close" << true;
    QTest::newRow("the window hidden") << "hide" << true;
}

void tst_ListEditor::endWithoutTap()
{
    QFETCH(QString, how);
    QFETCH(bool, result);

    ListEditor editor(nullptr);
    const bool ok = run(editor, {"a", "b", "c"}, 1, false, false, [&] {
        tapRow(editor, 0); // a selection alone picks nothing
        if (how == QLatin1String("cancel"))
            trigger(editor, "actionExit");
        else if (how == QLatin1String("close"))
            editor.close();
        else
            editor.hide();
    });

    QCOMPARE(ok, result);
    QCOMPARE(editor.selectedValue, QStringLiteral("b"));
    QCOMPARE(editor.selectedIndex, 1);
    QVERIFY(!editor.isVisible());
}

void tst_ListEditor::pairs()
{
    ListEditor editor(nullptr);
    Seen seen;
    // With valuesOnOdd set, even entries are the shown texts and odd entries their values, and the
    // index counts pairs: index 1 is the pair ("Green","2"), and picking row 0 yields "1" with
    // index 0.
    const bool ok = run(editor, {"Red", "1", "Green", "2"}, 1, false, true, [&] {
        look(editor, seen);
        tapRow(editor, 0);
        tapRow(editor, 0);
    });

    QCOMPARE(seen.rowTexts, QStringList({"Red", "Green"}));
    QCOMPARE(seen.currentRow, 1);
    QCOMPARE(seen.selectedValueBefore, QStringLiteral("2"));
    QVERIFY(ok);
    QCOMPARE(editor.selectedValue, QStringLiteral("1"));
    QCOMPARE(editor.selectedIndex, 0);
}

void tst_ListEditor::rowsShown_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("valuesOnOdd");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("selectedValue");

    const QStringList five{"a", "1", "b", "2", "c"};
    // Of the five entries, "c" has no value and is dropped; index 2 then lies beyond the two rows,
    // so nothing is current and the value stays null.
    QTest::newRow("pairs leave a last single entry out") << five << 2 << false << true << QStringList{"a", "b"} << -1
                                                         << QString();
    QTest::newRow("editable ignores pairs") << five << 4 << true << true << five << 4 << "c";
    QTest::newRow("selection beyond the rows") << QStringList{"a", "b"} << 5 << false << false
                                               << QStringList{"a", "b"} << -1 << QString();
    QTest::newRow("no selection") << QStringList{"a", "b"} << -1 << false << false << QStringList{"a", "b"} << -1
                                  << QString();
    QTest::newRow("empty list") << QStringList{} << 0 << false << false << QStringList{} << -1 << QString();
}

void tst_ListEditor::rowsShown()
{
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    QFETCH(bool, editable);
    QFETCH(bool, valuesOnOdd);
    QFETCH(QStringList, rows);
    QFETCH(int, currentRow);
    QFETCH(QString, selectedValue);

    ListEditor editor(nullptr);
    Seen seen;
    const bool ok = run(editor, items, selected, editable, valuesOnOdd, [&] {
        look(editor, seen);
        editor.close();
    });

    QVERIFY(ok);
    QCOMPARE(seen.rowTexts, rows);
    QCOMPARE(seen.currentRow, currentRow);
    QCOMPARE(seen.selectedValueBefore, selectedValue);
    // The index handed to show() survives a close even when it matched no row.
    QCOMPARE(editor.selectedIndex, selected);
    QCOMPARE(editor.items, items);
    if (editable)
        QCOMPARE(seen.actions, QStringList({"actionExit=Cancel", "actionAdd=New Item", "actionDelete=Remove Item"}));
}

void tst_ListEditor::add_data()
{
    QTest::addColumn<QString>("separator");   // text no entry may hold; empty: none
    QTest::addColumn<QStringList>("answers"); // texts typed; a null string cancels
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("boxes");   // texts of the error boxes shown

    const QString exists = QStringLiteral("The item already exists");
    const QString holdsSeparator =
        QStringLiteral("An item cannot contain \";\": it separates the items when the list is stored.");
    QTest::newRow("new text") << "" << QStringList{"d"} << QStringList{"a", "b", "c", "d"} << QStringList{};
    QTest::newRow("duplicate refused") << "" << QStringList{"b"} << QStringList{"a", "b", "c"} << QStringList{exists};
    // Duplicates are found by case-sensitive comparison.
    QTest::newRow("other letter case is new") << "" << QStringList{"B"} << QStringList{"a", "b", "c", "B"}
                                              << QStringList{};
    // An empty text counts as an item: it is added the first time and refused as a duplicate the
    // second.
    QTest::newRow("empty text added once") << "" << QStringList{"", ""} << QStringList{"a", "b", "c", ""}
                                           << QStringList{exists};
    QTest::newRow("cancelled") << "" << QStringList{QString()} << QStringList{"a", "b", "c"} << QStringList{};
    QTest::newRow("several") << "" << QStringList{"d", "e", "d"} << QStringList{"a", "b", "c", "d", "e"}
                             << QStringList{exists};
    QTest::newRow("no separator: any text") << "" << QStringList{"Paris; France"}
                                            << QStringList{"a", "b", "c", "Paris; France"} << QStringList{};
    QTest::newRow("entry holding the separator refused")
        << ";" << QStringList{"Paris; France", "Paris"} << QStringList{"a", "b", "c", "Paris"}
        << QStringList{holdsSeparator};
    QTest::newRow("separator alone refused") << ";" << QStringList{";"} << QStringList{"a", "b", "c"}
                                             << QStringList{holdsSeparator};
}

void tst_ListEditor::add()
{
    QFETCH(QString, separator);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, items);
    QFETCH(QStringList, boxes);

    ListEditor editor(nullptr);
    editor.separator = separator;
    QStringList labels;
    QStringList rowsAfter;
    const bool ok = run(editor, {"a", "b", "c"}, 0, true, false, [&] {
        for (const QString &answer : qAsConst(answers)) {
            QString label;
            // For a null answer the dialog is given "typed" and then rejected, so only the cancel
            // path could add that text.
            answerInput(editor, answer.isNull() ? QStringLiteral("typed") : answer, !answer.isNull(), &label);
            trigger(editor, "actionAdd");
            labels << label;
        }
        Seen seen;
        look(editor, seen);
        rowsAfter = seen.rowTexts;
        editor.close();
    });

    QVERIFY(ok);
    QCOMPARE(editor.items, items);
    QCOMPARE(rowsAfter, items);
    for (const QString &label : qAsConst(labels))
        QCOMPARE(label, QStringLiteral("New Value"));
    // Each answer opened exactly one dialog, and every dialog asked for "New Value".
    QCOMPARE(labels.size(), answers.size());
    QStringList shown;
    for (const MessageBoxes::Record &box : MessageBoxes::records()) {
        QCOMPARE(QString::fromStdString(box.title), QStringLiteral("Error"));
        shown << QString::fromStdString(box.text);
    }
    QCOMPARE(shown, boxes);
}

void tst_ListEditor::removeSelectedRow()
{
    ListEditor editor(nullptr);
    QStringList itemsAfterRemove;
    int indexAfterRemove = 0;
    QString valueAfterRemove = QStringLiteral("unchanged");
    QStringList rowsAfterRemove;
    int thirdRowIndex = -1;
    const bool ok = run(editor, {"a", "b", "c"}, 0, true, false, [&] {
        // The first tap only selects "b"; Remove then deletes it, clears the selection to -1 with
        // a null value, and renumbers the surviving "c" row from index 2 to 1.
        tapRow(editor, 1);
        FLItem *third = row(editor, 2);
        trigger(editor, "actionDelete");
        itemsAfterRemove = editor.items;
        indexAfterRemove = editor.selectedIndex;
        valueAfterRemove = editor.selectedValue;
        Seen seen;
        look(editor, seen);
        rowsAfterRemove = seen.rowTexts;
        thirdRowIndex = third->index;
        // The former third row is picked at its new position.
        tapRow(editor, 1);
        tapRow(editor, 1);
    });

    QCOMPARE(itemsAfterRemove, QStringList({"a", "c"}));
    QCOMPARE(indexAfterRemove, -1);
    QCOMPARE(valueAfterRemove, QString());
    QCOMPARE(rowsAfterRemove, QStringList({"a", "c"}));
    QCOMPARE(thirdRowIndex, 1);
    QVERIFY(ok);
    QCOMPARE(editor.selectedValue, QStringLiteral("c"));
    QCOMPARE(editor.selectedIndex, 1);
    QCOMPARE(editor.items, QStringList({"a", "c"}));
}

void tst_ListEditor::removeWithoutSelectionDoesNothing()
{
    ListEditor editor(nullptr);
    const bool ok = run(editor, {"a", "b", "c"}, 1, true, false, [&] {
        // "b" is current from show() but was never tapped, and Remove leaves it in place.
        trigger(editor, "actionDelete");
        editor.close();
    });

    QVERIFY(ok);
    QCOMPARE(editor.items, QStringList({"a", "b", "c"}));
    QCOMPARE(editor.selectedIndex, 1);
    QCOMPARE(editor.selectedValue, QStringLiteral("b"));
}

void tst_ListEditor::editingOutsideShowDoesNothing()
{
    // The slots are public: called before show() and after it returned there is no list,
    // and neither asks for a text nor touches the items.
    ListEditor editor(nullptr);
    // Before show() there is no list, so neither slot asks for text or changes the items.
    editor.add();
    editor.remove();
    QVERIFY(editor.items.isEmpty());

    QVERIFY(run(editor, {"a", "b"}, 0, true, false, [&] {
        tapRow(editor, 1);
        editor.close();
    }));
    // Counting top-level widgets proves that the later add() opened no input dialog.
    const int dialogsBefore = QApplication::topLevelWidgets().size();
    editor.remove();
    editor.add();
    QCOMPARE(editor.items, QStringList({"a", "b"}));
    QCOMPARE(QApplication::topLevelWidgets().size(), dialogsBefore);
    QCOMPARE(int(MessageBoxes::records().size()), 0);
}

// The soft-key bar ("Cancel", "New Item", ...) is twice as tall on a VGA screen, and its
// words grow with it: on a VGA screen they stood at the QVGA size, tiny in the bar.
void tst_ListEditor::softKeysGrowWithTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("QVGA") << QSize(240, 320);
    QTest::newRow("VGA") << QSize(480, 640);
}

void tst_ListEditor::softKeysGrowWithTheScreen()
{
    QFETCH(QSize, screen);
    QVERIFY(SystemMetrics::setScreenSize(screen.width(), screen.height()));
    ListEditor editor(nullptr);
    int barHeight = 0;
    int textHeight = 0;
    // Only the bar's measurements matter here, so show()'s result is ignored.
    run(editor, QStringList{"a", "b"}, 0, true, false, [&] {
        if (QMenuBar *bar = editor.findChild<QMenuBar *>(QStringLiteral("menuBar"))) {
            barHeight = bar->height();
            textHeight = bar->fontMetrics().height();
        }
        editor.close();
    });
    // The bar's height follows the system menu-bar metric for the screen size set above.
    QCOMPARE(barHeight, SystemMetrics::get(SM_CYMENU));
    // The words' lines take at least half the bar's height, and fit in it.
    QVERIFY2(textHeight * 2 >= barHeight && textHeight < barHeight,
             qPrintable(QStringLiteral("text %1 in a bar of %2").arg(textHeight).arg(barHeight)));
}

QTEST_MAIN(tst_ListEditor)
#include "tst_ListEditor.moc"
