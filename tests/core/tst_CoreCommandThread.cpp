#include "ProviderFixture.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

// The command thread: order, one call at a time, clearCommands, threaded commands on and
// off, and shutdown.
class tst_CoreCommandThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fifoOneAtATime();
    void clearCommandsFromAnotherThread();
    void clearCommandsReturnsAtOnce_data();
    void clearCommandsReturnsAtOnce();
    void threadedCommandsOff();
    void shutdownWithCallsQueued();
    void quitBeforeFirstResize();
    void quitRightAfterStartUp();
    void waitingCallsOfOtherThreadsRunAfterClearing();
    void onUnloadProviderCallsWaitForTheRunningCall();

private:
    bool startWithProvider(bool endStartUp = true);
    QList<TestProviderLog::Call> workerCalls() const;

    ProviderFixture f;
    TestProviderLog *log = nullptr;
    QThread *gui = nullptr;
};

void tst_CoreCommandThread::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    gui = QCoreApplication::instance()->thread();
}

void tst_CoreCommandThread::init()
{
    f.init();
}

void tst_CoreCommandThread::cleanup()
{
    if (log)
        log->openGate(); // never leave the worker held when a check failed
    f.cleanup();
    log = nullptr;
}

bool tst_CoreCommandThread::startWithProvider(bool endStartUp)
{
    log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    if (!log || !f.writeList(ProviderFixture::listOf({"ok.dll"})))
        return false;
    f.construct();
    return !endStartUp || f.endStartUp();
}

QList<TestProviderLog::Call> tst_CoreCommandThread::workerCalls() const
{
    QList<TestProviderLog::Call> out;
    const QList<TestProviderLog::Call> calls = log->callsSoFar();
    for (const TestProviderLog::Call &call : calls) {
        if (call.thread != gui)
            out << call;
    }
    return out;
}

void tst_CoreCommandThread::fifoOneAtATime()
{
    QVERIFY(startWithProvider());
    log->closeGate();
    f.run(QStringLiteral("TestProvider.hold('first')"));
    QVERIFY(log->waitHeld(1));
    f.run(QStringLiteral("for (var i = 0; i < 30; ++i) TestProvider.queued(i)"));
    log->openGate();

    QTRY_COMPARE(log->callsSoFar().size(), 31);
    QTRY_COMPARE(log->runningNow(), 0);
    const QList<TestProviderLog::Call> calls = log->callsSoFar();
    QCOMPARE(calls.at(0).arguments, QStringList{"first"});
    for (int i = 0; i < 30; ++i)
        QCOMPARE(calls.at(i + 1).arguments, QStringList{QString::number(i)});
    for (const TestProviderLog::Call &call : calls)
        QCOMPARE(call.thread, calls.at(0).thread);
    QVERIFY(calls.at(0).thread != gui);
    QVERIFY(!log->overlapSeen());
}

void tst_CoreCommandThread::clearCommandsFromAnotherThread()
{
    QVERIFY(startWithProvider());
    log->closeGate();
    f.run(QStringLiteral("TestProvider.hold('a')"));
    QVERIFY(log->waitHeld(1));
    f.run(QStringLiteral("TestProvider.queued('b')"));

    std::atomic<bool> returned{false};
    QThread *clearer = QThread::create([this, &returned] {
        f.app->clearCommands();
        returned = true;
    });
    clearer->start();

    // Once the other thread waits in clearCommands, the queue refuses new calls and the
    // script's call runs at once here; calls made before that are queued behind 'a'.
    int probes = 0;
    bool ranHere = false;
    for (int i = 0; i < 1000 && !ranHere; ++i) {
        if (i > 0)
            QTest::qWait(10);
        ++probes;
        f.run(QStringLiteral("TestProvider.queued('probe')"));
        ranHere = log->callsSoFar().constLast().thread == gui;
    }
    QVERIFY(ranHere);
    QVERIFY(!returned); // 'a' still holds the queue

    log->openGate();
    QTRY_VERIFY(returned);
    QVERIFY(clearer->wait(10000));
    delete clearer;

    // Everything queued before the clear has run, and nothing runs any more.
    QCOMPARE(log->runningNow(), 0);
    QCOMPARE(log->callsSoFar().size(), 2 + probes);
    const QList<TestProviderLog::Call> worker = workerCalls();
    QCOMPARE(worker.at(0).arguments, QStringList{"a"});
    QCOMPARE(worker.at(1).arguments, QStringList{"b"});
    QCOMPARE(worker.size(), 2 + probes - 1);
}

void tst_CoreCommandThread::clearCommandsReturnsAtOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before start-up") << "before";
    QTest::newRow("idle worker, empty queue") << "idle";
    QTest::newRow("on the worker itself") << "worker";
}

void tst_CoreCommandThread::clearCommandsReturnsAtOnce()
{
    QFETCH(QString, when);
    QVERIFY(startWithProvider(when != QLatin1String("before")));
    if (when == QLatin1String("worker")) {
        // A provider function that clears the queue (or unloads an object) from the
        // command thread would otherwise wait for itself.
        f.run(QStringLiteral("TestProvider.clear()"));
        QTRY_COMPARE(log->callsSoFar().size(), 1);
        QTRY_COMPARE(log->callsSoFar().at(0).result, QStringLiteral("cleared"));
        QVERIFY(log->callsSoFar().at(0).thread != gui);
    } else {
        f.app->clearCommands();
        f.app->UnLoad(nullptr);
    }
    // The queue still works afterwards.
    const int before = log->callsSoFar().size();
    f.run(QStringLiteral("TestProvider.queued('after')"));
    QTRY_COMPARE(log->callsSoFar().size(), before + 1);
    QCOMPARE(log->callsSoFar().constLast().arguments, QStringList{"after"});
}

