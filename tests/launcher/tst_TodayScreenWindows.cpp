// The Today screen as a person sees it on an X server with a window manager (openbox):
// the engine's boxes stand above the Today screen, another process's window, and keep the
// focus while they are up; Ctrl+R turns the device with the pointer over the engine's
// widgets; in full screen the engine covers the whole Today screen, from the start or
// switched on and off while it runs. The host, the item and the launcher run as their own
// processes, driven with xdotool.

#include "DeviceWindowTree.h"
#include "DeviceWindows.h"
#include "ProcessList.h"
#include "SystemMetrics.h"
#include "XSession.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const int Timeout = XSession::Timeout;
const char *const TodayScreenName = "KestroX Today screen";
const QRgb TaskBarColour = qRgb(0x1c, 0x3f, 0x7a); // as the host draws the shell's windows
const QRgb DesktopColour = qRgb(0xdf, 0xe7, 0xf2);

} // namespace

class tst_TodayScreenWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxesStayAboveTheTodayScreen();
    void turnKeyOverAWidget();
    void fullScreenAtStart();
    void fullScreenOnAndOff();

private:
    // A copy of the built application directory in `app`: the engine runs on one of its
    // own, beside the other tests' engines. False when it could not be made.
    bool copyAppDir();
    // Adds objects to the copy's main screen, in front of the rest.
    bool addToMainScreen(const QByteArray &objects);
    // Writes the engine's settings file, in a folder of the test's own.
    bool writeSettings(const QByteArray &text);
    // Starts the host on the session; false, with the failure recorded, when the engine's
    // container did not come.
    bool startTodayScreen(const QStringList &arguments);
    // Waits until the engine's start-up completed and the Today screen's window shows:
    // that window, or 0, with the failure recorded, when either did not come.
    quint64 startedTodayScreen();
    // The one shown window of that name; 0 while there is none.
    quint64 windowNamed(const QString &name) const;
    // Whether `box` stands above the Today screen and has the focus.
    bool boxOnTopWithFocus(quint64 box, quint64 today, QString *why) const;
    // A click on the Today screen's title bar (the window manager's, above the device's
    // screen), which gives it the focus; false when it has not.
    void clickTitleBar(quint64 today);
    bool focusTodayScreen(quint64 today);
    // Whether the engine's window, shown, covers the whole Today screen from inside it, or
    // stands shown in the item window at the item's place.
    bool coversTheTodayScreen(quint64 today, QString *why) const;
    bool sitsInTheItem(QString *why) const;
    // The engine's window on the X server.
    quint64 engineWindow() const { return DeviceWindows::nativeId(container); }

    XSession x;
    std::unique_ptr<QTemporaryDir> dir; // holds `app`
    QString app;
    QString settingsHome; // XDG_CONFIG_HOME of the engine when the test wrote its settings
    std::unique_ptr<QProcess> host;
    QByteArray hostOutput; // the host's and the launcher's output
    HWND container = 0;
    int launcherPid = 0;
};

void tst_TodayScreenWindows::init()
{
    if (!XSession::available(true))
        QSKIP("Xvfb, openbox, xdotool, xprop and xwininfo are needed (scripts/deps.sh installs them)");
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    hostOutput.clear();
    container = 0;
    launcherPid = 0;
    settingsHome.clear();
    QVERIFY(x.start(true));
}

void tst_TodayScreenWindows::cleanup()
{
    if (host && host->state() != QProcess::NotRunning) {
        host->terminate();
        if (!host->waitForFinished(Timeout)) {
            host->kill();
            host->waitForFinished(Timeout);
        }
    }
    if (launcherPid > 0 && ProcessList::isRunning(launcherPid))
        ::kill(launcherPid, SIGKILL);
    host.reset();
    x.stop();
    dir.reset();
}

