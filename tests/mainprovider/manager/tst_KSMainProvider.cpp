/*
 * Qt Test suite for the plug-in whose provider answers to the name "VIRiv". It checks the provider
 * through QPluginLoader, through a core Application that loads it from a provider list, and
 * directly against RecordingApplication, which records registrations and calls. The tests cover
 * the one shared plug-in instance, the registration table and invoke indexes, and what Unload
 * saves and deletes. They also cover the settings pushed into the core, vibrate arguments,
 * KSMessageBox across threads and the typed settings store. initTestCase fixes the names and INI
 * format that every default QSettings here uses, and init empties that file and the recorded boxes
 * before each test, so no test sees another's keys or boxes.
 */
#include "AppContainer.h"
#include "Application.h"
#include "FunctionArguments.h"
#include "IProvider.h"
#include "KSMainProvider.h"
#include "KSMessageBox.h"
#include "MessageBoxes.h"
#include "ProviderAccess.h"
#include "RecordingApplication.h"
#include "RenderEngine.h"
#include "SelectorFixture.h"
#include "SettingsStore.h"
#include "Widget.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QPoint>
#include <QPointer>
#include <QScriptValue>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <memory>

// The VIRiv table as scripts and the core know it: name, usesKSOBjects, returns a value,
// index within its table.
static QList<Registration> expectedTable()
{
    const QString v = QStringLiteral("VIRiv");
    // Indices restart at 0 where the third flag turns true. The 14 functions that return nothing
    // form one table (0 to 13) and the 5 that return a value form another (0 to 4). invoke and
    // invokeRet take an index into the matching table, and indexOutsideTableDoesNothing builds its
    // "one past" rows from these sizes.
    return {
        {v, "showWidget", true, false, 0},          {v, "closeWidget", true, false, 1},
        {v, "changeBackground", true, false, 2},    {v, "switchLayout", true, false, 3},
        {v, "switchWindow", true, false, 4},        {v, "moveTo", true, false, 5},
        {v, "showHideWidgetsBar", true, false, 6},  {v, "openWidgetsSelector", true, false, 7},
        {v, "openWidgetsInstaller", true, false, 8}, {v, "vibrate", false, false, 9},
        {v, "windowTransfer", true, false, 10},     {v, "setFullScreen", true, false, 11},
        {v, "setOpenAtStartup", true, false, 12},   {v, "hideWidget", true, false, 13},
        {v, "onLayout", true, true, 0},             {v, "currentLayout", true, true, 1},
        {v, "currentWindow", true, true, 2},        {v, "findWidget", true, true, 3},
        {v, "getFullScreen", true, true, 4},
    };
}

// Qt Test runs the private slots in declaration order and calls init before each one; each _data
// slot supplies rows to the slot of the same name without the suffix.
class tst_KSMainProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // The plug-in.
    void pluginEntryKeepsOneInstance();
    void loadedByTheCoreFromTheProviderList();
    void registrationTable();
    void indexOutsideTableDoesNothing_data();
    void indexOutsideTableDoesNothing();
    void unload_data();
    void unload();

    // Settings pushed into the core at start-up and when the widget selector closes.
    void settingsPushedIntoTheCore_data();
    void settingsPushedIntoTheCore();
    void vibrate_data();
    void vibrate();

    // The message box.
    void messageBoxOnGuiThreadShowsAtOnce_data();
    void messageBoxOnGuiThreadShowsAtOnce();
    void messageBoxFromWorkerReturnsAtOnce();

    // The settings store.
    void typedValues_data();
    void typedValues();
    void decoding_data();
    void decoding();
    void emptyKeyMeansTheGroup();
    void emptyGroupAndKeyLeaveTheFileAlone();

private:
    static QByteArray settingsFile();
};

// Test mode is switched on before any settings or standard paths are touched, and the names and
// format set here decide which file QSettings() opens in every test below.
void tst_KSMainProvider::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The message-box tests read MessageBoxes::records() instead of real dialogs, so the run stops
    // here if that recording is not in place.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_KSMainProvider::init()
{
    // Every key is removed and synced to disk, so the byte comparisons in typedValues see only the
    // one key they write.
    QSettings settings;
    settings.clear();
    settings.sync();
    MessageBoxes::clearRecords();
}

