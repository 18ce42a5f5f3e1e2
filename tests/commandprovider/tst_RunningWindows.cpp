#include "CommandFixture.h"
#include "DeviceWindows.h"
#include "IconFiles.h"
#include "Journal.h"
#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QMutex>
#include <QProcess>
#include <QWidget>
#include <QtTest>

// The running-windows commands over windows registered by the test beside the stand-in
// Today screen's (whose windows have no title) and the launcher's container ("KSTR"):
// which windows are listed, their images in each mode with the engine's reference
// counting, and the foreground, close and release commands. A snapshot can only be taken
// of a window shown by a Qt widget of this process; the test makes such a widget. A
// program with an icon of its own is a copy of the platform's peer program with an icon
// beside it, run as another process of the device with a window of its own.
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
    void releaseTakesBackOnlyWhatAListingTook();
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
    // How many references of a shared image the engine holds (0: it holds none).
    int references(const QString &name);
    // Starts a copy of the peer program, with a red icon beside it, whose window is titled
    // `title`; returns the window.
    HWND startProgramWithIcon(const QString &title);

    CommandFixture f;
    std::vector<HWND> made;
    QList<MSG> received; // by the windows of the test
    HWND notes = 0;
    HWND mail = 0;
    QMutex journalMutex;
    QStringList journal;
    std::unique_ptr<QTemporaryDir> programDir;
    std::unique_ptr<QProcess> program;
    QByteArray deviceFolders; // the folder the test was given for device folders
    QTemporaryDir ownDeviceFolders; // that folder when it was given none
};

void tst_RunningWindows::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
    deviceFolders = qgetenv("KESTRO_DEVICE_DIR");
    if (deviceFolders.isEmpty())
        deviceFolders = QFile::encodeName(ownDeviceFolders.path());
}

