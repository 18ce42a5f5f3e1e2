/*
 * Drives the engine's script timers through an ObjectFixture and watches what they do from script
 * and from Qt. Each test starts with a fresh fixture, no recorded boxes and a global `count` at
 * zero; scripts started through `fx.eval` raise `count`, and the tests poll it with the QTRY
 * macros until a bound. Error boxes are captured by the MessageBoxes sink and counted by title,
 * except in one test that swaps in a handler that blocks. The Qt timer type is checked by looking
 * up a script timer's id among the dispatcher's timers of the engine and its children.
 */
#include "KSObject.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "objects/ObjectFixture.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimeLine>
#include <QtTest>

#include <algorithm>

// Script timers: intervals and time-outs with their `this`, dead records, suspend, and the
// "Script Error" box of failing timer code. Qt timers are coarse: waits are generous and
// no test asserts how long anything took.
class tst_CoreTimers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void intervalFiresUntilCleared();
    void intervalClearsItselfOnThirdRun();
    void throwingTimeoutShowsOneBox();
    void timeoutRunsOnceWithCallersThis();
    void timeoutLeavesItsTableBeforeRunning();
    void chosenContext_data();
    void chosenContext();
    void refusedTimers_data();
    void refusedTimers();
    void idsBelongToTheirTable();
    void deadContextEndsTimer();
    void timerOfUnloadedObjectEnds();
    void stopOnSuspend();
    void failingIntervalOpensOneBoxAtATime();
    void unloadEndsTimers();
    void wholeSecondIntervalsTickTogether_data();
    void wholeSecondIntervalsTickTogether();
    void clocksOpenedApartTickInOnePass();

private:
    // Evaluates the expression in the fixture and reads it as an int32; the default is the counter
    // declared in init, and other callers pass expressions such as "first.length".
    int count(const QString &name = QStringLiteral("count")) { return fx.eval(name).toInt32(); }
    int scriptErrors() const;

    ObjectFixture fx;
};

void tst_CoreTimers::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Boxes must go to the sink so they are recorded and not shown; only
    // failingIntervalOpensOneBoxAtATime turns it off for a while.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreTimers::init()
{
    fx.setUp();
    MessageBoxes::clearRecords(); // the start-up box of the missing click sound
    // Declared after setUp, so every test starts from zero; refusedTimers and unloadEndsTimers
    // rely on it staying zero.
    fx.eval(QStringLiteral("var count = 0;"));
}

void tst_CoreTimers::cleanup()
{
    fx.tearDown();
}

// Only boxes titled "Script Error" count; other boxes the run may open are ignored.
int tst_CoreTimers::scriptErrors() const
{
    int n = 0;
    for (const MessageBoxes::Record &r : MessageBoxes::records())
        n += r.title == "Script Error" ? 1 : 0;
    return n;
}

void tst_CoreTimers::intervalFiresUntilCleared()
{
    const int id = fx.eval(QStringLiteral("setInterval('count++', 30)")).toInt32();
    QVERIFY(id > 0);
    // At 30 ms, three ticks take about 90 ms; the 5000 ms is only a bound for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 3, 5000);
    // True only while the id is still in the interval table; the second clear below gets false
    // because the first one removed it.
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(id)).toBool(), true);
    const int after = count();
    // 150 ms is five periods of 30 ms, so an unchanged count shows no tick came after the clear.
    QTest::qWait(150);
    QCOMPARE(count(), after);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(id)).toBool(), false);
    QCOMPARE(scriptErrors(), 0);
}

void tst_CoreTimers::intervalClearsItselfOnThirdRun()
{
    // The callback clears its own interval from inside its third run, through the global `id`.
    fx.eval(QStringLiteral("var id = setInterval(function() { if (++count == 3) clearInterval(id); }, 20);"));
    QTRY_COMPARE_WITH_TIMEOUT(count(), 3, 5000);
    // Six more periods of 20 ms pass; the count staying at 3 shows the clear from inside the
    // callback held.
    QTest::qWait(120);
    QCOMPARE(count(), 3);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(id)")).toBool(), false);
}

void tst_CoreTimers::throwingTimeoutShowsOneBox()
{
    // The code string raises `count` and then throws, so one run yields one error box.
    const int id = fx.eval(QStringLiteral("setTimeout(\"count++; throw new Error('late');\", 0)")).toInt32();
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(scriptErrors(), 1, 5000);
    // A further 60 ms shows the thrown time-out neither ran again nor opened a second box.
    QTest::qWait(60);
    QCOMPARE(scriptErrors(), 1);
    QCOMPARE(count(), 1);
    const MessageBoxes::Record record = MessageBoxes::records().back();
    // Only the first line of the box text is checked: the error's name and message.
    QCOMPARE(QString::fromStdString(record.text).section(QLatin1Char('\n'), 0, 0), QStringLiteral("Error: late"));
}