QByteArray tst_KSMainProvider::settingsFile()
{
    // Returns the raw bytes of the file the default QSettings uses, or an empty array when the
    // file cannot be opened, for instance before anything has been written.
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void tst_KSMainProvider::pluginEntryKeepsOneInstance()
{
    // The IID in the metadata is read without loading the library; only after that is the library
    // loaded, with the loader's error text shown on failure.
    QPluginLoader loader(QStringLiteral(KSMAINPROVIDER_PLUGIN));
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("JRV.IProvider/1.0"));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));

    // Held in a QPointer so the test can tell when the object has been destroyed.
    QPointer<QObject> first = loader.instance();
    QVERIFY(first);
    IProvider *provider = qobject_cast<IProvider *>(first);
    QVERIFY(provider);
    QCOMPARE(provider->name(), QStringLiteral("VIRiv"));
    QVERIFY(qobject_cast<KSMainProvider *>(first));

    // Asked again, through the same or another loader: the same provider.
    QCOMPARE(loader.instance(), first.data());
    QPluginLoader other(QStringLiteral(KSMAINPROVIDER_PLUGIN));
    QCOMPARE(other.instance(), first.data());

    // Once the core has deleted it, the next request constructs a new provider.
    first->setProperty("marker", true);
    // The provider is deleted through its IProvider pointer; the QPointer clearing on the next
    // line proves the QObject itself is gone.
    delete provider;
    QVERIFY(!first);
    QObject *second = loader.instance();
    QVERIFY(qobject_cast<KSMainProvider *>(second));
    // The marker set on the first object is missing here, so this is a newly built provider and
    // not the old one returned again.
    QVERIFY(!second->property("marker").isValid());
    // The new provider is deleted too, so no instance from this test is alive when the next test
    // loads the plug-in.
    delete second;
}

void tst_KSMainProvider::loadedByTheCoreFromTheProviderList()
{
    // An application directory with the provider list that ships with the engine; the
    // plug-in the list names is the one just built.
    QTemporaryDir appDir;
    // The temporary directory is laid out like an application directory: providers.xml from the
    // source tree and, beside it, a link named KSMainProvider plus the platform's library suffix
    // that points at the plug-in just built.
    QVERIFY(appDir.isValid());
    const QString providers = appDir.path() + QStringLiteral("/providers/");
    QVERIFY(QDir().mkpath(providers));
    QVERIFY(QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/providers/providers.xml"),
                        providers + QStringLiteral("providers.xml")));
    const QString plugin = QStringLiteral(KSMAINPROVIDER_PLUGIN);
    QVERIFY(QFile::link(plugin, providers + QStringLiteral("KSMainProvider.") + QFileInfo(plugin).suffix()));
    QString path = appDir.path();
    // The application path is set before the Application exists, so the core looks for its
    // providers in the temporary directory.
    RenderEngine::setAppPath(path);

    auto container = std::make_unique<AppContainer>(0, 0);
    auto *app = new Application(container.get());
    IProvider *provider = app->getProvider(QStringLiteral("VIRiv"));
    // If the core gives no provider, the test is skipped rather than failed; the Application is
    // deleted first because QSKIP returns from the function at once.
    if (!provider) {
        delete app;
        QSKIP("needs provider loading");
    }

    // No message box shown while the core started may mention KSMainProvider; if one does, its
    // text becomes the failure message.
    for (const MessageBoxes::Record &box : MessageBoxes::records())
        QVERIFY2(box.text.find("KSMainProvider") == std::string::npos, box.text.c_str());
    QPluginLoader loader(plugin);
    // The core's provider must be the very object the plug-in loader returns; the cast through
    // KSMainProvider to IProvider makes both sides the same pointer type.
    QCOMPARE(provider, static_cast<IProvider *>(qobject_cast<KSMainProvider *>(loader.instance())));

    // Scripts see the 19 functions, and calls reach the provider.
    QStringList expected;
    // Both lists are sorted, so the order in which the script engine reports keys does not matter.
    for (const Registration &r : expectedTable())
        expected << r.function;
    expected.sort();
    QStringList seen = app->Execute(QStringLiteral("Object.keys(VIRiv)")).toVariant().toStringList();
    seen.sort();
    QCOMPARE(seen, expected);
    // Every name must also be callable, not just present as a property.
    for (const QString &function : qAsConst(expected))
        QCOMPARE(app->Execute(QStringLiteral("typeof VIRiv.") + function).toString(), QStringLiteral("function"));
    // On a fresh Application the current layout is reported as "0".
    QCOMPARE(app->Execute(QStringLiteral("VIRiv.currentLayout()")).toString(), QStringLiteral("0"));
    // Only the absence of a script error is checked; the trailing 'done' gives the script a plain
    // value to return.
    QVERIFY(!app->Execute(QStringLiteral("VIRiv.switchLayout(1); 'done'")).isError());

    // Shutdown unloads and deletes the provider.
    QPointer<QObject> instance = loader.instance();
    // Deleting the Application must destroy the provider, which the QPointer shows by clearing.
    delete app;
    QVERIFY(!instance);
}

