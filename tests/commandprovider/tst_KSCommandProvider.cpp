#include "CommandFixture.h"
#include "FunctionArguments.h"
#include "MessageBoxes.h"
#include "ProviderFixture.h"
#include "RecordingApplication.h"
#include "Registry.h"
#include "ScriptCallback.h"

#include <QScriptEngine>
#include <QtTest>

#include <condition_variable>
#include <mutex>

// The command provider as scripts meet it: its table of commands, the argument check with
// its "Error" box, and results handed from the command thread to callbacks on the GUI
// thread without waiting. The commands' own behaviour has tests of its own; nothing here
// depends on timing beyond generous QTRY bounds.
class tst_KSCommandProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandTable();
    void unloadWithoutStartUp();
    void mainProviderWithoutSettingsStore();

    void invalidArguments_data();
    void invalidArguments();
    void commandThreadResultReachesCallbackOnGuiThread();
    void resultValuesOfEveryKind();
    void boxesWhileGuiWaitsInClearCommands();
    void objectArgumentsReadOnTheGuiThread_data();
    void objectArgumentsReadOnTheGuiThread();
    void throwingGetterStopsTheCommand_data() { objectArgumentsReadOnTheGuiThread_data(); }
    void throwingGetterStopsTheCommand();

private:
    // Runs the call with `h` an object whose getters of the names commands read note their
    // thread in `probe` and give plain values, or throw "boom" when `throwing`; from a timer,
    // so that an uncaught exception is shown as the engine shows every other one. True once
    // the call returned or threw and the queue has run.
    bool callWithHostileObject(const QString &call, bool throwing);
    QStringList scriptErrors() const;

    CommandFixture f;
};

void tst_KSCommandProvider::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_KSCommandProvider::init()
{
    QVERIFY(f.init());
}

void tst_KSCommandProvider::cleanup()
{
    f.cleanup();
}

void tst_KSCommandProvider::commandTable()
{
    // Scripts and the core know the commands by these numbers; the flag says which run
    // on the GUI thread.
    const QStringList expected = {
        "getFiles", "getDirs", "launch", "readReg", "writeReg", "setConfig", "getConfig", "deleteConfig",
        "browseFiles*", "textInput*", "numInput*", "listInput*", "deleteFile", "deleteDir", "s2pCommand",
        "s2pStatus", "getRadioStatus", "setRadioStatus", "extractIcon*", "regEventUnSuscribe*",
        "regEventSuscribe*", "contactImage*", "selectContact*", "contactInfo", "poomEventSuscribe*",
        "poomEventUnSuscribe*", "getAppointments", "getTasks", "getUrl*", "getRSSFeed*", "getWeather*",
        "getSoundProfile", "setSoundProfile", "openProgramsFolder*", "cacheProgramsFolder*",
        "setBluetoothDiscoverable", "focusWindow", "runningProcesses*", "closeWindow",
        "clearRunningProcessesResources*"};
    RecordingApplication recording(f.path());
    KSCommandProvider provider;
    QCOMPARE(provider.name(), QStringLiteral("KSCmd"));
    provider.InitializeScript(&recording);
    QStringList registered;
    for (int i = 0; i < recording.registered.size(); ++i) {
        const Registration &r = recording.registered.at(i);
        QCOMPARE(r.provider, QStringLiteral("KSCmd"));
        QCOMPARE(r.index, i);
        QVERIFY(!r.returnsValue);
        registered << r.function + (r.usesKSObjects ? QStringLiteral("*") : QString());
    }
    QCOMPARE(registered, expected);
}

