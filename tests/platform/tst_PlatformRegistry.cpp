/*
 * Exercises a registry kept as a text file in the device folder: the export-format text it writes
 * and parses back, names that ignore case, tolerant reading of hand-edited files, writes that
 * rename a new file over the old one under a lock file shared by writers, and files or locks that
 * cannot be used. The second half registers callbacks on a whole key or on one value and checks
 * that they run off the main thread, see edits by other processes and by editors, and can be
 * closed from inside or during a callback. init() removes the registry file before each test, and
 * every test shares the temporary device folder that initTestCase() sets once.
 */
#include "DeviceFolder.h"
#include "FifoTrap.h"
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using Reg = Registry;

namespace {

// Key in the local-machine root that most tests read and write.
const char *const Key = "Software\\KestroX";

QString registryFile()
{
    // The path follows DeviceFolder, so it changes when a test points the folder elsewhere and
    // calls reset().
    return QString::fromStdString(DeviceFolder::file("registry.reg"));
}

QByteArray readRegistryFile()
{
    QFile f(registryFile());
    // A missing or unreadable file reads as empty bytes, which the comparisons below treat as no
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file the way another program would: a new file renamed over the old one.
bool replaceRegistryFile(const QByteArray &text)
{
    // QSaveFile writes a temporary and renames it over the target on commit, so the file gets a
    // new inode; the size check fails the call on a short write before anything is committed.
    QSaveFile f(registryFile());
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

bool runPeer(const QStringList &args)
{
    QProcess peer;
    // The program named by PLATFORM_PEER counts as successful only if it ends normally within 20
    // seconds with exit code 0.
    peer.start(QStringLiteral(PLATFORM_PEER), args);
    return peer.waitForFinished(20000) && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
}

QString stringValue(const std::string &key, const std::string &name)
{
    Reg::Value v;
    // Both an absent value and one of another type give "<missing>", so one comparison covers
    // absence and content.
    if (!Reg::value(Reg::HKEY_LOCAL_MACHINE, key, name, v) || v.type != Reg::String)
        return QStringLiteral("<missing>");
    return QString::fromStdString(v.string);
}

// Counts callbacks of one notification.
struct Counter
{
    // Atomic because the callbacks run on the notifier's thread while the test reads the count on
    // the main thread.
    std::atomic<int> calls{0};
    HANDLE handle = 0;

    void watch(const std::string &key, const std::string &name)
    {
        // The lambda captures this, so the Counter must outlive the handle; the destructor closes
        // it first.
        handle = Reg::notify(Reg::HKEY_LOCAL_MACHINE, key, name, [this] { ++calls; });
    }
    // A test that closes the handle early sets it to 0 so that it is not closed a second time
    // here.
    ~Counter()
    {
        if (handle)
            Reg::closeNotification(handle);
    }
};

// Records what a value notification delivers: the data as bytes, "null" for no data, and
// the kinds.
struct ValueWatch
{
    std::mutex mutex;
    QList<QByteArray> seen;
    QList<Reg::Type> kinds;
    HANDLE handle = 0;

    // A null data pointer is recorded as "null", which keeps a deleted value apart from a present
    // value with zero bytes.
    static void callback(HANDLE, void *userData, Reg::Type type, const std::uint8_t *data, DWORD size)
    {
        auto *self = static_cast<ValueWatch *>(userData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.append(data ? QByteArray(reinterpret_cast<const char *>(data), int(size)) : QByteArray("null"));
        self->kinds.append(type);
    }
    void watch(Reg::Root root, const std::string &key, const std::string &name)
    {
        handle = Reg::notifyValue(root, key, name, &ValueWatch::callback, this);
    }
    // Returns a copy taken under the lock, so the test can compare while callbacks keep appending.
    QList<QByteArray> list()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    ~ValueWatch()
    {
        if (handle)
            Reg::closeNotification(handle);
    }
};

// The four bytes of n in host order, the form in which a DWORD value arrives in a value
// notification.
QByteArray dword(quint32 n)
{
    return QByteArray(reinterpret_cast<const char *>(&n), 4);
}

} // namespace

class tst_PlatformRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writesExportFormat();
    void namesAreCaseInsensitive();
    void keysAndSubKeys();
    void readsHandEditedFile_data();
    void readsHandEditedFile();
    void writeReplacesFileAndKeepsOtherEdits();
    void fileThatCannotBeUsed_data();
    void fileThatCannotBeUsed();
    void writeBeyondTheBoundFails();
    void lockFileIsNeverALink();
    void lockHeldByAStoppedWriter();
    void concurrentWritersLoseNothing();
    void staleTemporariesGoAtStart();

    void notifiesInProcessWrites();
    void notifiesOtherProcessEdits();
    void valueNotificationCarriesData();
    void valueNotificationReportsEveryWrite();
    void valueNotificationSeesOtherProcess();
    void followsDeviceFolderMadeAnew();
    void closeFromInsideCallback();
    void closeWaitsForRunningCallback();

private:
    QTemporaryDir deviceDir;
};

void tst_PlatformRegistry::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
    // Confirms the environment variable took effect before any test touches the file.
    QCOMPARE(QString::fromStdString(DeviceFolder::path()), deviceDir.path());
}

void tst_PlatformRegistry::init()
{
    QFile::remove(registryFile());
}

void tst_PlatformRegistry::writesExportFormat()
{
    Reg::Value blob;
    blob.type = Reg::Binary;
    blob.bytes = {0x01, 0x02, 0xff};
    Reg::Value empty;
    empty.type = Reg::Binary;
    // The path holds backslashes and quotes, so the expected text below shows each one escaped
    // with a backslash.
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "AppPath", "C:\\Program Files\\\"K\""));
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Count", 42));
    QVERIFY(Reg::setValue(Reg::HKEY_LOCAL_MACHINE, Key, "Blob", blob));
    QVERIFY(Reg::setValue(Reg::HKEY_LOCAL_MACHINE, Key, "Empty", empty));
    QVERIFY(Reg::setString(Reg::HKEY_CURRENT_USER, "Software\\A", "Lines", "one\ntwo"));

    // Roots appear in the order first written, a blank line between sections; 42 becomes the eight
    // lowercase hex digits 0000002a, binary is comma-separated hex, an empty binary is "hex:" with
    // nothing after it, and the newline is written as \n.
    QCOMPARE(readRegistryFile(), QByteArray("REGEDIT4\n"
                                            "\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\KestroX]\n"
                                            "\"AppPath\"=\"C:\\\\Program Files\\\\\\\"K\\\"\"\n"
                                            "\"Count\"=dword:0000002a\n"
                                            "\"Blob\"=hex:01,02,ff\n"
                                            "\"Empty\"=hex:\n"
                                            "\n"
                                            "[HKEY_CURRENT_USER\\Software\\A]\n"
                                            "\"Lines\"=\"one\\ntwo\"\n"));

    // Read back through a fresh parse of the same text.
    const QByteArray text = readRegistryFile();
    // Removing the file and writing the same text again makes the values below come from parsing
    // it.
    QFile::remove(registryFile());
    QVERIFY(replaceRegistryFile(text));
    Reg::Value v;
    QCOMPARE(stringValue(Key, "AppPath"), QStringLiteral("C:\\Program Files\\\"K\""));
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "Count", v));
    QCOMPARE(v.type, Reg::DWord);
    QCOMPARE(v.dword, DWORD(42));
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "Blob", v));
    QCOMPARE(v.type, Reg::Binary);
    QVERIFY(v.bytes == blob.bytes);
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "Empty", v));
    QCOMPARE(v.type, Reg::Binary);
    QVERIFY(v.bytes.empty());
    QVERIFY(Reg::value(Reg::HKEY_CURRENT_USER, "Software\\A", "Lines", v));
    QCOMPARE(v.string, std::string("one\ntwo"));
    // The same path under another root is a different key.
    QVERIFY(!Reg::value(Reg::HKEY_LOCAL_MACHINE, "Software\\A", "Lines", v));
}

