#include "KSGroup.h"
#include "KSObject.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "ScriptEventHandlers.h"
#include "SwapRace.h"
#include "objects/ObjectFixture.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {

// The engine's script entry points for the object-file reader, its event handlers and
// their table, reached through pointers to the members named via classes that make them
// reachable.
struct EngineAccess : RenderEngine
{
    using RenderEngine::CreateFunction;
    using RenderEngine::CreateFunctionFromFile;
    using RenderEngine::ExecuteFromFile;
    using RenderEngine::handlers;
};

struct HandlersAccess : ScriptEventHandlers
{
    using ScriptEventHandlers::handlersByEvent;
};

void makeFunction(RenderEngine *engine, KSObject *object, QString &name, const QString &body)
{
    (engine->*(&EngineAccess::CreateFunction))(object, name, body, QString(), 1);
}

void makeFunctionFromFile(RenderEngine *engine, KSObject *object, QString &name, const QString &file)
{
    (engine->*(&EngineAccess::CreateFunctionFromFile))(object, name, file);
}

void runScriptFile(RenderEngine *engine, KSObject *object, const QString &file)
{
    (engine->*(&EngineAccess::ExecuteFromFile))(object, file);
}

// Whether the engine holds a handler record of the object for the event.
bool holdsHandler(RenderEngine *engine, const QString &event, KSObject *object)
{
    const ScriptEventHandlers &handlers = engine->*(&EngineAccess::handlers);
    const auto *byObject = (handlers.*(&HandlersAccess::handlersByEvent)).value(event);
    return byObject && byObject->contains(object);
}

} // namespace

// Script calls, script files with their translators, the "Script Error" box and script
// events, run through the engine on objects loaded from object files.
class tst_CoreScriptCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scriptElementRunsWithObjectAsThis();
    void createFunction_data();
    void createFunction();
    void createFunctionFromFile();
    void sameHandlerTextKeepsItsObjectAndPlace();
    void handlersOfObjectsNoScriptReached();
    void sameBrokenTextShowsAtEachPlace();
    void brokenHandlersShowBeforeWhatFollows();
    void handlersDefinedTogetherKeepTheirPlaces();
    void handlersDifferingInDigits();
    void handlersWaitOnAMadeValue_data();
    void handlersWaitOnAMadeValue();
    void waitingHandlerCalledWithoutArguments();
    void callByName_data();
    void callByName();
    void callOnObject();
    void callByValue();
    void scriptErrorBox_data();
    void scriptErrorBox();
    void staleExceptionShowsNothing();
    void variables_data();
    void variables();
    void scriptFileFoundIgnoringCase();
    void translatorByLocale_data();
    void translatorByLocale();
    void translatorOncePerObjectAndFile();
    void translationTurningIntoAFifoNeverBlocks();

    void handlerCalledOncePerObject();
    void handlerUnregistersAnotherDuringDispatch();
    void handlersChangedDuringDispatch();
    void handlersOfRemovedObjectsSkipped();
    void registrationIgnored_data();
    void registrationIgnored();
    void failingHandlerLeavesOthersRunning();

private:
    KSObject *object(const QString &id, const QString &script = QString());
    bool writeFile(const QString &name, const QByteArray &content);
    QList<MessageBoxes::Record> scriptErrors() const;
    QStringList boxesShown() const;

    ObjectFixture fx;
};

void tst_CoreScriptCalls::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreScriptCalls::init()
{
    // Every test starts from an empty application directory.
    QDir(fx.dir.path()).removeRecursively();
    QDir().mkpath(fx.dir.path());
    fx.setUp();
    MessageBoxes::clearRecords(); // the start-up box of the missing click sound
}

void tst_CoreScriptCalls::cleanup()
{
    fx.tearDown();
}

// A top-level object under `id`, optionally with a Script element whose text starts on
// the file's third line.
KSObject *tst_CoreScriptCalls::object(const QString &id, const QString &script)
{
    const QString content = script.isEmpty()
        ? QStringLiteral("<Root/>")
        : QStringLiteral("<Root>\n\n<Script><![CDATA[") + script + QStringLiteral("]]></Script></Root>");
    return fx.load(id + QStringLiteral(".xml"), content, id);
}

bool tst_CoreScriptCalls::writeFile(const QString &name, const QByteArray &content)
{
    QFile f(fx.dir.path() + QLatin1Char('/') + name);
    return QDir().mkpath(QFileInfo(f).path()) && f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(content) == content.size() && f.flush();
}

QList<MessageBoxes::Record> tst_CoreScriptCalls::scriptErrors() const
{
    QList<MessageBoxes::Record> out;
    for (const MessageBoxes::Record &r : MessageBoxes::records()) {
        if (r.title == "Script Error")
            out << r;
    }
    return out;
}

// The boxes shown, in order: a "Script Error" box as its place and the kind of its error
// ("file, line n: SyntaxError"), any other by its title.
QStringList tst_CoreScriptCalls::boxesShown() const
{
    QStringList shown;
    for (const MessageBoxes::Record &r : MessageBoxes::records()) {
        shown << (r.title == "Script Error" ? QString::fromStdString(r.text).section(QLatin1Char(':'), 0, 1)
                                            : QString::fromStdString(r.title));
    }
    return shown;
}

void tst_CoreScriptCalls::scriptElementRunsWithObjectAsThis()
{
    KSObject *a = object(QStringLiteral("a"), QStringLiteral("var hidden = 1; this.greeting = 'hi' + (this === a);"));
    QVERIFY(a);
    QCOMPARE(fx.eval(QStringLiteral("a.greeting")).toString(), QStringLiteral("hitrue"));
    // Names the script declares are local to its run.
    QCOMPARE(fx.eval(QStringLiteral("typeof hidden")).toString(), QStringLiteral("undefined"));
    QVERIFY(scriptErrors().isEmpty());
}

