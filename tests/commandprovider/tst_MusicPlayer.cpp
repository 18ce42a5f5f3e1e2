/*
 * Tests the KSCmd.s2pCommand and KSCmd.s2pStatus script commands. Each test starts a
 * CommandFixture and gives the script a `cb` that records its arguments in `out`. It then checks
 * three things: the WM_COMMAND ids that a fake window titled "S2P" got, the programs that
 * LaunchJournal saw started, and the message boxes that were recorded. sent() is the one route for
 * command tests: it runs a script and waits for a marker message, so every command posted before
 * it has been received.
 */
#include "CommandFixture.h"
#include "DevicePaths.h"
#include "DeviceWindows.h"
#include "LaunchJournal.h"
#include "Registry.h"

#include <QMutex>
#include <QtTest>

// The music player commands against a fake player window titled "S2P" that records the
// commands it is posted, and the player's registry values written by the test. The
// player's program is looked up once per library life, so the case where it cannot be
// found runs before the one where it is installed (slots run in declaration order).
class tst_MusicPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsToARunningPlayer_data();
    void commandsToARunningPlayer();
    void playerNotFound();
    void aCommandUnderTheBoxGoesThrough();
    void playerInstalled();
    void status_data();
    void status();
    void badArguments_data();
    void badArguments();

private:
    // The command ids the player window got from `script`.
    QList<int> sent(const QString &script);

    // The fixture that runs scripts in the application. init() starts it for each test and
    // cleanup() ends it.
    CommandFixture f;
    // The fake player window, or 0 when the test made none. sent() waits for its marker only when
    // this is set, and cleanup() destroys the window and resets this to 0.
    HWND player = 0;
    // Every message the fake window's procedure got, in arrival order. init() and each sent()
    // clear it.
    QList<MSG> received;
    // Records the programs started between init() and cleanup().
    LaunchJournal launches;
};

void tst_MusicPlayer::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_MusicPlayer::init()
{
    QVERIFY(f.init());
    QVERIFY(f.start());
    received.clear();
    launches.start();
    // Defines `cb`, which sets `out` to its arguments as "type:value" pairs joined by spaces. For
    // example, cb(true, 'Song') gives "boolean:true string:Song". `out` stays 'none' while `cb`
    // has not run, which badArguments relies on.
    f.run("var out = 'none'; function cb() { out = Array.prototype.slice.call(arguments).map(function (v) {"
          "  return typeof v + ':' + v; }).join(' '); }");
}

void tst_MusicPlayer::cleanup()
{
    launches.stop();
    // Destroying the window and resetting the handle keeps a later test from seeing this test's
    // player or waiting on a handle that no longer exists.
    if (player)
        DeviceWindows::destroyWindow(player);
    player = 0;
    f.cleanup();
}

QList<int> tst_MusicPlayer::sent(const QString &script)
{
    // Cleared first so that only the messages caused by this script are counted.
    received.clear();
    f.run(script);
    // Lets the command finish before the marker is posted behind whatever it sent.
    f.settle();
    // A message of our own after the commands: once it is there, every command is.
    const UINT marker = WM_USER + 77;
    // With no window nothing can arrive, so the result is built from `received` at once and is
    // empty.
    if (player) {
        DeviceWindows::postMessage(player, marker, 0, 0);
        // The marker is posted after the command's messages, so once it is the last message
        // received, all of them are in. On a 20-second time-out the result is {-2}, which matches
        // no expected list.
        if (!QTest::qWaitFor([&] { return !received.isEmpty() && received.last().message == marker; }, 20000))
            return {-2};
    }
    QList<int> ids;
    for (const MSG &m : qAsConst(received)) {
        if (m.message == WM_COMMAND) {
            // wParam carries the command id. A nonzero lParam appends -1 after that id, so such a
            // command fails the comparison.
            ids << int(m.wParam);
            if (m.lParam != 0)
                ids << -1;
        }
    }
    return ids;
}

