#include "CommandFixture.h"
#include "DeviceWindows.h"
#include "Journal.h"

#include <QMutex>
#include <QWidget>
#include <QtTest>

// The running-windows commands over windows registered by the test beside the stand-in
// Today screen's (whose windows have no title) and the launcher's container ("KSTR"):
// which windows are listed, their images in each mode with the engine's reference
// counting, and the foreground, close and release commands. A snapshot can only be taken
// of a window shown by a Qt widget of this process; the test makes such a widget.
class tst_RunningWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listing_data();
    void listing();
    void icons();
    void snapshotsAndReferences();
    void focusWindow();
    void closeWindow();
    void badArguments_data();
    void badArguments();

private:
    HWND make(const std::string &title, LONG style = WS_VISIBLE, HWND parent = 0);
    // The entries of a runningProcesses call as "name|hWnd|imgRes" (imgRes "-" when
    // absent); `more` follows the callback.
    QStringList list(const QString &prefix, const QString &mode, const QString &more = QString());
    // The colour in the middle of a shared image (leaves its reference count as it was).
    QColor imageColour(const QString &name);

    CommandFixture f;
    std::vector<HWND> made;
    QList<MSG> received; // by the windows of the test
    HWND notes = 0;
    HWND mail = 0;
    QMutex journalMutex;
    QStringList journal;
};

void tst_RunningWindows::initTestCase()
{
    ManagerFixture::initTestCase();
}

void tst_RunningWindows::init()
{
    f.init();
    f.start();
    received.clear();
    make("KSTR");
    make("MS_SIPBUTTON");
    make("Desktop");
    make("Programs");
    make("");
    const HWND parent = make("Parent", 0); // hidden
    make("Child", WS_VISIBLE | WS_CHILD, parent);
    make("Child style", WS_VISIBLE | WS_CHILD);
    make("Hidden", 0);
    notes = make("Notes");
    mail = make("Mail");
    f.run("var out = []; function cb(list) { out = [];"
          "  for (var i = 0; i < list.length; ++i) {"
          "    var e = list[i];"
          "    out.push(e.name + '|' + e.hWnd + '|' + (e.hasOwnProperty('imgRes') ? e.imgRes : '-'));"
          "  } last = list; }"
          "var last = null;");
    journal.clear();
    Journal::setHook([this](const Journal::Entry &e) {
        QMutexLocker lock(&journalMutex);
        journal << QString::fromStdString(e.kind);
    });
}

void tst_RunningWindows::cleanup()
{
    Journal::setHook(nullptr);
    for (const HWND h : made) {
        if (DeviceWindows::isWindow(h))
            DeviceWindows::destroyWindow(h);
    }
    made.clear();
    f.cleanup();
}

HWND tst_RunningWindows::make(const std::string &title, LONG style, HWND parent)
{
    const HWND h = DeviceWindows::createWindow("TestApp", style, 10, 20, 60, 40, parent,
                                               [this](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                                   received << MSG{hwnd, m, w, l};
                                                   return 0;
                                               });
    DeviceWindows::setWindowText(h, title);
    made.push_back(h);
    return h;
}

QStringList tst_RunningWindows::list(const QString &prefix, const QString &mode, const QString &more)
{
    f.run("out = ['none'];");
    f.run(QStringLiteral("KSCmd.runningProcesses('%1', %2, this, cb%3);").arg(prefix, mode, more));
    f.settle();
    const QScriptValue out = f.run("out.join('\\n')");
    return out.toString().isEmpty() ? QStringList() : out.toString().split('\n');
}

QColor tst_RunningWindows::imageColour(const QString &name)
{
    QString key = name;
    const QPixmap *pixmap = f.app->GetImageResource(key);
    const QColor colour = pixmap ? pixmap->toImage().pixelColor(pixmap->width() / 2, pixmap->height() / 2) : QColor();
    f.app->RemoveResource(key);
    return colour;
}

void tst_RunningWindows::listing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("null") << "null";
    QTest::newRow("none") << "'none'";
}

