#include "DeviceFolder.h"
#include "DeviceWindowTree.h"
#include "DeviceWindows.h"
#include "InstanceLock.h"
#include "LauncherArguments.h"
#include "ProcessList.h"
#include "Registry.h"
#include "SystemMetrics.h"
#include "XSession.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

namespace {

const int Timeout = 30000; // ms for a process to reach a state; never a measured duration
// The launcher's debug line when its start-up completed at that size.
QByteArray startedLine(QSize size)
{
    return QStringLiteral("start-up complete at QSize(%1, %2)").arg(size.width()).arg(size.height()).toUtf8();
}
const char *const NotTodayBox = "Error\tThis application only works as a today plugin.";

QSize windowSize(HWND hwnd)
{
    const RECT r = DeviceWindows::windowRect(hwnd);
    return QSize(r.right - r.left, r.bottom - r.top);
}

QString messageBoxLog()
{
    QFile log(QString::fromStdString(DeviceFolder::file("messageboxes.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// The launcher's command line, the launcher started the wrong way, and the engine on the
// Today screen end to end: the Today-screen host loads the item library, whose item starts
// the launcher; the three talk only through the device's window messages.
class tst_Launcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void arguments_data();
    void arguments();
    void startedTheWrongWay_data();
    void startedTheWrongWay();
    void notTodayBoxWithoutSink();
    void todayScreenOffscreen();
    void qtOptionOnTheHostsCommandLine();
    void todayScreenUnderXvfb();
    void taskBarAwayEngineFillsTheTodayView();
    void deviceTurnsWhileRunning();
    void unusableDeviceFolderEndsTheHost_data();
    void unusableDeviceFolderEndsTheHost();
    void copiedApplicationDirectoryStarts();
    void hostEndsOnSignalWhileTheItemWaits();
    void hostShowsItsWindowsWhileTheItemWaits();
    void launcherEndsWhenTheHostDies();
    void hostFollowsWindowsOfAnotherProcess();
    void secondTodayScreenSaysWhichRuns();
    void secondEngineOnTheSameAppFolder();
    void screenshotWithoutTheEngineFails();
    void withoutDisplay_data();
    void withoutDisplay();
    void startSaysNothingThatReadsAsAnError();

private:
    // Starts the host; with `itemLibrary` false it loads the item of the AppPath folder.
    // Both check what they see on the way: a caller goes on only when
    // QTest::currentTestFailed() says that none of their checks failed.
    void startTodayScreen(const QProcessEnvironment &environment, const QStringList &arguments,
                          bool itemLibrary = true, QSize engineSize = QSize(240, 268));
    void endTodayScreen();
    bool startXServer();

    std::unique_ptr<QProcess> host;
    XSession x;                        // Xvfb, without a window manager
    QProcessEnvironment xEnvironment;  // its environment, once it runs
    QByteArray hostOutput;             // the host's and the launcher's output
    HWND container = 0;
    qint64 hostPid = 0;
    int launcherPid = 0;
};

void tst_Launcher::init()
{
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    QVERIFY(Registry::setString(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX", "AppPath", KESTROX_APP_DIR));
    QFile::remove(QString::fromStdString(DeviceFolder::file("messageboxes.log")));
    hostOutput.clear();
    container = 0;
    hostPid = 0;
    launcherPid = 0;
}

void tst_Launcher::cleanup()
{
    // Whatever a failed test left running.
    if (host && host->state() != QProcess::NotRunning) {
        host->kill();
        host->waitForFinished(Timeout);
    }
    if (launcherPid > 0 && ProcessList::isRunning(launcherPid))
        ::kill(launcherPid, SIGKILL);
    host.reset();
    x.stop();
}

void tst_Launcher::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("itemWindow");
    QTest::addColumn<qlonglong>("instance");

    const QString today = QStringLiteral("-today");
    QTest::newRow("as the item writes it") << QStringList{today, "300", "140737488355328"} << true << 300
                                           << 140737488355328LL;
    QTest::newRow("negative module handle") << QStringList{today, "300", "-5"} << true << 300 << -5LL;
    QTest::newRow("further arguments ignored") << QStringList{today, "300", "1", "x"} << true << 300 << 1LL;
    QTest::newRow("no argument") << QStringList() << false << 0 << 0LL;
    QTest::newRow("switch only") << QStringList{today} << false << 0 << 0LL;
    QTest::newRow("one handle only") << QStringList{today, "300"} << false << 0 << 0LL;
    QTest::newRow("switch in capitals") << QStringList{"-TODAY", "300", "1"} << false << 0 << 0LL;
    QTest::newRow("switch without its dash") << QStringList{"today", "300", "1"} << false << 0 << 0LL;
    QTest::newRow("window in hexadecimal") << QStringList{today, "0x12c", "1"} << false << 0 << 0LL;
    QTest::newRow("window with a blank") << QStringList{today, " 300", "1"} << false << 0 << 0LL;
    QTest::newRow("window with a plus sign") << QStringList{today, "+300", "1"} << false << 0 << 0LL;
    QTest::newRow("window empty") << QStringList{today, "", "1"} << false << 0 << 0LL;
    QTest::newRow("window beyond 32 bits") << QStringList{today, "4294967296", "1"} << false << 0 << 0LL;
    QTest::newRow("window 0") << QStringList{today, "0", "1"} << false << 0 << 0LL;
    QTest::newRow("module handle not a number") << QStringList{today, "300", "abc"} << false << 0 << 0LL;
    QTest::newRow("module handle beyond 64 bits")
        << QStringList{today, "300", "99999999999999999999"} << false << 0 << 0LL;
}

void tst_Launcher::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(int, itemWindow);
    QFETCH(qlonglong, instance);

    const LauncherArguments parsed = LauncherArguments::parse(arguments);
    QCOMPARE(parsed.valid, valid);
    if (valid) {
        QCOMPARE(parsed.itemWindow, HWND(itemWindow));
        QCOMPARE(qlonglong(parsed.instance), instance);
    }
}

void tst_Launcher::startedTheWrongWay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("box");

    QTest::newRow("no argument") << QStringList() << true;
    QTest::newRow("switch in capitals") << QStringList{"-TODAY", "300", "1"} << true;
    QTest::newRow("one handle only") << QStringList{"-today", "300"} << true;
    QTest::newRow("handle not a number") << QStringList{"-today", "abc", "1"} << true;
    QTest::newRow("item window 0") << QStringList{"-today", "0", "1"} << true;
    // Nobody is left to see a box when the Today screen's window is gone: a quiet end.
    QTest::newRow("item window gone") << QStringList{"-today", "4242", "1"} << false;
}

void tst_Launcher::startedTheWrongWay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, box);

    // Ends by itself (instead of waiting for ever) with 0.
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(LAUNCHER_PROGRAM, arguments);
    QVERIFY(launcher.waitForStarted());
    QVERIFY(launcher.waitForFinished(Timeout));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    // (Once started, the application itself may show boxes of its own, such as a
    // provider that does not load.)
    const QStringList boxes = messageBoxLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (box)
        QCOMPARE(boxes, QStringList(QString::fromLatin1(NotTodayBox)));
    else
        QVERIFY(!boxes.contains(QString::fromLatin1(NotTodayBox)));
}

// Without a test sink and without a screen anyone sees, the box still goes through the
// message-box entry, which writes it out instead of waiting for a click that cannot come.
void tst_Launcher::notTodayBoxWithoutSink()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KESTRO_MESSAGEBOX_SINK"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(LAUNCHER_PROGRAM, QStringList());
    QVERIFY(launcher.waitForStarted());
    QVERIFY(launcher.waitForFinished(Timeout));
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY(launcher.readAllStandardError().contains("[Error] This application only works as a today plugin.\n"));
}