void tst_CoreScriptCalls::createFunction_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("definedName");
    QTest::addColumn<int>("result");

    QTest::newRow("with a parameter") << "onClick(e)" << "return e;" << "a.onClick(5)" << "onClick" << 5;
    QTest::newRow("two parameters") << "add(x, y)" << "return x + y;" << "a.add(2, 3)" << "add" << 5;
    QTest::newRow("no parentheses") << "onLoad" << "return 7;" << "a.onLoad()" << "onLoad" << 7;
    QTest::newRow("comment on the last line") << "f" << "return 3; // three" << "a.f()" << "f" << 3;
    QTest::newRow("this is the object") << "g" << "return this.id === 'a' ? 1 : 0;" << "a.g()" << "g" << 1;
    QTest::newRow("body closing the function early")
        << "f" << "return 1; }; this.early = this.id === 'a' && this.x === 0 ? 10 : 0; this.g = function() { return 2;"
        << "a.f() + a.g() + a.early" << "f" << 13;
    QTest::newRow("name of a member") << "moveBy" << "return 4;" << "a.moveBy()" << "moveBy" << 4;
}

void tst_CoreScriptCalls::createFunction()
{
    QFETCH(QString, name);
    QFETCH(QString, body);
    QFETCH(QString, call);
    QFETCH(QString, definedName);
    QFETCH(int, result);
    KSObject *a = object(QStringLiteral("a"));
    QVERIFY(a);
    makeFunction(fx.engine.get(), a, name, body);
    QCOMPARE(name, definedName); // the caller's name is cut before the parameters
    QCOMPARE(fx.eval(call).toInt32(), result);
    QVERIFY(scriptErrors().isEmpty());

    QString other = QStringLiteral("h");
    makeFunction(fx.engine.get(), nullptr, other, QStringLiteral("return 1;")); // no object: nothing
    QCOMPARE(fx.eval(QStringLiteral("typeof h")).toString(), QStringLiteral("undefined"));
}

void tst_CoreScriptCalls::createFunctionFromFile()
{
    QVERIFY(writeFile(QStringLiteral("scripts/body.js"), "return e * 2;\n"));
    KSObject *a = object(QStringLiteral("a"));
    QString name = QStringLiteral("twice(e)");
    makeFunctionFromFile(fx.engine.get(), a, name, QStringLiteral("scripts/body.js"));
    QCOMPARE(fx.eval(QStringLiteral("a.twice(21)")).toInt32(), 42);

    QString missing = QStringLiteral("gone");
    makeFunctionFromFile(fx.engine.get(), a, missing, QStringLiteral("scripts/none.js"));
    QCOMPARE(fx.eval(QStringLiteral("typeof a.gone")).toString(), QStringLiteral("undefined"));
    QVERIFY(MessageBoxes::records().empty());
}

// Handlers of the same text, at two places of a file loaded twice: each object has its
// own function, runs it as `this`, and its errors name the handler's own line.
void tst_CoreScriptCalls::sameHandlerTextKeepsItsObjectAndPlace()
{
    const QString handler = QStringLiteral("<Script Function=\"onPing\">hits.push(this.path);\n"
                                           "throw new Error('ping');</Script>");
    const QString content = QStringLiteral("<Root>\n<Group Id=\"p\">") + handler + QStringLiteral("</Group>\n<Group Id=\"q\">")
        + handler + QStringLiteral("</Group>\n</Root>\n");
    QVERIFY(fx.load(QStringLiteral("same.xml"), content, QStringLiteral("one")));
    QVERIFY(fx.load(QStringLiteral("same.xml"), content, QStringLiteral("two")));
    QVERIFY(fx.eval(QStringLiteral("one.p.onPing !== two.p.onPing && one.p.onPing !== one.q.onPing")).toBool());
    fx.eval(QStringLiteral("var hits = [];"));
    QStringList places;
    for (const char *path : {"one.p", "one.q", "two.p", "two.q"}) {
        MessageBoxes::clearRecords();
        fx.engine->CallFunction(fx.find(QString::fromLatin1(path)), QStringLiteral("onPing"), QList<QScriptValue>());
        const QList<MessageBoxes::Record> errors = scriptErrors();
        QCOMPARE(errors.size(), 1);
        places << QString::fromStdString(errors.first().text).section(QLatin1Char('\n'), 0, 0);
    }
    QCOMPARE(fx.eval(QStringLiteral("hits.join()")).toString(), QStringLiteral("one.p,one.q,two.p,two.q"));
    const QString p = QStringLiteral("same.xml, line 3: Error: ping");
    const QString q = QStringLiteral("same.xml, line 5: Error: ping");
    QCOMPARE(places, QStringList({p, q, p, q}));

    // A definition that does not compile shows its box with the object in its script object.
    MessageBoxes::clearRecords();
    QString bad = QStringLiteral("bad");
    makeFunction(fx.engine.get(), fx.find(QStringLiteral("one.p")), bad, QStringLiteral("return (;"));
    QCOMPARE(scriptErrors().size(), 1);
    QVERIFY(!scriptErrors().first().maximized);
    QCOMPARE(fx.eval(QStringLiteral("typeof one.p.bad + ' ' + one.p.id + ' ' + one.p.x")).toString(),
             QStringLiteral("undefined p 0"));
}