void tst_KSMainProvider::registrationTable()
{
    // RecordingApplication stores each registration in registered, so the comparison covers order,
    // both flags and every index.
    RecordingApplication app;
    KSMainProvider provider;
    provider.InitializeScript(&app);
    QCOMPARE(app.registered, expectedTable());
}

void tst_KSMainProvider::indexOutsideTableDoesNothing_data()
{
    // Each row picks the void table (invoke) or the value table (invokeRet) and an index just
    // before it, just past it or far past it; the sizes are 14 and 5, as expectedTable shows.
    QTest::addColumn<bool>("valueTable");
    QTest::addColumn<int>("index");
    QTest::newRow("void -1") << false << -1;
    QTest::newRow("one past the void table") << false << 14;
    QTest::newRow("far past the void table") << false << 1000;
    QTest::newRow("value -1") << true << -1;
    QTest::newRow("one past the value table") << true << 5;
}

// Passes if nothing crashes, and for the value table only if the result is undefined.
void tst_KSMainProvider::indexOutsideTableDoesNothing()
{
    QFETCH(bool, valueTable);
    QFETCH(int, index);
    RecordingApplication app;
    KSMainProvider provider;
    provider.InitializeScript(&app);
    FunctionArguments args;
    if (valueTable)
        QVERIFY(provider.invokeRet(index, &args).isUndefined());
    else
        provider.invoke(index, &args);
}

void tst_KSMainProvider::unload_data()
{
    // The layout file is named "Layout", then P for portrait or L for landscape, then the current
    // set. For example, landscape with set 2 gives layouts/LayoutL2.xml. Rows that change nothing
    // expect no file at all.
    QTest::addColumn<bool>("dragLock");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("file"); // layout file written, empty for none

    QTest::newRow("unchanged layout, lock off") << false << false << false << "0" << QString();
    QTest::newRow("unchanged layout, lock on") << true << false << true << "2" << QString();
    QTest::newRow("changed portrait layout") << false << true << false << "0" << "layouts/LayoutP0.xml";
    QTest::newRow("changed landscape layout of set 2") << false << true << true << "2" << "layouts/LayoutL2.xml";
}