void tst_PlatformRegistry::namesAreCaseInsensitive()
{
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, "Software\\Kestro", "Name", "a"));
    // Other case and a trailing backslash name the same key and value; the second write replaces
    // the first, while the spelling first written stays in the file and in valueNames.
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\KESTRO\\", "NAME", "b"));
    QCOMPARE(stringValue("software\\kestro", "name"), QStringLiteral("b"));
    QCOMPARE(Reg::valueNames(Reg::HKEY_LOCAL_MACHINE, "Software\\Kestro"), std::vector<std::string>{"Name"});
    const QByteArray text = readRegistryFile();
    QVERIFY(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Kestro]\n\"Name\"=\"b\"\n"));
    // Both writes land in one section, so only one header exists.
    QCOMPARE(text.count("[HKEY"), 1);

    QVERIFY(Reg::deleteValue(Reg::HKEY_LOCAL_MACHINE, "software\\KESTRO", "nAmE"));
    // A second delete of the same value reports failure.
    QVERIFY(!Reg::deleteValue(Reg::HKEY_LOCAL_MACHINE, "software\\KESTRO", "nAmE"));
    QCOMPARE(stringValue("Software\\Kestro", "Name"), QStringLiteral("<missing>"));
}

void tst_PlatformRegistry::keysAndSubKeys()
{
    QVERIFY(Reg::createKey(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Themes\\Dark"));
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Plugins", "On", 1));
    QVERIFY(Reg::createKey(Reg::HKEY_LOCAL_MACHINE, "software\\kestrox\\themes\\LIGHT"));

    QVERIFY(Reg::keyExists(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX")); // implied by its sub-keys
    QVERIFY(!Reg::keyExists(Reg::HKEY_CURRENT_USER, "Software\\KestroX"));
    // Sub-keys come back in the order created, spelled as first written; LIGHT goes under the
    // existing Themes despite the different case.
    QCOMPARE(Reg::subKeys(Reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrox"), (std::vector<std::string>{"Themes", "Plugins"}));
    QCOMPARE(Reg::subKeys(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Themes"), (std::vector<std::string>{"Dark", "LIGHT"}));

    // Deleting a key removes its sub-keys with it, and deleting it again then fails.
    QVERIFY(Reg::deleteKey(Reg::HKEY_LOCAL_MACHINE, "software\\kestrox\\THEMES"));
    QVERIFY(!Reg::keyExists(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Themes\\Dark"));
    QCOMPARE(Reg::subKeys(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX"), std::vector<std::string>{"Plugins"});
    QVERIFY(!Reg::deleteKey(Reg::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Themes"));
    QVERIFY(!Reg::deleteKey(Reg::HKEY_LOCAL_MACHINE, "")); // a root stays

    // A name that could not be kept on one line of the file is refused.
    QVERIFY(!Reg::createKey(Reg::HKEY_LOCAL_MACHINE, "Software\nEvil"));
}

void tst_PlatformRegistry::readsHandEditedFile_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("type");    // Registry::Type of "X", None when skipped
    QTest::addColumn<QByteArray>("data"); // string, dword in decimal, or hex bytes

    QTest::newRow("string") << QByteArray("\"X\"=\"hello\"") << int(Reg::String) << QByteArray("hello");
    QTest::newRow("escapes") << QByteArray("\"X\"=\"a\\\\b\\\"c\"") << int(Reg::String) << QByteArray("a\\b\"c");
    // Leading spaces, spaces around the equals sign and a carriage return at the end are all
    // accepted.
    QTest::newRow("spaces and CRLF") << QByteArray("  \"X\" = \"v\"\r") << int(Reg::String) << QByteArray("v");
    QTest::newRow("dword upper case") << QByteArray("\"X\"=dword:0000002A") << int(Reg::DWord) << QByteArray("42");
    // A trailing backslash continues the hex list on the next line, whose leading spaces are
    // skipped.
    QTest::newRow("hex over two lines") << QByteArray("\"X\"=hex:01,02,\\\n  0a") << int(Reg::Binary)
                                        << QByteArray("01020a");
    // From here each row makes X unreadable: the value reads as absent, and only that line is
    // dropped.
    QTest::newRow("unterminated string") << QByteArray("\"X\"=\"abc") << int(Reg::None) << QByteArray();
    QTest::newRow("text after string") << QByteArray("\"X\"=\"a\" junk") << int(Reg::None) << QByteArray();
    QTest::newRow("bad dword") << QByteArray("\"X\"=dword:xyz") << int(Reg::None) << QByteArray();
    // Nine hex digits exceed a DWORD and the line is refused.
    QTest::newRow("dword too long") << QByteArray("\"X\"=dword:123456789") << int(Reg::None) << QByteArray();
    QTest::newRow("bad hex byte") << QByteArray("\"X\"=hex:01,zz") << int(Reg::None) << QByteArray();
    QTest::newRow("unknown type") << QByteArray("\"X\"=hex(2):41,00") << int(Reg::None) << QByteArray();
    QTest::newRow("no equals") << QByteArray("\"X\" \"a\"") << int(Reg::None) << QByteArray();
    QTest::newRow("unquoted name") << QByteArray("X=\"a\"") << int(Reg::None) << QByteArray();
    // The length is given because the text holds a zero byte.
    QTest::newRow("binary junk") << QByteArray("\x01\xff\"X\x00=", 6) << int(Reg::None) << QByteArray();
    // X under an unknown root must reach no key; the header after it brings the tested key back so
    // that Y still loads.
    QTest::newRow("section of an unknown root")
        << QByteArray("[HKEY_NOWHERE\\Software\\KestroX]\n\"X\"=\"1\"\n[HKEY_LOCAL_MACHINE\\Software\\KestroX]")
        << int(Reg::None) << QByteArray();
    // The header lacks its closing bracket, yet it still ends the section before it, so the X line
    // after it lands in no key.
    QTest::newRow("broken section header")
        << QByteArray("[HKEY_LOCAL_MACHINE\\Software\\Other\n\"X\"=\"1\"\n[HKEY_LOCAL_MACHINE\\Software\\KestroX]")
        << int(Reg::None) << QByteArray();
}

void tst_PlatformRegistry::readsHandEditedFile()
{
    QFETCH(QByteArray, line);
    QFETCH(int, type);
    QFETCH(QByteArray, data);

    // A comment and a value outside any section come first; neither may reach the key, and Y after
    // the tested line shows the parser recovers.
    QVERIFY(replaceRegistryFile("REGEDIT4\n\n; a comment\n\"X\"=\"outside any key\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\KestroX]\n"
                                + line + "\n\"Y\"=\"ok\"\n"));
    Reg::Value v;
    const bool found = Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "X", v);
    // A value not found counts as None, so one comparison covers rows that load and rows that are
    // skipped.
    QCOMPARE(found ? int(v.type) : int(Reg::None), type);
    if (type == Reg::String)
        QCOMPARE(QByteArray::fromStdString(v.string), data);
    else if (type == Reg::DWord)
        QCOMPARE(QByteArray::number(v.dword), data);
    else if (type == Reg::Binary)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(v.bytes.data()), int(v.bytes.size())).toHex(), data);
    // The lines after a bad one still load.
    QCOMPARE(stringValue(Key, "Y"), QStringLiteral("ok"));
}

void tst_PlatformRegistry::writeReplacesFileAndKeepsOtherEdits()
{
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "A", "1"));
    QCOMPARE(stringValue(Key, "A"), QStringLiteral("1")); // cached now

    // Another program adds a value behind this process's back.
    QByteArray text = readRegistryFile();
    text.append("\"B\"=\"2\"\n");
    // The edit arrives by rename, as another program would make it.
    QVERIFY(replaceRegistryFile(text));
    struct stat before;
    QCOMPARE(::stat(registryFile().toLocal8Bit().constData(), &before), 0);

    // B is seen although A was read before the edit, so reads notice a file replaced by another
    // process.
    QCOMPARE(stringValue(Key, "B"), QStringLiteral("2"));
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "C", "3"));
    struct stat after;
    QCOMPARE(::stat(registryFile().toLocal8Bit().constData(), &after), 0);
    QVERIFY(before.st_ino != after.st_ino); // renamed over, not rewritten in place
    // The written file is readable and writable by its owner only.
    QCOMPARE(after.st_mode & 0777, mode_t(0600));
    const QByteArray now = readRegistryFile();
    // The write merges into the file as it stands now, keeping B and adding C after it.
    QVERIFY(now.contains("\"A\"=\"1\"\n\"B\"=\"2\"\n\"C\"=\"3\"\n"));

    // The rename leaves no temporary behind in the folder.
    const QStringList leftovers = QDir(deviceDir.path()).entryList({QStringLiteral("*tmp*")}, QDir::Files);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
}

void tst_PlatformRegistry::fileThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced"); // a write puts a registry file in its place
    QTest::addColumn<QString>("problem"); // what lastProblem() says after the write
    // A file beyond the bound is moved aside as "registry.reg.bad", with its data, and the
    // registry starts anew.
    QTest::newRow("beyond the bound (sparse, 64 GB)") << "huge" << true << QString();
    // A pipe holds no data: it is replaced (as an entry), never read from or written to.
    QTest::newRow("a pipe") << "fifo" << true << QString();
    QTest::newRow("a link to a pipe") << "link" << true << QString();
    // A folder is not replaced, and the failure names it.
    QTest::newRow("a folder") << "folder" << false << registryFile() + QStringLiteral(" is a folder");
    QTest::newRow("a folder as the lock file") << "lock folder" << false
                                               << QString::fromStdString(DeviceFolder::file("registry.lock"))
            + QStringLiteral(" is a folder");
}

// A registry file that is no regular file within its bound reads as empty, at once.
void tst_PlatformRegistry::fileThatCannotBeUsed()
{
    QFETCH(QString, kind);
    QFETCH(bool, replaced);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<FifoTrap> fifo;
    const QString lock = QString::fromStdString(DeviceFolder::file("registry.lock"));
    // For the link row the pipe lives in another directory and the registry file is a symbolic
    // link to it; otherwise the pipe takes the registry file's own place.
    const QString pipe = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("pipe")) : registryFile();
    if (kind == QLatin1String("huge")) {
        QVERIFY(replaceRegistryFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KestroX]\n\"A\"=\"1\"\n"));
        // Resizing to 64 << 30 bytes makes a sparse file past the bound without filling the disk.
        QVERIFY(QFile::resize(registryFile(), Q_INT64_C(64) << 30));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(registryFile()));
    } else if (kind == QLatin1String("lock folder")) {
        QFile::remove(lock);
        QVERIFY(QDir().mkpath(lock));
    } else {
        fifo = std::make_unique<FifoTrap>(pipe);
        QVERIFY(fifo->isMade());
        if (pipe != registryFile())
            QVERIFY(QFile::link(pipe, registryFile()));
    }

    Reg::Value v;
    // Every kind reads as empty at once: no value and no key.
    QVERIFY(!Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "A", v));
    QVERIFY(!Reg::keyExists(Reg::HKEY_LOCAL_MACHINE, Key));
    // The write succeeds exactly when a regular file can take the place; for the folder kinds it
    // fails.
    QCOMPARE(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "B", "2"), replaced);
    const QString said = QString::fromStdString(Reg::lastProblem());
    // An empty expected problem means lastProblem() must itself be empty after the write.
    QVERIFY2(problem.isEmpty() ? said.isEmpty() : said.endsWith(problem), qPrintable(said));
    const QFileInfo file(registryFile());
    if (replaced) {
        QVERIFY(file.isFile() && !file.isSymLink());
        QCOMPARE(stringValue(Key, "B"), QStringLiteral("2"));
    }
    if (kind == QLatin1String("huge"))
        QCOMPARE(QFileInfo(registryFile() + QStringLiteral(".bad")).size(), Q_INT64_C(64) << 30);
    if (fifo) {
        QVERIFY(!fifo->sprung());
        if (pipe != registryFile())
            QVERIFY(QFileInfo::exists(pipe) && !QFileInfo(pipe).isFile());
    }
    // Cleans up every kind, since a folder, a moved-aside file or a lock folder left here would
    // break the next rows and tests.
    QDir(registryFile()).removeRecursively();
    QFile::remove(registryFile() + QStringLiteral(".bad"));
    QDir(lock).removeRecursively();
}