// A handler text that does not compile, written on several elements (the same text, an
// "onLoad" among them), shows its error at each place, with that place's line.
void tst_CoreScriptCalls::sameBrokenTextShowsAtEachPlace()
{
    const QString content = QStringLiteral("<Root>\n"
                                           "<Group Id=\"a\"><Script Function=\"onBad\">return (;</Script></Group>\n"
                                           "<Group Id=\"b\"><Script Function=\"onBad\">return (;</Script></Group>\n"
                                           "<Group Id=\"c\"><Script Function=\"onLoad\">return (;</Script></Group>\n"
                                           "<Group Id=\"d\"><Script Function=\"onLoad\">return (;</Script></Group>\n"
                                           "</Root>\n");
    QVERIFY(fx.load(QStringLiteral("twice.xml"), content, QStringLiteral("t")));
    QCOMPARE(boxesShown(), QStringList({QStringLiteral("twice.xml, line 2: SyntaxError"),
                                        QStringLiteral("twice.xml, line 3: SyntaxError"),
                                        QStringLiteral("twice.xml, line 4: SyntaxError"),
                                        QStringLiteral("twice.xml, line 5: SyntaxError")}));
}

// A handler whose text does not parse shows its error before anything the file does after
// it: a later script's box (of an object whose script value is made and of one whose value
// is not), a picture's box, the errors of handlers after it, and the end of the load; each
// error names its own line.
void tst_CoreScriptCalls::brokenHandlersShowBeforeWhatFollows()
{
    const QString content =
        QStringLiteral("<Root><Script>this.n = 0;</Script>\n"
                       "<Group Id=\"a\"><Script Function=\"onBad\">return (;</Script></Group>\n"
                       "<Script>alert('root ran', 'root');</Script>"
                       "<Group Id=\"b\"><Script>alert('b ran', 'b');</Script></Group>\n"
                       "<Group Id=\"c\"><Script Function=\"onWorse\">return );</Script>\n"
                       "<Image Id=\"i\" Image=\"missing.png\"/></Group>\n"
                       "<Group Id=\"d\"><Script Function=\"onUgly\">return ];</Script>\n"
                       "<Script Function=\"onLoad\">this.loaded = typeof this.onUgly;</Script></Group>\n"
                       "<Group Id=\"e\"><Script Function=\"onLast\">return [;</Script></Group>\n"
                       "</Root>\n");
    QVERIFY(fx.load(QStringLiteral("order.xml"), content, QStringLiteral("o")));
    QCOMPARE(boxesShown(), QStringList({QStringLiteral("order.xml, line 2: SyntaxError"), QStringLiteral("root"),
                                        QStringLiteral("b"), QStringLiteral("order.xml, line 4: SyntaxError"),
                                        QStringLiteral("Image Error"), QStringLiteral("order.xml, line 6: SyntaxError"),
                                        QStringLiteral("order.xml, line 8: SyntaxError")}));
    QCOMPARE(fx.eval(QStringLiteral("o.d.loaded + ' ' + typeof o.a.onBad + ' ' + typeof o.e.onLast")).toString(),
             QStringLiteral("undefined undefined undefined"));
}

// Handlers of an object whose script value is made (here by its "onLoad", whose text ran as
// its call would have) wait on it uncompiled until they are first read or fired; to
// scripts they are the value's own properties all the same: read, listed, set over and
// deleted as a definition would be, and a handler fired later keeps its line.
void tst_CoreScriptCalls::handlersWaitOnAMadeValue_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fires"); // the engine's call of onPing runs the handler afterwards

    QTest::newRow("read") << "typeof w.g.onPing + ' ' + w.g.onPing(2)" << "function 3" << true;
    QTest::newRow("own and listed")
        << "var names = []; for (var k in w.g) names.push(k); w.g.hasOwnProperty('onPing') + ' ' "
           "+ (names.indexOf('onPing') >= 0) + ' ' + (names.indexOf('onLoad') >= 0)"
        << "true true true" << true;
    QTest::newRow("set over") << "w.g.onPing = 5; typeof w.g.onPing + ' ' + w.g.hasOwnProperty('onPing')"
                              << "number true" << false;
    QTest::newRow("deleted") << "delete w.g.onPing; typeof w.g.onPing + ' ' + w.g.hasOwnProperty('onPing')"
                             << "undefined false" << false;
    QTest::newRow("onLoad called again") << "typeof w.g.onLoad + ' ' + (w.g.onLoad(), loads) + ' ' + w.g.seen"
                                         << "function 2 number" << true;
}

void tst_CoreScriptCalls::handlersWaitOnAMadeValue()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(bool, fires);
    const QString content = QStringLiteral("<Root>\n<Group Id=\"g\"><Script Function=\"onLoad\">loads += 1; "
                                           "var local = 1; this.seen = typeof local;</Script>\n"
                                           "<Script Function=\"onPing(v)\">pings += 1;\n"
                                           "if (v === 0) throw new Error('zero'); return v + 1;</Script>\n"
                                           "</Group>\n</Root>\n");
    fx.eval(QStringLiteral("var loads = 0, pings = 0;"));
    QVERIFY(fx.load(QStringLiteral("wait.xml"), content, QStringLiteral("w")));
    KSObject *g = fx.find(QStringLiteral("w.g"));
    QVERIFY(g && g->scriptObjectMade);
    QCOMPARE(fx.eval(QStringLiteral("loads + ' ' + w.g.seen + ' ' + typeof local")).toString(),
             QStringLiteral("1 number undefined"));
    QCOMPARE(g->pendingFunctions.size(), 2); // neither compiled yet
    QCOMPARE(fx.eval(script).toString(), expected);

    const QScriptValue called = fx.engine->CallFunction(g, QStringLiteral("onPing"), QList<QScriptValue>() << QScriptValue(0));
    QCOMPARE(scriptErrors().size(), fires ? 1 : 0);
    if (fires)
        QVERIFY2(QString::fromStdString(scriptErrors().first().text).startsWith(QStringLiteral("wait.xml, line 4: Error: zero")),
                 scriptErrors().first().text.c_str());
    else
        QVERIFY(!called.isValid() || !called.isFunction());
    for (const auto &waiting : qAsConst(g->pendingFunctions))
        QVERIFY(waiting.first != QLatin1String("onPing"));
}

