/*
 * Checks the device layer: which orientation an acceleration Vector maps to, the Sensor over the
 * GSensorDouble library functions, the Vibrator driving NotificationLeds, and the RenderEngine
 * script functions for sensors, vibration, dates, ticks, suspend and resume. Every test runs
 * between init and cleanup. These reset GSensorDouble and NotificationLeds and rebuild the
 * ObjectFixture, so open-sensor counts and recorded LED changes start at zero. Orientation pushes
 * arrive as device messages, so those tests wait through pumpUntil, which interleaves MessageLoop
 * dispatch with Qt event processing. Threaded tests call the engine from std::thread workers and
 * check the LED state once posted events have run.
 */
#include "GSensorDouble.h"
#include "KSObject.h"
#include "MessageBoxes.h"
#include "MessageLoop.h"
#include "NotificationLeds.h"
#include "RenderEngine.h"
#include "Sensor.h"
#include "TickCount.h"
#include "Vector.h"
#include "Vibrator.h"
#include "objects/ObjectFixture.h"

#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>
#include <QTimeLine>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <thread>

// The orientation sensor over the vendor library's stand-in, the vibrator over the
// notification LEDs, and the engine's device script functions: sensors, vibration,
// dates, ticks, suspend and resume.
class tst_CoreDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void orientationOfVector_data();
    void orientationOfVector();
    void sensorWithoutLibrary_data();
    void sensorWithoutLibrary();
    void sensorReadsSamples();
    void sensorServicePushesChanges();
    void sensorWithoutServicePushesNothing();
    void sensorUseCounts();
    void sensorMissingWithdrawsPermission();
    void orientationHandlers();
    void orientationHandlerMayGiveTheSensorBack();

    void vibratorFound_data();
    void vibratorFound();
    void shortVibrationBlocks();
    void longVibrationEndsByTimer();
    void secondVibrationRestartsThePeriod();
    void vibrationFromAnotherThread();
    void engineVibrationLengths_data();
    void engineVibrationLengths();
    void noVibrationAfterUnload();
    void vibrationsFromAnotherThreadDuringUnload();
    void hapticTimeSetWhileAnotherThreadVibrates();

    void formatDate_data();
    void formatDate();
    void formatDateAsQtLocalTime();
    void ticks();
    void suspendAndResume();
    void timeLineDeletedWhileSuspended();

private:
    // Dispatches device messages (the sensor's hidden window) and Qt events until `done`.
    template<typename Done>
    bool pumpUntil(Done done, int timeoutMs = 5000);
    // Copies NotificationLeds::records() into a QList, so tests can index entries and compare
    // sizes with QCOMPARE.
    QList<NotificationLeds::Record> ledRecords() const;

    // Gives each test a fresh engine, script evaluation and object loading; init sets it up and
    // cleanup tears it down.
    ObjectFixture fx;
};

template<typename Done>
bool tst_CoreDevice::pumpUntil(Done done, int timeoutMs)
{
    // Checks done before the elapsed time, so a condition that is already true returns true even
    // with a zero timeout. A negative wait of 300 ms gives up after roughly thirty 10 ms rounds.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Device messages are dispatched on each round before qWait lets Qt events and timers run.
        // A pushed orientation needs both steps to reach a QSignalSpy or a script handler.
        MessageLoop::processPending();
        QTest::qWait(10);
    }
    return true;
}

QList<NotificationLeds::Record> tst_CoreDevice::ledRecords() const
{
    QList<NotificationLeds::Record> out;
    for (const NotificationLeds::Record &r : NotificationLeds::records())
        out << r;
    return out;
}