// No write makes a file that the next read would refuse.
void tst_PlatformRegistry::writeBeyondTheBoundFails()
{
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "A", "1"));
    const QByteArray before = readRegistryFile();
    // A 16 MiB string would make a file past the bound, so the write fails and the file stays byte
    // for byte as it was.
    QVERIFY(!Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Big", std::string(16 * 1024 * 1024, 'x')));
    QCOMPARE(readRegistryFile(), before);
    Reg::Value v;
    QVERIFY(!Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "Big", v));
    // A 1000-byte value still writes, so the refusal above came from the size alone.
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Small", std::string(1000, 'x')));
}

// The lock of the writers is a file of the device folder: a link standing as it is
// replaced, never followed. Followed, every write locked the file it named, and waited for
// ever on a file some other program holds locked.
void tst_PlatformRegistry::lockFileIsNeverALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lock = QString::fromStdString(DeviceFolder::file("registry.lock"));
    const QString target = dir.filePath(QStringLiteral("held"));
    QFile::remove(lock);
    // Removes the lock path whatever the outcome, so later tests start with no link there.
    const auto removeLock = qScopeGuard([&lock] { QFile::remove(lock); });
    QFile held(target);
    QVERIFY(held.open(QIODevice::ReadWrite));
    // This process holds an exclusive lock on the link's target, so a write that followed the link
    // would block.
    QCOMPARE(::flock(held.handle(), LOCK_EX), 0);
    QVERIFY(QFile::link(target, lock));

    std::atomic<bool> done{false};
    std::atomic<bool> written{false};
    // The write runs on its own thread so that a blocked write shows up as a timeout instead of a
    // hung test.
    std::thread writer([&] {
        written = Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "A", "1");
        done = true;
    });
    // A write left waiting ends once the other lock is let go.
    const auto release = qScopeGuard([&] {
        ::flock(held.handle(), LOCK_UN);
        // The guard unlocks the target before joining, so even a write stuck on it can finish and
        // be joined.
        writer.join();
    });
    // Generous: only a write waiting on the other file's lock takes longer.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(written);
    QCOMPARE(stringValue(Key, "A"), QStringLiteral("1"));
    const QFileInfo file(lock);
    // The link has been replaced by a regular lock file.
    QVERIFY(file.isFile() && !file.isSymLink());
    // The target stays empty: nothing was written through the link.
    QCOMPARE(held.size(), Q_INT64_C(0));
}

