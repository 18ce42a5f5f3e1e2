/*
 * Exercises RenderEngine on its own, without the application: each test makes an engine on the
 * stack, sometimes attaches a QGraphicsView to its scene, and reads results by evaluating script
 * through eval. While an engine lives, getInstance returns it, so tests check that it is cleared
 * on destruction and survives Unload and a script's attempt to delete it. MessageBoxes records
 * catch what alert shows, and init clears them before each test. TransformationParam and
 * FunctionArguments are covered as the script-facing helpers the engine works with.
 */
#include "FunctionArguments.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "TransformationParam.h"

#include <QGraphicsView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class tst_CoreRenderEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshEngine();
    void globalNames_data();
    void globalNames();
    void screenSizeFollowsTheView();
    void noViewAttached();
    void viewLookedUpAgainOnceGone();
    void dragLockedProperty();
    void alertGoesThroughTheBoxEntry_data();
    void alertGoesThroughTheBoxEntry();
    void appPathNormalisedOnce();
    void transformationParamConstructor_data();
    void transformationParamConstructor();
    void coreObjectsCannotBeDeletedByScripts();
    void unloadKeepsTheInstance();
    void functionArgumentsOutOfRange();
};

// Evaluates code in the engine's script engine and returns its value; an uncaught exception is
// only logged as a warning, so the test goes on and its own checks decide.
static QScriptValue eval(RenderEngine &engine, const QString &code)
{
    QScriptEngine *se = engine.getScriptEngine();
    const QScriptValue v = se->evaluate(code);
    if (se->hasUncaughtException())
        qWarning() << "script failed:" << code << se->uncaughtException().toString();
    return v;
}

void tst_CoreRenderEngine::init()
{
    MessageBoxes::clearRecords();
}

void tst_CoreRenderEngine::freshEngine()
{
    // No engine may linger from an earlier test; the instance lives exactly as long as the engine
    // in the block below.
    QVERIFY(!RenderEngine::getInstance());
    {
        RenderEngine engine;
        QCOMPARE(RenderEngine::getInstance(), &engine);
        QVERIFY(!engine.getDragLock());
        // Defaults of a fresh engine: drag start after 5 pixels, 50 for haptic feedback time,
        // haptic on click and sounds on, sensors off.
        QCOMPARE(engine.dragStartPixels(), 5);
        QCOMPARE(engine.hapticFeedbackTime(), 50);
        QVERIFY(engine.getHapticOnClick());
        QVERIFY(engine.playSounds());
        QVERIFY(!engine.sensorsEnabled());
        QVERIFY(!engine.loading());
        // gestureModifier is static and is compared exactly with the float literal.
        QCOMPARE(RenderEngine::gestureModifier, 0.6f);
    }
    QVERIFY(!RenderEngine::getInstance());
}

void tst_CoreRenderEngine::globalNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    for (const char *f : {"setInterval", "clearInterval", "setTimeout", "clearTimeout", "loadObject", "bringToFront",
                          "nextHighestDepth", "formatDate", "unloadObject", "registerEventHandler",
                          "unregisterEventHandler", "alert", "appPath", "getTicks", "enableSensors", "getVector",
                          "getOrientation", "registerOrientationEventHandler", "unregisterOrientationEventHandler",
                          "qsTr", "qsTranslate", "QT_TR_NOOP"})
        QTest::newRow(f) << QString::fromLatin1(f) << QStringLiteral("function");
    QTest::newRow("RenderEngine") << QStringLiteral("RenderEngine") << QStringLiteral("object");
    QTest::newRow("TransformationParam") << QStringLiteral("TransformationParam") << QStringLiteral("function");
    QTest::newRow("screenWidth") << QStringLiteral("screenWidth") << QStringLiteral("number");
    QTest::newRow("screenHeight") << QStringLiteral("screenHeight") << QStringLiteral("number");
    QTest::newRow("dragLocked") << QStringLiteral("dragLocked") << QStringLiteral("boolean");
}

void tst_CoreRenderEngine::globalNames()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    RenderEngine engine;
    // A view is attached so that every global, the screen sizes among them, has one to read.
    QGraphicsView view(&engine.scene);
    QCOMPARE(eval(engine, QStringLiteral("typeof ") + name).toString(), type);
}

void tst_CoreRenderEngine::screenSizeFollowsTheView()
{
    RenderEngine engine;
    QGraphicsView view(&engine.scene);
    // No frame and no scroll bars, so the viewport is exactly the 240 by 294 of the resize, which
    // screenWidth and screenHeight report.
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(240, 294);
    engine.scene.setSceneRect(0, 0, 240, 294);
    QCOMPARE(eval(engine, QStringLiteral("screenWidth")).toInt32(), 240);
    QCOMPARE(eval(engine, QStringLiteral("screenHeight")).toInt32(), 294);
    QCOMPARE(engine.view(), &view);
}

void tst_CoreRenderEngine::noViewAttached()
{
    RenderEngine engine;
    QVERIFY(!engine.view());
    // Without a view both sizes read 0.
    QCOMPARE(eval(engine, QStringLiteral("screenWidth")).toInt32(), 0);
    QCOMPARE(eval(engine, QStringLiteral("screenHeight")).toInt32(), 0);
}

// The remembered view may be deleted (a view replaced at a turn, or the application's
// view at shutdown): the engine then finds the scene's next view, or none.
void tst_CoreRenderEngine::viewLookedUpAgainOnceGone()
{
    RenderEngine engine;
    auto first = std::make_unique<QGraphicsView>(&engine.scene);
    QCOMPARE(engine.view(), first.get());
    QGraphicsView second(&engine.scene);
    // A second view does not replace the one already remembered.
    QCOMPARE(engine.view(), first.get());
    first.reset();
    QCOMPARE(engine.view(), &second);
    // Once its scene is removed the scene has no view left, and view() returns null.
    second.setScene(nullptr);
    QCOMPARE(engine.view(), nullptr);
}