void tst_Launcher::startTodayScreen(const QProcessEnvironment &environment, const QStringList &arguments,
                                    bool itemLibrary, QSize engineSize)
{
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));
    host = std::make_unique<QProcess>();
    host->setProcessEnvironment(env);
    host->setProcessChannelMode(QProcess::MergedChannels);
    connect(host.get(), &QProcess::readyRead, this, [this] { hostOutput += host->readAll(); });
    const QStringList item{QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY)};
    host->start(TODAYHOST_PROGRAM, (itemLibrary ? item : QStringList()) + arguments);
    QVERIFY(host->waitForStarted());
    hostPid = host->processId();

    // The launcher's container appears in the item window and the item sizes it to the
    // space between the task bar and the menu bar.
    QTRY_VERIFY_WITH_TIMEOUT(
        (container = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer")) != 0,
        Timeout);
    QCOMPARE(QString::fromStdString(DeviceWindows::className(DeviceWindows::parent(container))),
             QStringLiteral("Kestro"));
    launcherPid = DeviceWindows::ownerProcess(container);
    QVERIFY(launcherPid != int(hostPid));
    std::vector<ProcessList::Process> processes;
    QVERIFY(ProcessList::snapshot(processes));
    const auto launcher = std::find_if(processes.begin(), processes.end(),
                                       [this](const ProcessList::Process &p) { return p.pid == launcherPid; });
    QVERIFY(launcher != processes.end());
    QCOMPARE(QString::fromStdString(launcher->exeFile), QStringLiteral("KSTR"));
    QCOMPARE(qint64(launcher->parentPid), hostPid);
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(container), engineSize, Timeout);

    // The size reached the application, and its start-up completed with it.
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains(startedLine(engineSize)), Timeout);
}