// A writer in another process stopped (Ctrl+Z, a debugger) while it holds the lock of the
// writers: a write does not wait for ever; it fails, naming the holder, and goes through
// once the holder is gone.
void tst_PlatformRegistry::lockHeldByAStoppedWriter()
{
    const QByteArray lock = QByteArray::fromStdString(DeviceFolder::file("registry.lock"));
    int ready[2];
    // The pipe tells the parent when the child holds the lock; O_CLOEXEC keeps both ends out of
    // processes started later.
    QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t parent = ::getpid();
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child takes an exclusive lock, reports through the pipe, then stops itself with
        // SIGSTOP while still holding it; any failure ends it with exit code 1.
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Comparing getppid() with the saved pid catches a parent that died before the death
        // signal was set.
        if (::getppid() != parent || fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) == 1)
            ::raise(SIGSTOP);
        ::_exit(1);
    }
    ::close(ready[1]);
    bool reaped = false;
    // On any early return the child is killed and reaped, and the read end is closed.
    const auto end = qScopeGuard([&] {
        if (!reaped) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        ::close(ready[0]);
    });
    // A bound for a holder that never takes the lock, far beyond its start on a loaded machine.
    struct pollfd taken{ready[0], POLLIN, 0};
    char byte = 0;
    // Waits up to 60 seconds for the byte, so the lock is surely held before the write is tried.
    QVERIFY(::poll(&taken, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1);

    // The write gives up on the stopped holder instead of waiting, and lastProblem() names its
    // pid.
    QVERIFY(!Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Held", "1"));
    const QString said = QString::fromStdString(Reg::lastProblem());
    QVERIFY2(said.contains(QStringLiteral("held locked by process %1 (").arg(holder)), qPrintable(said));
    ::kill(holder, SIGKILL);
    // Reaping ensures the dead holder's lock is gone before the retry.
    reaped = ::waitpid(holder, nullptr, 0) == holder;
    QVERIFY(reaped);
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Held", "1"));
    QCOMPARE(stringValue(Key, "Held"), QStringLiteral("1"));
}

void tst_PlatformRegistry::concurrentWritersLoseNothing()
{
    const int count = 25;
    std::vector<std::unique_ptr<QProcess>> peers;
    // Three other processes each write 25 values prefixed p0_, p1_ or p2_ while this one writes
    // its own 25; 4 × 25 = 100 names must remain, so no writer lost another's values.
    for (int p = 0; p < 3; ++p) {
        peers.push_back(std::make_unique<QProcess>());
        peers.back()->start(QStringLiteral(PLATFORM_PEER),
                            {QStringLiteral("registry-set-many"), QString::fromLatin1(Key),
                             QStringLiteral("p%1_").arg(p), QString::number(count)});
    }
    for (int i = 0; i < count; ++i)
        QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "self_" + std::to_string(i), DWORD(i)));
    for (auto &peer : peers) {
        QVERIFY(peer->waitForFinished(20000));
        QCOMPARE(peer->exitCode(), 0);
    }
    QCOMPARE(Reg::valueNames(Reg::HKEY_LOCAL_MACHINE, Key).size(), size_t(4 * count));
    Reg::Value v;
    QVERIFY(Reg::value(Reg::HKEY_LOCAL_MACHINE, Key, "p2_24", v));
    // p2_24 is the last value of the third process and holds 24.
    QCOMPARE(v.dword, DWORD(24));
}

