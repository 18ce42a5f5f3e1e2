#include "CommandFixture.h"
#include "Registry.h"

#include <QSaveFile>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

// Scripts following registry values with KSCmd.regEventSuscribe: the values handed to the
// handlers (compared by their text, as scripts compare them), sharing one monitor between
// widgets, that nothing reaches scripts from a monitor that is gone (not even through a
// later monitor at its address), values that change their kind, and the monitor's box
// for a path it cannot watch. That a closed
// watch waits for its running callback is the registry's own promise, tested with it.
class tst_RegistryMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void raisesOldAndNewValues();
    void widgetsShareOneMonitor();
    void sameWidgetTwice();
    void otherProcessEdit();
    void kindChanges_data();
    void kindChanges();
    void nothingAfterUnsubscribeOrUnload();
    void queuedChangeReachesNoLaterMonitor();
    void unknownRootBox();

private:
    // Subscribes the script object `who` (a global) to `path`; its handler logs
    // "<who>:<path>|<old>|<new>".
    void subscribe(const char *who, const QString &path);
    // The path as a script's string literal writes it.
    static QString script(QString path) { return path.replace(QLatin1String("\\"), QLatin1String("\\\\")); }
    QStringList log() { return f.run("log.join('\\n')").toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    CommandFixture f;
};

namespace {

const char *const Key = "Software\\Watch";

// Waits on the registry's notification thread until a change of the value was reported to
// every watch begun before this one.
struct Witness
{
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    HANDLE handle = 0;

    static void callback(HANDLE, void *self, Registry::Type, const std::uint8_t *, DWORD)
    {
        auto *w = static_cast<Witness *>(self);
        std::lock_guard<std::mutex> lock(w->mutex);
        ++w->calls;
        w->cv.notify_all();
    }
    explicit Witness(const std::string &name)
    {
        handle = Registry::notifyValue(Registry::HKEY_CURRENT_USER, Key, name, &Witness::callback, this);
    }
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
    }
    ~Witness() { Registry::closeNotification(handle); }
};

// Holds the registry's notification thread inside its first report of a change of one
// value until released. Begun before a monitor of the same value, it is told first, so
// the test can change the registry between the change and the monitor's report of it.
struct Blocker
{
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    HANDLE handle = 0;

    static void callback(HANDLE, void *self, Registry::Type, const std::uint8_t *, DWORD)
    {
        auto *b = static_cast<Blocker *>(self);
        std::unique_lock<std::mutex> lock(b->mutex);
        if (b->entered)
            return;
        b->entered = true;
        b->cv.notify_all();
        b->cv.wait_for(lock, std::chrono::seconds(30), [b] { return b->released; });
    }
    Blocker(const std::string &key, const std::string &name)
    {
        handle = Registry::notifyValue(Registry::HKEY_CURRENT_USER, key, name, &Blocker::callback, this);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    ~Blocker()
    {
        release();
        Registry::closeNotification(handle);
    }
};

} // namespace

void tst_RegistryMonitor::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_RegistryMonitor::init()
{
    QVERIFY(f.init());
    QVERIFY(f.start());
    // Two widget objects: event handlers belong to widget objects.
    for (const char *id : {"w1", "w2"}) {
        KSObject *widget = f.app->Load(f.path("objects/dice.xml"), QString::fromLatin1(id), false, nullptr);
        QVERIFY(widget);
        f.app->SetVariable(QString::fromLatin1(id), widget->scriptThis());
    }
    f.run("var log = [];"
          "function handler(who) { return function(p, o, n) { log.push(who + ':' + p + '|' + String(o) + '|' + n); }; }");
}

void tst_RegistryMonitor::cleanup()
{
    f.cleanup();
}

void tst_RegistryMonitor::subscribe(const char *who, const QString &path)
{
    f.run(QStringLiteral("KSCmd.regEventSuscribe(%1, handler('%1'), '%2')").arg(QLatin1String(who), script(path)));
}