void tst_Launcher::endTodayScreen()
{
    // The host ends the item window; the launcher ends with its container, and the host
    // waits for it (its exit code says whether it had to stop the launcher).
    host->terminate();
    QVERIFY(host->waitForFinished(Timeout));
    QCOMPARE(host->exitStatus(), QProcess::NormalExit);
    QCOMPARE(host->exitCode(), 0);
    QVERIFY(!DeviceWindows::isWindow(container));
    QVERIFY(!ProcessList::isRunning(launcherPid));
    std::vector<ProcessList::Process> processes;
    QVERIFY(ProcessList::snapshot(processes));
    for (const ProcessList::Process &p : processes)
        QVERIFY(p.pid != launcherPid && qint64(p.parentPid) != hostPid);
}

void tst_Launcher::todayScreenOffscreen()
{
    startTodayScreen(QProcessEnvironment::systemEnvironment(), QStringList());
    if (QTest::currentTestFailed())
        return;

    // One launcher runs per program: a second start brings the running one's window
    // forward and ends at once, without a box and without a second container.
    const HWND item = DeviceWindows::parent(container);
    DeviceWindows::setForegroundWindow(DeviceWindows::findWindow("DesktopExplorerWindow"));
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(LAUNCHER_PROGRAM, {QStringLiteral("-today"), QString::number(item), QStringLiteral("1")});
    QVERIFY(second.waitForStarted());
    QVERIFY(second.waitForFinished(Timeout));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(DeviceWindows::foregroundWindow(), container);
    const std::vector<HWND> inItem = DeviceWindows::children(item);
    QCOMPARE(int(inItem.size()), 1);
    QCOMPARE(inItem.front(), container);
    QVERIFY(!messageBoxLog().contains(QLatin1String(NotTodayBox)));
    QVERIFY(ProcessList::isRunning(launcherPid));

    endTodayScreen();
}

// An option of Qt's own on the host's command line (here -reverse, which the host's
// QApplication takes out) sends the host the other way through its start: the command line
// is read, and the item started, once the application is made. The Today screen comes up
// all the same.
void tst_Launcher::qtOptionOnTheHostsCommandLine()
{
    startTodayScreen(QProcessEnvironment::systemEnvironment(), {QStringLiteral("-reverse")});
    if (QTest::currentTestFailed())
        return;
    endTodayScreen();
}

// A private X server; it writes its display number once it is ready. False when there
// is no Xvfb here.
bool tst_Launcher::startXServer()
{
    if (!XSession::available(false) || !x.start(false))
        return false;
    xEnvironment = x.environment();
    return true;
}