// A writer killed between making its temporary and the rename leaves "<file>.tmpXXXXXX"
// behind. The first use of the device folder in a process removes those, however recent,
// but never a temporary that a live writer holds locked, nor files that only look similar.
// A write itself leaves no temporary.
void tst_PlatformRegistry::staleTemporariesGoAtStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes a short file and, when old is set, backdates its access and change times by an hour.
    auto make = [&](const QString &name, bool old) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("half a fi");
        f.close();
        if (old) {
            const utimbuf times{::time(nullptr) - 3600, ::time(nullptr) - 3600};
            ::utime(QFile::encodeName(path).constData(), &times);
        }
        return path;
    };
    // A temporary of the registry file, an hour old.
    const QString stale = make(QStringLiteral("registry.reg.tmpAb3XyZ"), true);
    const QString staleScreen = make(QStringLiteral("screen.tmp0a1B2c"), true);
    // A recent temporary, still removed: age does not protect it.
    const QString fresh = make(QStringLiteral("registry.reg.tmpNew123"), false);
    // Locked below as a live writer would hold it, so it must survive.
    const QString held = make(QStringLiteral("sip.tmpHeLd42"), true);
    // No suffix after ".tmp", so it only looks like a temporary.
    const QString other = make(QStringLiteral("notes.tmp"), true);
    // One character longer than the others' suffix, so it is kept.
    const QString longer = make(QStringLiteral("registry.reg.tmpAb3XyZ7"), true);
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(heldFd >= 0);
    QCOMPARE(::flock(heldFd, LOCK_EX), 0);

    qputenv("KESTRO_DEVICE_DIR", dir.path().toLocal8Bit());
    // This reset is the first use of the new folder in the process, so the sweep runs here.
    DeviceFolder::reset();
    QCOMPARE(QString::fromStdString(DeviceFolder::path()), dir.path());
    QVERIFY(!QFile::exists(stale));
    QVERIFY(!QFile::exists(staleScreen));
    QVERIFY(!QFile::exists(fresh));
    QVERIFY(QFile::exists(held));
    QVERIFY(QFile::exists(other));
    QVERIFY(QFile::exists(longer));
    ::close(heldFd);

    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Count", 1));
    QStringList left = QDir(dir.path()).entryList({QStringLiteral("registry.reg.tmp*")}, QDir::Files);
    left.sort();
    // The write made no temporary of its own; only the longer lookalike is left.
    QCOMPARE(left, QStringList({QStringLiteral("registry.reg.tmpAb3XyZ7")}));

    // Points back to the shared folder, which later tests expect.
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
    QCOMPARE(QString::fromStdString(DeviceFolder::path()), deviceDir.path());
}