void tst_CoreRenderEngine::dragLockedProperty()
{
    RenderEngine engine;
    QSignalSpy spy(&engine, &RenderEngine::dragLockChanging);
    engine.setDragLock(true);
    engine.setDragLock(true);
    // Setting the same value twice signals only once: only a change emits.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(eval(engine, QStringLiteral("dragLocked")).toBool(), true);
    // Writing true from script, the value it already has, emits nothing.
    eval(engine, QStringLiteral("dragLocked = true"));
    QCOMPARE(spy.count(), 1);
    // 0 is converted to false, which is a change, so the signal fires with false.
    eval(engine, QStringLiteral("dragLocked = 0"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QVERIFY(!engine.getDragLock());
}

void tst_CoreRenderEngine::alertGoesThroughTheBoxEntry_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("text only") << QStringLiteral("alert('hello')") << QString() << QStringLiteral("hello");
    QTest::newRow("with title") << QStringLiteral("alert('hello', 'Clock')") << QStringLiteral("Clock")
                                << QStringLiteral("hello");
}

void tst_CoreRenderEngine::alertGoesThroughTheBoxEntry()
{
    QFETCH(QString, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    RenderEngine engine;
    MessageBoxes::clearRecords(); // the start-up box of a missing click sound
    eval(engine, code);
    const auto records = MessageBoxes::records();
    // Exactly one record, with an empty title when alert gets only a text.
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(QString::fromStdString(records[0].title), title);
    QCOMPARE(QString::fromStdString(records[0].text), text);
}

void tst_CoreRenderEngine::appPathNormalisedOnce()
{
    // setAppPath adds the missing trailing slash; reading twice shows the slash is added only
    // once.
    QString bare = QStringLiteral("/opt/kestrox");
    RenderEngine::setAppPath(bare);
    QCOMPARE(RenderEngine::getAppPath(), QStringLiteral("/opt/kestrox/"));
    QCOMPARE(RenderEngine::getAppPath(), QStringLiteral("/opt/kestrox/"));
    QString slashed = QStringLiteral("/srv/app/");
    // A path already ending in a slash is kept as it is, and appPath() in script returns the same.
    RenderEngine::setAppPath(slashed);
    QCOMPARE(RenderEngine::getAppPath(), slashed);
    RenderEngine engine;
    QCOMPARE(eval(engine, QStringLiteral("appPath()")).toString(), slashed);
}

void tst_CoreRenderEngine::transformationParamConstructor_data()
{
    QTest::addColumn<QString>("make");
    // With or without new, and even with an object argument, the result is a TransformationParam
    // with no parent.
    QTest::newRow("new") << QStringLiteral("new TransformationParam()");
    QTest::newRow("plain call") << QStringLiteral("TransformationParam()");
    QTest::newRow("with an argument") << QStringLiteral("new TransformationParam(RenderEngine)");
}

void tst_CoreRenderEngine::transformationParamConstructor()
{
    QFETCH(QString, make);
    RenderEngine engine;
    eval(engine, QStringLiteral("var p = ") + make + QLatin1Char(';'));
    auto *param = qobject_cast<TransformationParam *>(eval(engine, QStringLiteral("p")).toQObject());
    QVERIFY(param);
    QVERIFY(!param->parent());
    QCOMPARE(eval(engine, QStringLiteral("p.xscale")).toNumber(), 1.0);
    QCOMPARE(eval(engine, QStringLiteral("p.translate")).toBool(), false);
    eval(engine, QStringLiteral("p.x = 12; p.translate = true; p.fixedMode = 5;"));
    QCOMPARE(param->x, 12);
    QVERIFY(param->translate);
    QCOMPARE(param->fixedMode, 5);
    // Written as 5, fixedMode is stored as 5 on the object but reads back as 1 from script.
    QCOMPARE(eval(engine, QStringLiteral("p.fixedMode")).toInt32(), 1);
}

void tst_CoreRenderEngine::coreObjectsCannotBeDeletedByScripts()
{
    RenderEngine engine;
    // deleteLater is hidden from scripts, so calling it throws and the error is caught; flushing
    // deferred deletes then shows the engine still lives.
    QCOMPARE(eval(engine, QStringLiteral("typeof RenderEngine.deleteLater")).toString(), QStringLiteral("undefined"));
    eval(engine, QStringLiteral("try { RenderEngine.deleteLater(); } catch (e) {}"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(RenderEngine::getInstance(), &engine);
}

void tst_CoreRenderEngine::unloadKeepsTheInstance()
{
    RenderEngine engine;
    engine.Unload();
    // Unload leaves the instance registered and the script globals in place.
    QCOMPARE(RenderEngine::getInstance(), &engine);
    QCOMPARE(eval(engine, QStringLiteral("typeof setInterval")).toString(), QStringLiteral("function"));
}

void tst_CoreRenderEngine::functionArgumentsOutOfRange()
{
    QScriptEngine se;
    FunctionArguments args(QList<QScriptValue>() << QScriptValue(1) << QScriptValue(QStringLiteral("a")));
    QCOMPARE(args.count(), 2);
    QCOMPARE(args.at(1).toString(), QStringLiteral("a"));
    // Any index out of range, too large or negative, gives an invalid QScriptValue, as does index
    // 0 of an empty argument list.
    QVERIFY(!args.at(2).isValid());
    QVERIFY(!args.at(-1).isValid());
    FunctionArguments none;
    QCOMPARE(none.count(), 0);
    QVERIFY(!none.at(0).isValid());
}

QTEST_MAIN(tst_CoreRenderEngine)
#include "tst_CoreRenderEngine.moc"