void tst_Launcher::todayScreenUnderXvfb()
{
    if (!startXServer())
        QSKIP("Xvfb and xwininfo are needed for the run on X11");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("today.png"));
    startTodayScreen(xEnvironment, {QStringLiteral("--screenshot"), shot});
    if (QTest::currentTestFailed())
        return;

    // The container's X window sits in the item's X window, shown, at the top of the Today
    // view and inside it.
    const HWND item = DeviceWindows::parent(container);
    const HWND todayView = DeviceWindows::parent(item);
    QTRY_VERIFY_WITH_TIMEOUT(DeviceWindows::nativeId(container) != 0, Timeout);
    QVERIFY(DeviceWindows::nativeId(item) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(x.window(DeviceWindows::nativeId(container)).mapState, QStringLiteral("IsViewable"),
                              Timeout);
    const XSession::Window engine = x.window(DeviceWindows::nativeId(container));
    const XSession::Window view = x.window(DeviceWindows::nativeId(todayView));
    QCOMPARE(engine.parent, quint64(DeviceWindows::nativeId(item)));
    QCOMPARE(engine.rect.size(), QSize(240, 268));
    QCOMPARE(engine.rect.topLeft(), view.rect.topLeft());
    QVERIFY(view.rect.contains(engine.rect));
    // Where the host's window, which is the device's screen, lies on the X screen.
    const RECT viewOnDevice = DeviceWindows::windowRect(todayView);
    const QPoint screenOrigin = view.rect.topLeft() - QPoint(viewOnDevice.left, viewOnDevice.top);

    endTodayScreen();
    if (QTest::currentTestFailed())
        return;

    // The screenshot is the device's screen, with the engine's window inside it where the
    // shell's bars are not.
    QImage image(shot);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(240, 320));
    const QRect engineInShot = engine.rect.translated(-screenOrigin);
    QCOMPARE(engineInShot.topLeft(), QPoint(0, 26)); // below the task bar
    QVERIFY(image.rect().contains(engineInShot));
    const QRgb engineColour = image.pixel(engineInShot.center());
    QVERIFY(image.pixel(1, 1) != engineColour);   // the task bar
    QVERIFY(image.pixel(1, 318) != engineColour); // the menu bar

    // On the X server the engine's view shows exactly its scene after drags, drops, a
    // rolling die, key-frame moves and the bar's hide and show, and the container comes
    // back where the item placed it after turns and the selector: those tests run here
    // once more, on this X server, each with a device folder of its own.
    for (const char *test : {SCREENREDRAWS_TEST, CORECONTAINER_TEST}) {
        QTemporaryDir device;
        QVERIFY(device.isValid());
        QProcessEnvironment testEnvironment = xEnvironment;
        testEnvironment.insert(QStringLiteral("KESTRO_DEVICE_DIR"), device.path());
        // Without OpenGL, as the host and the launcher keep Qt on X11: nothing draws with
        // it, and Mesa's software driver, unloaded at the end, leaves what it still holds
        // to look like a leak from an unknown library to the sanitizer build.
        testEnvironment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        QProcess run;
        run.setProcessEnvironment(testEnvironment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QString::fromLocal8Bit(test), QStringList());
        QVERIFY(run.waitForStarted());
        QVERIFY(run.waitForFinished(10 * Timeout));
        const QByteArray report = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, report.constData());
        QVERIFY2(report.contains("Totals:") && !report.contains("SKIP"), report.constData());
    }
}

// With the task bar away the engine takes the whole screen: the Today view shows the
// engine down to the menu bar, with no band of the (white) item window left. The picture
// is looked at on an X server, where the engine's window sits in the Today screen's.
void tst_Launcher::taskBarAwayEngineFillsTheTodayView()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("away.png"));
    const bool onX = startXServer();
    startTodayScreen(onX ? xEnvironment : QProcessEnvironment::systemEnvironment(),
                     {QStringLiteral("--taskbar-away"), QStringLiteral("--screenshot"), shot}, true, QSize(240, 320));
    if (QTest::currentTestFailed())
        return;
    const HWND todayView = DeviceWindows::parent(DeviceWindows::parent(container));
    QCOMPARE(windowSize(todayView), QSize(240, 294));
    if (onX)
        QTRY_COMPARE_WITH_TIMEOUT(x.window(DeviceWindows::nativeId(container)).mapState, QStringLiteral("IsViewable"),
                                  Timeout);
    endTodayScreen();
    if (QTest::currentTestFailed() || !onX)
        return;
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(240, 320));
    for (int y = 250; y < 294; y += 4)
        QVERIFY2(image.pixel(200, y) != qRgb(255, 255, 255), qPrintable(QString::number(y)));
}

