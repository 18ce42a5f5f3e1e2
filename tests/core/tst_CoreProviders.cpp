/*
 * Each test copies test-provider plug-ins into the providers folder, writes a providers list,
 * constructs the application through ProviderFixture, may end start-up, and then runs script. The
 * TestProviderLog returned for each copy records its lifecycle steps and every call with its
 * arguments, thread and function number. Tests read that log to see which providers loaded, in
 * what order they were started and unloaded, and where each call ran. MessageBoxes records and
 * WarningLog capture what the user would be told, and init and cleanup reset the fixture around
 * each test.
 */
#include "HostileXml.h"
#include "PluginsParser.h"
#include "ProviderFixture.h"
#include "ThreadProbe.h"
#include "WarningLog.h"

#include <QtTest>

// Loading providers from the list, the generated script wrappers and the script proxy.
class tst_CoreProviders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listEntries_data();
    void listEntries();
    void hostileListIsMalformed_data();
    void hostileListIsMalformed();
    void notAProviderIsUnloaded();
    void malformedListKeepsEarlierEntries();
    void sameNameReplacesButBothAreUnloaded();
    void lifecycleOrder();
    void argumentsThroughWrapper_data();
    void argumentsThroughWrapper();
    void threadBeforeAndAfterStartUp();
    void queuedArgumentsArePlain();
    void objectArgumentsReadOnTheGuiThread_data();
    void objectArgumentsReadOnTheGuiThread();
    void throwingGetterCancelsTheCall();
    void invokeRetReturnsProviderValue();
    void forgedProxyCalls_data();
    void forgedProxyCalls();
    void libraryFileHelper();

private:
    ProviderFixture f;
};

// The names and the INI format decide where QSettings reads and writes for the whole run; the
// check stops the run unless boxes go to the recording sink that boxTexts and records read.
void tst_CoreProviders::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreProviders::init()
{
    // Construction is left to each test, which first places its plug-in copies and writes its
    // list.
    f.init();
}

void tst_CoreProviders::cleanup()
{
    f.cleanup();
}

void tst_CoreProviders::listEntries_data()
{
    // Copies present for every row: providers/ok, providers/sub/deep, <app>/outside and
    // <elsewhere>/abs. The list text may name "@ABS@" for the elsewhere folder.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("loaded"); // provider names that loaded
    QTest::addColumn<QStringList>("boxes");

    // Builds a list holding a single Provider entry for the given file.
    const auto one = [](const char *file) { return ProviderFixture::listOf({QString::fromUtf8(file)}); };
    QTest::newRow("ok.dll loads") << one("ok.dll") << QStringList{"ok"} << QStringList();
    // The suffix check is case-sensitive: an upper-case suffix, like a longer or missing one,
    // loads nothing and shows no box.
    QTest::newRow("ok.DLL ignored") << one("ok.DLL") << QStringList() << QStringList();
    QTest::newRow("ok.dll.bak ignored") << one("ok.dll.bak") << QStringList() << QStringList();
    QTest::newRow("no suffix ignored") << one("ok") << QStringList() << QStringList();
    // listEntries replaces @ABS@ with the temporary folder's path, and @ABSBS@ with the same path
    // with its slashes turned into backslashes.
    QTest::newRow("absolute path loads") << one("@ABS@/abs.dll") << QStringList{"abs"} << QStringList();
    QTest::newRow("absolute path with backslashes loads")
        << one("@ABSBS@\\abs.dll") << QStringList{"abs"} << QStringList();
    QTest::newRow("subfolder") << one("sub/deep.dll") << QStringList{"deep"} << QStringList();
    QTest::newRow("subfolder with backslash") << one("sub\\deep.dll") << QStringList{"deep"} << QStringList();
    // The path is cleaned before it is checked against providers/: sub/../ok.dll becomes ok.dll
    // and loads, while the two outside rows below end above the folder and are skipped without a
    // box.
    QTest::newRow("inside after cleaning") << one("sub/../ok.dll") << QStringList{"ok"} << QStringList();
    QTest::newRow("leaving providers/ ignored") << one("../outside.dll") << QStringList() << QStringList();
    QTest::newRow("leaving providers/ through a subfolder ignored")
        << one("sub/../../outside.dll") << QStringList() << QStringList();
    // The box names only the file name, whatever folder or absolute path the entry gave.
    QTest::newRow("missing file") << one("missing.dll") << QStringList()
                                  << QStringList{"Error: Could not load missing.dll"};
    QTest::newRow("missing file in a folder shows the file name alone")
        << one("sub/missing.dll") << QStringList() << QStringList{"Error: Could not load missing.dll"};
    QTest::newRow("missing absolute path shows the file name alone")
        << one("/nowhere/at/all/gone.dll") << QStringList() << QStringList{"Error: Could not load gone.dll"};
    // A failed entry shows its box, and the list goes on to load the next one.
    QTest::newRow("one bad entry does not stop the list")
        << ProviderFixture::listOf({"missing.dll", "ok.dll"}) << QStringList{"ok"}
        << QStringList{"Error: Could not load missing.dll"};
    // Provider elements count wherever they sit, whatever the root element is called.
    QTest::newRow("Provider at any depth under any root")
        << QByteArray("<Anything><Group><Provider File=\"ok.dll\"/></Group><Provider File=\"sub/deep.dll\"/></Anything>")
        << QStringList{"ok", "deep"} << QStringList();
    // Only the File attribute of a Provider element names a plug-in; other elements and attribute
    // names are skipped.
    QTest::newRow("other elements and attributes ignored")
        << QByteArray("<Providers><Plugin File=\"ok.dll\"/><Provider Name=\"ok.dll\"/></Providers>") << QStringList()
        << QStringList();
    QTest::newRow("empty list") << QByteArray("<Providers/>") << QStringList() << QStringList();
    // An empty QByteArray makes listEntries write no list file at all.
    QTest::newRow("no list") << QByteArray() << QStringList() << QStringList();
}