void tst_KSCommandProvider::unloadWithoutStartUp()
{
    // A provider that was loaded but never started (the core shut down before the first
    // resize) unloads without starting anything on the way: no network thread, no box,
    // and a registry value a script followed meanwhile is followed no longer.
    struct Events : RecordingApplication
    {
        using RecordingApplication::RecordingApplication;
        QStringList raised;
        void RaiseEvent(QString &name, QList<QScriptValue>) override { raised << name; }
    } recording(f.path());
    QScriptEngine engine;
    QObject widget;
    KSCommandProvider provider;
    provider.InitializeScript(&recording);
    FunctionArguments subscribe({engine.newQObject(&widget), engine.evaluate(QStringLiteral("(function() {})")),
                                 QScriptValue(QStringLiteral("HKCU\\Software\\Unloaded\\Value"))});
    provider.invoke(20, &subscribe); // regEventSuscribe
    QVERIFY(MessageBoxes::records().empty());

    provider.Unload();
    QVERIFY(provider.findChildren<QThread *>().isEmpty());
    QVERIFY(MessageBoxes::records().empty());
    // The monitor is gone: a change after the unload raises nothing. The registry reports
    // the change to a later watch after any earlier one; once it has, nothing is on its way.
    struct Witness
    {
        std::mutex mutex;
        std::condition_variable told;
        bool called = false;
        static void callback(HANDLE, void *self, Registry::Type, const std::uint8_t *, DWORD)
        {
            auto *w = static_cast<Witness *>(self);
            std::lock_guard<std::mutex> lock(w->mutex);
            w->called = true;
            w->told.notify_all();
        }
    } witness;
    const HANDLE watch =
        Registry::notifyValue(Registry::HKEY_CURRENT_USER, "Software\\Unloaded", "Value", &Witness::callback, &witness);
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, "Software\\Unloaded", "Value", 1));
    {
        std::unique_lock<std::mutex> lock(witness.mutex);
        QVERIFY(witness.told.wait_for(lock, std::chrono::seconds(30), [&] { return witness.called; }));
    }
    Registry::closeNotification(watch);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(recording.raised.isEmpty());
}

void tst_KSCommandProvider::mainProviderWithoutSettingsStore()
{
    // A provider built to IProvider alone may stand under the main provider's name: the
    // command provider asks it for the settings store, finds none, and its settings
    // commands do nothing.
    QVERIFY(ProviderFixture::copyProvider(f.path("providers"), QStringLiteral("standin"), QStringLiteral("VIRiv"),
                                          QStringLiteral(KESTROX_TEST_PROVIDER_WITHOUT_READER)));
    QVERIFY(ManagerFixture::write(f.path("providers/providers.xml"),
                                  ProviderFixture::listOf({"standin.dll", "KSCommandProvider.dll"})));
    QVERIFY(f.start());
    QVERIFY(!f.provider);
    f.run("var got = 'none'; KSCmd.setConfig('w1', 'k', 5);"
          "KSCmd.getConfig('w1', this, function(v) { got = v; }, 'k');");
    f.settle();
    QCOMPARE(f.run("got").toString(), QStringLiteral("none"));
    QVERIFY(!QSettings().contains(QStringLiteral("w1/k")));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_KSCommandProvider::invalidArguments_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("command");
    QTest::newRow("getFiles without arguments") << "KSCmd.getFiles()" << "getFiles";
    QTest::newRow("getFiles folder a number") << "KSCmd.getFiles(1, '*', o, cb)" << "getFiles";
    QTest::newRow("getFiles filters a number") << "KSCmd.getFiles('images', 2, o, cb)" << "getFiles";
    QTest::newRow("getFiles callback a string") << "KSCmd.getFiles('images', '*', o, 'cb')" << "getFiles";
    QTest::newRow("getFiles five arguments") << "KSCmd.getFiles('images', '*', o, cb, 1)" << "getFiles";
    QTest::newRow("getDirs two arguments") << "KSCmd.getDirs('images', o)" << "getDirs";
    QTest::newRow("getDirs callback an object") << "KSCmd.getDirs('images', o, o)" << "getDirs";
}

void tst_KSCommandProvider::invalidArguments()
{
    QFETCH(QString, call);
    QFETCH(QString, command);
    QVERIFY(f.start());
    f.run("var called = false; var o = {}; function cb() { called = true; }");
    f.run(call);
    QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: ") + command
                                           + QStringLiteral(": Invalid function arguments.")});
    f.settle();
    QCOMPARE(f.run("called").toBool(), false);
    QCOMPARE(f.boxTexts().size(), 1);
}