// A handler called without arguments while it waits runs its text as its call would, or is
// called the usual way where its text needs a function (a return): the errors of both name
// their lines, in the box of a call.
void tst_CoreScriptCalls::waitingHandlerCalledWithoutArguments()
{
    const QString content = QStringLiteral("<Root>\n<Group Id=\"a\"><Script Function=\"onLoad\">\n"
                                           "missingA + 1;</Script></Group>\n"
                                           "<Group Id=\"b\"><Script Function=\"onLoad\">var n = 1;\n"
                                           "missingB + n; return 5;</Script></Group>\n</Root>\n");
    QVERIFY(fx.load(QStringLiteral("calls.xml"), content, QStringLiteral("c")));
    QCOMPARE(boxesShown(), QStringList({QStringLiteral("calls.xml, line 3: ReferenceError"),
                                        QStringLiteral("calls.xml, line 5: ReferenceError")}));
    for (const MessageBoxes::Record &box : scriptErrors())
        QVERIFY(box.maximized);
}

// Handlers whose texts differ only in their digits are looked at together for whether they
// parse, except where the digits decide it (a leading zero, an escape): there each text
// that does not parse still shows its error at its own line, after others that parse.
void tst_CoreScriptCalls::handlersDifferingInDigits()
{
    QString content = QStringLiteral("<Root>\n");
    const char *const texts[] = {"n = 17; return 0x12;", "n = 18; return 00x12;", "n = 19; return '\\u0041';",
                                 "n = 20; return '\\u041';", "n = 21; return 0x12;", "n = 22; return 1e5;",
                                 "n = 23; return 1e;"};
    for (const char *text : texts)
        content += QStringLiteral("<Group><Script Function=\"onPing\">%1</Script></Group>\n").arg(QLatin1String(text));
    QVERIFY(fx.load(QStringLiteral("digits.xml"), content + QStringLiteral("</Root>\n"), QStringLiteral("d")));
    QCOMPARE(boxesShown(), QStringList({QStringLiteral("digits.xml, line 3: SyntaxError"),
                                        QStringLiteral("digits.xml, line 5: SyntaxError"),
                                        QStringLiteral("digits.xml, line 8: SyntaxError")}));
}

// Handlers of one object are made together when its script value is made; each keeps its
// own function and the lines of its own text, also when one starts on the line where the
// one before it ends.
void tst_CoreScriptCalls::handlersDefinedTogetherKeepTheirPlaces()
{
    const QString content = QStringLiteral("<Root>\n<Group Id=\"g\"><Script Function=\"one(v)\">var w = v;\n"
                                           "throw new Error('one ' + w);</Script><Script Function=\"two\">\n"
                                           "\n"
                                           "throw new Error('two');</Script>\n"
                                           "<Script Function=\"three\">return this.id;</Script>\n"
                                           "</Group>\n</Root>\n");
    QVERIFY(fx.load(QStringLiteral("together.xml"), content, QStringLiteral("t")));
    KSObject *g = fx.find(QStringLiteral("t.g"));
    QVERIFY(g);
    QVERIFY(!g->scriptObjectMade);
    QCOMPARE(fx.engine->CallFunction(g, QStringLiteral("three"), QList<QScriptValue>()).toString(), QStringLiteral("g"));
    QVERIFY(scriptErrors().isEmpty());
    QStringList places;
    for (const char *name : {"one", "two"}) {
        MessageBoxes::clearRecords();
        fx.engine->CallFunction(g, QString::fromLatin1(name), QList<QScriptValue>() << QScriptValue(5));
        QCOMPARE(scriptErrors().size(), 1);
        places << QString::fromStdString(scriptErrors().first().text).section(QLatin1Char('\n'), 0, 0);
    }
    QCOMPARE(places, QStringList({QStringLiteral("together.xml, line 3: Error: one 5"),
                                  QStringLiteral("together.xml, line 5: Error: two")}));
    QVERIFY(fx.eval(QStringLiteral("t.g.one !== t.g.two && typeof t.g.three === 'function'")).toBool());
}

// Objects of a file that no script has reached yet carry no script object: their file's
// handlers wait for it, run with the object as `this` when first called, and a handler
// that does not compile still shows its error, file and line at the load.
void tst_CoreScriptCalls::handlersOfObjectsNoScriptReached()
{
    const QString content = QStringLiteral("<Root>\n<Group Id=\"q\">\n"
                                           "<Script Function=\"onPing(v)\">hits.push(this.path + v); return 7;</Script>\n"
                                           "<Group Id=\"leaf\"/>\n</Group>\n"
                                           "<Group Id=\"bad\"><Script Function=\"onBad\">return (;</Script></Group>\n"
                                           "</Root>\n");
    fx.eval(QStringLiteral("var hits = [];"));
    QVERIFY(fx.load(QStringLiteral("u.xml"), content, QStringLiteral("u")));
    const QList<MessageBoxes::Record> errors = scriptErrors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(QString::fromStdString(errors.first().text).startsWith(QStringLiteral("u.xml, line 6: SyntaxError")),
             errors.first().text.c_str());
    KSObject *q = fx.find(QStringLiteral("u.q"));
    KSObject *leaf = fx.find(QStringLiteral("u.q.leaf"));
    QVERIFY(q && leaf);
    QVERIFY(!q->scriptObjectMade);
    QVERIFY(!leaf->scriptObjectMade);

    const QScriptValue result =
        fx.engine->CallFunction(q, QStringLiteral("onPing"), QList<QScriptValue>() << QScriptValue(1));
    QCOMPARE(result.toInt32(), 7);
    QVERIFY(!fx.engine->CallFunction(leaf, QStringLiteral("onPing"), QList<QScriptValue>()).isValid());
    QVERIFY(!leaf->scriptObjectMade);
    QCOMPARE(fx.eval(QStringLiteral("hits.join() + ' ' + (u.q.leaf.parent === u.q) + ' ' + u.bad.id + ' '"
                                    " + typeof u.bad.onBad"))
                 .toString(),
             QStringLiteral("u.q1 true bad undefined"));
    QCOMPARE(scriptErrors().size(), 1);
}