void tst_CoreTimers::timeoutRunsOnceWithCallersThis()
{
    // The object's script keeps its `this` as `self`; the callback records whether its own `this`
    // is that object.
    KSObject *a = fx.load(QStringLiteral("a.xml"), QStringLiteral(
        "<Root><Script><![CDATA["
        "var self = this;"
        "this.runs = 0;"
        "this.timer = setTimeout(function() { self.runs++; self.sameThis = (this === self); }, 0);"
        "]]></Script></Root>"), QStringLiteral("a"));
    QVERIFY(a);
    const int id = fx.eval(QStringLiteral("a.timer")).toInt32();
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(fx.eval(QStringLiteral("a.runs")).toInt32(), 1, 5000);
    QVERIFY(fx.eval(QStringLiteral("a.sameThis")).toBool());
    QTest::qWait(60);
    QCOMPARE(fx.eval(QStringLiteral("a.runs")).toInt32(), 1);
    // Once the time-out has run, its id is gone from the table, so clearing it gives false.
    QCOMPARE(fx.eval(QStringLiteral("clearTimeout(%1)").arg(id)).toBool(), false);
}

void tst_CoreTimers::timeoutLeavesItsTableBeforeRunning()
{
    // The callback clears its own id while it runs; false shows the record had already left the
    // table before the callback was called.
    fx.eval(QStringLiteral("var cleared; var t = setTimeout(function() { count++; cleared = clearTimeout(t); }, 0);"));
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 5000);
    QCOMPARE(fx.eval(QStringLiteral("cleared")).toBool(), false);
}

void tst_CoreTimers::chosenContext_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");

    // The rows show the argument order: an interval takes (code, delay, stopOnSuspend, context),
    // and a time-out takes (code, delay, context).
    QTest::newRow("interval, chosen") << "setInterval(record, 10, false, ctx)" << "ctx";
    QTest::newRow("interval, string, chosen") << "setInterval('count++; seen = this.name', 10, false, ctx)" << "ctx";
    QTest::newRow("time-out, chosen") << "setTimeout(record, 0, ctx)" << "ctx";
    // A null context falls back to the global object, whose `name` is 'global'.
    QTest::newRow("time-out, null context") << "setTimeout(record, 0, null)" << "global";
    QTest::newRow("interval, no context") << "setInterval(record, 10)" << "global";
    QTest::newRow("interval, stopOnSuspend form") << "setInterval(record, 10, false)" << "global";
}

void tst_CoreTimers::chosenContext()
{
    QFETCH(QString, start);
    QFETCH(QString, expected);
    fx.eval(QStringLiteral(
        "var name = 'global'; var seen;"
        "var ctx = { name: 'ctx' };"
        "function record() { count++; seen = this.name; }"));
    const int id = fx.eval(start).toInt32();
    QVERIFY(id > 0);
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 1, 5000);
    QCOMPARE(fx.eval(QStringLiteral("seen")).toString(), expected);
    // Stops the interval rows; for time-outs the id is not in the interval table, and the result
    // is ignored.
    fx.eval(QStringLiteral("clearInterval(%1)").arg(id));
}

void tst_CoreTimers::refusedTimers_data()
{
    QTest::addColumn<QString>("start");
    // Each row is refused with -1: the code is neither a function nor a string, or the delay is
    // negative.
    QTest::newRow("interval of a number") << "setInterval(5, 10)";
    QTest::newRow("interval of an object") << "setInterval({}, 10)";
    QTest::newRow("time-out of null") << "setTimeout(null, 10)";
    QTest::newRow("time-out of undefined") << "setTimeout(undefined, 10)";
    QTest::newRow("interval, negative delay") << "setInterval('count++', -1)";
    QTest::newRow("time-out, negative delay") << "setTimeout('count++', -20)";
}

void tst_CoreTimers::refusedTimers()
{
    QFETCH(QString, start);
    QCOMPARE(fx.eval(start).toInt32(), -1);
    // The 40 ms wait shows that nothing was started in spite of the refusal.
    QTest::qWait(40);
    QCOMPARE(count(), 0);
}