void tst_RegistryMonitor::raisesOldAndNewValues()
{
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Level", 1));
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Name", "a"));
    subscribe("w1", QStringLiteral("HKCU\\Software\\Watch\\Level"));
    subscribe("w1", QStringLiteral("HKEY_CURRENT_USER\\Software\\Watch\\Name"));
    subscribe("w1", QStringLiteral("HKCU\\Software\\Watch\\Later"));
    QVERIFY(MessageBoxes::records().empty());

    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Level", 2));
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Level", 3));
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Name", "b c"));
    QVERIFY(Registry::deleteValue(Registry::HKEY_CURRENT_USER, Key, "Name"));
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Later", 0xFFFFFFFF));
    QTRY_VERIFY2_WITH_TIMEOUT(log().size() == 5, qPrintable(log().join(QLatin1Char(' '))), 30000);
    const QStringList got = log();
    // Each path's changes in order; paths among each other as the registry reports them.
    QCOMPARE(got.filter(QStringLiteral("Level")),
             (QStringList{"w1:HKCU\\Software\\Watch\\Level|1|2", "w1:HKCU\\Software\\Watch\\Level|2|3"}));
    QCOMPARE(got.filter(QStringLiteral("Name")),
             (QStringList{"w1:HKEY_CURRENT_USER\\Software\\Watch\\Name|a|b c",
                          "w1:HKEY_CURRENT_USER\\Software\\Watch\\Name|b c|undefined"}));
    QCOMPARE(got.filter(QStringLiteral("Later")), QStringList{"w1:HKCU\\Software\\Watch\\Later|undefined|-1"});

    // The values are script variants: equal to plain values with ==.
    f.run("var eq = []; KSCmd.regEventSuscribe(w2, function(p, o, n) { eq.push(o == 3, n == 4, typeof n); },"
          " 'HKCU\\\\Software\\\\Watch\\\\Level')");
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Level", 4));
    QTRY_COMPARE_WITH_TIMEOUT(f.run("eq.join(',')").toString(), QStringLiteral("true,true,object"), 30000);
}

void tst_RegistryMonitor::widgetsShareOneMonitor()
{
    const QString path = QStringLiteral("HKCU\\Software\\Watch\\Shared");
    subscribe("w1", path);
    subscribe("w2", path);
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Shared", "x"));
    QTRY_COMPARE_WITH_TIMEOUT(log().size(), 2, 30000);
    const QStringList both = log();
    QCOMPARE(QSet<QString>(both.begin(), both.end()),
             (QSet<QString>{"w1:" + path + "|undefined|x", "w2:" + path + "|undefined|x"}));

    f.run("KSCmd.regEventUnSuscribe(w1, 'HKCU\\\\Software\\\\Watch\\\\Shared'); log = [];");
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Shared", "y"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w2:" + path + "|x|y"}, 30000);

    // Unsubscribing a path never subscribed does nothing, and says nothing.
    f.run("KSCmd.regEventUnSuscribe(w1, 'HKCU\\\\Software\\\\Watch\\\\Nothing');");
    QVERIFY(MessageBoxes::records().empty());

    // The last one gone, the monitor goes: a new subscriber starts from the value as it is.
    f.run("KSCmd.regEventUnSuscribe(w2, 'HKCU\\\\Software\\\\Watch\\\\Shared'); log = [];");
    Witness witness("Shared");
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Shared", "z"));
    QVERIFY(witness.waitFor(1));
    QCoreApplication::processEvents();
    QCOMPARE(log(), QStringList());
    subscribe("w1", path);
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Shared", "w"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w1:" + path + "|z|w"}, 30000);
}