void tst_CoreDevice::initTestCase()
{
    // Points QStandardPaths at test locations, so nothing the engine writes lands in the user's
    // real directories.
    QStandardPaths::setTestModeEnabled(true);
    // Aborts the whole run unless MessageBoxes reports its sink active; init later clears its
    // records before each test.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreDevice::init()
{
    // Runs before fx.setUp, so the engine that setUp builds finds no sensor library and no service
    // unless a test installs them itself.
    GSensorDouble::remove();
    GSensorDouble::stopService();
    NotificationLeds::reset();
    fx.setUp();
    // Records are cleared after setUp, so anything setting up the engine caused is not counted by
    // the test.
    MessageBoxes::clearRecords();
    NotificationLeds::clearRecords();
}

void tst_CoreDevice::cleanup()
{
    // The fixture goes first, so the engine lets go of any sensor it opened while the library it
    // came from is still installed.
    fx.tearDown();
    GSensorDouble::stopService();
    GSensorDouble::remove();
}

// ---------------------------------------------------------------------------------------
// The orientation sensor.

void tst_CoreDevice::orientationOfVector_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    // Expected numbers: 0 and 1 are +x and -x, 2 and 3 are +y and -y, 4 and 5 are +z and -z, taken
    // from the axis with the largest magnitude.
    QTest::addColumn<int>("orientation");

    QTest::newRow("+x") << 9.8 << 0.5 << 0.5 << 0;
    QTest::newRow("-x") << -9.8 << 0.5 << 0.5 << 1;
    QTest::newRow("+y") << 0.0 << 9.8 << 0.2 << 2;
    QTest::newRow("-y") << 0.1 << -9.7 << 0.3 << 3;
    QTest::newRow("+z") << 0.3 << 0.2 << 9.8 << 4;
    QTest::newRow("-z") << 0.3 << 0.2 << -9.8 << 5;
    // When magnitudes tie, the later axis wins. Here |x| equals |y|, so the result is y, and with
    // y positive it is 2.
    QTest::newRow("x and y tie: y") << 9.8 << 9.8 << 0.0 << 2;
    QTest::newRow("x and z tie: z") << 5.0 << 0.0 << 5.0 << 4;
    QTest::newRow("y and z tie: z") << 0.0 << 5.0 << -5.0 << 5;
    // A zero vector ties on all three axes, so z wins, and a z of zero counts as negative, giving
    // 5.
    QTest::newRow("no acceleration") << 0.0 << 0.0 << 0.0 << 5;
}

void tst_CoreDevice::orientationOfVector()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(int, orientation);
    Vector v;
    v.x = x;
    v.y = y;
    v.z = z;
    QCOMPARE(v.orientation(), orientation);
}

void tst_CoreDevice::sensorWithoutLibrary_data()
{
    // An empty name means the library is not installed at all; otherwise it is installed without
    // the one named function, and the Sensor must then treat it as absent.
    QTest::addColumn<QString>("missing");
    QTest::newRow("no library") << QString();
    QTest::newRow("no open function") << "HTCSensorOpen";
    QTest::newRow("no read function") << "HTCSensorGetDataOutput";
    QTest::newRow("no close function") << "HTCSensorClose";
}

void tst_CoreDevice::sensorWithoutLibrary()
{
    QFETCH(QString, missing);
    if (!missing.isEmpty())
        GSensorDouble::installWithout(missing.toStdString());
    // A sample is set so that a wrongly opened sensor would show a non-default vector or
    // orientation.
    GSensorDouble::setSample(500, 0, 0);
    Sensor sensor;
    QVERIFY(!sensor.isValid());
    // 6 is the orientation reported when there is no usable sensor, and reading() gives -1.0.
    QCOMPARE(int(sensor.getOrientation()), 6);
    QCOMPARE(sensor.reading(), -1.0);
    Vector v;
    v.x = 1.5;
    // Without a sensor, getVector leaves the caller's vector as it was, so x keeps 1.5.
    sensor.getVector(&v);
    QCOMPARE(v.x, 1.5);
    QCOMPARE(GSensorDouble::openSensors(), 0);
}