// Turning the device while the engine runs: the screen's sides swap in the device folder,
// the shell lays itself out anew, the item places the launcher at the landscape size and
// the engine's view turns with it.
void tst_Launcher::deviceTurnsWhileRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("turned.png"));
    const bool onX = startXServer();
    QProcessEnvironment env = onX ? xEnvironment : QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));
    host = std::make_unique<QProcess>();
    host->setProcessEnvironment(env);
    host->setProcessChannelMode(QProcess::MergedChannels);
    connect(host.get(), &QProcess::readyRead, this, [this] { hostOutput += host->readAll(); });
    host->start(TODAYHOST_PROGRAM, {QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY),
                                    QStringLiteral("--turn-after"), QStringLiteral("2"),
                                    QStringLiteral("--screenshot"), shot});
    QVERIFY(host->waitForStarted());
    hostPid = host->processId();
    QTRY_VERIFY_WITH_TIMEOUT(
        (container = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer")) != 0,
        Timeout);
    launcherPid = DeviceWindows::ownerProcess(container);

    // The turn lands whether the engine's start-up ended before it or after it.
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("Turned the device: 320x240"), Timeout);
    QCOMPARE(SystemMetrics::screenWidth(), 320);
    QCOMPARE(SystemMetrics::screenHeight(), 240);
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(container), QSize(320, 188), Timeout);
    QCOMPARE(windowSize(DeviceWindows::parent(container)).width(), 320);
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("start-up complete"), Timeout);
    if (hostOutput.contains(startedLine(QSize(240, 268))))
        QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("turned to landscape at QSize(320, 188)"), Timeout);
    else
        QVERIFY2(hostOutput.contains(startedLine(QSize(320, 188))), hostOutput.constData());
    if (onX) {
        // On the X server the engine's window sits at the top of the item's, at its size.
        const quint64 item = DeviceWindows::nativeId(DeviceWindows::parent(container));
        QTRY_COMPARE_WITH_TIMEOUT(x.window(DeviceWindows::nativeId(container)).rect,
                                  QRect(x.window(item).rect.topLeft(), QSize(320, 188)), Timeout);
    }

    endTodayScreen();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QImage(shot).size(), QSize(320, 240));
}

void tst_Launcher::unusableDeviceFolderEndsTheHost_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("folder under a plain file") << false;
}

// A device folder that cannot be written holds no Today screen: the host says why and ends
// with its own exit status instead of showing an empty window.
void tst_Launcher::unusableDeviceFolderEndsTheHost()
{
    QFETCH(bool, readOnly);
    if (readOnly && ::geteuid() == 0)
        QSKIP("the superuser writes into read-only folders");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.filePath(QStringLiteral("device"));
    if (readOnly) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        folder = plain.fileName() + QStringLiteral("/device");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRO_DEVICE_DIR"), folder);
    QProcess unusable;
    unusable.setProcessEnvironment(env);
    unusable.start(TODAYHOST_PROGRAM, {QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY)});
    QVERIFY(unusable.waitForStarted());
    const bool ended = unusable.waitForFinished(Timeout);
    if (QFileInfo(folder).isDir())
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(ended);
    QCOMPARE(unusable.exitStatus(), QProcess::NormalExit);
    QCOMPARE(unusable.exitCode(), 5);
    const QByteArray said = unusable.readAllStandardError();
    QVERIFY2(said.contains("the device folder " + folder.toUtf8() + " cannot be written"), said.constData());
}

// A built application directory holds no path into the build tree: a copy of it starts
// in the Today screen from wherever it lies, and the engine's process maps no file of
// the build's own application directory.
void tst_Launcher::copiedApplicationDirectoryStarts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("moved app"));
    const QString source = QStringLiteral(KESTROX_APP_DIR);
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = copy + file.mid(source.size());
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY2(QFile::copy(file, target), qPrintable(file));
    }

    // No program or library of the copy names a folder of the build to look in.
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    QDirIterator binaries(copy, {QStringLiteral("KSTR"), QStringLiteral("*.so")}, QDir::Files,
                          QDirIterator::Subdirectories);
    while (!readelf.isEmpty() && binaries.hasNext()) {
        const QString binary = binaries.next();
        QProcess elf;
        elf.start(readelf, {QStringLiteral("-d"), binary});
        QVERIFY(elf.waitForFinished(Timeout));
        for (const QByteArray &line : elf.readAllStandardOutput().split('\n')) {
            if (line.contains("RUNPATH") || line.contains("RPATH"))
                QVERIFY2(!line.contains(QStringLiteral(KESTROX_APP_DIR).toUtf8()), qPrintable(binary + QLatin1Char(' ') + QString::fromUtf8(line)));
        }
    }

    startTodayScreen(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--app-path"), copy}, false);
    if (QTest::currentTestFailed())
        return;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(launcherPid));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    QVERIFY(mapped.contains(copy + QStringLiteral("/libKestroCore.so")));
    QVERIFY(mapped.contains(copy + QStringLiteral("/providers/KSMainProvider.so")));
    QVERIFY2(!mapped.contains(source + QLatin1Char('/')), qPrintable(mapped));
    endTodayScreen();
}