bool tst_TodayScreenWindows::copyAppDir()
{
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    app = dir->filePath(QStringLiteral("app"));
    const QString source = QStringLiteral(KESTROX_APP_DIR);
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = app + file.mid(source.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

bool tst_TodayScreenWindows::addToMainScreen(const QByteArray &objects)
{
    QFile main(app + QStringLiteral("/main.xml"));
    if (!main.open(QIODevice::ReadOnly))
        return false;
    QByteArray screen = main.readAll();
    main.close();
    if (!screen.contains("</Root>"))
        return false;
    screen.replace("</Root>", objects + "</Root>");
    return main.open(QIODevice::WriteOnly | QIODevice::Truncate) && main.write(screen) == screen.size();
}

bool tst_TodayScreenWindows::writeSettings(const QByteArray &text)
{
    settingsHome = dir->filePath(QStringLiteral("config"));
    QFile file(settingsHome + QStringLiteral("/JRV/KestroX.ini"));
    return QDir().mkpath(settingsHome + QStringLiteral("/JRV")) && file.open(QIODevice::WriteOnly)
        && file.write(text) == text.size();
}

bool tst_TodayScreenWindows::startTodayScreen(const QStringList &arguments)
{
    QProcessEnvironment env = x.environment();
    // Real boxes, as a person gets them.
    env.remove(QStringLiteral("KESTRO_MESSAGEBOX_SINK"));
    if (!settingsHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsHome);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrox.launcher.debug=true"));
    host = std::make_unique<QProcess>();
    host->setProcessEnvironment(env);
    host->setProcessChannelMode(QProcess::MergedChannels);
    connect(host.get(), &QProcess::readyRead, this, [this] { hostOutput += host->readAll(); });
    host->start(TODAYHOST_PROGRAM, arguments);
    if (!host->waitForStarted(Timeout)) {
        QTest::qFail("the host did not start", __FILE__, __LINE__);
        return false;
    }
    if (!QTest::qWaitFor(
            [this] {
                // In the item window, or on the screen itself once full screen began.
                container = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer");
                if (!container)
                    container = DeviceWindows::findWindow("KestroContainer");
                return container != 0 && DeviceWindows::nativeId(container) != 0;
            },
            Timeout)) {
        QTest::qFail(qPrintable(QStringLiteral("no engine in the Today screen: ") + QString::fromUtf8(hostOutput)),
                     __FILE__, __LINE__);
        return false;
    }
    launcherPid = DeviceWindows::ownerProcess(container);
    return true;
}

quint64 tst_TodayScreenWindows::startedTodayScreen()
{
    quint64 today = 0;
    if (!QTest::qWaitFor(
            [this, &today] {
                return hostOutput.contains("start-up complete")
                    && (today = windowNamed(QLatin1String(TodayScreenName))) != 0;
            },
            Timeout)) {
        QTest::qFail(qPrintable(QStringLiteral("the engine's start did not complete: ") + QString::fromUtf8(hostOutput)),
                     __FILE__, __LINE__);
        return 0;
    }
    return today;
}

quint64 tst_TodayScreenWindows::windowNamed(const QString &name) const
{
    const QList<quint64> found = x.windowsNamed(name);
    return found.size() == 1 ? found.first() : 0;
}

bool tst_TodayScreenWindows::boxOnTopWithFocus(quint64 box, quint64 today, QString *why) const
{
    const QList<quint64> stacking = x.rootWindows("_NET_CLIENT_LIST_STACKING");
    const QList<quint64> active = x.rootWindows("_NET_ACTIVE_WINDOW");
    QStringList order;
    for (quint64 id : stacking)
        order << QString::number(id);
    *why = QStringLiteral("box %1, Today screen %2, active %3, stacking from the bottom: %4")
               .arg(box)
               .arg(today)
               .arg(active.isEmpty() ? 0 : active.first())
               .arg(order.join(QLatin1Char(' ')));
    return stacking.contains(box) && stacking.contains(today) && stacking.indexOf(box) > stacking.indexOf(today)
        && active == QList<quint64>{box};
}

void tst_TodayScreenWindows::clickTitleBar(quint64 today)
{
    const QRect todayAt = x.rect(today);
    x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(todayAt.center().x()),
                                      QString::number(todayAt.top() - 8), QStringLiteral("click"), QStringLiteral("1")});
}

bool tst_TodayScreenWindows::focusTodayScreen(quint64 today)
{
    clickTitleBar(today);
    return x.windowManagerCaughtUp()
        && QTest::qWaitFor([&] { return x.rootWindows("_NET_ACTIVE_WINDOW") == QList<quint64>{today}; }, Timeout);
}

static QString describe(const char *what, quint64 id, const XSession::Window &w)
{
    return QStringLiteral("%1 %2 (%3, in %4) at %5,%6 %7x%8")
        .arg(QLatin1String(what))
        .arg(id)
        .arg(w.mapState)
        .arg(w.parent)
        .arg(w.rect.x())
        .arg(w.rect.y())
        .arg(w.rect.width())
        .arg(w.rect.height());
}

bool tst_TodayScreenWindows::coversTheTodayScreen(quint64 today, QString *why) const
{
    const XSession::Window engine = x.window(engineWindow());
    const XSession::Window screen = x.window(today);
    *why = describe("engine", engineWindow(), engine) + QStringLiteral("; ") + describe("Today screen", today, screen);
    return DeviceWindows::parent(container) == 0 && DeviceWindows::isVisible(container)
        && engine.mapState == QLatin1String("IsViewable") && engine.parent == today && engine.rect == screen.rect;
}