void tst_CoreDevice::sensorReadsSamples()
{
    GSensorDouble::install();
    // Each raw value is scaled by 9.8/1000: 500 gives 4.9, -990 gives -9.702 and 20 gives 0.196.
    // The y magnitude is largest and negative, so the orientation is 3. The float results are
    // compared within a tolerance.
    GSensorDouble::setSample(500, -990, 20);
    {
        Sensor sensor;
        QVERIFY(sensor.isValid());
        QCOMPARE(GSensorDouble::openSensors(), 1);
        Vector v;
        sensor.getVector(&v);
        QCOMPARE(v.x, 4.9);
        QVERIFY(qAbs(v.y - -9.702) < 1e-9);
        QVERIFY(qAbs(v.z - 0.196) < 1e-9);
        QCOMPARE(int(sensor.getOrientation()), 3);
        // reading() stays -1.0 even with an open sensor.
        QCOMPARE(sensor.reading(), -1.0);
        sensor.getVector(nullptr); // ignored
    }
    // Leaving the scope destroys the Sensor, which must close what it opened.
    QCOMPARE(GSensorDouble::openSensors(), 0);
}

void tst_CoreDevice::sensorServicePushesChanges()
{
    GSensorDouble::install();
    GSensorDouble::startService();
    GSensorDouble::pushOrientation(0x20); // the service's state before the sensor asks
    Sensor sensor;
    // Building the Sensor signals the service to start; the value pushed before that must not show
    // up as a change.
    QVERIFY(GSensorDouble::serviceStartSignalled());
    QSignalSpy spy(&sensor, &Sensor::orientationChanged);
    QVERIFY(spy.isValid());
    // Only the low four bits carry the orientation.
    GSensorDouble::pushOrientation(0x13);
    // 0x13 keeps only its low four bits, 3, which is the value the signal carries.
    QVERIFY(pumpUntil([&] { return spy.count() == 1; }));
    QCOMPARE(spy.at(0).at(0).value<Orientation>(), Orientation(3));
    GSensorDouble::pushOrientation(0x05);
    QVERIFY(pumpUntil([&] { return spy.count() == 2; }));
    QCOMPARE(spy.at(1).at(0).value<Orientation>(), Orientation(5));
}

void tst_CoreDevice::sensorWithoutServicePushesNothing()
{
    GSensorDouble::install();
    Sensor sensor;
    QVERIFY(sensor.isValid());
    QSignalSpy spy(&sensor, &Sensor::orientationChanged);
    GSensorDouble::pushOrientation(0x32);
    // The negative wait must time out: without a running service, pushed values never reach the
    // sensor.
    QVERIFY(!pumpUntil([&] { return spy.count() > 0; }, 300));
    // Nor does the sensor leave a start event behind for the next one to take as the service.
    GSensorDouble::startService();
    QVERIFY(!GSensorDouble::serviceStartSignalled());
}

void tst_CoreDevice::sensorUseCounts()
{
    GSensorDouble::install();
    RenderEngine &engine = *fx.engine;
    // Sensor permission starts off. enableSensors(true) then returns false and opens nothing.
    QVERIFY(!engine.sensorsEnabled());
    QCOMPARE(engine.enableSensors(true), false); // not allowed yet
    QCOMPARE(GSensorDouble::openSensors(), 0);

    // Once permission is granted, each enableSensors(true) counts a user, yet two users share one
    // open sensor.
    engine.setSensorsEnabled(true);
    QCOMPARE(engine.enableSensors(true), true);
    QCOMPARE(engine.enableSensors(true), true);
    QCOMPARE(GSensorDouble::openSensors(), 1);
    QCOMPARE(engine.enableSensors(false), true); // one user left: the sensor stays
    QCOMPARE(GSensorDouble::openSensors(), 1);
    // Releasing the last user closes the sensor and also withdraws permission. enableSensors(true)
    // keeps failing until setSensorsEnabled grants it again.
    QCOMPARE(engine.enableSensors(false), false); // the last user: sensor gone, use withdrawn
    QCOMPARE(GSensorDouble::openSensors(), 0);
    QCOMPARE(engine.getOrientation(), 6);
    QCOMPARE(engine.enableSensors(true), false);
    QCOMPARE(engine.enableSensors(false), false);

    engine.setSensorsEnabled(true);
    QCOMPARE(engine.enableSensors(true), true);
    QCOMPARE(GSensorDouble::openSensors(), 1);
    // Withdrawing permission closes the open sensor at once, whatever users remain.
    engine.setSensorsEnabled(false); // takes the sensor away at once
    QCOMPARE(GSensorDouble::openSensors(), 0);
    QCOMPARE(engine.enableSensors(true), false);
}