void tst_CoreScriptCalls::callByName_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QString>("result");

    QTest::newRow("global function") << "plain" << true << "plain:1,2";
    QTest::newRow("dotted: this is the object part") << "o.f" << true << "o:1,2";
    QTest::newRow("split at the last dot") << "ns.inner.f" << true << "inner:1,2";
    QTest::newRow("a core object's slot") << "RenderEngine.appPath" << true << "app";
    QTest::newRow("global name not defined") << "nothing" << false << "";
    QTest::newRow("global that is no function") << "notAFunction" << false << "";
    QTest::newRow("object part not defined") << "missing.f" << false << "";
    QTest::newRow("object part undefined") << "undefinedValue.f" << false << "";
    QTest::newRow("function not defined") << "o.nope" << false << "";
}

void tst_CoreScriptCalls::callByName()
{
    QFETCH(QString, function);
    QFETCH(bool, hasResult);
    QFETCH(QString, result);
    fx.eval(QStringLiteral(
        "function plain(a, b) { return 'plain:' + a + ',' + b; }"
        "var o = { name: 'o', f: function(a, b) { return this.name + ':' + a + ',' + b; } };"
        "var ns = { inner: { name: 'inner', f: o.f } };"
        "var notAFunction = 3; var undefinedValue;"));
    const QScriptValue value =
        fx.engine->CallFunction(function, QList<QScriptValue>() << QScriptValue(1) << QScriptValue(2));
    QCOMPARE(value.isValid(), hasResult);
    if (result == QLatin1String("app"))
        QCOMPARE(value.toString(), RenderEngine::AppPath);
    else if (hasResult)
        QCOMPARE(value.toString(), result);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::callOnObject()
{
    KSObject *a = object(QStringLiteral("a"), QStringLiteral(
        "this.onMouseDown = function(e) { return this.id + ':' + e; };"
        "this.helper = { name: 'helper', f: function() { return this.name; } };"));
    QVERIFY(a);
    fx.eval(QStringLiteral("var helper = { name: 'global helper', f: a.helper.f };"));
    const QList<QScriptValue> args = QList<QScriptValue>() << QScriptValue(QStringLiteral("e"));
    QCOMPARE(fx.engine->CallFunction(a, QStringLiteral("onMouseDown"), args).toString(), QStringLiteral("a:e"));
    // The object part of a dotted name is evaluated with the object as `this`.
    QCOMPARE(fx.engine->CallFunction(a, QStringLiteral("this.helper.f"), args).toString(), QStringLiteral("helper"));
    QCOMPARE(fx.engine->CallFunction(a, QStringLiteral("helper.f"), args).toString(), QStringLiteral("global helper"));
    QVERIFY(!fx.engine->CallFunction(a, QStringLiteral("onMouseUp"), args).isValid());
    QVERIFY(!fx.engine->CallFunction(a, QStringLiteral("nothing.f"), args).isValid());

    fx.engine->Remove(a, false);
    QVERIFY(a->markedForDeletion);
    QVERIFY(!fx.engine->CallFunction(a, QStringLiteral("onMouseDown"), args).isValid());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::callByValue()
{
    QScriptEngine *se = fx.engine->getScriptEngine();
    fx.eval(QStringLiteral("var who = function(x) { return this.name + x; }; var me = { name: 'me' };"));
    const QScriptValue who = fx.eval(QStringLiteral("who"));
    const QList<QScriptValue> args = QList<QScriptValue>() << QScriptValue(1);
    QCOMPARE(fx.engine->CallFunction(fx.eval(QStringLiteral("me")), who, args).toString(), QStringLiteral("me1"));
    QVERIFY(!fx.engine->CallFunction(fx.eval(QStringLiteral("me")), QScriptValue(5), args).isValid());
    QVERIFY(!fx.engine->CallFunction(QScriptValue(), who, args).isValid());

    auto *gone = new QObject;
    QScriptValue wrapper = se->newQObject(gone);
    wrapper.setProperty(QStringLiteral("name"), QStringLiteral("gone"));
    QCOMPARE(fx.engine->CallFunction(wrapper, who, args).toString(), QStringLiteral("gone1"));
    delete gone;
    QVERIFY(!fx.engine->CallFunction(wrapper, who, args).isValid());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::scriptErrorBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("maximized"); // calls show the box maximised, Script elements not
    QTest::addColumn<QString>("place");  // the file and its line, as the box names them
    QTest::newRow("Script element") << "element" << false << "a.xml, line 4";
    QTest::newRow("call by name") << "name" << true << ""; // code of no file
    QTest::newRow("call on an object") << "object" << true << "a.xml, line 3";
    QTest::newRow("call by value") << "value" << true << "";
}

void tst_CoreScriptCalls::scriptErrorBox()
{
    QFETCH(QString, how);
    QFETCH(bool, maximized);
    QFETCH(QString, place);
    const QString thrower = QStringLiteral("function inner() {\n throw new Error('boom'); }\n"
                                           "function outer() { inner(); }\n");
    if (how == QLatin1String("element")) {
        object(QStringLiteral("a"), thrower + QStringLiteral("outer();"));
    } else {
        KSObject *a = object(QStringLiteral("a"), QStringLiteral("this.fail = function() { throw new Error('boom'); };"));
        fx.eval(thrower);
        QScriptValue result;
        if (how == QLatin1String("name"))
            result = fx.engine->CallFunction(QStringLiteral("outer"), QList<QScriptValue>());
        else if (how == QLatin1String("object"))
            result = fx.engine->CallFunction(a, QStringLiteral("fail"), QList<QScriptValue>());
        else
            result = fx.engine->CallFunction(a->scriptThis(), fx.eval(QStringLiteral("outer")), QList<QScriptValue>());
        // The failed call's own value comes back.
        QVERIFY(result.isError());
    }
    const QList<MessageBoxes::Record> errors = scriptErrors();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().kind, MessageBoxes::Critical);
    QCOMPARE(errors.first().maximized, maximized);
    const QStringList lines = QString::fromStdString(errors.first().text).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), (place.isEmpty() ? QString() : place + QStringLiteral(": ")) + QStringLiteral("Error: boom"));
    QVERIFY2(lines.size() >= 2 && !lines.at(1).isEmpty(), errors.first().text.c_str()); // the back-trace follows
    QVERIFY(!fx.engine->getScriptEngine()->hasUncaughtException());
}