void tst_KSCommandProvider::commandThreadResultReachesCallbackOnGuiThread()
{
    QVERIFY(f.start());
    for (const char *name : {"b.png", "a.jpg", "B.png", "c.gif", ".hidden.png"})
        QVERIFY(ManagerFixture::write(f.path("pics/") + QLatin1String(name), "x"));
    QVERIFY(QDir().mkpath(f.path("pics/sub.png")));
    f.run("var o = { tag: 'me' }; var result = null;"
          "KSCmd.getFiles('pics', '*.png;*.jpg', o, function(list) {"
          "  probe.here();"
          "  result = { self: this === o, isArray: list instanceof Array, list: list.join('|') };"
          "});"
          "var queued = (result === null);");
    // The command ran on the command thread and its result came back later, by the event
    // loop: the script had ended before the callback ran.
    QVERIFY(f.run("queued").toBool());
    QTRY_VERIFY(f.run("result !== null").toBool());
    QCOMPARE(f.probe.threads, QList<QThread *>{QCoreApplication::instance()->thread()});
    QVERIFY(f.run("result.self").toBool());
    QVERIFY(f.run("result.isArray").toBool());
    const QString pics = f.path("pics/");
    QCOMPARE(f.run("result.list").toString(),
             QStringList({pics + "B.png", pics + "a.jpg", pics + "b.png"}).join(QLatin1Char('|')));
}

void tst_KSCommandProvider::resultValuesOfEveryKind()
{
    QVERIFY(f.start());
    f.run("var got = null; var o = {}; function cb() { got = Array.prototype.slice.call(arguments); }");
    const QScriptValue thisObj = f.run("o");
    const QScriptValue callback = f.run("cb");
    QVariantMap map;
    map.insert(QStringLiteral("n"), 2.5);
    map.insert(QStringLiteral("list"), QVariantList{QStringLiteral("x"), true});
    const QVariantList values = {QStringLiteral("text"), 42, -1.5, false, ScriptCallback::null(), QVariant(),
                                 QVariantList{1, QStringLiteral("two")}, map};
    // From another thread, which never waits: the callback runs later on the GUI thread.
    QThread *worker = QThread::create([&] { ScriptCallback::call(thisObj, callback, values); });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;
    QTRY_VERIFY(f.run("got !== null").toBool());
    QCOMPARE(f.run("got.length").toInt32(), 8);
    QCOMPARE(f.run("typeof got[0] + ':' + got[0]").toString(), QStringLiteral("string:text"));
    QCOMPARE(f.run("typeof got[1] + ':' + got[1]").toString(), QStringLiteral("number:42"));
    QCOMPARE(f.run("got[2]").toNumber(), -1.5);
    QCOMPARE(f.run("got[3] === false").toBool(), true);
    QCOMPARE(f.run("got[4] === null").toBool(), true);
    QCOMPARE(f.run("got[5] === undefined").toBool(), true);
    QCOMPARE(f.run("got[6] instanceof Array && got[6].join(',')").toString(), QStringLiteral("1,two"));
    QCOMPARE(f.run("got[7].n + ':' + got[7].list[0] + ':' + (got[7].list[1] === true)").toString(),
             QStringLiteral("2.5:x:true"));
}

void tst_KSCommandProvider::boxesWhileGuiWaitsInClearCommands()
{
    // Commands that ask for the "Error" box from the command thread hand it to the GUI
    // thread and go on, so the GUI thread waiting for the queue is never stuck.
    QVERIFY(f.start());
    f.run("var count = 0; for (var i = 0; i < 40; ++i) {"
          "  KSCmd.getDirs();"
          "  KSCmd.getDirs('.', this, function(l) { ++count; });"
          "}");
    f.app->clearCommands();
    QTRY_COMPARE(f.boxTexts().size(), 40);
    QTRY_COMPARE(f.run("count").toInt32(), 40);
}

bool tst_KSCommandProvider::callWithHostileObject(const QString &call, bool throwing)
{
    f.probe.threads.clear();
    f.run(QStringLiteral("var h = {}; var self = null;"
                         "['id', 'hWnd', 'toString', 'valueOf', 'length', '0'].forEach(function(n) {"
                         "  h.__defineGetter__(n, function() {"
                         "    probe.here();"
                         "    if (%1) throw 'boom';"
                         "    return n == 'toString' ? function() { return 'text'; }"
                         "         : n == 'valueOf' ? function() { return 7; } : 0;"
                         "  });"
                         "});"
                         "function cb() { self = (this === h); }"
                         "var returned = false;"
                         "setTimeout(function() { %2; returned = true; }, 0);")
              .arg(throwing ? QStringLiteral("true") : QStringLiteral("false"), call));
    if (!QTest::qWaitFor([this] { return f.run("returned").toBool() || !scriptErrors().isEmpty(); }, 20000))
        return false;
    f.settle();
    return true;
}