void tst_CoreProviders::listEntries()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, boxes);

    // Folder outside the application folder for the absolute-path rows; it is removed when the
    // test ends.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The third argument gives each copy its provider name, the same key used below for
    // getProvider and for the script global.
    const QHash<QString, TestProviderLog *> logs{
        {"ok", ProviderFixture::copyProvider(f.providersDir(), "ok", "ok")},
        {"deep", ProviderFixture::copyProvider(f.providersDir() + "sub", "deep", "deep")},
        {"outside", ProviderFixture::copyProvider(f.appDir->path(), "outside", "outside")},
        {"abs", ProviderFixture::copyProvider(elsewhere.path(), "abs", "abs")}};
    for (TestProviderLog *log : logs)
        QVERIFY(log);

    QString backslashed = elsewhere.path();
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    list.replace("@ABSBS@", backslashed.toUtf8());
    list.replace("@ABS@", elsewhere.path().toUtf8());
    // The "no list" row leaves the list file unwritten.
    if (!list.isEmpty())
        QVERIFY(f.writeList(list));

    f.construct();
    // Each of the four copies is checked both ways: a listed one must be initialised, registered
    // and visible to script; any other must have none of these.
    for (auto it = logs.cbegin(); it != logs.cend(); ++it) {
        const bool expected = loaded.contains(it.key());
        QCOMPARE(it.value()->lifecycleSoFar().contains(QStringLiteral("InitializeScript")), expected);
        QCOMPARE(f.app->getProvider(it.key()) != nullptr, expected);
        // A provider's script object exists exactly when it loaded.
        QCOMPARE(f.run(QStringLiteral("typeof %1").arg(it.key())).toString(),
                 expected ? QStringLiteral("object") : QStringLiteral("undefined"));
    }
    // Box texts are compared in full, so both their order and their count must match.
    QCOMPARE(ProviderFixture::boxTexts(), boxes);
}

// Documents made to get past the bounds of an outside document are a list that is not
// well-formed: said in a warning, with no box and nothing loaded.
void tst_CoreProviders::hostileListIsMalformed_data()
{
    // One row per document from HostileXml, named by it.
    QTest::addColumn<QByteArray>("list");
    // At the list's bound.
    for (const HostileXml::Document &d : HostileXml::documents("Providers", "a", 1024 * 1024))
        QTest::newRow(d.name) << d.bytes;
}