void tst_CoreScriptCalls::staleExceptionShowsNothing()
{
    QScriptEngine *se = fx.engine->getScriptEngine();
    fx.eval(QStringLiteral("function fine() { return 1; }"));
    // Someone evaluated straight in the engine and left a failure behind.
    se->evaluate(QStringLiteral("throw new Error('old')"));
    QVERIFY(se->hasUncaughtException());
    QCOMPARE(fx.engine->CallFunction(QStringLiteral("fine"), QList<QScriptValue>()).toInt32(), 1);
    // A failing expression read as a variable returns the thrown value and shows nothing.
    QCOMPARE(fx.engine->GetVariable(QStringLiteral("(function() { throw 'bad'; })()")).toString(),
             QStringLiteral("bad"));
    QCOMPARE(fx.engine->CallFunction(fx.eval(QStringLiteral("this")), fx.eval(QStringLiteral("fine")),
                                     QList<QScriptValue>()).toInt32(), 1);
    KSObject *a = object(QStringLiteral("a"), QStringLiteral("this.ok = true;"));
    QVERIFY(fx.eval(QStringLiteral("a.ok")).toBool());
    QVERIFY(a);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::variables_data()
{
    QTest::addColumn<bool>("onObject");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");

    QTest::newRow("global") << false << "v" << "v" << "set";
    QTest::newRow("global, dotted") << false << "box.inner.v" << "box.inner.v" << "set";
    QTest::newRow("global, object part missing") << false << "nobox.v" << "typeof nobox" << "undefined";
    QTest::newRow("object") << true << "v" << "a.v" << "set";
    QTest::newRow("object, dotted from this") << true << "this.inner.v" << "a.inner.v" << "set";
    QTest::newRow("object, object part missing") << true << "this.nothing.v" << "typeof a.nothing" << "undefined";
}

void tst_CoreScriptCalls::variables()
{
    QFETCH(bool, onObject);
    QFETCH(QString, name);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    KSObject *a = object(QStringLiteral("a"), QStringLiteral("this.inner = {};"));
    fx.eval(QStringLiteral("var box = { inner: {} };"));
    const QScriptValue value(QStringLiteral("set"));
    if (onObject)
        fx.engine->SetVariable(a, name, value);
    else
        fx.engine->SetVariable(name, value);
    QCOMPARE(fx.eval(check).toString(), expected);
    if (expected == QLatin1String("set")) {
        // Names are read with the object as `this`, so its own properties go through it.
        const QString expression = onObject && !name.contains(QLatin1Char('.')) ? QStringLiteral("this.") + name : name;
        const QScriptValue read = onObject ? fx.engine->GetVariable(a, expression) : fx.engine->GetVariable(expression);
        QCOMPARE(read.toString(), expected);
    }
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::scriptFileFoundIgnoringCase()
{
    QVERIFY(writeFile(QStringLiteral("Scripts/Setup.js"), "this.ready = (this.id === 'a');\n"));
    KSObject *a = object(QStringLiteral("a"));
    runScriptFile(fx.engine.get(), a, QStringLiteral("scripts/setup.js"));
    QVERIFY(fx.eval(QStringLiteral("a.ready")).toBool());
    runScriptFile(fx.engine.get(), a, QStringLiteral("scripts/none.js")); // missing: nothing at all
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::translatorByLocale_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("label");

    // Each file is "<fixture>:<name beside the script>".
    QTest::newRow("country and language") << QStringList{"clock_de_DE.qm:clock.js_de_DE.qm"} << "Uhr (de_DE)";
    QTest::newRow("language only") << QStringList{"clock_de.qm:clock.js_de.qm"} << "Uhr (de)";
    QTest::newRow("most specific wins")
        << QStringList{"clock_de.qm:clock.js_de.qm", "clock_de_DE.qm:clock.js_de_DE.qm"} << "Uhr (de_DE)";
    QTest::newRow("another locale only") << QStringList{"clock_fr_FR.qm:clock.js_fr_FR.qm"} << "Clock";
    QTest::newRow("no translation") << QStringList() << "Clock";
}

void tst_CoreScriptCalls::translatorByLocale()
{
    QFETCH(QStringList, files);
    QFETCH(QString, label);
    for (const QString &file : files) {
        const QStringList parts = file.split(QLatin1Char(':'));
        QFile fixture(QStringLiteral(KESTROX_TRANSLATIONS_DIR "/") + parts.at(0));
        QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
        QVERIFY(writeFile(QStringLiteral("scripts/") + parts.at(1), fixture.readAll()));
    }
    QVERIFY(writeFile(QStringLiteral("scripts/clock.js"), "this.label = qsTr('Clock');\n"));
    KSObject *a = fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root><Script Source=\"scripts/clock.js\"/></Root>"),
                          QStringLiteral("a"));
    QVERIFY(a);
    QCOMPARE(fx.eval(QStringLiteral("a.label")).toString(), label);
    QCOMPARE(a->rare().translators ? a->rare().translators->size() : 0, label == QLatin1String("Clock") ? 0 : 1);
}