void tst_PlatformRegistry::notifiesInProcessWrites()
{
    // Count exists before the watches, so the first write below is a change of the value.
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Count", 0));
    Counter count;
    Counter wholeKey;
    std::atomic<bool> onMainThread{false};
    const auto mainThread = std::this_thread::get_id();
    // Registered as "COUNT" to show value watches ignore case; the callback records whether it
    // ever runs on the main thread.
    count.handle = Reg::notify(Reg::HKEY_LOCAL_MACHINE, Key, "COUNT", [&] {
        if (std::this_thread::get_id() == mainThread)
            onMainThread = true;
        ++count.calls;
    });
    // An empty value name watches the whole key.
    wholeKey.watch(Key, "");
    QVERIFY(count.handle && wholeKey.handle);

    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Count", 1));
    QTRY_COMPARE(count.calls.load(), 1);
    QTRY_COMPARE(wholeKey.calls.load(), 1);
    QVERIFY(!onMainThread);

    // Another value of the key: only the whole-key watch fires.
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Other", "x"));
    QTRY_COMPARE(wholeKey.calls.load(), 2);
    // Writing the same data again is no change.
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "count", 1));
    // A change to Other fires only the whole-key watch; the count watch stays at one call.
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Other", "y"));
    QTRY_COMPARE(wholeKey.calls.load(), 3);
    QCOMPARE(count.calls.load(), 1);

    // Deleting the key is a change both to the watched value and to the key.
    QVERIFY(Reg::deleteKey(Reg::HKEY_LOCAL_MACHINE, Key));
    QTRY_COMPARE(count.calls.load(), 2);
    QTRY_COMPARE(wholeKey.calls.load(), 4);

    // Closed: later changes are not reported.
    Reg::closeNotification(count.handle);
    count.handle = 0;
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Count", 5));
    // The whole-key watch still sees this write, so the closed watch did have a change it would
    // have reported.
    QTRY_COMPARE(wholeKey.calls.load(), 5);
    QCOMPARE(count.calls.load(), 2);
}