void tst_MusicPlayer::commandsToARunningPlayer_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QList<int>>("ids");
    // Only the exact lower-case words map to ids; "pause" gets the same id as "play". "PLAY" and
    // "stop" send nothing at all.
    QTest::newRow("play") << "play" << QList<int>{301};
    QTest::newRow("pause is the same") << "pause" << QList<int>{301};
    QTest::newRow("next") << "next" << QList<int>{302};
    QTest::newRow("prev") << "prev" << QList<int>{303};
    QTest::newRow("capitals") << "PLAY" << QList<int>();
    QTest::newRow("another word") << "stop" << QList<int>();
}

void tst_MusicPlayer::commandsToARunningPlayer()
{
    QFETCH(QString, word);
    QFETCH(QList<int>, ids);
    // This class name differs from the one in playerInstalled, so in both tests the window is
    // found through the title set below.
    player = DeviceWindows::createWindow("AnyClass", WS_VISIBLE, 0, 0, 10, 10, 0,
                                         [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             received << MSG{h, m, w, l};
                                             return 0;
                                         });
    DeviceWindows::setWindowText(player, "S2P");
    QCOMPARE(sent("KSCmd.s2pCommand('" + word + "');"), ids);
    // No word, known or unknown, starts the program or shows a box while the player window exists.
    QCOMPARE(launches.launched(), QStringList());
    QVERIFY(MessageBoxes::records().empty());
    // The player takes the next command all the same.
    QCOMPARE(sent("KSCmd.s2pCommand('next');"), QList<int>{302});
}

void tst_MusicPlayer::playerNotFound()
{
    // With no player and no program, 'next' sends nothing and shows no box. Only 'play' reports
    // the missing application.
    QVERIFY(sent("KSCmd.s2pCommand('next');").isEmpty());
    QVERIFY(MessageBoxes::records().empty());
    QVERIFY(sent("KSCmd.s2pCommand('play');").isEmpty());
    // The box comes asynchronously, so the test waits up to 20 seconds for exactly one.
    QTRY_COMPARE_WITH_TIMEOUT(int(MessageBoxes::records().size()), 1, 20000);
    const MessageBoxes::Record box = MessageBoxes::records().at(0);
    QCOMPARE(box.kind, MessageBoxes::Critical);
    QCOMPARE(box.title, std::string("Error"));
    QCOMPARE(box.text, std::string("Cannot find S2P application."));
    // Nothing can be launched, because the program file is only written later, in playerInstalled.
    QCOMPARE(launches.launched(), QStringList());
}

void tst_MusicPlayer::aCommandUnderTheBoxGoesThrough()
{
    // With the commands on the GUI thread, the box of a player that cannot be found runs
    // an event loop there; a timer's script under it sends the next command, which must
    // not wait for the first one (it would wait for ever).
    f.app->setThreadedCommands(false);
    QStringList shown;
    // Boxes go to the handler instead of the record sink. Returning IDOK stands for the user's
    // answer. The size check makes only the first box run another command, so the nesting stops at
    // two.
    MessageBoxes::useSink(false);
    MessageBoxes::setHandler([this, &shown](const MessageBoxes::Record &box) {
        shown << QString::fromStdString(box.text);
        if (shown.size() == 1)
            f.run("KSCmd.s2pCommand('play');");
        return IDOK;
    });
    // With commands on the GUI thread, run() returns only after this command's box, and the second
    // box nested in it, have been answered.
    f.run("KSCmd.s2pCommand('play');");
    // The sink and handler are restored before the comparisons, so a failing comparison cannot
    // leave boxes going to a handler that refers to a dead local.
    MessageBoxes::setHandler(nullptr);
    MessageBoxes::useSink(true);
    QCOMPARE(shown, QStringList({"Cannot find S2P application.", "Cannot find S2P application."}));
    QCOMPARE(launches.launched(), QStringList());
}