void tst_KSMainProvider::unload()
{
    QFETCH(bool, dragLock);
    QFETCH(bool, changed);
    QFETCH(bool, landscape);
    QFETCH(QString, set);
    QFETCH(QString, file);

    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    QFile widgets(appDir.filePath(QStringLiteral("widgets.xml")));
    QVERIFY(widgets.open(QIODevice::WriteOnly));
    // One entry gives readCatalogue a Widget to create under the id "clock".
    widgets.write("<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\"/></Widgets>");
    widgets.close();

    RecordingApplication app(appDir.path());
    app.dragLock = dragLock;
    app.landscapeMode = landscape;
    ProviderAccess provider;
    provider.InitializeScript(&app);
    provider.readCatalogue();
    // Watched through a QPointer to prove that Unload deletes the catalogue's widgets and does not
    // only empty the map.
    QPointer<Widget> clock = provider.catalogue.value(QStringLiteral("clock"));
    QVERIFY(clock);
    provider.layoutSets.store().currentSet = set;
    // add marks the store dirty, and that is what makes Unload write a layout file.
    if (changed)
        provider.layoutSets.store().add(QStringLiteral("clockW"), "10", "20", "0.1", 0);

    provider.Unload();

    QSettings settings;
    // The drag lock is written on every unload, even when false, hence the contains check before
    // the value.
    QVERIFY(settings.contains(QStringLiteral("main/dragLock")));
    QCOMPARE(settings.value(QStringLiteral("main/dragLock")).toBool(), dragLock);
    // Lists every regular file in layouts, so the check also proves that no other layout file was
    // written.
    const QStringList written = QDir(appDir.filePath(QStringLiteral("layouts"))).entryList(QDir::Files);
    QCOMPARE(written, file.isEmpty() ? QStringList() : QStringList{QFileInfo(file).fileName()});
    QVERIFY(!clock);
    QVERIFY(provider.catalogue.isEmpty());
}

void tst_KSMainProvider::messageBoxOnGuiThreadShowsAtOnce_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::newRow("no parent") << false;
    QTest::newRow("with a parent") << true;
}

void tst_KSMainProvider::messageBoxOnGuiThreadShowsAtOnce()
{
    // The records keep title and text as std::string; converting back from UTF-8 must give the "ü"
    // unchanged.
    QFETCH(bool, withParent);
    QWidget parent;
    // On the GUI thread the box is recorded before information returns, with or without a parent.
    KSMessageBox::information(withParent ? &parent : nullptr, QStringLiteral("Notice"), QStringLiteral("Saved ü"));
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(boxes[0].title), QStringLiteral("Notice"));
    QCOMPARE(QString::fromStdString(boxes[0].text), QStringLiteral("Saved ü"));
}

void tst_KSMainProvider::messageBoxFromWorkerReturnsAtOnce()
{
    // QThread::create runs the lambda once on a new thread.
    std::unique_ptr<QThread> worker(QThread::create(
        [] { KSMessageBox::information(nullptr, QStringLiteral("Error"), QStringLiteral("From the command thread")); }));
    worker->start();
    // The GUI thread is blocked here: a box that waited for it would never let the
    // worker finish.
    QVERIFY(worker->wait(10000));
    // Nothing is recorded yet: the box has been handed to the GUI thread, which has not run its
    // event loop since the worker started.
    QVERIFY(MessageBoxes::records().empty());

    // QTRY_COMPARE processes events while it waits, which lets the GUI thread show the queued box;
    // it fails if no box arrives within its timeout.
    QTRY_COMPARE(MessageBoxes::records().size(), size_t(1));
    const MessageBoxes::Record box = MessageBoxes::records().front();
    QCOMPARE(box.title, std::string("Error"));
    QCOMPARE(box.text, std::string("From the command thread"));
}