void tst_PlatformRegistry::notifiesOtherProcessEdits()
{
    QVERIFY(Reg::setString(Reg::HKEY_LOCAL_MACHINE, Key, "Theme", "light"));
    Counter theme;
    theme.watch(Key, "Theme");
    QVERIFY(theme.handle);

    // The other process writes the name in lower case, and the watch on "Theme" still fires.
    QVERIFY(runPeer({QStringLiteral("registry-set"), QString::fromLatin1(Key), QStringLiteral("theme"),
                     QStringLiteral("dark")}));
    QTRY_COMPARE(theme.calls.load(), 1);
    QCOMPARE(stringValue(Key, "Theme"), QStringLiteral("dark"));

    // An edit in place by a text editor, same size as before.
    QByteArray text = readRegistryFile();
    // "dark" and "dusk" have the same length, so the file keeps its size.
    text.replace("\"dark\"", "\"dusk\"");
    QFile f(registryFile());
    // Truncating and writing keeps the same inode, unlike the rename used elsewhere.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QTRY_COMPARE(theme.calls.load(), 2);
    QCOMPARE(stringValue(Key, "Theme"), QStringLiteral("dusk"));
}

void tst_PlatformRegistry::valueNotificationCarriesData()
{
    // Watched before the key exists: creating the key alone is no change of the value.
    ValueWatch name;
    name.watch(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name");
    QVERIFY(name.handle);
    // Creating the key and writing another value in it report nothing, as the first comparison
    // below shows.
    QVERIFY(Reg::createKey(Reg::HKEY_CURRENT_USER, "Software\\Watched"));
    QVERIFY(Reg::setString(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Other", "x"));

    // A string arrives as UTF-16 with its terminating zero; case of the name does not matter.
    QVERIFY(Reg::setString(Reg::HKEY_CURRENT_USER, "Software\\Watched", "NAME", "h\xc3\xa9\xf0\x9f\x98\x80"));
    const QString text = QStringLiteral("h\u00e9") + QString::fromUcs4(U"\U0001F600");
    // h, é, the surrogate pair and the terminator are five UTF-16 units: 10 bytes.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
    QTRY_COMPARE(name.list(), QList<QByteArray>{utf16});
    QCOMPARE(utf16.size(), 10);

    // An empty string arrives as a lone terminator (two zero bytes), the DWORD as its four bytes,
    // the empty binary as empty data, and the delete as null with kind None.
    QVERIFY(Reg::setString(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name", ""));
    QVERIFY(Reg::setDWord(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name", 0x01020304));
    Reg::Value empty;
    empty.type = Reg::Binary;
    QVERIFY(Reg::setValue(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name", empty));
    QVERIFY(Reg::deleteValue(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name"));
    QVERIFY(Reg::setDWord(Reg::HKEY_CURRENT_USER, "Software\\Watched", "Name", 7));
    // Deleting an ancestor key removes the watched value and is reported as null.
    QVERIFY(Reg::deleteKey(Reg::HKEY_CURRENT_USER, "Software"));
    // A present value with no bytes still comes with data (empty, not "null").
    QTRY_COMPARE(name.list(), (QList<QByteArray>{utf16, QByteArray(2, '\0'), dword(0x01020304), QByteArray(""),
                                                 "null", dword(7), "null"}));
    QVERIFY(!name.list().at(3).isNull());
    // Each with the kind it was written with.
    std::lock_guard<std::mutex> lock(name.mutex);
    QCOMPARE(name.kinds, (QList<Reg::Type>{Reg::String, Reg::String, Reg::DWord, Reg::Binary, Reg::None, Reg::DWord,
                                           Reg::None}));
}

void tst_PlatformRegistry::valueNotificationReportsEveryWrite()
{
    // Quick writes in a row are each reported, in order, to every watch of the value;
    // a watch begun after some writes sees only the later ones.
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Level", 1));
    ValueWatch first;
    first.watch(Reg::HKEY_LOCAL_MACHINE, Key, "Level");
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Level", 2));
    ValueWatch second;
    second.watch(Reg::HKEY_LOCAL_MACHINE, Key, "Level");
    QList<QByteArray> expected{dword(2)};
    // Writes 3 to 39 in a row, 37 writes with no pause between them.
    for (quint32 n = 3; n < 40; ++n) {
        QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "Level", n));
        expected.append(dword(n));
    }
    QTRY_COMPARE(first.list(), expected);
    // The second watch began after 2 was written, so its expected list starts at 3.
    expected.removeFirst();
    // The second watch may still be handed the write of 2 that the notifier thread had
    // not delivered yet when the watch began; every later write comes once, in order.
    QTRY_VERIFY(second.list().size() >= expected.size());
    QList<QByteArray> seen = second.list();
    if (seen.size() == expected.size() + 1 && seen.first() == dword(2))
        seen.removeFirst();
    QCOMPARE(seen, expected);
}

void tst_PlatformRegistry::valueNotificationSeesOtherProcess()
{
    ValueWatch theme;
    theme.watch(Reg::HKEY_LOCAL_MACHINE, Key, "Theme");
    QVERIFY(theme.handle);
    QVERIFY(runPeer({QStringLiteral("registry-set"), QString::fromLatin1(Key), QStringLiteral("theme"),
                     QStringLiteral("ab")}));
    // "ab" arrives as UTF-16 with its terminator: six bytes.
    QTRY_COMPARE(theme.list(), QList<QByteArray>{QByteArray("a\0b\0\0\0", 6)});

    // Closed: nothing more arrives.
    Reg::closeNotification(theme.handle);
    theme.handle = 0;
    Counter witness;
    // A watch still open on the same value proves the second edit was delivered, so the single
    // entry below comes from the close and not from timing.
    witness.watch(Key, "Theme");
    QVERIFY(runPeer({QStringLiteral("registry-set"), QString::fromLatin1(Key), QStringLiteral("theme"),
                     QStringLiteral("cd")}));
    QTRY_COMPARE(witness.calls.load(), 1);
    QCOMPARE(theme.list().size(), 1);
}

// The device folder removed and made anew at once (as a reset does), often on the inode
// of the old one: edits by another program in the new folder are still reported.
void tst_PlatformRegistry::followsDeviceFolderMadeAnew()
{
    ValueWatch theme;
    theme.watch(Reg::HKEY_LOCAL_MACHINE, Key, "Theme");
    QVERIFY(theme.handle);
    // Ten rounds of removing the folder, making it again and writing the file; each new value must
    // reach the watch made before the first round.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(QDir(deviceDir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(deviceDir.path()));
        const QByteArray value = "v" + QByteArray::number(i);
        QVERIFY(replaceRegistryFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + QByteArray(Key) + "]\n\"Theme\"=\"" + value
                                    + "\"\n"));
        QByteArray utf16;
        // Builds the expected UTF-16 of the ASCII value: each byte followed by a zero, the
        // terminator included.
        for (char c : value + '\0')
            utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        // Compares only the latest entry, with a long timeout for the watch to follow the new
        // folder.
        QTRY_COMPARE_WITH_TIMEOUT(theme.list().value(theme.list().size() - 1), utf16, 30000);
    }
}

void tst_PlatformRegistry::closeFromInsideCallback()
{
    Counter witness;
    witness.watch(Key, "");
    std::atomic<int> calls{0};
    HANDLE self = 0;
    std::mutex m;
    std::unique_lock<std::mutex> hold(m); // keeps the callback from reading `self` too early
    self = Reg::notify(Reg::HKEY_LOCAL_MACHINE, Key, "", [&] {
        std::lock_guard<std::mutex> lock(m);
        ++calls;
        Reg::closeNotification(self); // must not wait for itself
    });
    // Released only once notify() has returned and self holds the handle.
    hold.unlock();
    QVERIFY(self);

    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "N", 1));
    QTRY_COMPARE(calls.load(), 1);
    QTRY_COMPARE(witness.calls.load(), 1);
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "N", 2));
    QTRY_COMPARE(witness.calls.load(), 2);
    // The closed watch stays at one call although the witness sees the next change.
    QCOMPARE(calls.load(), 1);
}

void tst_PlatformRegistry::closeWaitsForRunningCallback()
{
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool closing = false;
    std::atomic<bool> finished{false};
    // The callback signals that it is running, waits until the test is about to close, then sleeps
    // before setting finished.
    const HANDLE h = Reg::notify(Reg::HKEY_LOCAL_MACHINE, Key, "", [&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return closing; });
        lock.unlock();
        // Give a closeNotification() that does not wait the chance to return now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    QVERIFY(h);
    // Triggers the callback on the notifier's thread.
    QVERIFY(Reg::setDWord(Reg::HKEY_LOCAL_MACHINE, Key, "N", 7));
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits up to 10 seconds for the callback to be running before closing.
        QVERIFY(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
        closing = true;
        cv.notify_all();
    }
    Reg::closeNotification(h);
    // closeNotification() returns only after the running callback has ended, so finished is
    // already set.
    QVERIFY(finished);
}

QTEST_GUILESS_MAIN(tst_PlatformRegistry)
#include "tst_PlatformRegistry.moc"