void tst_CoreTimers::idsBelongToTheirTable()
{
    const int timeout = fx.eval(QStringLiteral("setTimeout('count += 1', 30)")).toInt32();
    const int interval = fx.eval(QStringLiteral("setInterval('count += 100', 10000)")).toInt32();
    QVERIFY(timeout > 0 && interval > 0 && timeout != interval);
    // Clearing an id through the other table gives false and must leave that timer running.
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(timeout)).toBool(), false);
    QCOMPARE(fx.eval(QStringLiteral("clearTimeout(%1)").arg(interval)).toBool(), false);
    // The 10 s interval never ticks within this test, so a count of exactly 1 is the time-out
    // alone, which the wrong clear did not stop.
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 5000);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(interval)).toBool(), true);
}

void tst_CoreTimers::deadContextEndsTimer()
{
    // The context is deleted before either timer is due; a timer whose context has died must not
    // run its code.
    auto *holder = new QObject;
    fx.engine->getScriptEngine()->globalObject().setProperty(QStringLiteral("holder"),
                                                              fx.engine->getScriptEngine()->newQObject(holder));
    const int interval = fx.eval(QStringLiteral("setInterval('count++', 10, false, holder)")).toInt32();
    const int timeout = fx.eval(QStringLiteral("setTimeout('count += 100', 20, holder)")).toInt32();
    QVERIFY(interval > 0 && timeout > 0);
    delete holder;
    QTest::qWait(80);
    QCOMPARE(count(), 0);
    // The dead interval was dropped at its first tick.
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(interval)).toBool(), false);
    QCOMPARE(fx.eval(QStringLiteral("clearTimeout(%1)").arg(timeout)).toBool(), false);
}

void tst_CoreTimers::timerOfUnloadedObjectEnds()
{
    KSObject *a = fx.load(QStringLiteral("a.xml"),
                          QStringLiteral("<Root><Script>this.timer = setInterval('count++', 10);</Script></Root>"),
                          QStringLiteral("a"));
    QVERIFY(a);
    const int id = fx.eval(QStringLiteral("a.timer")).toInt32();
    QVERIFY(id > 0);
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 1, 5000);
    fx.eval(QStringLiteral("unloadObject(a)"));
    // unloadObject defers the deletion; posting DeferredDelete events now makes the object go
    // before the waits.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first wait lets a tick that was already queued go by; only the second wait must see no
    // change.
    QTest::qWait(60);
    const int after = count();
    QTest::qWait(60);
    QCOMPARE(count(), after);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(id)).toBool(), false);
}

void tst_CoreTimers::stopOnSuspend()
{
    // A third argument of true marks the interval to stop on suspend; Suspend ends it outright, so
    // clearing it gives false.
    const int marked = fx.eval(QStringLiteral("setInterval('count++', 10, true)")).toInt32();
    const int plain = fx.eval(QStringLiteral("setInterval('count += 0', 10)")).toInt32();
    QVERIFY(marked > 0 && plain > 0);
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 1, 5000);

    fx.engine->Suspend();
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(marked)).toBool(), false);
    const int afterSuspend = count();
    // While suspended a marked interval cannot start; others can.
    QCOMPARE(fx.eval(QStringLiteral("setInterval('count++', 10, true)")).toInt32(), -1);
    const int interval = fx.eval(QStringLiteral("setInterval('count += 0', 10)")).toInt32();
    const int timeout = fx.eval(QStringLiteral("setTimeout('count += 0', 10)")).toInt32();
    QVERIFY(interval > 0 && timeout > 0);

    fx.engine->Resume();
    QTest::qWait(60);
    QCOMPARE(count(), afterSuspend); // the ended interval does not come back
    // Unmarked intervals live through a suspend and are still in the table after Resume.
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(plain)).toBool(), true);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(interval)).toBool(), true);
}

// A box that stays open runs an event loop of its own, in which failing intervals go on
// firing; only one box may be open at a time.
void tst_CoreTimers::failingIntervalOpensOneBoxAtATime()
{
    // `open` counts the boxes being shown at once and `mostOpen` is its highest value; `shown`
    // counts only the critical, maximised Script Error boxes.
    int open = 0;
    int mostOpen = 0;
    int shown = 0;
    // With the sink off the handler is called, and its qWait runs a nested event loop in which the
    // intervals fire again.
    MessageBoxes::useSink(false);
    MessageBoxes::setHandler([&](const MessageBoxes::Record &box) {
        if (box.title != "Script Error")
            return int(IDOK);
        // Timer errors come in the critical box, maximised.
        if (box.kind == MessageBoxes::Critical && box.maximized)
            ++shown;
        mostOpen = qMax(mostOpen, ++open);
        QTest::qWait(150); // the user takes a while to close it
        --open;
        return int(IDOK);
    });
    const int first = fx.eval(QStringLiteral("setInterval(\"count++; throw new Error('one');\", 10)")).toInt32();
    const int second = fx.eval(QStringLiteral("setInterval(\"count++; throw new Error('two');\", 10)")).toInt32();
    QVERIFY(first > 0 && second > 0);
    QTRY_VERIFY_WITH_TIMEOUT(shown >= 2, 5000);
    fx.eval(QStringLiteral("clearInterval(%1); clearInterval(%2);").arg(first).arg(second));
    QTRY_COMPARE_WITH_TIMEOUT(open, 0, 5000);
    // Restored before the checks: a failing check returns at once and would leave a handler that
    // refers to these locals.
    MessageBoxes::setHandler(MessageBoxes::Handler());
    MessageBoxes::useSink(true);
    QCOMPARE(mostOpen, 1);
    // Fewer boxes than runs: errors that came while a box was open opened no box of their own.
    QVERIFY(count() > shown); // runs went on while the box was open
}