void tst_CoreDevice::sensorMissingWithdrawsPermission()
{
    RenderEngine &engine = *fx.engine;
    engine.setSensorsEnabled(true);
    // No library is installed, so the script's enableSensors fails, and that failure clears the
    // permission granted just before.
    QCOMPARE(fx.eval(QStringLiteral("enableSensors(true)")).toBool(), false);
    QVERIFY(!engine.sensorsEnabled());
    QCOMPARE(fx.eval(QStringLiteral("getOrientation()")).toInt32(), 6);
    // The vector is parented to the engine, which frees it. Without a sensor, getVector leaves x
    // at 7.
    auto *vector = new Vector(&engine);
    vector->x = 7;
    fx.engine->getScriptEngine()->globalObject().setProperty(QStringLiteral("v"),
                                                              fx.engine->getScriptEngine()->newQObject(vector));
    fx.eval(QStringLiteral("getVector(v)"));
    QCOMPARE(vector->x, 7.0);
}

void tst_CoreDevice::orientationHandlers()
{
    KSObject *a = fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root/>"), QStringLiteral("a"));
    QVERIFY(a);
    fx.eval(QStringLiteral("var seen = [];"));
    // Without a sensor nothing is registered, not even for later.
    fx.eval(QStringLiteral("registerOrientationEventHandler(a, function(o) { seen.push('early' + o); })"));
    // eventHandlers may still be null here, and that counts as empty.
    QVERIFY(!a->eventHandlers || a->eventHandlers->isEmpty());

    GSensorDouble::install();
    GSensorDouble::startService();
    // A sample of (0, 0, -1000) scales to a z of -9.8, so getOrientation gives 5, and getVector
    // writes z and leaves x at 0.
    GSensorDouble::setSample(0, 0, -1000);
    fx.engine->setSensorsEnabled(true);
    QCOMPARE(fx.eval(QStringLiteral("enableSensors(true)")).toBool(), true);
    QCOMPARE(fx.eval(QStringLiteral("getOrientation()")).toInt32(), 5);
    // A Vector a script holds is filled in; anything else is left alone.
    QScriptEngine *se = fx.engine->getScriptEngine();
    se->globalObject().setProperty(QStringLiteral("v"), se->newQObject(new Vector(fx.engine.get())));
    // Only the Vector held in v is filled; the engine object and the plain script object are
    // passed over without an error.
    fx.eval(QStringLiteral("getVector(v); getVector(RenderEngine); getVector({});"));
    QCOMPARE(fx.eval(QStringLiteral("v.z")).toNumber(), -9.8);
    QCOMPARE(fx.eval(QStringLiteral("v.x")).toNumber(), 0.0);
    // The handler runs with this set to the object it was registered on, so 0x42, whose low four
    // bits are 2, produces "a2".
    fx.eval(QStringLiteral("registerOrientationEventHandler(a, function(o) { seen.push(this.id + o); })"));

    GSensorDouble::pushOrientation(0x42);
    QVERIFY(pumpUntil([&] { return fx.eval(QStringLiteral("seen.length")).toInt32() == 1; }));
    QCOMPARE(fx.eval(QStringLiteral("seen[0]")).toString(), QStringLiteral("a2"));

    fx.eval(QStringLiteral("unregisterOrientationEventHandler(a)"));
    GSensorDouble::pushOrientation(0x43);
    // After unregistering, a further push must not reach the script within 300 ms.
    QVERIFY(!pumpUntil([&] { return fx.eval(QStringLiteral("seen.length")).toInt32() > 1; }, 300));
}

