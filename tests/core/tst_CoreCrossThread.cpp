/*
 * Checks calls made from other threads into the GUI thread through the application object. Each
 * operation is posted as an event, handled on the GUI thread, and any value it returns reaches the
 * caller with no engine attached. PostedEvents, installed on the application object, records the
 * types and power flags of those events in order. It also checks they were delivered on the GUI
 * thread, and can run a hook before the application handles one, which lets a test delete an
 * object between the post and its handling. start() loads the "ok" provider and ends start-up
 * before installing that filter, and onOtherThread() runs work on a thread while the GUI thread
 * keeps handling events.
 */
#include "ApplicationEvents_p.h"
#include "KSObject.h"
#include "PointToPointQueue.h"
#include "PowerNotifications.h"
#include "ProviderFixture.h"

#include <QFile>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <functional>
#include <vector>

// Watches the events posted to the application object, on the GUI thread, before the
// application handles them.
class PostedEvents : public QObject
{
    Q_OBJECT
public:
    // Counts only events whose type lies between SetVariableEventType and FocusChangedEventType,
    // so other events sent to the application object are not recorded.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const int type = static_cast<int>(event->type());
        if (type >= SetVariableEventType && type <= FocusChangedEventType) {
            types << type;
            // The &= keeps this false for good once any one event was delivered off the GUI
            // thread; init() sets it back to true for each test.
            onGuiThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
            if (type == PowerEventType)
                power << static_cast<PowerEvent *>(event)->on;
            if (before)
                before(event);
        }
        // Returns the base class's answer rather than true, so after the hook the event still goes
        // on to the application and is handled.
        return QObject::eventFilter(watched, event);
    }

    QList<int> types;
    QList<bool> power;
    bool onGuiThread = true;
    std::function<void(QEvent *)> before; // runs before the application handles the event
};

// Calls from other threads into the GUI thread, waiting calls and their abandonment, and
// the power thread.
class tst_CoreCrossThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void waitingResultsArePlain_data();
    void waitingResultsArePlain();
    void noWaitReturnsAtOnceAndRunsLater();
    void postedOperations_data();
    void postedOperations();
    void scriptValuesThroughTheEngine();
    void callOnObjectThatDied();
    void removalOfObjectThatDied();
    void waitingCallAbandonedWhileGuiClearsCommands();
    void waitingCallAfterShutdownBegan();
    void queuedCallbackRoundTrip();
    void powerTransitionsInOrder();
    void malformedPowerRecords();
    void powerThreadStopsAtShutdown();

private:
    // False when the provider copy, the provider list or the end of start-up fails. The filter is
    // installed only after start-up has ended.
    bool start();
    bool onOtherThread(const std::function<void()> &work);

    ProviderFixture f;
    TestProviderLog *log = nullptr;
    PostedEvents posted;
};

void tst_CoreCrossThread::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void tst_CoreCrossThread::init()
{
    f.init();
    // posted lives across all tests, so its lists, flag and hook are reset here; otherwise a hook
    // from an earlier test would still run.
    posted.types.clear();
    posted.power.clear();
    posted.onGuiThread = true;
    posted.before = nullptr;
}

void tst_CoreCrossThread::cleanup()
{
    f.cleanup();
    log = nullptr;
}

bool tst_CoreCrossThread::start()
{
    log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    if (!log || !f.writeList(ProviderFixture::listOf({"ok.dll"})))
        return false;
    f.construct();
    if (!f.endStartUp())
        return false;
    f.app->installEventFilter(&posted);
    return true;
}

// Runs `work` on a thread of its own while this (GUI) thread keeps handling events; false
// when it did not end (the thread is left running then: deleting it would end the test).
bool tst_CoreCrossThread::onOtherThread(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    thread->start();
    // qWaitFor keeps handling events while it polls, which is what lets the GUI thread answer
    // calls that wait on it; the limit is 10 seconds.
    if (!QTest::qWaitFor([thread] { return thread->isFinished(); }, 10000))
        return false;
    // isFinished() can become true just before run() fully returns, so wait() comes before the
    // delete.
    thread->wait();
    delete thread;
    return true;
}

void tst_CoreCrossThread::waitingResultsArePlain_data()
{
    // kind names the QScriptValue predicate that must hold for the result, and text is the
    // result's toString().
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("number") << "1 + 2" << "number" << "3";
    QTest::newRow("string") << "'a' + 'b'" << "string" << "ab";
    QTest::newRow("boolean") << "1 < 2" << "bool" << "true";
    QTest::newRow("null") << "null" << "null" << "null";
    QTest::newRow("undefined") << "undefined" << "undefined" << "undefined";
    // Objects cannot leave the GUI thread: they cross as their text.
    QTest::newRow("array") << "[1, 2]" << "string" << "1,2";
    QTest::newRow("object") << "({a: 1})" << "string" << "[object Object]";
    QTest::newRow("exception gives its value, no box") << "throw 'bad'" << "string" << "bad";
}

