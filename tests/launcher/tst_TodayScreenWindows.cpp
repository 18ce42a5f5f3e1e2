// The Today screen as a person sees it on an X server with a window manager (openbox):
// the engine's boxes stand above the Today screen, another process's window, and keep the
// focus while they are up; Ctrl+R turns the device with the pointer over the engine's
// widgets. The host, the item and the launcher run as their own processes, driven with
// xdotool.

#include "DeviceWindowTree.h"
#include "DeviceWindows.h"
#include "ProcessList.h"
#include "SystemMetrics.h"
#include "XSession.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const int Timeout = XSession::Timeout;
const char *const TodayScreenName = "KestroX Today screen";

} // namespace

class tst_TodayScreenWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxesStayAboveTheTodayScreen();
    void turnKeyOverAWidget();

private:
    // A copy of the built application directory in `app`: the engine runs on one of its
    // own, beside the other tests' engines. False when it could not be made.
    bool copyAppDir();
    // Starts the host on the session; false, with the failure recorded, when the engine's
    // container did not come into the item window.
    bool startTodayScreen(const QStringList &arguments);
    // The one shown window of that name; 0 while there is none.
    quint64 windowNamed(const QString &name) const;
    // Whether `box` stands above the Today screen and has the focus.
    bool boxOnTopWithFocus(quint64 box, quint64 today, QString *why) const;

    XSession x;
    std::unique_ptr<QTemporaryDir> dir; // holds `app`
    QString app;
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

bool tst_TodayScreenWindows::startTodayScreen(const QStringList &arguments)
{
    QProcessEnvironment env = x.environment();
    // Real boxes, as a person gets them.
    env.remove(QStringLiteral("KESTRO_MESSAGEBOX_SINK"));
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
                container = findDescendant(DeviceWindows::findWindow("DesktopExplorerWindow"), "KestroContainer");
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

// Two pictures the main screen names are missing: at start the engine shows an "Image
// Error" box for the first, waits for it, and then shows one for the second. Each comes up
// above the Today screen with the focus, and stays there when the person clicks on the Today
// screen (the engine waits for the box: behind the Today screen it would wait unseen). OK
// on the keyboard closes each, and the engine completes its start.
void tst_TodayScreenWindows::boxesStayAboveTheTodayScreen()
{
    QVERIFY(copyAppDir());
    QFile main(app + QStringLiteral("/main.xml"));
    QVERIFY(main.open(QIODevice::ReadOnly));
    QByteArray screen = main.readAll();
    main.close();
    QVERIFY(screen.contains("</Root>"));
    screen.replace("</Root>", "<Image Id=\"gone1\" Image=\"images/gone-first.png\"/>"
                              "<Image Id=\"gone2\" Image=\"images/gone-second.png\"/></Root>");
    QVERIFY(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(main.write(screen), qint64(screen.size()));
    main.close();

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
    QTRY_VERIFY_WITH_TIMEOUT(hostOutput.contains("start-up complete"), Timeout);
    quint64 today = 0;
    QTRY_VERIFY_WITH_TIMEOUT((today = windowNamed(QLatin1String(TodayScreenName))) != 0, Timeout);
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

QTEST_MAIN(tst_TodayScreenWindows)
#include "tst_TodayScreenWindows.moc"