void tst_CoreDevice::orientationHandlerMayGiveTheSensorBack()
{
    KSObject *a = fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root/>"), QStringLiteral("a"));
    QVERIFY(a);
    GSensorDouble::install();
    GSensorDouble::startService();
    fx.engine->setSensorsEnabled(true);
    QCOMPARE(fx.eval(QStringLiteral("enableSensors(true)")).toBool(), true);
    // The handler releases the sensor from inside its own callback; the dispatch that called it
    // must cope with the sensor going away under it.
    fx.eval(QStringLiteral(
        "var got = -1;"
        "registerOrientationEventHandler(a, function(o) { got = o; enableSensors(false); });"));
    GSensorDouble::pushOrientation(0x51);
    // 0x51 keeps its low four bits, so the handler receives 1.
    QVERIFY(pumpUntil([&] { return fx.eval(QStringLiteral("got")).toInt32() == 1; }));
    QCOMPARE(GSensorDouble::openSensors(), 0);
    // With the last user gone the sensor is closed, and the engine reports 6 again.
    QCOMPARE(fx.engine->getOrientation(), 6);
}

// ---------------------------------------------------------------------------------------
// The vibrator.

void tst_CoreDevice::vibratorFound_data()
{
    // One entry per LED. An LED with cycle adjust -1 is the motor, and when there are several, the
    // highest index wins: {-1,0,-1,3} picks 2. Failing queries mean no vibrator at all.
    QTest::addColumn<QVector<int>>("cycleAdjusts");
    QTest::addColumn<bool>("queriesWork");
    QTest::addColumn<int>("led");

    QTest::newRow("light and motor") << QVector<int>{1, -1} << true << 1;
    QTest::newRow("highest motor wins") << QVector<int>{-1, 0, -1, 3} << true << 2;
    QTest::newRow("no motor") << QVector<int>{1, 0} << true << -1;
    QTest::newRow("no LEDs") << QVector<int>{} << true << -1;
    QTest::newRow("queries fail") << QVector<int>{1, -1} << false << -1;
}

void tst_CoreDevice::vibratorFound()
{
    QFETCH(QVector<int>, cycleAdjusts);
    QFETCH(bool, queriesWork);
    QFETCH(int, led);
    NotificationLeds::configure(std::vector<LONG>(cycleAdjusts.begin(), cycleAdjusts.end()), queriesWork);
    Vibrator vibrator;
    QCOMPARE(vibrator.exists(), led >= 0);
    // 20 ms is a short vibration, so the call returns only after switching the chosen LED on and
    // then off, leaving exactly two records.
    vibrator.vibrate(20);
    const QList<NotificationLeds::Record> records = ledRecords();
    if (led < 0) {
        QVERIFY(records.isEmpty());
        return;
    }
    QCOMPARE(records.size(), 2);
    QCOMPARE(int(records[0].ledNum), led);
    QCOMPARE(records[0].state, int(NotificationLeds::On));
    QCOMPARE(records[1].state, int(NotificationLeds::Off));
}

void tst_CoreDevice::shortVibrationBlocks()
{
    Vibrator vibrator;
    // Up to 100 ms, vibrate blocks for the whole period.
    vibrator.vibrate(100);
    // Back from the call, the motor has been on and off again.
    const QList<NotificationLeds::Record> records = ledRecords();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].state, int(NotificationLeds::On));
    QCOMPARE(records[1].state, int(NotificationLeds::Off));
    QCOMPARE(NotificationLeds::state(1), int(NotificationLeds::Off));
}

void tst_CoreDevice::longVibrationEndsByTimer()
{
    Vibrator vibrator;
    // At 101 ms, vibrate returns with the motor still on, and a timer switches it off later.
    vibrator.vibrate(101);
    QCOMPARE(ledRecords().size(), 1);
    QCOMPARE(NotificationLeds::state(1), int(NotificationLeds::On));
    QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::Off), 5000);
    QCOMPARE(ledRecords().size(), 2);
}

void tst_CoreDevice::secondVibrationRestartsThePeriod()
{
    Vibrator vibrator;
    vibrator.vibrate(1000);
    QTest::qWait(400);
    // A second request at 400 ms moves the end to about 1400 ms. At 1200 ms the motor must still
    // be on, although the first period ended at 1000.
    vibrator.vibrate(1000);
    // Past the end of the first period the motor still runs for the second.
    QTest::qWait(800);
    QCOMPARE(NotificationLeds::state(1), int(NotificationLeds::On));
    QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::Off), 5000);
    const QList<NotificationLeds::Record> records = ledRecords();
    // The restart records another On without an Off in between, so one Off closes both requests.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].state, int(NotificationLeds::On));
    QCOMPARE(records[1].state, int(NotificationLeds::On));
    QCOMPARE(records[2].state, int(NotificationLeds::Off));
}