QStringList tst_KSCommandProvider::scriptErrors() const
{
    return f.boxTexts().filter(QRegularExpression(QStringLiteral("^Script Error: ")));
}

void tst_KSCommandProvider::objectArgumentsReadOnTheGuiThread_data()
{
    QTest::addColumn<QString>("call"); // with `h` the object
    QTest::addColumn<bool>("reads");   // the command reads something of `h`
    // Every command that may run on the command thread and takes an object. `h` as `this`
    // of a callback is held for the engine, never read.
    QTest::newRow("getFiles") << "KSCmd.getFiles('.', '*', h, cb)" << false;
    QTest::newRow("getDirs") << "KSCmd.getDirs('.', h, cb)" << false;
    QTest::newRow("readReg") << "KSCmd.readReg('HKEY_CURRENT_USER\\Nothing\\none', h, cb)" << false;
    QTest::newRow("setConfig key and value") << "KSCmd.setConfig('w1', h, h)" << true;
    QTest::newRow("getConfig section") << "KSCmd.getConfig(h, h, cb, 'text')" << true;
    QTest::newRow("s2pStatus") << "KSCmd.s2pStatus(h, cb)" << false;
    QTest::newRow("getRadioStatus") << "KSCmd.getRadioStatus('wifi', h, cb)" << false;
    QTest::newRow("focusWindow") << "KSCmd.focusWindow(h)" << true;
    QTest::newRow("closeWindow") << "KSCmd.closeWindow(h)" << true;
    QTest::newRow("contactInfo") << "KSCmd.contactInfo(1, h, cb)" << false;
    QTest::newRow("getAppointments") << "KSCmd.getAppointments(h, cb)" << false;
    QTest::newRow("getTasks") << "KSCmd.getTasks(h, cb, 'all', 5)" << false;
    QTest::newRow("writeReg refuses an object") << "KSCmd.writeReg('HKEY_CURRENT_USER\\x', h)" << false;
}

void tst_KSCommandProvider::objectArgumentsReadOnTheGuiThread()
{
    QFETCH(QString, call);
    QFETCH(bool, reads);
    QVERIFY(f.start());
    QVERIFY(callWithHostileObject(call, false));
    QVERIFY2(scriptErrors().isEmpty(), qPrintable(scriptErrors().join(QLatin1Char('|'))));
    QCOMPARE(!f.probe.threads.isEmpty(), reads);
    for (QThread *thread : qAsConst(f.probe.threads))
        QCOMPARE(thread, QCoreApplication::instance()->thread());
    // A callback that ran had the object as `this`.
    QVERIFY(f.run("self !== false").toBool());
    // What was read is what the command used: setConfig stored the texts.
    if (call.startsWith(QLatin1String("KSCmd.setConfig")))
        QCOMPARE(QSettings().value(QStringLiteral("w1/text")).toString(), QStringLiteral("4text"));
}

void tst_KSCommandProvider::throwingGetterStopsTheCommand()
{
    QFETCH(QString, call);
    QFETCH(bool, reads);
    QVERIFY(f.start());
    QVERIFY(callWithHostileObject(call, true));
    // A getter that throws is one more script error: shown once, and the command does not run.
    QCOMPARE(scriptErrors().size(), reads ? 1 : 0);
    if (reads)
        QVERIFY2(scriptErrors().at(0).contains(QStringLiteral("boom")), qPrintable(scriptErrors().at(0)));
    QVERIFY(!QSettings().contains(QStringLiteral("w1/text")));
    // The engine and the queue go on.
    QCOMPARE(f.run("6 * 7").toInt32(), 42);
    f.run("var dirs = null; KSCmd.getDirs('.', this, function(list) { dirs = list.length; });");
    QTRY_VERIFY(f.run("dirs !== null").toBool());
}

QTEST_MAIN(tst_KSCommandProvider)
#include "tst_KSCommandProvider.moc"