void tst_CoreProviders::hostileListIsMalformed()
{
    QFETCH(QByteArray, list);
    QVERIFY(f.writeList(list));
    // Created before construct() so that it records the warnings raised while the list is read.
    const WarningLog warnings;
    f.construct();
    // Said with where it broke off.
    QVERIFY2(warnings.matching(QStringLiteral("providers.xml, line ")).contains(QLatin1String("is not well-formed")),
             qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    // A malformed list is only a warning; no box is shown.
    QVERIFY(ProviderFixture::boxTexts().isEmpty());
}

void tst_CoreProviders::notAProviderIsUnloaded()
{
    // Copies a plug-in that is not a provider, under the stem notprovider.
    ProviderFixture::copyPlugin(QStringLiteral(KESTROX_NOT_A_PROVIDER), f.providersDir(), "notprovider");
    TestProviderLog *ok = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(ok);
    QVERIFY(f.writeList(ProviderFixture::listOf({"notprovider.dll", "ok.dll"})));
    // Resetting the property to an invalid QVariant means the comparison with false below can only
    // pass if the plug-in set it during this construction.
    qApp->setProperty("notAProviderAlive", QVariant());

    f.construct();
    QCOMPARE(ProviderFixture::boxTexts(), QStringList{"Error: Could not load notprovider.dll"});
    // Its root object was made and deleted again with the unload.
    QCOMPARE(qApp->property("notAProviderAlive"), QVariant(false));
    // The failed entry before ok.dll does not keep ok from loading.
    QVERIFY(ok->lifecycleSoFar().contains(QStringLiteral("InitializeScript")));
}

void tst_CoreProviders::malformedListKeepsEarlierEntries()
{
    TestProviderLog *first = ProviderFixture::copyProvider(f.providersDir(), "first", "first");
    TestProviderLog *second = ProviderFixture::copyProvider(f.providersDir(), "second", "second");
    QVERIFY(first && second);
    // The second Provider element breaks off mid-tag: entries read before the parse error load,
    // those after do not, and no box is shown, unlike a missing file.
    QVERIFY(f.writeList("<Providers><Provider File=\"first.dll\"/><Provider File=\"second.dll\" <broken></Providers>"));
    f.construct();
    QVERIFY(f.app->getProvider(QStringLiteral("first")));
    QVERIFY(!f.app->getProvider(QStringLiteral("second")));
    // An empty lifecycle shows the second plug-in was never even initialised.
    QVERIFY(second->lifecycleSoFar().isEmpty());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreProviders::sameNameReplacesButBothAreUnloaded()
{
    TestProviderLog *earlier = ProviderFixture::copyProvider(f.providersDir(), "a", "Same");
    TestProviderLog *later = ProviderFixture::copyProvider(f.providersDir(), "b", "Same");
    QVERIFY(earlier && later);
    QVERIFY(f.writeList(ProviderFixture::listOf({"a.dll", "b.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());

    // The wrappers look providers up by name: the later one answers.
    f.run(QStringLiteral("Same.direct(1)"));
    QCOMPARE(earlier->callsSoFar().size(), 0);
    QCOMPARE(later->callsSoFar().size(), 1);

    // The application is deleted here rather than in cleanup() so that both logs can be read after
    // the unload; app is nulled because the object is gone.
    delete f.app;
    f.app = nullptr;
    const QStringList started{"InitializeScript", "BeginInitialize", "EndInitialize", "Unload", "deleted"};
    QCOMPARE(later->lifecycleSoFar(), started);
    // The replaced provider got InitializeScript only, with no Begin or EndInitialize, yet it was
    // still unloaded and deleted.
    QCOMPARE(earlier->lifecycleSoFar(), (QStringList{"InitializeScript", "Unload", "deleted"}));
}

void tst_CoreProviders::lifecycleOrder()
{
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    // construct() runs only InitializeScript; endStartUp() adds BeginInitialize and EndInitialize.
    QCOMPARE(log->lifecycleSoFar(), QStringList{"InitializeScript"});
    QVERIFY(f.endStartUp());
    QCOMPARE(log->lifecycleSoFar(), (QStringList{"InitializeScript", "BeginInitialize", "EndInitialize"}));
    f.app->CleanUp();
    QCOMPARE(log->lifecycleSoFar(),
             (QStringList{"InitializeScript", "BeginInitialize", "EndInitialize", "Unload", "deleted"}));
    // Without a name argument to copyProvider the provider is registered as TestProvider, the name
    // the scripts in the other tests use.
    QVERIFY(!f.app->getProvider(QStringLiteral("TestProvider")));
}

void tst_CoreProviders::argumentsThroughWrapper_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << "TestProvider.direct()" << QStringList();
    QTest::newRow("one") << "TestProvider.direct('a')" << QStringList{"a"};
    QTest::newRow("three") << "TestProvider.direct('a', 2, true)" << QStringList{"a", "2", "true"};
    // undefined and null reach the log as those words.
    QTest::newRow("undefined and null") << "TestProvider.direct(undefined, null)"
                                        << QStringList{"undefined", "null"};
    // value is a function that returns a result; its arguments are logged the same way as those of
    // direct.
    QTest::newRow("returning function") << "TestProvider.value(1, 'b')" << QStringList{"1", "b"};
}

void tst_CoreProviders::argumentsThroughWrapper()
{
    QFETCH(QString, call);
    QFETCH(QStringList, arguments);
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    // Start-up is not ended, so even a queueable call runs at once on the GUI thread and the log
    // can be read without waiting.
    f.run(call);
    const QList<TestProviderLog::Call> calls = log->callsSoFar();
    QCOMPARE(calls.size(), 1);
    // The reported count is checked apart from the argument texts, so a count that disagrees with
    // the values passed shows up.
    QCOMPARE(calls.at(0).count, arguments.size());
    QCOMPARE(calls.at(0).arguments, arguments);
    // No arguments means no array at all.
    QCOMPARE(calls.at(0).hadValues, !arguments.isEmpty());
}

void tst_CoreProviders::threadBeforeAndAfterStartUp()
{
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QThread *gui = QCoreApplication::instance()->thread();

    // Before the end of start-up a queueable call runs at once on the GUI thread.
    f.run(QStringLiteral("TestProvider.queued('early', 2)"));
    QCOMPARE(log->callsSoFar().size(), 1);
    QCOMPARE(log->callsSoFar().at(0).thread, gui);

    QVERIFY(f.endStartUp());
    f.run(QStringLiteral("TestProvider.queued('late', 2)"));
    // After start-up the queued call runs on another thread and arrives later, so the test waits
    // for it.
    QTRY_COMPARE(log->callsSoFar().size(), 2);
    const TestProviderLog::Call late = log->callsSoFar().at(1);
    QVERIFY(late.thread != gui);
    QCOMPARE(late.arguments, (QStringList{"late", "2"}));

    // A function that uses widget objects stays on the GUI thread, and runs at once.
    f.run(QStringLiteral("TestProvider.direct()"));
    // direct runs before f.run returns, so no wait is needed.
    QCOMPARE(log->callsSoFar().size(), 3);
    QCOMPARE(log->callsSoFar().at(2).thread, gui);
}

void tst_CoreProviders::queuedArgumentsArePlain()
{
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());
    // Plain values reach the command thread as engine-free copies it may read; objects and
    // functions stay script values that it may only hand back.
    f.run(QStringLiteral("TestProvider.queued('s', 1.5, false, null, undefined, {a: 1}, [1], function(){})"));
    QTRY_COMPARE(log->callsSoFar().size(), 1);
    // Each plain value is logged in its script text form, for example 1.5 as "1.5"; each object,
    // array and function shows as "<script value>".
    QCOMPARE(log->callsSoFar().at(0).arguments,
             (QStringList{"s", "1.5", "false", "null", "undefined", "<script value>", "<script value>",
                          "<script value>"}));
}

void tst_CoreProviders::objectArgumentsReadOnTheGuiThread_data()
{
    QTest::addColumn<bool>("reader");         // the provider has its argument reader
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("queued");         // the call ran on the command thread
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("getterRuns");      // how often the getter ran (always on the GUI thread)

    // The object's "id" getter notes its thread and counts.
    QTest::newRow("read by the reader, then queued")
        << true << "TestProvider.read(o, 2, 'x')" << true << QStringList{"me", "2", "x"} << 1;
    // Objects and functions passed to queued are held as script values and never read, so the
    // getter count stays 0.
    QTest::newRow("held for the engine, never read")
        << true << "TestProvider.queued(o, function() {}, [o])" << true
        << QStringList{"<script value>", "<script value>", "<script value>"} << 0;
    QTest::newRow("without a reader plain values are queued")
        << false << "TestProvider.queued('a', 1, null)" << true << QStringList{"a", "1", "null"} << 0;
    // The provider would read the object wherever it runs: it runs on the GUI thread.
    QTest::newRow("without a reader an object runs at once")
        << false << "TestProvider.queued('a', o)" << false << QStringList{"a", "<script value>"} << 0;
}

void tst_CoreProviders::objectArgumentsReadOnTheGuiThread()
{
    QFETCH(bool, reader);
    QFETCH(QString, call);
    QFETCH(bool, queued);
    QFETCH(QStringList, arguments);
    QFETCH(int, getterRuns);
    // Chooses the test plug-in build with or without its argument reader.
    const QString plugin = QString::fromUtf8(reader ? KESTROX_TEST_PROVIDER : KESTROX_TEST_PROVIDER_WITHOUT_READER);
    TestProviderLog *log =
        ProviderFixture::copyProvider(f.providersDir(), "ok", QStringLiteral("TestProvider"), plugin);
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());
    ThreadProbe probe;
    // Exposes the probe as the script global probe, so that the getter below can record the thread
    // it runs on.
    f.app->SetVariable(QStringLiteral("probe"), f.app->newQObject(&probe));

    // o's id getter calls probe.here() each time it is read.
    f.run(QStringLiteral("var o = { get id() { probe.here(); return 'me'; } };") + call);
    QTRY_COMPARE(log->callsSoFar().size(), 1);
    const TestProviderLog::Call made = log->callsSoFar().at(0);
    QThread *gui = QCoreApplication::instance()->thread();
    QCOMPARE(made.thread != gui, queued);
    QCOMPARE(made.arguments, arguments);
    // What reaches the command thread holds nothing of the engine.
    if (queued)
        QVERIFY(!made.hadScriptValues);
    // Expects exactly getterRuns entries, each the GUI thread: one for the reader row, none where
    // the object is only held.
    QCOMPARE(probe.threads, QVector<QThread *>(getterRuns, gui).toList());
}

void tst_CoreProviders::throwingGetterCancelsTheCall()
{
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());
    f.run(QStringLiteral("var bad = { get id() { throw 'boom'; } };"));

    // The exception reaches the calling script, which may catch it...
    QCOMPARE(f.run(QStringLiteral("try { TestProvider.read('a', bad); 'went on' } catch (e) { 'caught ' + e }"))
                 .toString(),
             QStringLiteral("caught boom"));
    // ...or leave it to the engine, which shows it as every other uncaught one.
    f.run(QStringLiteral("setTimeout(function() { TestProvider.read(bad); }, 0);"));
    QTRY_COMPARE(ProviderFixture::boxTexts().size(), 1);
    QVERIFY2(ProviderFixture::boxTexts().at(0).startsWith(QStringLiteral("Script Error: "))
                 && ProviderFixture::boxTexts().at(0).contains(QStringLiteral("boom")),
             qPrintable(ProviderFixture::boxTexts().at(0)));

    // Neither call ran; the next one does.
    f.run(QStringLiteral("TestProvider.read({ id: 'fine' });"));
    // Only this call is logged, so both calls with bad were cancelled before reaching the
    // provider.
    QTRY_COMPARE(log->callsSoFar().size(), 1);
    QCOMPARE(log->callsSoFar().at(0).arguments, QStringList{"fine"});
}

void tst_CoreProviders::invokeRetReturnsProviderValue()
{
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());
    // At once, on the GUI thread, also after start-up.
    QCOMPARE(f.run(QStringLiteral("TestProvider.value('a', 3)")).toString(), QStringLiteral("a|3"));
    QCOMPARE(log->callsSoFar().size(), 1);
    QCOMPARE(log->callsSoFar().at(0).thread, QCoreApplication::instance()->thread());
}

void tst_CoreProviders::forgedProxyCalls_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");  // typeof the script's value
    QTest::addColumn<int>("index");       // the provider function that runs, -1 for none
    QTest::addColumn<bool>("onGuiThread");

    // Invoke takes a provider name, a function number and the script's claim about threading; an
    // unknown number or provider runs nothing and yields undefined.
    QTest::newRow("number never registered") << "ScriptProxy.Invoke('TestProvider', 99, false)" << "undefined" << -1
                                             << false;
    QTest::newRow("unknown provider") << "ScriptProxy.Invoke('Nobody', 0, false)" << "undefined" << -1 << false;
    // Invoke cannot reach a function registered as returning, nor InvokeRet a void one: numbers
    // are looked up per kind.
    QTest::newRow("returning function through Invoke")
        << "ScriptProxy.Invoke('TestProvider', 2, true)" << "undefined" << -1 << false;
    QTest::newRow("InvokeRet of a function without value")
        << "ScriptProxy.InvokeRet('TestProvider', 1)" << "undefined" << -1 << false;
    QTest::newRow("InvokeRet of an unknown number")
        << "ScriptProxy.InvokeRet('TestProvider', 42)" << "undefined" << -1 << false;
    QTest::newRow("InvokeRet of an unknown provider") << "ScriptProxy.InvokeRet('Nobody', 2)" << "undefined" << -1
                                                      << false;
    // The registration, not the script's flag, chooses the thread.
    QTest::newRow("widget function claimed threadable")
        << "ScriptProxy.Invoke('TestProvider', 1, false)" << "undefined" << 1 << true;
    QTest::newRow("threadable function claimed to use widgets")
        << "ScriptProxy.Invoke('TestProvider', 0, true)" << "undefined" << 0 << false;
    // InvokeRet of the returning function 2 yields a string and runs on the GUI thread.
    QTest::newRow("a real returning call still works")
        << "ScriptProxy.InvokeRet('TestProvider', 2)" << "string" << 2 << true;
    // A value function may share its number with a void one: each is reached by its own kind.
    QTest::newRow("value function numbered like a void one")
        << "TestProvider.count(1, 2, 3)" << "number" << 0 << true;
    QTest::newRow("void function numbered like a value one")
        << "TestProvider.queued(1)" << "undefined" << 0 << false;
}