void tst_CoreDevice::vibrationFromAnotherThread()
{
    Vibrator vibrator;
    std::thread worker([&vibrator] { vibrator.vibrate(300); });
    worker.join();
    // Handed to the vibrator's thread: nothing happens before its event loop runs.
    QVERIFY(ledRecords().isEmpty());
    // QTRY keeps processing events, which lets the posted request reach the vibrator's thread.
    QTRY_COMPARE_WITH_TIMEOUT(ledRecords().size(), 1, 5000);
    QCOMPARE(NotificationLeds::state(1), int(NotificationLeds::On));
    QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::Off), 5000);
}

// The command thread may ask for vibrations while shutdown's Unload deletes the vibrator
// on the GUI thread: every request either reaches the motor or finds none.
void tst_CoreDevice::vibrationsFromAnotherThreadDuringUnload()
{
    std::atomic<bool> stop(false);
    std::atomic<int> requests(0);
    RenderEngine *engine = fx.engine.get();
    std::thread worker([engine, &stop, &requests] {
        while (!stop) {
            engine->vibrate(200);
            ++requests;
        }
    });
    // Waiting for over 100 requests before Unload makes the unload fall amid a steady stream of
    // calls.
    QTRY_VERIFY_WITH_TIMEOUT(requests > 100, 30000);
    engine->Unload();
    const int atUnload = requests;
    // Over 100 more requests after Unload show that calls keep coming while no vibrator exists.
    QTRY_VERIFY_WITH_TIMEOUT(requests > atUnload + 100, 30000);
    stop = true;
    worker.join();
    // Runs requests still queued for the GUI thread, so any that reached the motor before the
    // unload have finished before the state check.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(NotificationLeds::state(1), int(NotificationLeds::Off));
}

// The command thread reads a haptic click's length while the GUI thread may set it (the
// settings, a script): each vibration takes a length that was set. In the
// ThreadSanitizer run the read and the write are seen racing if nothing orders them.
void tst_CoreDevice::hapticTimeSetWhileAnotherThreadVibrates()
{
    RenderEngine *engine = fx.engine.get();
    // Starts from a length that makes no vibration, so the worker's first reads produce nothing.
    engine->setHapticFeedbackTime(0);
    std::atomic<bool> stop(false);
    std::atomic<int> requests(0);
    std::thread worker([engine, &stop, &requests] {
        while (!stop) {
            engine->vibrate(-1);
            ++requests;
        }
    });
    // Lengths that make no vibration: whichever one the worker reads, the motor stays off.
    for (int i = 0; requests < 1000 || i < 1000; ++i)
        engine->setHapticFeedbackTime(i % 2 ? 0 : -40);
    stop = true;
    worker.join();
    QCoreApplication::sendPostedEvents();
    QVERIFY(ledRecords().isEmpty());

    // The length set last is the one the other thread uses.
    engine->setHapticFeedbackTime(200);
    // 200 ms is over the blocking limit, so the motor is first seen on and later switched off by
    // the timer.
    std::thread([engine] { engine->vibrate(-1); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::On), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::Off), 5000);
}

void tst_CoreDevice::engineVibrationLengths_data()
{
    QTest::addColumn<int>("hapticMs");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("recordsOnReturn"); // 2: blocked until off; 1: a timer ends it; 0: nothing

    // -1 takes the haptic time: 50 ms blocks and leaves two records, while 200 ms leaves only the
    // On.
    QTest::newRow("-1 is the haptic default") << 50 << -1 << 2;
    QTest::newRow("-1 with a long haptic time") << 200 << -1 << 1;
    QTest::newRow("200 ms") << 50 << 200 << 1;
    // 0, any other negative length, and -1 with a negative haptic time all switch nothing on.
    QTest::newRow("0") << 50 << 0 << 0;
    QTest::newRow("other negative") << 50 << -5 << 0;
    QTest::newRow("-1 with a negative haptic time") << -40 << -1 << 0;
}

