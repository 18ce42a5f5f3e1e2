// The contact picker over a PIM store whose contact files the test writes, linked from
// outside the plug-in: its rows, the search that scrolls the list as the text is edited
// (driven through the slot, and once by typing), and how the window ends. Scroll checks
// compare the list's scroll value with the row's top, clamped to the list's range.

#include "ContactSelector.h"
#include "DeviceFolder.h"
#include "FLContactItem.h"
#include "FlickList.h"
#include "KSLineEdit.h"
#include "MessageBoxes.h"
#include "PimStore.h"
#include "RecordingApplication.h"
#include "SystemMetrics.h"

#include <QAction>
#include <QDir>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

class ContactSelectorAccess : public ContactSelector
{
public:
    ContactSelectorAccess() : ContactSelector(nullptr) {}
    using ContactSelector::list;
    using ContactSelector::searchField;
    using ContactSelector::searchPosition;
    // The window's list and search field, as any child widget is found.
    FlickList *rowList() { return findChild<FlickList *>(); }
    KSLineEdit *searchBox() { return findChild<KSLineEdit *>(); }
};

class tst_ContactSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsAndWindow();
    void search_data();
    void search();
    void typingSearches();
    void cancelAndHideGiveZero();

private:
    using Steps = std::function<void(ContactSelectorAccess &)>;
    int run(const Steps &steps);
    bool writeContact(int oid, const QByteArray &name);
    static int scrollValueOfRow(ContactSelectorAccess &s, int row);

    QTemporaryDir deviceDir;
    std::unique_ptr<RecordingApplication> app;
    std::unique_ptr<PimStore> store;
    bool partsOutlivedShow = false; // a run's picker kept its list or search field after show()
};

void tst_ContactSelector::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(MessageBoxes::sinkActive());
    QVERIFY(deviceDir.isValid());
}

void tst_ContactSelector::init()
{
    // A short screen, so that most rows can be scrolled to the top of the list.
    QVERIFY(SystemMetrics::setScreenSize(240, 120));
    QDir(deviceDir.path() + QStringLiteral("/device")).removeRecursively();
    qputenv("KESTRO_DEVICE_DIR", (deviceDir.path() + QStringLiteral("/device")).toLocal8Bit());
    DeviceFolder::reset();
    // The default application directory holds the picker's styles.
    app = std::make_unique<RecordingApplication>(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"));
    const char *names[] = {"Erik", "anna", "Bert", "Carl", "Anton", "Dora", "Berta", "Emil"};
    int oid = 10;
    for (const char *name : names)
        QVERIFY(writeContact(oid++, name));
    store = std::make_unique<PimStore>();
    QVERIFY(store->logon(0));
}

void tst_ContactSelector::cleanup()
{
    store.reset();
    app.reset();
    SystemMetrics::setScreenSize(240, 320);
    const bool outlived = partsOutlivedShow;
    partsOutlivedShow = false;
    QVERIFY2(!outlived, "the picker's list or search field outlived its show()");
}

bool tst_ContactSelector::writeContact(int oid, const QByteArray &name)
{
    const QString path = QString::fromStdString(PimStore::folderPath(PimStore::Contacts)) + QStringLiteral("/%1.vcf").arg(oid);
    QSaveFile f(path);
    const QByteArray card =
        name.isEmpty() ? QByteArray("BEGIN:VCARD\r\nFN:unfinished") : "BEGIN:VCARD\r\nFN:" + name + "\r\nEND:VCARD\r\n";
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) && f.write(card) == card.size()
        && f.commit();
}

int tst_ContactSelector::run(const Steps &steps)
{
    ContactSelectorAccess selector;
    QTimer::singleShot(0, &selector, [&] {
        steps(selector);
        if (selector.isVisible())
            selector.close();
    });
    selector.show(store.get());
    // The list and the field go with the end of show(): cleanup() checks it.
    partsOutlivedShow = partsOutlivedShow || selector.list || selector.searchField;
    return selector.selectedOid;
}

int tst_ContactSelector::scrollValueOfRow(ContactSelectorAccess &s, int row)
{
    return qMin(qRound(s.rowList()->item(row)->y()), s.rowList()->verticalScrollBar()->maximum());
}