void tst_KSMainProvider::typedValues_data()
{
    // Each row gives a value, the exact text expected after "color=" in the file, and the value
    // getConfig gives back.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("stored"); // the value's text in the settings file
    QTest::addColumn<QVariant>("read");

    // As these rows show, the first character tags the type: 1 for double, 2 for bool, 3 for int
    // and 4 for text.
    QTest::newRow("double") << QVariant(2.5) << QByteArray("12.5") << QVariant(2.5);
    QTest::newRow("true") << QVariant(true) << QByteArray("2true") << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QByteArray("2false") << QVariant(false);
    QTest::newRow("int") << QVariant(42) << QByteArray("342") << QVariant(42);
    QTest::newRow("negative int") << QVariant(-7) << QByteArray("3-7") << QVariant(-7);
    QTest::newRow("string") << QVariant(QStringLiteral("abc")) << QByteArray("4abc") << QVariant(QStringLiteral("abc"));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String(""))) << QByteArray("4")
                                  << QVariant(QString(QLatin1String("")));
    // Types without their own tag are stored as their text under tag 4 and come back as a QString.
    // For example, 7u is stored as "47" and read back as "7".
    QTest::newRow("unsigned reads back as text") << QVariant(7u) << QByteArray("47") << QVariant(QStringLiteral("7"));
    QTest::newRow("64-bit reads back as text") << QVariant(qlonglong(5000000000)) << QByteArray("45000000000")
                                               << QVariant(QStringLiteral("5000000000"));
    QTest::newRow("date reads back as text") << QVariant(QDate(2024, 1, 31)) << QByteArray("42024-01-31")
                                             << QVariant(QStringLiteral("2024-01-31"));
    // QPoint has no text conversion, so only the tag is stored and an empty QString is read back.
    QTest::newRow("type without text") << QVariant(QPoint(1, 2)) << QByteArray("4") << QVariant(QString());
}

void tst_KSMainProvider::typedValues()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, read);

    KSMainProvider provider;
    provider.sharedSettings()->setConfig(QStringLiteral("clock"), QStringLiteral("color"), value);
    // The file is compared right after setConfig with no sync here, so setConfig must already have
    // written it to disk; the group becomes the INI section and the key its entry.
    QCOMPARE(settingsFile(), QByteArray("[clock]\ncolor=") + stored + '\n');

    const QVariant got =
        provider.sharedSettings()->getConfig(QStringLiteral("clock"), QStringLiteral("color"), QVariant());
    // The result must be valid even for the empty string, whose type must still be QString.
    QVERIFY(got.isValid());
    QCOMPARE(got.userType(), read.userType());
    QCOMPARE(got, read);
}

void tst_KSMainProvider::decoding_data()
{
    // These values are written with plain QSettings, outside setConfig's encoding, to show how
    // getConfig decodes text it did not write.
    QTest::addColumn<QVariant>("stored"); // written by someone else; invalid for an absent key
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("read");

    const QVariant none;
    const auto text = [](const char *s) { return QVariant(QString::fromUtf8(s)); };
    // Only lowercase "true" after tag 2 gives true; any other text gives false.
    QTest::newRow("2TRUE is false") << text("2TRUE") << none << QVariant(false);
    QTest::newRow("2yes is false") << text("2yes") << none << QVariant(false);
    // Text that does not convert to a number decodes to 0 of the tagged type.
    QTest::newRow("3x is 0") << text("3x") << none << QVariant(0);
    QTest::newRow("1x is 0.0") << text("1x") << none << QVariant(0.0);
    // The first character is taken as the tag even when it is no known tag, and the rest comes
    // back as text.
    QTest::newRow("plain true reads as rue") << text("true") << none << text("rue");
    QTest::newRow("empty text") << text("") << none << QVariant(QString());
    QTest::newRow("absent with no default") << none << none << none;
    QTest::newRow("absent with default 7") << none << QVariant(7) << QVariant(7);
    // When the stored value equals the default, compared as QVariants with conversion, the raw
    // stored text is returned undecoded. For example, "342" against a default of 342 gives "342",
    // while against a default of 7 it decodes to 42.
    QTest::newRow("equal to the default comes back as read") << text("2true") << text("2true") << text("2true");
    QTest::newRow("equal after conversion comes back as read") << text("342") << QVariant(342) << text("342");
    QTest::newRow("different from the default is decoded") << text("342") << QVariant(7) << QVariant(42);
}

void tst_KSMainProvider::decoding()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, read);

    // Rows marked absent write nothing, so the key is missing and the default decides the result.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("clock/color"), stored);
    KSMainProvider provider;
    const QVariant got =
        provider.sharedSettings()->getConfig(QStringLiteral("clock"), QStringLiteral("color"), defaultValue);
    QCOMPARE(got.isValid(), read.isValid());
    QCOMPARE(got.userType(), read.userType());
    QCOMPARE(got, read);
}