void tst_CoreDevice::engineVibrationLengths()
{
    QFETCH(int, hapticMs);
    QFETCH(int, ms);
    QFETCH(int, recordsOnReturn);
    fx.engine->setHapticFeedbackTime(hapticMs);
    fx.engine->vibrate(ms);
    QCOMPARE(ledRecords().size(), recordsOnReturn);
    // When a timer ends the vibration, the test waits for the Off, so the motor is not still
    // running when the fixture is torn down.
    if (recordsOnReturn == 1)
        QTRY_COMPARE_WITH_TIMEOUT(NotificationLeds::state(1), int(NotificationLeds::Off), 5000);
}

void tst_CoreDevice::noVibrationAfterUnload()
{
    fx.engine->Unload(); // the vibrator leaves its motor switched off
    // Clears what the unload itself recorded, so only later calls are checked.
    NotificationLeds::clearRecords();
    fx.engine->vibrate(50);
    fx.engine->vibrate(-1);
    QVERIFY(ledRecords().isEmpty());
}

// ---------------------------------------------------------------------------------------
// Dates, ticks, suspend and resume.

void tst_CoreDevice::formatDate_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("text");

    // JavaScript months count from zero, so month 4 is May, giving 05/07/2009 and, at 13:05,
    // "13:05".
    QTest::newRow("date") << "formatDate(new Date(2009, 4, 7, 13, 5), 'MM/dd/yyyy')" << false << "05/07/2009";
    QTest::newRow("time") << "formatDate(new Date(2009, 4, 7, 13, 5), 'hh:mm')" << false << "13:05";
    // A plain number, a string or a non-string format is not accepted, and the call gives null
    // instead of text.
    QTest::newRow("number") << "formatDate(1241701500000, 'MM/dd/yyyy')" << true << "";
    QTest::newRow("string date") << "formatDate('2009-05-07', 'MM/dd/yyyy')" << true << "";
    QTest::newRow("format not a string") << "formatDate(new Date(2009, 4, 7), 5)" << true << "";
    // A Date built from unparseable text is invalid, and that also gives null.
    QTest::newRow("invalid date") << "formatDate(new Date('never'), 'MM/dd/yyyy')" << true << "";
}

void tst_CoreDevice::formatDate()
{
    QFETCH(QString, code);
    QFETCH(bool, isNull);
    QFETCH(QString, text);
    const QScriptValue result = fx.eval(code);
    QCOMPARE(result.isNull(), isNull);
    if (!isNull)
        QCOMPARE(result.toString(), text);
}