void tst_CoreCommandThread::threadedCommandsOff()
{
    QVERIFY(startWithProvider());
    log->closeGate();
    f.run(QStringLiteral("TestProvider.hold('queued before')"));
    QVERIFY(log->waitHeld(1));

    f.app->setThreadedCommands(false);
    QVERIFY(!f.app->getThreadedCommands());
    f.run(QStringLiteral("TestProvider.queued('at once')"));
    QCOMPARE(log->callsSoFar().size(), 2);
    QCOMPARE(log->callsSoFar().at(1).thread, gui);

    // The call queued before the switch still runs on the worker.
    log->openGate();
    QTRY_COMPARE(log->runningNow(), 0);
    QVERIFY(log->callsSoFar().at(0).thread != gui);

    f.app->setThreadedCommands(true);
    f.run(QStringLiteral("TestProvider.queued('threaded again')"));
    QTRY_COMPARE(log->callsSoFar().size(), 3);
    QVERIFY(log->callsSoFar().at(2).thread != gui);
}

void tst_CoreCommandThread::shutdownWithCallsQueued()
{
    QVERIFY(startWithProvider());
    // The first call waits for the GUI thread, which will not answer before shutdown.
    f.run(QStringLiteral("TestProvider.callBack(function(v) { return v; }, false, 'p', this);"
                         "TestProvider.queued('b'); TestProvider.queued('c');"));
    QVERIFY(log->waitCalls(1)); // without running the event loop

    delete f.app; // must neither hang nor run 'b' and 'c'
    f.app = nullptr;

    const QList<TestProviderLog::Call> calls = log->callsSoFar();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).index, int(TestProviderLog::CallBack));
    QCOMPARE(calls.at(0).result, QStringLiteral("<invalid>"));
    QCOMPARE(log->lifecycleSoFar().mid(3), (QStringList{"Unload", "deleted"}));
}

void tst_CoreCommandThread::quitBeforeFirstResize()
{
    QVERIFY(startWithProvider(false));
    delete f.app; // the command thread never started
    f.app = nullptr;
    QCOMPARE(log->lifecycleSoFar(), (QStringList{"InitializeScript", "Unload", "deleted"}));
}

void tst_CoreCommandThread::quitRightAfterStartUp()
{
    // A stop that comes right after the start, before the worker runs, is not lost.
    QVERIFY(startWithProvider());
    for (int i = 0; i < 20; ++i) {
        f.cleanup();
        f.init();
        QVERIFY(startWithProvider());
        f.run(QStringLiteral("TestProvider.queued(1)"));
    }
    delete f.app;
    f.app = nullptr;
    QCOMPARE(log->lifecycleSoFar().mid(3), (QStringList{"Unload", "deleted"}));
}

// While the GUI thread waits in clearCommands, a waiting call from a thread other than the
// command thread is not lost: it runs once the GUI thread goes on. (The helper threads'
// pauses only decide how much of the wait the call overlaps; the outcome is the same.)
void tst_CoreCommandThread::waitingCallsOfOtherThreadsRunAfterClearing()
{
    QVERIFY(startWithProvider());
    log->closeGate();
    f.run(QStringLiteral("TestProvider.hold('held')"));
    QVERIFY(log->waitHeld(1));

    std::atomic<bool> answered(false);
    int result = 0;
    Application *app = f.app;
    std::thread caller([app, &answered, &result] {
        QThread::msleep(100);
        result = app->Execute(QStringLiteral("6 * 7")).toInt32();
        answered = true;
    });
    TestProviderLog *held = log;
    std::thread opener([held] {
        QThread::msleep(300);
        held->openGate();
    });
    f.app->clearCommands();
    opener.join();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    caller.join();
    QCOMPARE(result, 42);
}

// Shutdown's "onUnload" handlers call a provider at once on the GUI thread: that call waits
// until the command thread's running call has ended, so two never run at once.
void tst_CoreCommandThread::onUnloadProviderCallsWaitForTheRunningCall()
{
    QVERIFY(startWithProvider());
    QFile file(f.appDir->path() + QStringLiteral("/u.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<Root><Script>this.onUnload = function() { TestProvider.direct('unload'); };</Script></Root>");
    file.close();
    QVERIFY(f.run(QStringLiteral("loadObject('u.xml', null, 'u') != null")).toBool());
    log->closeGate();
    f.run(QStringLiteral("TestProvider.hold('held')"));
    QVERIFY(log->waitHeld(1));

    TestProviderLog *held = log;
    std::thread opener([held] {
        QThread::msleep(300);
        held->openGate();
    });
    delete f.app;
    f.app = nullptr;
    opener.join();

    QVERIFY(!log->overlapSeen());
    const QList<TestProviderLog::Call> calls = log->callsSoFar();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).index, int(TestProviderLog::Hold));
    QCOMPARE(calls.at(1).arguments, QStringList{"unload"});
    // The engine unloads before the providers: the handler still reached a loaded one.
    QCOMPARE(log->lifecycleSoFar().mid(3), (QStringList{"Unload", "deleted"}));
}

QTEST_MAIN(tst_CoreCommandThread)
#include "tst_CoreCommandThread.moc"