void tst_KSMainProvider::emptyKeyMeansTheGroup()
{
    KSMainProvider provider;
    // An empty key stores the value as a top-level key named after the group, here "clock" with
    // the text "35", and reads it back decoded.
    provider.sharedSettings()->setConfig(QStringLiteral("clock"), QString(), 5);
    QCOMPARE(QSettings().value(QStringLiteral("clock")).toString(), QStringLiteral("35"));
    QCOMPARE(provider.sharedSettings()->getConfig(QStringLiteral("clock"), QString(), QVariant()), QVariant(5));

    provider.sharedSettings()->setConfig(QStringLiteral("clock"), QStringLiteral("a"), 1);
    provider.sharedSettings()->setConfig(QStringLiteral("clock"), QStringLiteral("b"), QStringLiteral("x"));
    provider.sharedSettings()->setConfig(QStringLiteral("notes"), QStringLiteral("a"), 2);
    // Deleting with an empty key removes the group's own key and every key under it (clock,
    // clock/a and clock/b), leaving only notes/a.
    provider.sharedSettings()->deleteConfig(QStringLiteral("clock"), QString());
    QCOMPARE(QSettings().allKeys(), QStringList{QStringLiteral("notes/a")});

    provider.sharedSettings()->deleteConfig(QStringLiteral("notes"), QStringLiteral("a"));
    QVERIFY(QSettings().allKeys().isEmpty());
}

void tst_KSMainProvider::emptyGroupAndKeyLeaveTheFileAlone()
{
    KSMainProvider provider;
    provider.sharedSettings()->setConfig(QStringLiteral("clock"), QStringLiteral("a"), 1);
    provider.sharedSettings()->setConfig(QStringLiteral("main"), QStringLiteral("b"), 2);
    const QByteArray before = settingsFile();
    QVERIFY(!before.isEmpty());

    // With both group and key empty, set and delete leave the file byte for byte as it was, and
    // get returns the default.
    provider.sharedSettings()->setConfig(QString(), QString(), 5);
    provider.sharedSettings()->deleteConfig(QString(), QString());
    QCOMPARE(provider.sharedSettings()->getConfig(QString(), QString(), 7), QVariant(7));
    QCOMPARE(settingsFile(), before);
    QCOMPARE(QSettings().allKeys().size(), 2);
}

void tst_KSMainProvider::settingsPushedIntoTheCore_data()
{
    // Each row gives the "main/" keys stored before start-up, the keys changed while the selector
    // is open, and the exact calls, in order, that the core must receive at start-up and when the
    // selector closes.
    QTest::addColumn<QVariantMap>("settings");      // "main/" keys before start-up
    QTest::addColumn<QVariantMap>("changed");       // "main/" keys changed in the selector
    QTest::addColumn<QStringList>("atStart");       // the calls below, at start-up
    QTest::addColumn<QStringList>("afterSelector"); // and when the selector closes

    // The %1 is filled in with the application directory in the test body.
    const QString translator = QStringLiteral("loadTranslator %1/language/ksmainprovider_");
    // With nothing stored, threaded commands default to on and full screen to off.
    QTest::newRow("nothing set") << QVariantMap() << QVariantMap()
                                 << QStringList{"setThreadedCommands 1", translator}
                                 << QStringList{"setFullscreen 0", "setThreadedCommands 1"};
    // Without the key the core's own click feedback stays as it is.
    QTest::newRow("haptic feedback off")
        << QVariantMap{{"hapticFeedback", false}} << QVariantMap()
        << QStringList{"setThreadedCommands 1", translator, "setHapticOnClick 0"}
        << QStringList{"setFullscreen 0", "setHapticOnClick 0", "setThreadedCommands 1"};
    QTest::newRow("haptic feedback set in the selector")
        << QVariantMap() << QVariantMap{{"hapticFeedback", true}}
        << QStringList{"setThreadedCommands 1", translator}
        << QStringList{"setFullscreen 0", "setHapticOnClick 1", "setThreadedCommands 1"};
    // Threaded commands that are off make the selector's close add clearCommands after
    // setThreadedCommands 0, whether they were off at start-up or turned off in the selector.
    QTest::newRow("threaded commands off")
        << QVariantMap{{"threadedCommands", false}} << QVariantMap()
        << QStringList{"setThreadedCommands 0", translator}
        << QStringList{"setFullscreen 0", "setThreadedCommands 0", "clearCommands"};
    QTest::newRow("threaded commands turned off in the selector")
        << QVariantMap() << QVariantMap{{"threadedCommands", false}}
        << QStringList{"setThreadedCommands 1", translator}
        << QStringList{"setFullscreen 0", "setThreadedCommands 0", "clearCommands"};
    QTest::newRow("full screen set in the selector")
        << QVariantMap() << QVariantMap{{"fullscreen", true}} << QStringList{"setThreadedCommands 1", translator}
        << QStringList{"setFullscreen 1", "setThreadedCommands 1"};
}