// While the item waits for an earlier launcher of this device folder (here a process that
// holds a launcher's lock and never lets go), the host says once why and still ends at
// once when told to stop; no launcher is started.
void tst_Launcher::hostEndsOnSignalWhileTheItemWaits()
{
    QProcess earlier;
    earlier.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("instance-lock"), QStringLiteral("KSTR-0123456789abcdef")});
    QVERIFY(earlier.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(earlier.canReadLine(), Timeout);
    QVERIFY(earlier.readLine().startsWith("held "));

    host = std::make_unique<QProcess>();
    host->setProcessChannelMode(QProcess::MergedChannels);
    connect(host.get(), &QProcess::readyRead, this, [this] { hostOutput += host->readAll(); });
    host->start(TODAYHOST_PROGRAM, {QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY)});
    QVERIFY(host->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("still runs"), Timeout);

    host->terminate();
    QVERIFY(host->waitForFinished(Timeout));
    hostOutput += host->readAll();
    QCOMPARE(hostOutput.count("still runs"), 1);
    QVERIFY(findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer") == 0);
    earlier.kill();
    earlier.waitForFinished();
}

// The host makes and shows its own windows while the item still waits before it starts the
// launcher (here for an earlier launcher that holds on): the shell's bars stand on the X
// server meanwhile, and the item's window gets its X window once the item's start has
// ended. When the earlier launcher ends, the launcher starts and the Today screen comes up.
void tst_Launcher::hostShowsItsWindowsWhileTheItemWaits()
{
    if (!startXServer())
        QSKIP("Xvfb and xwininfo are needed for the run on X11");
    QProcess earlier;
    earlier.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("instance-lock"), QStringLiteral("KSTR-0123456789abcdef")});
    QVERIFY(earlier.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(earlier.canReadLine(), Timeout);
    QVERIFY(earlier.readLine().startsWith("held "));

    QProcessEnvironment env = xEnvironment;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));
    host = std::make_unique<QProcess>();
    host->setProcessEnvironment(env);
    host->setProcessChannelMode(QProcess::MergedChannels);
    connect(host.get(), &QProcess::readyRead, this, [this] { hostOutput += host->readAll(); });
    host->start(TODAYHOST_PROGRAM, {QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY)});
    QVERIFY(host->waitForStarted());
    hostPid = host->processId();
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("still runs"), Timeout);
    const HWND taskBar = DeviceWindows::findWindow("HHTaskBar");
    QTRY_VERIFY_WITH_TIMEOUT(DeviceWindows::nativeId(taskBar) != 0, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(x.window(DeviceWindows::nativeId(taskBar)).mapState, QStringLiteral("IsViewable"), Timeout);
    const HWND item = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "Kestro");
    QVERIFY(item);
    QCOMPARE(DeviceWindows::nativeId(item), quint64(0));
    QVERIFY(hostOutput.count("still runs") == 1 && !hostOutput.contains("start-up complete"));

    earlier.kill();
    earlier.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(
        (container = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer")) != 0,
        Timeout);
    launcherPid = DeviceWindows::ownerProcess(container);
    QCOMPARE(DeviceWindows::parent(container), item);
    QVERIFY(DeviceWindows::nativeId(item) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains(startedLine(QSize(240, 268))), Timeout);
    endTodayScreen();
}