// The dates scripts format are the local dates Qt gives, in every zone the process finds
// itself in: daylight-saving time (Lord Howe's is half an hour), years outside 1970 to 2037
// and the zone's name included. The engine looks at the zone at most once a tick: a wait
// after each change of TZ lets a tick pass.
void tst_CoreDevice::formatDateAsQtLocalTime()
{
    const QString full = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ddd MMM AP");
    const QVector<QPair<qint64, QString>> dates = {
        {0, full},                                            // the epoch
        {1241701500123, full},                                // milliseconds
        {1616893199000, full},                                // around the start of summer time
        {1616893200000, full},
        {1635641999999, full},                                // around its end
        {1635642000000, full},
        {1616893200000, QStringLiteral("hh:mm t")},           // the zone's name
        {-86400000LL * 200, full},                            // before 1970
        {-86400000LL * 3650 + 86400000LL * 180, full},
        {2240611200000, full},                                // after 2037
        {2240611200000 + 86400000LL * 180, full},
    };
    // The caller's TZ is saved so it can be put back after the loop, or removed if it was never
    // set.
    const QByteArray zone = qgetenv("TZ");
    for (const char *place : {":Europe/Berlin", ":America/Sao_Paulo", ":Australia/Lord_Howe"}) {
        qputenv("TZ", place);
        // tzset makes the C runtime reread TZ; the change reaches the engine only after a tick
        // passes.
        tzset();
        QTest::qWait(600);
        for (const auto &date : dates) {
            // The format goes in as a global, so the same script text serves every pattern.
            fx.engine->getScriptEngine()->globalObject().setProperty(QStringLiteral("format"), date.second);
            const QString shown =
                fx.eval(QStringLiteral("formatDate(new Date(%1), format)").arg(date.first)).toString();
            // The expected text is what QDateTime produces for the same milliseconds in local
            // time, with the same pattern.
            QCOMPARE(shown, QDateTime::fromMSecsSinceEpoch(date.first).toString(date.second));
        }
    }
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

void tst_CoreDevice::ticks()
{
    const DWORD before = TickCount::now();
    const DWORD ticks = DWORD(fx.eval(QStringLiteral("getTicks()")).toUInt32());
    const DWORD after = TickCount::now();
    // DWORD subtraction wraps modulo 2^32, so the check means before <= ticks <= after even across
    // a wrap. With before 0xFFFFFFF0, ticks 0x10 and after 0x20, it compares 0x20 with 0x30.
    QVERIFY(ticks - before <= after - before); // in between, also across a wrap
}

void tst_CoreDevice::suspendAndResume()
{
    KSObject *a = fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root/>"), QStringLiteral("a"));
    QVERIFY(a);
    fx.eval(QStringLiteral(
        "var log = [];"
        "registerEventHandler(a, function() { log.push('s'); }, 'Suspended');"
        "registerEventHandler(a, function() { log.push('r'); }, 'Resumed');"));
    QTimeLine endless(1000);
    // A loop count of 0 makes the time line loop forever. counted keeps the default single pass,
    // so Suspend must leave it running.
    endless.setLoopCount(0);
    QTimeLine counted(1000);
    // Time lines are handed to the engine so that Suspend and Resume can find them.
    fx.engine->TimeLineCreated(&endless);
    fx.engine->TimeLineCreated(&counted);
    endless.start();
    counted.start();
    QSignalSpy suspended(fx.engine.get(), &RenderEngine::Suspended);
    QSignalSpy resumed(fx.engine.get(), &RenderEngine::Resumed);

    fx.engine->Suspend();
    QCOMPARE(endless.state(), QTimeLine::Paused);
    QCOMPARE(counted.state(), QTimeLine::Running);
    QCOMPARE(suspended.count(), 1);
    fx.engine->Resume();
    QCOMPARE(endless.state(), QTimeLine::Running);
    QCOMPARE(resumed.count(), 1);
    fx.engine->Suspend();
    fx.engine->Resume();
    // Each Suspend and each Resume runs its script handler once, in order, giving "srsr" after two
    // rounds.
    QCOMPARE(fx.eval(QStringLiteral("log.join('')")).toString(), QStringLiteral("srsr"));
    endless.stop();
    counted.stop();
    fx.engine->Unload(); // forgets the time lines before they go
}

// An endless time line paused by a suspend and handed back meanwhile (its transformation
// ended): the resume wakes only the time lines still there.
void tst_CoreDevice::timeLineDeletedWhileSuspended()
{
    auto *gone = new QTimeLine(1000); // deleted through the engine below
    gone->setLoopCount(0);
    QTimeLine kept(1000);
    kept.setLoopCount(0);
    fx.engine->TimeLineCreated(gone);
    fx.engine->TimeLineCreated(&kept);
    gone->start();
    kept.start();
    fx.engine->Suspend();
    QCOMPARE(gone->state(), QTimeLine::Paused);
    QCOMPARE(kept.state(), QTimeLine::Paused);
    // A QPointer becomes null when its object is deleted, which shows that the engine really freed
    // the time line.
    const QPointer<QTimeLine> watch(gone);
    fx.engine->TimeLineDeleted(gone);
    // The engine deletes the time line later rather than at once, so deferred deletions are run
    // here before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watch);
    // Resume must skip the deleted time line and restart only kept.
    fx.engine->Resume();
    QCOMPARE(kept.state(), QTimeLine::Running);
    kept.stop();
    fx.engine->Unload();
}

QTEST_MAIN(tst_CoreDevice)
#include "tst_CoreDevice.moc"