void tst_CoreProviders::forgedProxyCalls()
{
    QFETCH(QString, script);
    QFETCH(QString, result);
    QFETCH(int, index);
    QFETCH(bool, onGuiThread);
    TestProviderLog *log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());

    // Wrapping the script in typeof (...) lets every row compare its result as a type name.
    QCOMPARE(f.run(QStringLiteral("typeof (%1)").arg(script)).toString(), result);
    if (index < 0) {
        // Give a wrongly queued call every chance to show up.
        f.app->clearCommands();
        QCOMPARE(log->callsSoFar().size(), 0);
        return;
    }
    QTRY_COMPARE(log->callsSoFar().size(), 1);
    QCOMPARE(log->callsSoFar().at(0).index, index);
    // A row whose function should run waits for exactly one logged call, then checks its number
    // and whether it ran on the GUI thread.
    QCOMPARE(log->callsSoFar().at(0).thread == QCoreApplication::instance()->thread(), onGuiThread);
}

void tst_CoreProviders::libraryFileHelper()
{
    // Suffix of the platform's real plug-in file, with its leading dot.
    const QString suffix = QLatin1Char('.') + QFileInfo(QStringLiteral(KESTROX_TEST_PROVIDER)).suffix();
    const QString plugin = ProviderFixture::copyPlugin(QStringLiteral(KESTROX_TEST_PROVIDER), f.providersDir(), "x");
    QVERIFY(!plugin.isEmpty());
    const QString dir = f.providersDir();
    // libraryFile swaps the list's .dll name for the plug-in of the same stem with the platform
    // suffix when such a file exists.
    QCOMPARE(PluginsParser::libraryFile(dir + "x.dll"), dir + "x" + suffix);
    // No plug-in of that stem: the name stays as it is.
    QCOMPARE(PluginsParser::libraryFile(dir + "y.dll"), dir + "y.dll");
    // providerPath keeps a plain name inside the folder and an absolute path as given, and returns
    // an empty string for a path leaving the folder or a name not ending in .dll.
    QCOMPARE(PluginsParser::providerPath(dir, "x.dll"), dir + "x.dll");
    QCOMPARE(PluginsParser::providerPath(dir, "../x.dll"), QString());
    QCOMPARE(PluginsParser::providerPath(dir, "/abs/x.dll"), QStringLiteral("/abs/x.dll"));
    QCOMPARE(PluginsParser::providerPath(dir, "x.dll.bak"), QString());
}

QTEST_MAIN(tst_CoreProviders)
#include "tst_CoreProviders.moc"