// A Today screen that dies without a word (no WM_DESTROY reaches the container) still
// ends the launcher: the item window is gone with its process.
void tst_Launcher::launcherEndsWhenTheHostDies()
{
    startTodayScreen(QProcessEnvironment::systemEnvironment(), QStringList());
    if (QTest::currentTestFailed())
        return;
    const HWND item = DeviceWindows::parent(container);
    ::kill(static_cast<pid_t>(hostPid), SIGKILL);
    QVERIFY(host->waitForFinished(Timeout));
    QVERIFY(!DeviceWindows::isWindow(item));
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessList::isRunning(launcherPid), Timeout);
}

// The host's views follow the device windows that another process moves, hides and shows
// (as the launcher does with the shell's bars): on the X server the menu bar's X window
// moves, unmaps and maps again.
void tst_Launcher::hostFollowsWindowsOfAnotherProcess()
{
    if (!startXServer())
        QSKIP("Xvfb and xwininfo are needed for the run on X11");
    startTodayScreen(xEnvironment, QStringList());
    if (QTest::currentTestFailed())
        return;
    const HWND menuBar = DeviceWindows::findWindow("MenuBar");
    QVERIFY(menuBar);
    const quint64 native = DeviceWindows::nativeId(menuBar);
    QVERIFY(native != 0);
    QTRY_COMPARE_WITH_TIMEOUT(x.window(native).mapState, QStringLiteral("IsViewable"), Timeout);
    const QRect before = x.window(native).rect;

    const RECT r = DeviceWindows::windowRect(menuBar);
    QVERIFY(DeviceWindows::setWindowPos(menuBar, r.left, r.top - 10, 0, 0, DeviceWindows::NoSize));
    QTRY_COMPARE_WITH_TIMEOUT(x.window(native).rect, before.translated(0, -10), Timeout);
    QVERIFY(DeviceWindows::showWindow(menuBar, false));
    QTRY_COMPARE_WITH_TIMEOUT(x.window(native).mapState, QStringLiteral("IsUnMapped"), Timeout);
    QVERIFY(DeviceWindows::setWindowPos(menuBar, r.left, r.top, 0, 0, DeviceWindows::NoSize));
    QVERIFY(DeviceWindows::showWindow(menuBar, true));
    QTRY_COMPARE_WITH_TIMEOUT(x.window(native).mapState, QStringLiteral("IsViewable"), Timeout);
    QCOMPARE(x.window(native).rect, before);

    endTodayScreen();
}

// One engine runs per device folder: a second Today screen says at once which one runs
// (its process and application directory) and ends, leaving the running one's registry
// and windows alone.
void tst_Launcher::secondTodayScreenSaysWhichRuns()
{
    startTodayScreen(QProcessEnvironment::systemEnvironment(), QStringList());
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir other;
    QVERIFY(other.isValid());
    QProcess second;
    second.start(TODAYHOST_PROGRAM, {QStringLiteral("--app-path"), other.path()});
    QVERIFY(second.waitForFinished(Timeout));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 6);
    const QByteArray said = second.readAllStandardError();
    QVERIFY2(said.contains("already runs"), said.constData());
    QVERIFY2(said.contains("process " + QByteArray::number(hostPid)), said.constData());
    QVERIFY2(said.contains(KESTROX_APP_DIR), said.constData());
    Registry::Value appPath;
    QVERIFY(Registry::value(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX", "AppPath", appPath));
    QCOMPARE(QString::fromStdString(appPath.string), QStringLiteral(KESTROX_APP_DIR));
    QCOMPARE(findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer"), container);
    endTodayScreen();
}

// One engine runs per application directory too, whatever device folder it is started
// with: the running one's device folder removed (it makes it anew) or another one given,
// a second Today screen on the same application directory says which engine runs there
// and ends, without naming itself in its registry. The engines here have device folders
// of their own, so the test's is left alone.
void tst_Launcher::secondEngineOnTheSameAppFolder()
{
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString runningDevice = devices.filePath(QStringLiteral("running"));
    const QString otherDevice = devices.filePath(QStringLiteral("other"));
    auto environment = [](const QString &device) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRO_DEVICE_DIR"), device);
        return env;
    };
    QProcess first;
    first.setProcessEnvironment(environment(runningDevice));
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(TODAYHOST_PROGRAM, {QStringLiteral("--app-path"), QStringLiteral(KESTROX_APP_DIR)});
    QVERIFY(first.waitForStarted(Timeout));
    const std::string lock = InstanceLock::appFolderLock(KESTROX_APP_DIR);
    InstanceLock::Holder holder;
    QTRY_VERIFY_WITH_TIMEOUT(InstanceLock::holderOfFile(lock, holder) && holder.pid == first.processId(), Timeout);

    for (const QString &device : {otherDevice, runningDevice}) {
        // The running engine goes on writing into its device folder (its journal, the
        // window table) and may make a file while the folder is being emptied: try again
        // until it is gone, as a person's rm -rf would.
        if (device == runningDevice)
            QTRY_VERIFY_WITH_TIMEOUT(QDir(runningDevice).removeRecursively(), Timeout);
        QProcess second;
        second.setProcessEnvironment(environment(device));
        second.start(TODAYHOST_PROGRAM, {QStringLiteral("--app-path"), QStringLiteral(KESTROX_APP_DIR)});
        QVERIFY(second.waitForFinished(Timeout));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 6);
        const QByteArray said = second.readAllStandardError();
        QVERIFY2(said.contains("already runs on the application directory " KESTROX_APP_DIR ":"), said.constData());
        QVERIFY2(said.contains("process " + QByteArray::number(first.processId())), said.constData());
        QVERIFY2(said.contains("device folder " + QFile::encodeName(runningDevice) + "."), said.constData());
        if (device == otherDevice)
            QVERIFY(!QFile::exists(device + QStringLiteral("/registry.reg")));
    }

    first.terminate();
    QVERIFY(first.waitForFinished(Timeout));
    QVERIFY(!InstanceLock::holderOfFile(lock, holder));
}