void tst_RunningWindows::listing()
{
    QFETCH(QString, mode);
    QCOMPARE(list("w", mode), (QStringList{QStringLiteral("Notes|%1|-").arg(notes),
                                           QStringLiteral("Mail|%1|-").arg(mail)}));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_RunningWindows::icons()
{
    // The test program has no icons beside it: every window gets the default image, with
    // one reference per listing.
    const QString exe = QStringLiteral("images/app/exe.png");
    QCOMPARE(list("w", "'icons'"), (QStringList{QStringLiteral("Notes|%1|%2").arg(notes).arg(exe),
                                                QStringLiteral("Mail|%1|%2").arg(mail).arg(exe)}));
    QVERIFY(imageColour(exe).isValid());
    f.run("KSCmd.clearRunningProcessesResources(last);");
    QVERIFY(MessageBoxes::records().empty());

    SystemMetrics::setScreenSize(480, 640);
    QCOMPARE(list("w", "'icons'").first(), QStringLiteral("Notes|%1|images/app/exe.vga.png").arg(notes));
}

void tst_RunningWindows::snapshotsAndReferences()
{
    QWidget shown;
    shown.setAutoFillBackground(true);
    auto paint = [&shown](const QColor &colour) {
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        shown.setPalette(palette);
    };
    paint(Qt::red);
    shown.resize(60, 40);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    DeviceWindows::setNativeId(notes, shown.winId());

    const QString notesImage = QStringLiteral("snap%1").arg(notes);
    const QStringList first = list("snap", "'snapshots'");
    QCOMPARE(first, (QStringList{QStringLiteral("Notes|%1|%2").arg(notes).arg(notesImage),
                                 QStringLiteral("Mail|%1|images/app/exe.png").arg(mail)}));
    QCOMPARE(imageColour(notesImage), QColor(Qt::red));
    {
        QString key = notesImage;
        QCOMPARE(f.app->GetImageResource(key)->size(), QSize(60, 40));
        f.app->RemoveResource(key);
    }

    // Listed again without the first list: the name is held, so it keeps the first image.
    paint(Qt::blue);
    f.run("var first = last;");
    list("snap", "'any other word'");
    QCOMPARE(imageColour(notesImage), QColor(Qt::red));
    // With the previous lists released first, a fresh image is registered.
    f.run("var second = last;");
    f.run("KSCmd.clearRunningProcessesResources(first);");
    list("snap", "'snapshots'", ", second");
    QCOMPARE(imageColour(notesImage), QColor(Qt::blue));
    // Released to the last reference: an image of another colour replaces it.
    paint(Qt::green);
    f.run("KSCmd.clearRunningProcessesResources(last);");
    f.run("KSCmd.clearRunningProcessesResources([]);");
    list("snap", "'snapshots'");
    QCOMPARE(imageColour(notesImage), QColor(Qt::green));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_RunningWindows::focusWindow()
{
    f.run(QStringLiteral("KSCmd.focusWindow({ name: 'Notes', hWnd: %1 });").arg(notes));
    f.settle();
    QCOMPARE(DeviceWindows::foregroundWindow(), notes);
    {
        QMutexLocker lock(&journalMutex);
        QCOMPARE(journal, QStringList{"window.foreground"});
        journal.clear();
    }
    // An entry without a handle does nothing, and says nothing.
    f.run("KSCmd.focusWindow({}); KSCmd.focusWindow({ hWnd: undefined });");
    f.settle();
    QCOMPARE(DeviceWindows::foregroundWindow(), notes);
    QMutexLocker lock(&journalMutex);
    QVERIFY(journal.isEmpty());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_RunningWindows::closeWindow()
{
    f.run(QStringLiteral("KSCmd.closeWindow({ hWnd: %1 }); KSCmd.closeWindow({});").arg(mail));
    f.settle();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(received.cbegin(), received.cend(), [this](const MSG &m) { return m.hwnd == mail; }), 20000);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).message, UINT(WM_CLOSE));
    QCOMPARE(received.at(0).wParam, WPARAM(0));
    QCOMPARE(received.at(0).lParam, LPARAM(0));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_RunningWindows::badArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    QTest::newRow("mode a number") << "KSCmd.runningProcesses('w', 1, this, cb)" << "runningProcesses";
    QTest::newRow("three arguments") << "KSCmd.runningProcesses('w', null, this)" << "runningProcesses";
    QTest::newRow("prefix a number") << "KSCmd.runningProcesses(1, null, this, cb)" << "runningProcesses";
    QTest::newRow("focus a number") << "KSCmd.focusWindow(5)" << "focusWindow";
    QTest::newRow("close two entries") << "KSCmd.closeWindow({}, {})" << "closeWindow";
    QTest::newRow("release an object") << "KSCmd.clearRunningProcessesResources({})"
                                       << "clearRunningProcessesResources";
}

void tst_RunningWindows::badArguments()
{
    QFETCH(QString, script);
    QFETCH(QString, command);
    f.run("out = ['none'];");
    f.run(script);
    f.settle();
    QCOMPARE(f.run("out.join()").toString(), QStringLiteral("none"));
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(QString::fromStdString(boxes.at(0).text), command + ": Invalid function arguments.");
}

QTEST_MAIN(tst_RunningWindows)
#include "tst_RunningWindows.moc"