void tst_CoreCrossThread::waitingResultsArePlain()
{
    QFETCH(QString, script);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QVERIFY(start());
    QScriptValue result;
    // Execute from the helper thread blocks until the GUI thread, which is busy in qWaitFor,
    // handles the posted event and answers.
    QVERIFY(onOtherThread([&] { result = f.app->Execute(script); }));
    QVERIFY(result.isValid());
    QVERIFY(!result.engine()); // safe to keep and drop on the calling thread
    // Each name maps to its predicate's outcome, so kinds.value(kind) is true only when the result
    // has that type; an unknown kind gives the default false.
    const QHash<QString, bool> kinds{{"number", result.isNumber()}, {"string", result.isString()},
                                     {"bool", result.isBool()},     {"null", result.isNull()},
                                     {"undefined", result.isUndefined()}};
    QVERIFY(kinds.value(kind));
    QCOMPARE(result.toString(), text);
    // Exactly one event, of the Execute type, must have been posted for the single call.
    QCOMPARE(posted.types, QList<int>{ExecuteEventType});
    QVERIFY(posted.onGuiThread);
    // Even the row that throws must leave no recorded message box.
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreCrossThread::noWaitReturnsAtOnceAndRunsLater()
{
    QVERIFY(start());
    f.run(QStringLiteral("var ran = false"));
    QScriptValue result(QStringLiteral("unset"));
    // The thread ends without the GUI thread answering: wait() does not run the event loop.
    QThread *thread = QThread::create([&] { result = f.app->Execute(QStringLiteral("ran = true"), true); });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    QVERIFY(!result.isValid());
    // Still false: the posted Execute sits in the event queue until QTRY_COMPARE below runs the
    // event loop.
    QCOMPARE(f.run(QStringLiteral("ran")).toBool(), false);
    QTRY_COMPARE(f.run(QStringLiteral("ran")).toBool(), true);
}

// Each operation called from another thread is posted to the application object, handled
// on the GUI thread, and does there what it does when called there: `effect` is the log
// its script side leaves (or, for the value-returning ones, the value that came back).
void tst_CoreCrossThread::postedOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("effect");
    QTest::newRow("SetVariable") << "SetVariable" << int(SetVariableEventType) << "set 2";
    QTest::newRow("GetVariable") << "GetVariable" << int(GetVariableEventType) << "got 5";
    // Traced: named(1) pushes 'global 1' to seen and returns 7, so done becomes 'global 1'
    // followed by 'returned 7'.
    QTest::newRow("CallFunction by name") << "CallFunction" << int(CallFunctionEventType) << "global 1|returned 7";
    QTest::newRow("CallFunction by value") << "CallFunction2" << int(CallFunction2EventType) << "value 1 o";
    QTest::newRow("CallFunction on an object") << "CallObjectFunction" << int(CallObjectFunctionEventType)
                                               << "object 1 o";
    QTest::newRow("UnLoad") << "UnLoad" << int(UnLoadEventType) << "removed";
    QTest::newRow("RaiseEvent") << "RaiseEvent" << int(RaiseEventEventType) << "handler 1";
    QTest::newRow("Execute") << "Execute" << int(ExecuteEventType) << "executed|returned 9";
    // late is already registered for 'Unregistered'; registering it for 'Late' as well means
    // raising Late with 3 and Unregistered with 4 pushes 'late 3' then 'late 4'. Unregistering
    // leaves seen empty, so the row expects an empty string.
    QTest::newRow("registerEventHandler") << "register" << int(RegUnregEventHandlerEventType)
                                            << "late 3|late 4";
    QTest::newRow("unregisterEventHandler") << "unregister" << int(RegUnregEventHandlerEventType) << "";
}