// A run that asks for a screenshot and never shows the engine (here the application
// directory holds no launcher) fails: the empty Today screen is no proof of a run.
void tst_Launcher::screenshotWithoutTheEngineFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("empty.png"));
    QProcess run;
    run.start(TODAYHOST_PROGRAM, {QStringLiteral("--item"), QStringLiteral(TODAYITEM_LIBRARY), QStringLiteral("--app-path"),
                                  dir.path(), QStringLiteral("--quit-after"), QStringLiteral("1"),
                                  QStringLiteral("--screenshot"), shot});
    QVERIFY(run.waitForFinished(Timeout));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 7);
    const QByteArray said = run.readAllStandardError();
    QVERIFY2(said.contains("shows no frame of the engine"), said.constData());
    QVERIFY(QFile::exists(shot));
}

void tst_Launcher::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--screenshot <file>");
    QTest::newRow("-h among others") << QStringList{QStringLiteral("--vga"), QStringLiteral("-h")} << 0
                                     << QByteArray("--app-path <folder>");
    QTest::newRow("a run") << QStringList{QStringLiteral("--vga")} << 2 << QByteArray("no display");
}

// Without a display (and no other platform asked for) the help is still printed, and a run
// says what is missing instead of aborting in Qt's platform start.
void tst_Launcher::withoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(TODAYHOST_PROGRAM, arguments);
    QVERIFY(host.waitForFinished(Timeout));
    const QByteArray output = host.readAll();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), exitCode);
    QVERIFY2(output.contains(said), output.constData());
}

// A start on an X server, outside a login session (no runtime folder given) and with the
// installer's window shown over the engine (an "install" folder), prints no Qt warning that
// reads as an error: no complaint about the runtime folder, none about the installer's
// window having no top-level window to stand over.
void tst_Launcher::startSaysNothingThatReadsAsAnError()
{
    if (!startXServer())
        QSKIP("Xvfb and xwininfo are needed for the run on X11");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("app"));
    const QString source = QStringLiteral(KESTROX_APP_DIR);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.mid(source.size()).startsWith(QLatin1String("/layouts/")))
            continue;
        const QString target = copy + file.mid(source.size());
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY2(QFile::copy(file, target), qPrintable(file));
    }
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/install")));
    QProcessEnvironment env = xEnvironment;
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    startTodayScreen(env, {QStringLiteral("--app-path"), copy}, false);
    if (QTest::currentTestFailed())
        return;
    endTodayScreen();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!hostOutput.contains("XDG_RUNTIME_DIR"), hostOutput.constData());
    QVERIFY2(!hostOutput.contains("must be a top level window"), hostOutput.constData());
}

QTEST_GUILESS_MAIN(tst_Launcher)
#include "tst_Launcher.moc"