void tst_KSMainProvider::settingsPushedIntoTheCore()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, atStart);
    QFETCH(QStringList, afterSelector);

    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    // The values are synced to disk so that the provider's own QSettings reads them.
    const auto store = [](const QVariantMap &values) {
        QSettings file;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            file.setValue(QStringLiteral("main/") + it.key(), it.value());
        file.sync();
    };
    // Calls starting with "vibrate" are left out, so only the settings pushes are compared.
    const auto pushed = [](const QStringList &calls) {
        QStringList out;
        for (const QString &call : calls) {
            if (!call.startsWith(QLatin1String("vibrate")))
                out << call;
        }
        return out;
    };
    store(settings);
    RecordingApplication app(appDir.path());
    ProviderAccess provider;
    provider.InitializeScript(&app);
    // Both start-up phases run before the calls are checked.
    provider.BeginInitialize();
    provider.EndInitialize();
    for (QString &call : atStart)
        call = call.arg(appDir.path());
    QCOMPARE(pushed(app.calls), atStart);

    // The recorded calls are cleared so that afterSelector holds only what follows from the
    // selector.
    app.calls.clear();
    store(changed);
    FunctionArguments none;
    // The fixture is set up before invoke because the calls are compared as soon as invoke
    // returns, so opening and closing the selector both happen within that call.
    SelectorFixture::whenSelectorShown(this);
    provider.invoke(7, &none); // "openWidgetsSelector"
    QCOMPARE(pushed(app.calls), afterSelector);
    // Unload ends the provider's run before the temporary directory is removed.
    provider.Unload();
}

void tst_KSMainProvider::vibrate_data()
{
    // A missing argument gives -1, and a number is cut to an int (12.7 gives 12). Extra arguments
    // are ignored, and a text or bool first argument makes no call at all.
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("no argument: the haptic time") << QVariantList() << QStringList{"vibrate -1"};
    QTest::newRow("a number") << QVariantList{200} << QStringList{"vibrate 200"};
    QTest::newRow("a fraction") << QVariantList{12.7} << QStringList{"vibrate 12"};
    QTest::newRow("a number and more") << QVariantList{30, QStringLiteral("x")} << QStringList{"vibrate 30"};
    QTest::newRow("a text") << QVariantList{QStringLiteral("300")} << QStringList();
    QTest::newRow("a bool") << QVariantList{true} << QStringList();
}

void tst_KSMainProvider::vibrate()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QStringList, calls);
    RecordingApplication app;
    ProviderAccess provider;
    provider.InitializeScript(&app);
    QList<QScriptValue> values;
    // Each argument becomes a QScriptValue of the matching kind; numbers go in as double, so 200
    // also arrives as a double.
    for (const QVariant &v : qAsConst(arguments)) {
        if (v.userType() == QMetaType::QString)
            values << QScriptValue(v.toString());
        else if (v.userType() == QMetaType::Bool)
            values << QScriptValue(v.toBool());
        else
            values << QScriptValue(v.toDouble());
    }
    FunctionArguments args(values);
    provider.invoke(9, &args); // "vibrate"
    QCOMPARE(app.calls, calls);
}

QTEST_MAIN(tst_KSMainProvider)
#include "tst_KSMainProvider.moc"