void tst_CoreCrossThread::postedOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, type);
    QFETCH(QString, effect);
    QVERIFY(start());
    QFile file(f.appDir->path() + QStringLiteral("/o.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The object's own Anything pushes this.id; the rows expect that id to be the 'o' later passed
    // to loadObject.
    file.write("<Root><Script>this.Anything = function(x) { seen.push('object ' + x + ' ' + this.id); };"
               "</Script></Root>");
    file.close();
    // The global Anything starts at 0, so the SetVariable row can read it back as 'set 2'.
    f.run(QStringLiteral("var seen = []; var Anything = 0;"
                         "function named(x) { seen.push('global ' + x); return 7; }"
                         "var byValue = function(x) { seen.push('value ' + x + ' ' + this.id); };"
                         "var late = function(x) { seen.push('late ' + x); };"
                         "loadObject('o.xml', null, 'o');"
                         "registerEventHandler(o, function(x) { seen.push('handler ' + x); }, 'Raised');"
                         "registerEventHandler(o, late, 'Unregistered');"));
    QString path = QStringLiteral("o");
    KSObject *object = f.app->renderEngine()->FindObject(path);
    QVERIFY(object);
    const QPointer<KSObject> guard(object); // an unloaded object may be gone by the check
    const QScriptValue objectValue = object->scriptThis();
    const QScriptValue byValue = f.run(QStringLiteral("byValue"));
    const QScriptValue late = f.run(QStringLiteral("late"));
    bool registration = false;
    bool registrationSeen = false;
    // Registering and unregistering post the same event type, so the hook reads registerHandler to
    // tell which of the two reached the GUI thread.
    posted.before = [&](QEvent *event) {
        if (static_cast<int>(event->type()) == RegUnregEventHandlerEventType) {
            registrationSeen = true;
            registration = static_cast<RegUnregEventHandlerEvent *>(event)->registerHandler;
        }
    };
    const QList<QScriptValue> args{QScriptValue(1)};
    QString returned;
    QVERIFY(onOtherThread([&] {
        if (operation == QLatin1String("SetVariable")) {
            f.app->SetVariable(QStringLiteral("Anything"), QScriptValue(2));
        } else if (operation == QLatin1String("GetVariable")) {
            // The comma expression pushes 'got' and yields 5; only the returned 5 is used, giving
            // 'got 5'.
            returned = f.app->GetVariable(QStringLiteral("seen.push('got'), 5")).toString();
        } else if (operation == QLatin1String("CallFunction")) {
            returned = f.app->CallFunction(QStringLiteral("named"), args).toString();
        } else if (operation == QLatin1String("CallFunction2")) {
            f.app->CallFunction(objectValue, byValue, args);
        } else if (operation == QLatin1String("CallObjectFunction")) {
            f.app->CallFunction(object, QStringLiteral("Anything"), args);
        } else if (operation == QLatin1String("UnLoad")) {
            // The check below counts the object as removed when the QPointer is null or the object
            // is marked for deletion.
            f.app->UnLoad(object, false);
        } else if (operation == QLatin1String("RaiseEvent")) {
            QString name = QStringLiteral("Raised");
            f.app->RaiseEvent(name, args);
        } else if (operation == QLatin1String("Execute")) {
            returned = f.app->Execute(QStringLiteral("seen.push('executed'); 9")).toString();
        } else if (operation == QLatin1String("register")) {
            f.app->registerEventHandler(objectValue, late, QStringLiteral("Late"));
        } else if (operation == QLatin1String("unregister")) {
            f.app->unregisterEventHandler(objectValue, QStringLiteral("Unregistered"));
        }
    }));
    // QTRY_COMPARE keeps running the event loop, so posts that the helper thread did not wait on
    // are handled too; exactly one event of the row's type must arrive.
    QTRY_COMPARE(posted.types, QList<int>{type});
    QVERIFY(posted.onGuiThread);
    if (type == RegUnregEventHandlerEventType) {
        QVERIFY(registrationSeen);
        QCOMPARE(registration, operation == QLatin1String("register"));
        // The registration took effect (or ended): raise both events on this thread.
        QString lateEvent = QStringLiteral("Late");
        // Raised here on the GUI thread after the posted registration was handled, so each outcome
        // shows in seen.
        f.app->RaiseEvent(lateEvent, QList<QScriptValue>{QScriptValue(3)});
        QString unregistered = QStringLiteral("Unregistered");
        f.app->RaiseEvent(unregistered, QList<QScriptValue>{QScriptValue(4)});
    }

    QStringList done;
    if (operation == QLatin1String("SetVariable"))
        done << QStringLiteral("set ") + f.run(QStringLiteral("Anything")).toString();
    else if (operation == QLatin1String("UnLoad"))
        done << (!guard || guard->isMarkedForDeletion() ? QStringLiteral("removed") : QStringLiteral("kept"));
    else if (operation == QLatin1String("GetVariable"))
        done << QStringLiteral("got ") + returned;
    else
        done << f.run(QStringLiteral("seen.join('|')")).toString();
    // Only these two operations return a value worth comparing, so only they add a 'returned'
    // entry.
    if (operation == QLatin1String("CallFunction") || operation == QLatin1String("Execute"))
        done << QStringLiteral("returned ") + returned;
    // Drops the empty entry that seen.join leaves when nothing was pushed, as in the unregister
    // row; removeAll(QString()) matches empty strings too.
    done.removeAll(QString());
    QCOMPARE(done.join(QLatin1Char('|')), effect);
}

void tst_CoreCrossThread::scriptValuesThroughTheEngine()
{
    QVERIFY(start());
    f.run(QStringLiteral("var seen = []; function twice(v) { seen.push(v); return v * 2; }"));
    QScriptValue got;
    QScriptValue called;
    QVERIFY(onOtherThread([&] {
        f.app->SetVariable(QStringLiteral("fromThread"), QScriptValue(21));
        got = f.app->GetVariable(QStringLiteral("fromThread"));
        called = f.app->CallFunction(QStringLiteral("twice"), QList<QScriptValue>{QScriptValue(4)});
    }));
    QCOMPARE(got.toNumber(), 21.0);
    QVERIFY(!got.engine());
    QCOMPARE(called.toNumber(), 8.0);
    QVERIFY(!called.engine());
    QCOMPARE(f.run(QStringLiteral("seen.join(',')")).toString(), QStringLiteral("4"));
}

void tst_CoreCrossThread::callOnObjectThatDied()
{
    QVERIFY(start());
    // The object is created directly under the render engine and is not loaded from a file.
    auto *object = new KSObject(f.app->renderEngine());
    // The GUI thread deletes the object after the call was posted, before handling it.
    posted.before = [&](QEvent *event) {
        if (static_cast<int>(event->type()) == CallObjectFunctionEventType) {
            delete object;
            object = nullptr;
        }
    };
    QScriptValue result(QStringLiteral("unset"));
    // A copy of the pointer is kept because the hook sets object to null.
    KSObject *target = object;
    QVERIFY(onOtherThread([&] { result = f.app->CallFunction(target, QStringLiteral("f"), QList<QScriptValue>()); }));
    QVERIFY(!object);
    // A call on an object deleted before handling gives an invalid result rather than a value.
    QVERIFY(!result.isValid());
}

void tst_CoreCrossThread::removalOfObjectThatDied()
{
    QVERIFY(start());
    auto *object = new KSObject(f.app->renderEngine());
    // Same set-up as above, but for UnLoad: the object dies before the posted removal is handled.
    posted.before = [&](QEvent *event) {
        if (static_cast<int>(event->type()) == UnLoadEventType) {
            delete object;
            object = nullptr;
        }
    };
    KSObject *target = object;
    QVERIFY(onOtherThread([&] { f.app->UnLoad(target, true); }));
    QTRY_COMPARE(posted.types, QList<int>{UnLoadEventType});
    QVERIFY(!object); // and the engine was not handed the dead object
}

void tst_CoreCrossThread::waitingCallAbandonedWhileGuiClearsCommands()
{
    QVERIFY(start());
    // The queued function waits for the GUI thread while the GUI thread waits for the
    // queue to empty: the waiting call gives up instead of deadlocking.
    f.run(QStringLiteral("TestProvider.callBack(function(v) { return v; }, false, 'p', this)"));
    // Returns even though the queued call waits on this thread; the waiting call gives up, and so
    // the result is recorded as invalid.
    f.app->clearCommands();
    QCOMPARE(log->callsSoFar().size(), 1);
    QCOMPARE(log->runningNow(), 0);
    QCOMPARE(log->callsSoFar().at(0).result, QStringLiteral("<invalid>"));
}

void tst_CoreCrossThread::waitingCallAfterShutdownBegan()
{
    QVERIFY(start());
    // Shutdown has begun, so a waiting call from another thread must no longer expect an answer.
    f.app->CleanUp();
    QScriptValue result(QStringLiteral("unset"));
    QThread *thread = QThread::create([&] { result = f.app->GetVariable(QStringLiteral("anything")); });
    thread->start();
    QVERIFY(thread->wait(10000)); // without the GUI thread's help
    delete thread;
    QVERIFY(!result.isValid());
}

void tst_CoreCrossThread::queuedCallbackRoundTrip()
{
    QVERIFY(start());
    f.run(QStringLiteral("var later;"));
    // The provider runs on the command thread and waits for the callback on the GUI thread, which
    // returns 'p' with '!' added, so 'p!' is logged.
    f.run(QStringLiteral("TestProvider.callBack(function(v) { return v + '!'; }, false, 'p', this)"));
    QTRY_COMPARE(log->callsSoFar().size(), 1);
    QTRY_COMPARE(log->callsSoFar().at(0).result, QStringLiteral("p!"));
    QVERIFY(log->callsSoFar().at(0).thread != QCoreApplication::instance()->thread());

    // With true the provider does not wait: its own result is invalid, and the callback sets later
    // once the GUI thread handles it.
    f.run(QStringLiteral("TestProvider.callBack(function(v) { later = v; }, true, 'q', this)"));
    QTRY_COMPARE(log->callsSoFar().size(), 2);
    QTRY_COMPARE(log->runningNow(), 0);
    QCOMPARE(log->callsSoFar().at(1).result, QStringLiteral("<invalid>")); // no wait, no value
    QTRY_COMPARE(f.run(QStringLiteral("later")).toString(), QStringLiteral("q"));
}

void tst_CoreCrossThread::powerTransitionsInOrder()
{
    QVERIFY(start());
    QFile file(f.appDir->path() + QStringLiteral("/power.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<Root><Script>registerEventHandler(this, function() { power.push('on'); }, 'PowerOn');"
               "registerEventHandler(this, function() { power.push('off'); }, 'PowerOff');</Script></Root>");
    file.close();
    f.run(QStringLiteral("var power = []; loadObject('power.xml', null, 'listener');"));
    // Five records are injected but the expected list holds four flags, so one of them posts no
    // power event; the others keep their injection order.
    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_SUSPEND, u"suspend");
    PowerNotifications::inject(PBT_RESUME, 0, u"");
    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_ON, u"on");
    // The same state twice still raises twice.
    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_ON, u"on");
    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_OFF, u"off");
    QTRY_COMPARE(posted.power, (QList<bool>{false, true, true, false}));
    QVERIFY(posted.onGuiThread);
    // The script events follow, in the same order.
    QTRY_COMPARE(f.run(QStringLiteral("power.join(',')")).toString(), QStringLiteral("off,on,on,off"));
}