bool tst_TodayScreenWindows::sitsInTheItem(QString *why) const
{
    const HWND item = DeviceWindows::parent(container);
    const XSession::Window engine = x.window(engineWindow());
    const XSession::Window itemWindow = x.window(DeviceWindows::nativeId(item));
    const RECT size = DeviceWindows::windowRect(container);
    *why = describe("engine", engineWindow(), engine) + QStringLiteral("; ")
        + describe("item", DeviceWindows::nativeId(item), itemWindow);
    return item && DeviceWindows::className(item) == "Kestro" && DeviceWindows::isVisible(container)
        && engine.mapState == QLatin1String("IsViewable") && engine.parent == DeviceWindows::nativeId(item)
        && engine.rect == QRect(itemWindow.rect.topLeft(), QSize(size.right - size.left, size.bottom - size.top));
}

// Two pictures the main screen names are missing: at start the engine shows an "Image
// Error" box for the first, waits for it, and then shows one for the second. Each comes up
// above the Today screen with the focus, and stays there when the person clicks on the Today
// screen (the engine waits for the box: behind the Today screen it would wait unseen). OK
// on the keyboard closes each, and the engine completes its start.
void tst_TodayScreenWindows::boxesStayAboveTheTodayScreen()
{
    QVERIFY(copyAppDir());
    QVERIFY(addToMainScreen("<Image Id=\"gone1\" Image=\"images/gone-first.png\"/>"
                            "<Image Id=\"gone2\" Image=\"images/gone-second.png\"/>"));

    QVERIFY(startTodayScreen({QStringLiteral("--app-path"), app}));
    quint64 today = 0;
    QTRY_VERIFY_WITH_TIMEOUT((today = windowNamed(QLatin1String(TodayScreenName))) != 0, Timeout);
    const QRect todayAt = x.rect(today);
    for (const char *picture : {"gone-first.png", "gone-second.png"}) {
        quint64 box = 0;
        QTRY_VERIFY_WITH_TIMEOUT((box = windowNamed(QStringLiteral("Image Error"))) != 0, Timeout);
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(boxOnTopWithFocus(box, today, &why), qPrintable(why), Timeout);
        // A click on the Today screen's menu bar, beside the box.
        const QRect boxAt = x.rect(box);
        const QPoint click = todayAt.bottomLeft() + QPoint(10, -5);
        QVERIFY2(!boxAt.contains(click), qPrintable(QStringLiteral("box %1,%2 %3x%4").arg(boxAt.x()).arg(boxAt.y())
                                                        .arg(boxAt.width()).arg(boxAt.height())));
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(click.x()),
                                          QString::number(click.y()), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(x.windowManagerCaughtUp());
        QVERIFY2(boxOnTopWithFocus(box, today, &why), qPrintable(QLatin1String(picture) + QLatin1Char(' ') + why));
        x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!x.windowsNamed(QStringLiteral("Image Error")).contains(box), Timeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("start-up complete"), Timeout);
    QVERIFY(x.windowsNamed(QStringLiteral("Image Error")).isEmpty());
}

// The key goes to the window under the pointer, the launcher's when the pointer is over a
// widget: Ctrl+R turns the device there too, as over the shell's bars.
void tst_TodayScreenWindows::turnKeyOverAWidget()
{
    QVERIFY(copyAppDir());
    QVERIFY(startTodayScreen({QStringLiteral("--app-path"), app}));
    const quint64 today = startedTodayScreen();
    QVERIFY(today != 0);
    // The Today screen has the focus (a click on its task bar); the pointer then stands over
    // the clock, inside the launcher's window.
    const QRect todayAt = x.rect(today);
    x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(todayAt.x() + 100),
                                      QString::number(todayAt.y() + 5), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(x.windowManagerCaughtUp());
    QTRY_COMPARE_WITH_TIMEOUT(x.rootWindows("_NET_ACTIVE_WINDOW"), QList<quint64>{today}, Timeout);
    const QRect engine = x.rect(DeviceWindows::nativeId(container));
    const QPoint overClock = engine.topLeft() + QPoint(180, 40);
    x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(overClock.x()),
                                      QString::number(overClock.y())});
    const QString under = x.run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    QVERIFY2(engine.contains(overClock), qPrintable(under));
    QVERIFY(!hostOutput.contains("Turned the device"));
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+r")});
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("Turned the device: 320x240"), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("turned to landscape"), Timeout);
    // And back, the pointer still over the engine.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+r")});
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("Turned the device: 240x320"), Timeout);
}