void tst_ContactSelector::rowsAndWindow()
{
    QStringList rows;
    QString title;
    QStringList actions;
    QRect field;
    QRect list;
    run([&](ContactSelectorAccess &s) {
        for (int i = 0; i < s.rowList()->count(); ++i)
            rows << qobject_cast<FLContactItem *>(s.rowList()->item(i))->text;
        title = s.windowTitle();
        for (QAction *a : s.findChildren<QAction *>())
            actions << a->objectName() + QLatin1Char(':') + a->text();
        field = s.searchBox()->geometry();
        list = s.rowList()->geometry();
    });
    QCOMPARE(rows, (QStringList{"anna", "Anton", "Bert", "Berta", "Carl", "Dora", "Emil", "Erik"}));
    QCOMPARE(title, QStringLiteral("Select Contact"));
    QCOMPARE(actions, QStringList{"actionExit:Cancel"});
    QCOMPARE(field, QRect(5, 6, 230, 28));
    QCOMPARE(list.top(), 40);
}

void tst_ContactSelector::search_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("unreadableFirst");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("row"); // -1: the list stays where the edit before the last left it
    QTest::newRow("a first letter no name starts with") << QStringList{"x"} << false << -1 << 0;
    QTest::newRow("a first letter") << QStringList{"b"} << false << 3 << 2;
    QTest::newRow("an upper-case first letter") << QStringList{"B"} << false << 3 << 2;
    QTest::newRow("a second letter that matches") << QStringList{"b", "be"} << false << 3 << 2;
    QTest::newRow("no match: the first name after it") << QStringList{"b", "bz"} << false << 5 << 4;
    QTest::newRow("growing past the end: the last row") << QStringList{"e", "ez"} << false << 7 << 7;
    QTest::newRow("shrinking walks back") << QStringList{"b", "bz", "bzz", "be"} << false << 4 << 3;
    QTest::newRow("shrinking to the first: row 0") << QStringList{"d", "dz", "dzz", "aa"} << false << 0 << 0;
    QTest::newRow("same length does not move") << QStringList{"b", "bz", "ca"} << false << 5 << -1;
    QTest::newRow("clearing scrolls to the top") << QStringList{"d", ""} << false << 6 << 0;
    QTest::newRow("an unreadable contact shifts the rows") << QStringList{"b"} << true << 4 << 3;
}

void tst_ContactSelector::search()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, unreadableFirst);
    QFETCH(int, position);
    QFETCH(int, row);
    if (unreadableFirst)
        QVERIFY(writeContact(99, QByteArray()));
    int gotPosition = -100;
    int value = -1;
    int expected = -1;
    run([&](ContactSelectorAccess &s) {
        int before = 0;
        for (const QString &text : qAsConst(edits)) {
            before = s.rowList()->verticalScrollBar()->value();
            s.textEdited(text);
        }
        gotPosition = s.searchPosition;
        value = s.rowList()->verticalScrollBar()->value();
        expected = row < 0 ? before : scrollValueOfRow(s, row);
    });
    QCOMPARE(gotPosition, position);
    QCOMPARE(value, expected);
}

void tst_ContactSelector::typingSearches()
{
    int position = 0;
    run([&](ContactSelectorAccess &s) {
        s.searchBox()->setFocus();
        QTest::keyClicks(s.searchBox(), QStringLiteral("C"));
        position = s.searchPosition;
    });
    QCOMPARE(position, 5);
}

void tst_ContactSelector::cancelAndHideGiveZero()
{
    QCOMPARE(run([](ContactSelectorAccess &s) {
                 s.rowList()->select(s.rowList()->item(2));
                 s.findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
             }),
             0);
    QCOMPARE(run([](ContactSelectorAccess &s) { s.hide(); }), 0);
    // Picking: the oid of the row's contact (Bert was written as the third, oid 12).
    QCOMPARE(run([](ContactSelectorAccess &s) { s.clicked(s.rowList()->item(2)); }), 12);
}

QTEST_MAIN(tst_ContactSelector)
#include "tst_ContactSelector.moc"