void tst_CoreCrossThread::malformedPowerRecords()
{
    QVERIFY(start());
    // Writes raw records to the queue the power thread reads, by its name, so malformed records
    // can be tried.
    const HANDLE queue = PointToPointQueue::create("PowerEventWaitQueue", false, 20, 1024);
    QVERIFY(queue);
    // A record is three 4-byte fields (type, flags, name length) followed by nameBytes filler
    // bytes; the stated name length can differ from the bytes that actually follow.
    const auto record = [](std::uint32_t type, std::uint32_t flags, std::uint32_t nameLength, int nameBytes) {
        std::vector<char> bytes(12 + nameBytes, 'x');
        std::memcpy(bytes.data(), &type, 4);
        std::memcpy(bytes.data() + 4, &flags, 4);
        std::memcpy(bytes.data() + 8, &nameLength, 4);
        return bytes;
    };
    // Eight bytes, shorter than the 12-byte header, so this record has no name length at all.
    const std::vector<char> shortRecord(8, 0);
    // Claims a name of almost 2^31 bytes while only 4 follow; the power thread must cut the length
    // to the bytes read.
    const std::vector<char> lyingLength = record(PBT_TRANSITION, POWER_STATE_ON, 0x7ffffff0u, 4);
    // An odd name length of 3 with 3 bytes present; it still posts an event, with flags 0 expected
    // as false.
    const std::vector<char> oddLength = record(PBT_TRANSITION, 0, 3, 3);
    const std::vector<char> normal = record(PBT_TRANSITION, POWER_STATE_OFF, 4, 4);
    for (const std::vector<char> *r : {&shortRecord, &lyingLength, &oddLength, &normal})
        QVERIFY(PointToPointQueue::write(queue, r->data(), int(r->size())));
    // The short record is dropped; a name length beyond the bytes read is cut to them.
    QTRY_COMPARE(posted.power, (QList<bool>{true, false, false}));
    PointToPointQueue::close(queue);
}

void tst_CoreCrossThread::powerThreadStopsAtShutdown()
{
    QVERIFY(start());
    f.app->CleanUp(); // returns once the power thread has ended
    // Nothing listens any more: the request was ended and the queue closed.
    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_ON, u"on");
    // Delivers anything that might have been posted, so an empty list means nothing was sent, not
    // just that it was not yet handled.
    QCoreApplication::processEvents();
    QVERIFY(posted.power.isEmpty());
}

QTEST_MAIN(tst_CoreCrossThread)
#include "tst_CoreCrossThread.moc"