void tst_CoreScriptCalls::translatorOncePerObjectAndFile()
{
    const QList<QPair<QString, QString>> fixtures = {{QStringLiteral("clock_de_DE.qm"), QStringLiteral("clock.js_de_DE.qm")},
                                                     {QStringLiteral("other_de_DE.qm"), QStringLiteral("other.js_de_DE.qm")}};
    for (const auto &f : fixtures) {
        QFile fixture(QStringLiteral(KESTROX_TRANSLATIONS_DIR "/") + f.first);
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(QStringLiteral("scripts/") + f.second, fixture.readAll()));
    }
    QVERIFY(writeFile(QStringLiteral("scripts/clock.js"), "this.label = qsTr('Clock');\n"));
    QVERIFY(writeFile(QStringLiteral("scripts/other.js"), "this.alarm = qsTr('Alarm');\n"));
    KSObject *a = fx.load(QStringLiteral("a.xml"),
                          QStringLiteral("<Root><Script Source=\"scripts/clock.js\"/>"
                                         "<Script Source=\"scripts/other.js\"/></Root>"),
                          QStringLiteral("a"));
    QVERIFY(a && a->rare().translators);
    QCOMPARE(a->rare().translators->size(), 2);
    QTranslator *clock = a->rare().translators->value(QStringLiteral("scripts/clock.js"));
    QVERIFY(clock);
    QCOMPARE(fx.eval(QStringLiteral("a.alarm")).toString(), QStringLiteral("Wecker"));

    // Running the same file again keeps the object's translator for it.
    runScriptFile(fx.engine.get(), a, QStringLiteral("scripts/clock.js"));
    QCOMPARE(a->rare().translators->size(), 2);
    QCOMPARE(a->rare().translators->value(QStringLiteral("scripts/clock.js")), clock);
    QCOMPARE(fx.eval(QStringLiteral("a.label")).toString(), QStringLiteral("Uhr (de_DE)"));
}

// A translation file is looked at once, on the file opened: QTranslator looked at the path
// and then opened it (two looks), and so sooner or later opened a FIFO that took the
// file's place in between, and waited in open() for good. A FIFO is passed over as what
// is no file was, for the next name ("clock.js_de.qm").
void tst_CoreScriptCalls::translationTurningIntoAFifoNeverBlocks()
{
    const auto fixture = [](const char *name) {
        QFile file(QStringLiteral(KESTROX_TRANSLATIONS_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(writeFile(QStringLiteral("scripts/clock.js_de.qm"), fixture("clock_de.qm")));
    SwapRace race(fx.dir.filePath(QStringLiteral("scripts/clock.js_de_DE.qm")), fixture("clock_de_DE.qm"));
    QVERIFY(race.isMade());
    QVERIFY(writeFile(QStringLiteral("scripts/clock.js"), "labels[qsTr('Clock')] = true;\n"));
    fx.write(QStringLiteral("a.xml"), QStringLiteral("<Root><Script Source=\"scripts/clock.js\"/></Root>"));
    fx.eval(QStringLiteral("var labels = {};"));
    int loads = 0;
    QVERIFY(race.run(3000, [&] {
        if (KSObject *a = fx.engine->Load(QStringLiteral("a.xml"), QStringLiteral("a%1").arg(++loads), true, nullptr))
            fx.engine->Remove(a, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // and its translator
    }));
    // Both translations were found.
    QVERIFY(fx.eval(QStringLiteral("labels['Uhr (de_DE)'] && labels['Uhr (de)']")).toBool());
}

// ---------------------------------------------------------------------------------------
// Script events.

void tst_CoreScriptCalls::handlerCalledOncePerObject()
{
    QVERIFY(object(QStringLiteral("a")));
    QVERIFY(object(QStringLiteral("b")));
    fx.eval(QStringLiteral(
        "var calls = [];"
        "function h(x, y) { calls.push(this.id + ':' + x + y); }"
        "registerEventHandler(a, h, 'Tick');"
        "registerEventHandler(a, h, 'Tick');"
        "registerEventHandler(b, h, 'Tick');"));
    QString event = QStringLiteral("Tick");
    fx.engine->RaiseEvent(event, QList<QScriptValue>() << QScriptValue(1) << QScriptValue(2));
    QCOMPARE(fx.eval(QStringLiteral("calls.sort().join(' ')")).toString(), QStringLiteral("a:12 b:12"));

    // A second registration replaces the first.
    fx.eval(QStringLiteral("calls = []; registerEventHandler(a, function() { calls.push('new'); }, 'Tick');"));
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("calls.sort().join(' ')")).toString(), QStringLiteral("b:undefinedundefined new"));

    // Unregistering an event the object never registered changes nothing.
    fx.eval(QStringLiteral("calls = []; unregisterEventHandler(a, 'Other'); unregisterEventHandler(b, 'Tick');"));
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("calls.join(' ')")).toString(), QStringLiteral("new"));

    QString none = QStringLiteral("Nobody");
    fx.engine->RaiseEvent(none, QList<QScriptValue>());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreScriptCalls::handlerUnregistersAnotherDuringDispatch()
{
    QVERIFY(object(QStringLiteral("a")));
    QVERIFY(object(QStringLiteral("b")));
    // Whichever runs first unregisters the other: the other is not called.
    fx.eval(QStringLiteral(
        "var calls = 0;"
        "registerEventHandler(a, function() { ++calls; unregisterEventHandler(b, 'E'); }, 'E');"
        "registerEventHandler(b, function() { ++calls; unregisterEventHandler(a, 'E'); }, 'E');"));
    QString event = QStringLiteral("E");
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("calls")).toInt32(), 1);
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("calls")).toInt32(), 2);
}

