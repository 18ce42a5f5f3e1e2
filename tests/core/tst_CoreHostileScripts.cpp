#include "KSObject.h"
#include "ProviderFixture.h"

#include <QtTest>

// Object files whose scripts misbehave, loaded into a started application with the test
// provider: each must leave the engine alive and answering, show a "Script Error" where
// the script failed, leave the id it used free once its object is gone, and shut down
// cleanly (leaks and freed memory are the sanitizer build's to find). Nothing here
// asserts how long anything took.
class tst_CoreHostileScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { f.cleanup(); }

    void hostileScript_data();
    void hostileScript();

private:
    ProviderFixture f;
    TestProviderLog *log = nullptr;

    bool write(const QString &name, const QString &content)
    {
        QFile file(f.appDir->path() + QLatin1Char('/') + name);
        const QByteArray bytes = content.toUtf8();
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
            && file.flush();
    }
};

void tst_CoreHostileScripts::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreHostileScripts::init()
{
    f.init();
    log = ProviderFixture::copyProvider(f.providersDir(), "ok");
    QVERIFY(log);
    QVERIFY(f.writeList(ProviderFixture::listOf({"ok.dll"})));
    f.construct();
    QVERIFY(f.endStartUp());
    MessageBoxes::clearRecords();
}

void tst_CoreHostileScripts::hostileScript_data()
{
    QTest::addColumn<QString>("script");   // the Root's script
    QTest::addColumn<QString>("check");    // evaluated after the load
    QTest::addColumn<QString>("expected"); // its value
    QTest::addColumn<QString>("box");      // text of the one box shown, or empty for none

    QTest::newRow("deep recursion") << QStringLiteral("function down(n) { return down(n + 1) + 1; } down(0);")
                                    << QStringLiteral("typeof w") << QStringLiteral("object")
                                    << QStringLiteral("RangeError");
    QTest::newRow("huge string")
        << QStringLiteral("var s = 'x'; while (s.length < 16 * 1024 * 1024) s += s; this.size = s.length;")
        << QStringLiteral("w.size") << QStringLiteral("16777216") << QString();
    QTest::newRow("unloads itself in onLoad")
        << QStringLiteral("this.onLoad = function() { unloadObject(this); };") << QStringLiteral("typeof w")
        << QStringLiteral("undefined") << QString();
    QTest::newRow("unloads itself while loading")
        << QStringLiteral("unloadObject(this);") << QStringLiteral("typeof w") << QStringLiteral("undefined")
        << QString();
    // Each level loads the file again under itself until the script engine's call depth
    // runs out: that level fails, the levels made so far stay.
    QTest::newRow("loads its own file under itself")
        << QStringLiteral("this.onLoad = function() { loadObject('h.xml', this, 'again'); };")
        << QStringLiteral("typeof w.again.again") << QStringLiteral("object")
        << QStringLiteral("RangeError: Maximum call stack size exceeded");
    QTest::newRow("10000 timers")
        << QStringLiteral("for (var i = 0; i < 10000; ++i) { setInterval(function() {}, 600000); "
                          "setTimeout('x = 1', 600000); }")
        << QStringLiteral("typeof w") << QStringLiteral("object") << QString();
    QTest::newRow("provider functions with wrong kinds and counts")
        << QStringLiteral("var many = []; for (var i = 0; i < 100; ++i) many.push(i);"
                          "TestProvider.queued(this, function() {}, undefined, null, {a: [1, {b: 2}]}, new Date(0));"
                          "TestProvider.direct.apply(null, many); TestProvider.value(unloadObject, this);"
                          "TestProvider.nothing(); TestProvider.callBack(42, 'x', this);"
                          "this.v = typeof TestProvider.value(TestProvider);")
        << QStringLiteral("w.v") << QStringLiteral("string") << QString();
    QTest::newRow("forged proxy numbers")
        << QStringLiteral("ScriptProxy.Invoke('TestProvider', -1, true);"
                          "ScriptProxy.Invoke('TestProvider', 4294967296 + 99, false);"
                          "ScriptProxy.Invoke('TestProvider', Infinity, true);"
                          "ScriptProxy.Invoke('TestProvider', 'no number', 1e300);"
                          "ScriptProxy.Invoke('Nobody', 1, true);"
                          "this.r = String(ScriptProxy.InvokeRet('TestProvider', -2147483648))"
                          " + String(ScriptProxy.InvokeRet('TestProvider', 4294967296 + 99));"
                          "ScriptProxy.Invoke();")
        << QStringLiteral("w.r") << QStringLiteral("undefinedundefined")
        << QStringLiteral("too few arguments in call to Invoke()");
}

void tst_CoreHostileScripts::hostileScript()
{
    QFETCH(QString, script);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(QString, box);
    QVERIFY(write(QStringLiteral("h.xml"), QStringLiteral("<Root><Script><![CDATA[%1]]></Script></Root>").arg(script)));

    f.run(QStringLiteral("loadObject('h.xml', null, 'w')"));
    const QString checked = f.run(check).toString();
    f.app->clearCommands();
    const QStringList boxes = ProviderFixture::boxTexts();
    QVERIFY2(checked == expected, qPrintable(checked + QLatin1Char(' ') + boxes.join(QLatin1Char('|'))));

    // One box for a failing script, none otherwise.
    if (box.isEmpty()) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|')).left(600)));
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.at(0).startsWith(QStringLiteral("Script Error: ")) && boxes.at(0).contains(box),
                 qPrintable(boxes.at(0)));
    }

    // The engine answers, and once the object is gone its id is free again.
    QCOMPARE(f.run(QStringLiteral("6 * 7")).toInt32(), 42);
    f.run(QStringLiteral("if (typeof w == 'object') unloadObject(w);"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(write(QStringLiteral("plain.xml"), QStringLiteral("<Root/>")));
    QCOMPARE(f.run(QStringLiteral("loadObject('plain.xml', null, 'w') != null")).toBool(), true);
    QCOMPARE(f.run(QStringLiteral("nextHighestDepth(w) > 0")).toBool(), true);
}

QTEST_MAIN(tst_CoreHostileScripts)
#include "tst_CoreHostileScripts.moc"