void tst_RunningWindows::init()
{
    // A device folder of each test's own: this process keeps the windows table it mapped
    // until the folder's path changes, and a program started by the test must find the
    // table this process uses.
    qputenv("KESTRO_DEVICE_DIR", deviceFolders + "/" + QByteArray(QTest::currentTestFunction()) + "-"
                                     + QByteArray(QTest::currentDataTag()));
    DeviceFolder::reset();
    QVERIFY(f.init());
    QVERIFY(f.start());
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
    if (program) {
        // Its window is gone: the program ends by itself; should it not, it is ended here.
        if (!program->waitForFinished(20000))
            program->kill();
        program->waitForFinished();
        program.reset();
    }
    programDir.reset();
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

int tst_RunningWindows::references(const QString &name)
{
    ResourceManager *cache = f.app->renderEngine()->getResourceManager();
    QString key = name.toLower();
    if (!cache->HasImage(key))
        return 0;
    // Counted by dropping them all, then taken again with a copy of the image.
    const QPixmap image = *cache->GetImage(key);
    cache->RemoveImage(key);
    int count = 0;
    while (cache->HasImage(key)) {
        cache->RemoveImage(key);
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        if (i == 0)
            cache->AddImage(new QPixmap(image), key);
        else
            cache->GetImage(key);
    }
    return count;
}

HWND tst_RunningWindows::startProgramWithIcon(const QString &title)
{
    programDir = std::make_unique<QTemporaryDir>();
    const QString copy = programDir->filePath(QStringLiteral("peer"));
    if (!QFile::copy(QStringLiteral(PLATFORM_PEER), copy)
        || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !IconFiles::write(copy + QStringLiteral(".icons/0.ico"), IconFiles::ico({{32, Qt::red}})))
        return 0;
    program = std::make_unique<QProcess>();
    program->start(copy, {QStringLiteral("window-echo"), QStringLiteral("PeerApp")});
    if (!program->waitForReadyRead(20000))
        return 0;
    const QByteArray line = program->readLine().trimmed();
    if (!line.startsWith("ready "))
        return 0;
    const HWND hwnd = line.mid(6).toInt();
    DeviceWindows::setWindowText(hwnd, title.toStdString());
    made.push_back(hwnd);
    return hwnd;
}

void tst_RunningWindows::icons()
{
    // The test program has no icon beside it: its windows get the default image. The
    // program with an icon gets its icon, registered under the prefix and its handle.
    const HWND peer = startProgramWithIcon(QStringLiteral("Peer"));
    QVERIFY(peer);
    const QString exe = QStringLiteral("images/app/exe.png");
    const QString peerImage = QStringLiteral("w%1").arg(peer);
    QCOMPARE(list("w", "'icons'"), (QStringList{QStringLiteral("Notes|%1|%2").arg(notes).arg(exe),
                                                QStringLiteral("Mail|%1|%2").arg(mail).arg(exe),
                                                QStringLiteral("Peer|%1|%2").arg(peer).arg(peerImage)}));
    QCOMPARE(imageColour(peerImage), QColor(Qt::red));
    // What a listing remembers of an entry is not among its properties.
    QCOMPARE(f.run("Object.getOwnPropertyNames(last[2]).join()").toString(), QStringLiteral("name,hWnd,imgRes"));
    QString key = peerImage;
    QCOMPARE(f.app->GetImageResource(key)->size(), QSize(32, 32));
    f.app->RemoveResource(key);
    // One reference per entry, all given back by the release.
    QCOMPARE(references(exe), 2);
    QCOMPARE(references(peerImage), 1);
    f.run("KSCmd.clearRunningProcessesResources(last);");
    QCOMPARE(references(exe), 0);
    QCOMPARE(references(peerImage), 0);
    QVERIFY(MessageBoxes::records().empty());

    SystemMetrics::setScreenSize(480, 640);
    QCOMPARE(list("w", "'icons'").first(), QStringLiteral("Notes|%1|images/app/exe.vga.png").arg(notes));
}

void tst_RunningWindows::releaseTakesBackOnlyWhatAListingTook()
{
    // Another user of the default image and of an image of the widget's own ("spin.png",
    // shown by an animation), each holding one reference.
    const QString exe = QStringLiteral("images/app/exe.png");
    QString key = exe;
    QVERIFY(f.app->GetImageResource(key));
    QString spin = QStringLiteral("spin.png");
    f.app->CreateImageResource(new QPixmap(8, 8), spin);

    list("w", "'icons'");
    QCOMPARE(references(exe), 3);
    f.run("var first = last;");
    // Entries that name images but come from no listing release nothing.
    f.run("KSCmd.clearRunningProcessesResources([{ imgRes: 'spin.png' }, { name: 'Notes', imgRes: '" + exe + "' }]);");
    QCOMPARE(references(QStringLiteral("spin.png")), 1);
    QCOMPARE(references(exe), 3);
    // A list released twice, by hand and then as the fifth argument of the next listing,
    // gives its references back once; so does a copy of it, or one entry changed.
    f.run("first[0].imgRes = 'spin.png'; KSCmd.clearRunningProcessesResources(first);");
    QCOMPARE(references(exe), 1);
    QCOMPARE(references(QStringLiteral("spin.png")), 1);
    f.run("KSCmd.clearRunningProcessesResources(first.slice(0));");
    list("w", "'icons'", ", first");
    QCOMPARE(references(exe), 3);
    // One entry of the new list in a list of its own, then the whole list.
    f.run("KSCmd.clearRunningProcessesResources([last[1]]); KSCmd.clearRunningProcessesResources(last);");
    QCOMPARE(references(exe), 1);
    QCOMPARE(references(QStringLiteral("spin.png")), 1);
    QVERIFY(MessageBoxes::records().empty());
    f.app->RemoveResource(key);
    f.app->RemoveResource(spin);
    QCOMPARE(references(exe), 0);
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
    {
        QMutexLocker lock(&journalMutex);
        QVERIFY(journal.isEmpty());
    }
    QVERIFY(MessageBoxes::records().empty());
    // The same command with a handle behind them does its work.
    f.run(QStringLiteral("KSCmd.focusWindow({ hWnd: %1 });").arg(mail));
    f.settle();
    QCOMPARE(DeviceWindows::foregroundWindow(), mail);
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