// A person switched full screen on and starts the engine again: it covers the whole Today
// screen, the task bar's band too, drawn, and Ctrl+R over it turns the device, the engine
// with it, and back.
void tst_TodayScreenWindows::fullScreenAtStart()
{
    QVERIFY(copyAppDir());
    QVERIFY(writeSettings("[main]\nfullscreen=true\n"));
    const QString shot = dir->filePath(QStringLiteral("full-screen.png"));
    QVERIFY(startTodayScreen({QStringLiteral("--app-path"), app, QStringLiteral("--screenshot"), shot}));
    const quint64 today = startedTodayScreen();
    QVERIFY(today != 0);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheTodayScreen(today, &why), qPrintable(why), Timeout);

    QVERIFY(focusTodayScreen(today));
    const QPoint overClock = x.rect(today).topLeft() + QPoint(180, 40);
    x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(overClock.x()),
                                      QString::number(overClock.y())});
    QVERIFY(!hostOutput.contains("Turned the device"));
    const struct
    {
        const char *turned;
        const char *engine;
        QSize size;
    } turns[] = {{"Turned the device: 320x240", "turned to landscape at QSize(320, 240)", QSize(320, 240)},
                 {"Turned the device: 240x320", "turned to portrait at QSize(240, 320)", QSize(240, 320)}};
    for (const auto &turn : turns) {
        x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+r")});
        QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains(turn.turned), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains(turn.engine), Timeout);
        QTRY_VERIFY2_WITH_TIMEOUT(coversTheTodayScreen(today, &why) && x.rect(today).size() == turn.size,
                                  qPrintable(why), Timeout);
    }

    // The run ends: the host found the engine drawn in its screenshot, and there the
    // engine stands where the task bar stands in the Today screen (or the desktop behind
    // the task bar, hidden in full screen).
    host->terminate();
    QVERIFY(host->waitForFinished(Timeout));
    QVERIFY2(host->exitStatus() == QProcess::NormalExit && host->exitCode() == 0, hostOutput.constData());
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(240, 320));
    for (int at = 2; at < 240; at += 10) {
        const QRgb seen = image.pixel(at, 10);
        QVERIFY2(seen != TaskBarColour && seen != DesktopColour, qPrintable(QString::number(at)));
    }
}

// Full screen switched on and off while the engine runs (a script's switch here; the
// settings panel's goes the same way): the engine covers the Today screen, a box it
// shows there stands above it with the focus, and switched off the engine is back in the
// item window, drawn, under the shell's task bar again.
void tst_TodayScreenWindows::fullScreenOnAndOff()
{
    QVERIFY(copyAppDir());
    QVERIFY(addToMainScreen(
        "<Shape Id=\"FullScreenSwitch\" Type=\"Rectangle\" X=\"100\" Y=\"200\" Z=\"10\" Values=\"0;0;30;30\""
        " FillColor=\"FF0000\"><Script>this.onMouseUp = function(e) {"
        " VIRiv.setFullScreen(!VIRiv.getFullScreen()); };</Script></Shape>"
        "<Shape Id=\"BoxButton\" Type=\"Rectangle\" X=\"160\" Y=\"200\" Z=\"10\" Values=\"0;0;30;30\""
        " FillColor=\"00FF00\"><Script>this.onMouseUp = function(e) {"
        " alert(\"Shown over the whole screen\", \"Full screen\"); };</Script></Shape>"));
    const QString shot = dir->filePath(QStringLiteral("back.png"));
    QVERIFY(startTodayScreen({QStringLiteral("--app-path"), app, QStringLiteral("--screenshot"), shot}));
    const quint64 today = startedTodayScreen();
    QVERIFY(today != 0);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(sitsInTheItem(&why), qPrintable(why), Timeout);
    const auto tap = [this](int atX, int atY) {
        const QPoint at = x.rect(engineWindow()).topLeft() + QPoint(atX, atY);
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                          QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    };

    tap(115, 215);
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheTodayScreen(today, &why), qPrintable(why), Timeout);

    tap(175, 215);
    quint64 box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = windowNamed(QStringLiteral("Full screen"))) != 0, Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(boxOnTopWithFocus(box, today, &why), qPrintable(why), Timeout);
    clickTitleBar(today);
    QVERIFY(x.windowManagerCaughtUp());
    QVERIFY2(boxOnTopWithFocus(box, today, &why), qPrintable(why));
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!x.windowsNamed(QStringLiteral("Full screen")).contains(box), Timeout);

    tap(115, 215);
    QTRY_VERIFY2_WITH_TIMEOUT(sitsInTheItem(&why), qPrintable(why), Timeout);

    host->terminate();
    QVERIFY(host->waitForFinished(Timeout));
    QVERIFY2(host->exitStatus() == QProcess::NormalExit && host->exitCode() == 0, hostOutput.constData());
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(240, 320));
    QCOMPARE(image.pixel(120, 10), TaskBarColour);
    QVERIFY(image.pixel(200, 150) != qRgb(255, 255, 255)); // the engine, not the empty item window
}

QTEST_MAIN(tst_TodayScreenWindows)
#include "tst_TodayScreenWindows.moc"