void tst_RegistryMonitor::sameWidgetTwice()
{
    const QString path = QStringLiteral("HKCU\\Software\\Watch\\Twice");
    subscribe("w1", path);
    subscribe("w1", path);
    subscribe("w2", path);
    // The core keeps one handler per widget and event: the first unsubscription ends it.
    f.run("KSCmd.regEventUnSuscribe(w1, 'HKCU\\\\Software\\\\Watch\\\\Twice')");
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Twice", 5));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w2:" + path + "|undefined|5"}, 30000);
    // The count is 2 now (w1 once more, w2): w2's handler stays after w1's second call.
    f.run("KSCmd.regEventUnSuscribe(w1, 'HKCU\\\\Software\\\\Watch\\\\Twice'); log = [];");
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Twice", 6));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w2:" + path + "|5|6"}, 30000);
}

void tst_RegistryMonitor::otherProcessEdit()
{
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Theme", "light"));
    subscribe("w1", QStringLiteral("HKCU\\Software\\Watch\\Theme"));
    // Another program rewrites the file.
    QSaveFile file(QString::fromStdString(DeviceFolder::file("registry.reg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Watch]\n\"Theme\"=\"dark\"\n");
    QVERIFY(file.commit());
    QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w1:HKCU\\Software\\Watch\\Theme|light|dark"}, 30000);
}

void tst_RegistryMonitor::kindChanges_data()
{
    // Values written: "s:text", "d:number", "b:hex bytes", "-" deleted (first: missing),
    // "-key" the value's key deleted.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("raced"); // the last change is written while the one before is being told
    QTest::addColumn<QStringList>("told");
    QTest::newRow("text to a number its bytes could be") << "s:A" << QStringList{"d:65"} << false
                                                         << QStringList{"A|65"};
    QTest::newRow("number to a text") << "d:65" << QStringList{"s:A"} << false << QStringList{"65|A"};
    QTest::newRow("number to a longer text") << "d:1" << QStringList{"s:hello"} << false << QStringList{"1|hello"};
    QTest::newRow("text to binary and back") << "s:x" << QStringList{"b:0102", "s:y"} << false
                                             << QStringList{"x|undefined", "undefined|y"};
    QTest::newRow("missing, a text, then a number") << "-" << QStringList{"s:A", "d:66"} << false
                                                    << QStringList{"undefined|A", "A|66"};
    QTest::newRow("a number told after the next number was written")
        << "s:x" << QStringList{"d:65", "d:66"} << true << QStringList{"x|65", "65|66"};
    QTest::newRow("a text told after a number was written")
        << "d:1" << QStringList{"s:hello", "d:2"} << true << QStringList{"1|hello", "hello|2"};
    // The first change of a value the monitor began without is told with its kind even
    // when the value, or its key, is gone by then.
    QTest::newRow("a number told after the value was deleted")
        << "-" << QStringList{"d:7", "-"} << true << QStringList{"undefined|7", "7|undefined"};
    QTest::newRow("a number told after the key was deleted")
        << "-" << QStringList{"d:7", "-key"} << true << QStringList{"undefined|7", "7|undefined"};
}

void tst_RegistryMonitor::kindChanges()
{
    QFETCH(QString, first);
    QFETCH(QStringList, changes);
    QFETCH(bool, raced);
    QFETCH(QStringList, told);

    auto write = [](const QString &value) {
        const QString data = value.mid(2);
        if (value == QLatin1String("-"))
            return Registry::deleteValue(Registry::HKEY_CURRENT_USER, Key, "Kind");
        if (value == QLatin1String("-key"))
            return Registry::deleteKey(Registry::HKEY_CURRENT_USER, Key);
        if (value.startsWith(QLatin1String("s:")))
            return Registry::setString(Registry::HKEY_CURRENT_USER, Key, "Kind", data.toStdString());
        if (value.startsWith(QLatin1String("d:")))
            return Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Kind", data.toUInt());
        Registry::Value binary;
        binary.type = Registry::Binary;
        const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
        binary.bytes.assign(bytes.begin(), bytes.end());
        return Registry::setValue(Registry::HKEY_CURRENT_USER, Key, "Kind", binary);
    };
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Other", 0));
    if (first != QLatin1String("-"))
        QVERIFY(write(first));
    std::unique_ptr<Blocker> blocker;
    if (raced)
        blocker = std::make_unique<Blocker>(Key, "Kind"); // told before the monitor
    const QString path = QStringLiteral("HKCU\\Software\\Watch\\Kind");
    subscribe("w1", path);
    for (int i = 0; i < changes.size(); ++i) {
        if (raced && i == changes.size() - 1)
            QVERIFY(blocker->waitEntered());
        QVERIFY(write(changes.at(i)));
    }
    if (blocker)
        blocker->release();
    QTRY_COMPARE_WITH_TIMEOUT(log().size(), told.size(), 30000);
    QStringList expected;
    for (const QString &change : told)
        expected << "w1:" + path + "|" + change;
    QCOMPARE(log(), expected);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_RegistryMonitor::nothingAfterUnsubscribeOrUnload()
{
    // A change already on its way to the GUI thread when its monitor goes is dropped.
    subscribe("w1", QStringLiteral("HKCU\\Software\\Watch\\Gone"));
    {
        Witness witness("Gone"); // begun after the monitor: reported after it
        QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Gone", 1));
        QVERIFY(witness.waitFor(1));
    }
    f.run("KSCmd.regEventUnSuscribe(w1, 'HKCU\\\\Software\\\\Watch\\\\Gone')");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(log(), QStringList());

    // Unload ends every monitor still subscribed.
    subscribe("w1", QStringLiteral("HKCU\\Software\\Watch\\Left"));
    subscribe("w2", QStringLiteral("HKCU\\Software\\Watch\\Left"));
    KSCommandProvider::instance()->Unload();
    Witness witness("Left");
    QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, "Left", 1));
    QVERIFY(witness.waitFor(1));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(log(), QStringList());
}

void tst_RegistryMonitor::queuedChangeReachesNoLaterMonitor()
{
    // A change of A is on its way to the GUI thread when A's last subscriber leaves and
    // another widget subscribes to B in the same turn: B's new monitor may be made at the
    // address A's had. A's change must not reach B's handler. Several rounds, as the
    // address is the allocator's choice.
    for (int round = 0; round < 4; ++round) {
        const std::string a = "A" + std::to_string(round);
        const std::string b = "B" + std::to_string(round);
        const QString pathA = QStringLiteral("HKCU\\Software\\Watch\\") + QString::fromStdString(a);
        const QString pathB = QStringLiteral("HKCU\\Software\\Watch\\") + QString::fromStdString(b);
        QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, a, 1));
        QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, b, 10));
        subscribe("w1", pathA);
        {
            Witness witness(a); // begun after the monitor: reported after it
            QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, a, 2));
            QVERIFY(witness.waitFor(1));
        }
        // No event is handled between the two calls.
        f.run(QStringLiteral("log = []; KSCmd.regEventUnSuscribe(w1, '%1')").arg(script(pathA)));
        subscribe("w2", pathB);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(log(), QStringList());
        // B's own changes still come, with B's values.
        QVERIFY(Registry::setDWord(Registry::HKEY_CURRENT_USER, Key, b, 11));
        QTRY_COMPARE_WITH_TIMEOUT(log(), QStringList{"w2:" + pathB + "|10|11"}, 30000);
        f.run(QStringLiteral("KSCmd.regEventUnSuscribe(w2, '%1')").arg(script(pathB)));
    }
}

void tst_RegistryMonitor::unknownRootBox()
{
    subscribe("w1", QStringLiteral("HKXX\\Software\\Watch\\V"));
    QTRY_COMPARE_WITH_TIMEOUT(f.boxTexts(),
                              QStringList{QStringLiteral("Error: Could not register notification for:HKXX\\Software\\Watch\\V")},
                              30000);
}

QTEST_MAIN(tst_RegistryMonitor)
#include "tst_RegistryMonitor.moc"