void tst_CoreTimers::unloadEndsTimers()
{
    const int interval = fx.eval(QStringLiteral("setInterval('count++', 10)")).toInt32();
    QVERIFY(interval > 0);
    fx.eval(QStringLiteral("setTimeout('count += 100', 30)"));
    // Unload must end the interval and the pending time-out alike, before either has run once.
    fx.engine->Unload();
    QTest::qWait(80);
    QCOMPARE(count(), 0);
    QCOMPARE(fx.eval(QStringLiteral("clearInterval(%1)").arg(interval)).toBool(), false);
}

// Intervals of whole seconds (a clock's) run on the turn of the second, one tick for all of
// them; other intervals and every time-out keep the usual timers.
void tst_CoreTimers::wholeSecondIntervalsTickTogether_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("onTheSecond");

    // Only multiples of 1000 ms, stopped on suspend or not, go on the very coarse timer; 1500, 100
    // and 0 ms, and time-outs, do not.
    QTest::newRow("interval of a second") << "setInterval('count++', 1000)" << true;
    QTest::newRow("interval of three seconds, stopped on suspend") << "setInterval('count++', 3000, true)" << true;
    QTest::newRow("interval of a second and a half") << "setInterval('count++', 1500)" << false;
    QTest::newRow("interval of 100 ms") << "setInterval('count++', 100)" << false;
    QTest::newRow("interval of 0 ms") << "setInterval('count++', 0)" << false;
    QTest::newRow("time-out of a second") << "setTimeout('count++', 1000)" << false;
}

void tst_CoreTimers::wholeSecondIntervalsTickTogether()
{
    QFETCH(QString, code);
    QFETCH(bool, onTheSecond);
    const int id = fx.eval(code).toInt32();
    QVERIFY(id > 0);
    // The engine's script timers are its own or one of its children's.
    QList<QObject *> holders = fx.engine->findChildren<QObject *>();
    holders << fx.engine.get();
    QList<QAbstractEventDispatcher::TimerInfo> timers;
    for (QObject *holder : qAsConst(holders))
        timers << QAbstractEventDispatcher::instance()->registeredTimers(holder);
    const auto timer = std::find_if(timers.cbegin(), timers.cend(),
                                    [id](const QAbstractEventDispatcher::TimerInfo &t) { return t.timerId == id; });
    QVERIFY(timer != timers.cend());
    // Qt::VeryCoarseTimer is what makes Qt fire these timers on whole seconds.
    QCOMPARE(timer->timerType == Qt::VeryCoarseTimer, onTheSecond);
}

// Two clocks opened apart still tick in one pass of the event loop.
void tst_CoreTimers::clocksOpenedApartTickInOnePass()
{
    // `pass` is set from C++ before each pass of the event loop, and each clock records the pass
    // in which it ran.
    fx.eval(QStringLiteral("var pass = 0; var first = []; var second = [];"
                           "setInterval(function() { first.push(pass); }, 1000);"));
    // 300 ms apart, so the second clock starts out of step with the first.
    QTest::qWait(300);
    fx.eval(QStringLiteral("setInterval(function() { second.push(pass); }, 1000);"));
    int pass = 0;
    QElapsedTimer waited;
    waited.start();
    while ((count(QStringLiteral("first.length")) < 2 || count(QStringLiteral("second.length")) < 2)
           && waited.elapsed() < 30000) {
        fx.eval(QStringLiteral("pass = %1;").arg(++pass));
        // WaitForMoreEvents blocks until events come, so each iteration is one pass that bears its
        // own number.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QVERIFY(count(QStringLiteral("second.length")) >= 2);
    // Each tick of the second clock came in a pass in which the first one ticked too.
    QCOMPARE(count(QStringLiteral("second.filter(function(p) { return first.indexOf(p) < 0; }).length")), 0);
}

QTEST_MAIN(tst_CoreTimers)
#include "tst_CoreTimers.moc"