void tst_CoreScriptCalls::handlersChangedDuringDispatch()
{
    QVERIFY(object(QStringLiteral("a")));
    QVERIFY(object(QStringLiteral("c")));
    // The handler unregisters itself, then registers a new handler for itself and one for
    // another object: neither runs before the next event.
    fx.eval(QStringLiteral(
        "var log = [];"
        "registerEventHandler(a, function(depth) {"
        "  log.push('a' + depth);"
        "  unregisterEventHandler(a, 'E');"
        "  registerEventHandler(a, function(d) { log.push('a2-' + d); }, 'E');"
        "  registerEventHandler(c, function(d) { log.push('c' + d); }, 'E');"
        "}, 'E');"));
    QString event = QStringLiteral("E");
    fx.engine->RaiseEvent(event, QList<QScriptValue>() << QScriptValue(0));
    QCOMPARE(fx.eval(QStringLiteral("log.join(' ')")).toString(), QStringLiteral("a0"));
    fx.engine->RaiseEvent(event, QList<QScriptValue>() << QScriptValue(1));
    QCOMPARE(fx.eval(QStringLiteral("log.sort().join(' ')")).toString(), QStringLiteral("a0 a2-1 c1"));
}

void tst_CoreScriptCalls::handlersOfRemovedObjectsSkipped()
{
    KSObject *a = object(QStringLiteral("a"));
    KSObject *b = object(QStringLiteral("b"));
    KSObject *c = object(QStringLiteral("c"));
    QVERIFY(a && b && c);
    fx.eval(QStringLiteral(
        "var log = [];"
        "registerEventHandler(a, function() { log.push('a'); unloadObject(b); }, 'E');"
        "registerEventHandler(b, function() { log.push('b'); unloadObject(a); }, 'E');"
        "registerEventHandler(c, function() { log.push('c'); }, 'E');"));
    QString event = QStringLiteral("E");
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    // One of a and b ran and took the other out; c ran.
    QCOMPARE(fx.eval(QStringLiteral("log.length")).toInt32(), 2);
    QVERIFY(fx.eval(QStringLiteral("log.indexOf('c') >= 0")).toBool());
    const QString survivor = fx.eval(QStringLiteral("log.filter(function(x) { return x != 'c'; })[0]")).toString();

    // An object deleted without removal takes its record with it.
    auto *loose = new KSGroup(fx.engine.get());
    loose->scriptObject = fx.engine->getScriptEngine()->newQObject(loose);
    fx.engine->registerEventHandler(loose->scriptObject, fx.eval(QStringLiteral("(function() { log.push('loose'); })")),
                                    event);
    fx.eval(QStringLiteral("log = [];"));
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("log.sort().join(' ')")).toString(), survivor + QStringLiteral(" c loose"));
    QVERIFY(holdsHandler(fx.engine.get(), event, loose));
    delete loose;
    QVERIFY(!holdsHandler(fx.engine.get(), event, loose));
    fx.eval(QStringLiteral("log = [];"));
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("log.sort().join(' ')")).toString(), survivor + QStringLiteral(" c"));
}

void tst_CoreScriptCalls::registrationIgnored_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("not a widget object") << "registerEventHandler(RenderEngine, f, 'E')";
    QTest::newRow("plain script object") << "registerEventHandler({}, f, 'E')";
    // The reference is kept: unloading takes the global name "a" away.
    QTest::newRow("object marked for deletion")
        << "var kept = a; unloadObject(kept); registerEventHandler(kept, f, 'E')";
}

void tst_CoreScriptCalls::registrationIgnored()
{
    QFETCH(QString, code);
    KSObject *a = object(QStringLiteral("a"));
    QVERIFY(a);
    fx.eval(QStringLiteral("var n = 0; function f() { ++n; }"));
    const QScriptValue result = fx.eval(code);
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QString event = QStringLiteral("E");
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("n")).toInt32(), 0);
    QVERIFY(!a->eventHandlers || a->eventHandlers->isEmpty());
}

void tst_CoreScriptCalls::failingHandlerLeavesOthersRunning()
{
    QVERIFY(object(QStringLiteral("a")));
    QVERIFY(object(QStringLiteral("b")));
    fx.eval(QStringLiteral(
        "var ran = 0;"
        "registerEventHandler(a, function() { ++ran; throw new Error('handler'); }, 'E');"
        "registerEventHandler(b, function() { ++ran; throw new Error('handler'); }, 'E');"));
    QString event = QStringLiteral("E");
    fx.engine->RaiseEvent(event, QList<QScriptValue>());
    QCOMPARE(fx.eval(QStringLiteral("ran")).toInt32(), 2);
    QCOMPARE(scriptErrors().size(), 2);
}

int main(int argc, char *argv[])
{
    // Script translators are chosen by the system locale's name: fix it before Qt reads it.
    qputenv("LC_ALL", "de_DE");
    QApplication app(argc, argv);
    tst_CoreScriptCalls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CoreScriptCalls.moc"