void tst_MusicPlayer::playerInstalled()
{
    // The program is placed under the ProgramFiles special folder as S2P/s2p.exe and made
    // executable, so that starting it can succeed.
    const QString program =
        QString::fromStdString(DevicePaths::specialFolder(DevicePaths::ProgramFiles)) + "/S2P/s2p.exe";
    QVERIFY(ManagerFixture::write(program, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString launched = program;
    // The launch journal records the path with backslashes, so the expected entry is converted the
    // same way.
    launched.replace('/', '\\');

    // Not running: started, nothing sent.
    QVERIFY(sent("KSCmd.s2pCommand('play');").isEmpty());
    // Exactly one start and no command while no window is titled "S2P".
    QCOMPARE(launches.launched(), QStringList{launched});
    // Running: the command goes to its window.
    player = DeviceWindows::createWindow("Player", WS_VISIBLE, 0, 0, 10, 10, 0,
                                         [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             received << MSG{h, m, w, l};
                                             return 0;
                                         });
    DeviceWindows::setWindowText(player, "S2P");
    QCOMPARE(sent("KSCmd.s2pCommand('play');"), QList<int>{301});
    // Still one entry: a running player gets the command, and the program is not started again.
    QCOMPARE(launches.launched(), QStringList{launched});
    QVERIFY(MessageBoxes::records().empty());
}

void tst_MusicPlayer::status_data()
{
    QTest::addColumn<QString>("values"); // under [HKEY_CURRENT_USER\Software\B_X\S2P]; "-" for no key
    QTest::addColumn<QString>("answer");
    // A dword Status of 0 gives true. A Status of 1, a missing Status or a string Status gives
    // false. A value that is missing or not a string gives an empty string.
    QTest::newRow("playing") << "\"Status\"=dword:00000000\n\"CurrentTitle\"=\"Song\"\n\"CurrentAlbum\"=\"Album\"\n"
                             << "boolean:true string:Song string:Album";
    QTest::newRow("status 1") << "\"Status\"=dword:00000001\n\"CurrentTitle\"=\"Song\"\n\"CurrentAlbum\"=\"Album\"\n"
                              << "boolean:false string:Song string:Album";
    QTest::newRow("no status") << "\"CurrentTitle\"=\"Song\"\n" << "boolean:false string:Song string:";
    QTest::newRow("status a string") << "\"Status\"=\"0\"\n" << "boolean:false string: string:";
    QTest::newRow("title a number") << "\"Status\"=dword:0\n\"CurrentTitle\"=dword:5\n"
                                    << "boolean:true string: string:";
    QTest::newRow("no key") << "-" << "boolean:false string: string:";
}

void tst_MusicPlayer::status()
{
    QFETCH(QString, values);
    QFETCH(QString, answer);
    // For "-" no registry file is written, so the player's key does not exist.
    if (values != QLatin1String("-"))
        QVERIFY(ManagerFixture::write(QString::fromStdString(DeviceFolder::file("registry.reg")),
                                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\B_X\\S2P]\n" + values.toUtf8()));
    // The status reaches `cb` asynchronously, so `out` is polled for up to 20 seconds.
    f.run("KSCmd.s2pStatus(this, cb);");
    f.settle();
    QTRY_COMPARE_WITH_TIMEOUT(f.run("out").toString(), answer, 20000);
}

void tst_MusicPlayer::badArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    // Each row breaks the argument rules: a missing word, a number instead of a word, no callback,
    // or the callback before the this object.
    QTest::newRow("no word") << "KSCmd.s2pCommand()" << "s2pCommand";
    QTest::newRow("a number") << "KSCmd.s2pCommand(301)" << "s2pCommand";
    QTest::newRow("status without callback") << "KSCmd.s2pStatus(this)" << "s2pStatus";
    QTest::newRow("status, callback first") << "KSCmd.s2pStatus(cb, this)" << "s2pStatus";
}

void tst_MusicPlayer::badArguments()
{
    QFETCH(QString, script);
    QFETCH(QString, command);
    f.run(script);
    f.settle();
    QTRY_COMPARE_WITH_TIMEOUT(int(MessageBoxes::records().size()), 1, 20000);
    // The box names the command, and `cb` was never called, so `out` is still 'none'.
    QCOMPARE(QString::fromStdString(MessageBoxes::records().at(0).text), command + ": Invalid function arguments.");
    QCOMPARE(f.run("out").toString(), QStringLiteral("none"));
    QCOMPARE(launches.launched(), QStringList());
}

QTEST_MAIN(tst_MusicPlayer)
#include "tst_MusicPlayer.moc"
