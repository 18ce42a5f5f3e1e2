/*
 * Checks the device-side primitives one at a time: where the device folder lives and how it is
 * made, screen metrics read from and written to its screen file, the tick counter across its wrap,
 * named events and waits over events and queues, point-to-point queues, power records, the message
 * box sink and handler, the input panel, session bus detection, the runtime folder, the bounded
 * regular-file reader, descriptor ownership and whole-file replacement of state files.
 * initTestCase points the device folder at a temporary directory through KESTRO_DEVICE_DIR. init
 * deletes the screen, sip and messageboxes.log files before each test, so reads start from
 * defaults. Tests that change environment variables put them back with a scope guard.
 */
#include "DeviceFolder.h"
#include "FifoTrap.h"
#include "InputPanel.h"
#include "MessageBoxes.h"
#include "NamedEvent.h"
#include "NoSessionBus.h"
#include "PointToPointQueue.h"
#include "PowerNotifications.h"
#include "ProcessorClock.h"
#include "RegularFile.h"
#include "RuntimeFolder.h"
#include "SystemMetrics.h"
#include "TickCount.h"
#include "UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path of a named file inside the device folder, as DeviceFolder::file gives it, turned into a
// QString.
QString deviceFile(const char *name)
{
    return QString::fromStdString(DeviceFolder::file(name));
}

// The descriptors this process holds open.
int openDescriptors()
{
    // Each entry of /proc/self/fd is one open descriptor. The listing holds one open of its own
    // while it reads, so this count is only compared with another count taken the same way.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

bool isOpen(int fd)
{
    // F_GETFD returns -1 for a number that is not an open descriptor, so this tells open from
    // closed without changing anything.
    return ::fcntl(fd, F_GETFD) != -1;
}

bool writeDeviceFile(const char *name, const QByteArray &text)
{
    QFile f(deviceFile(name));
    // True only if the open, a write of every byte and the flush all succeed. Truncate drops any
    // longer old contents.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() && f.flush();
}

} // namespace

class tst_PlatformPrimitives : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void deviceFolder();
    void systemMetrics_data();
    void systemMetrics();
    void setScreenSize();
    void tickCountWraps();
    void namedEvents();
    void waitAnyOverEventsAndQueues();
    void queues();
    void powerRecords();
    void messageBoxSink();
    void messageBoxHandler();
    void inputPanel();
    void sessionBusReach_data();
    void sessionBusReach();
    void runtimeFolder();
    void regularFiles_data();
    void regularFiles();
    void atomicWriteReadsNoFurtherThanItsOwnBytes_data();
    void atomicWriteReadsNoFurtherThanItsOwnBytes();
    void ownedDescriptors();

private:
    // The device folder is placed under this directory, so it is removed when the test object
    // ends.
    QTemporaryDir deviceDir;
};

void tst_PlatformPrimitives::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    // The path names two folders that do not exist yet and ends in a slash; deviceFolder() checks
    // that both are handled.
    qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(deviceDir.path() + QStringLiteral("/nested/device/")));
    // reset() makes the next path() call use the variable's new value.
    DeviceFolder::reset();
}

void tst_PlatformPrimitives::init()
{
    // Each test starts without these three files, so anything it reads comes from defaults unless
    // the test writes it.
    for (const char *name : {"screen", "sip", "messageboxes.log"})
        QFile::remove(deviceFile(name));
}

void tst_PlatformPrimitives::deviceFolder()
{
    // Made on first use, private to the user, no trailing slash.
    const QString path = QString::fromStdString(DeviceFolder::path());
    // The trailing slash given in initTestCase is gone, and both nested folders have been made.
    QCOMPARE(path, deviceDir.path() + QStringLiteral("/nested/device"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read, write or enter the folder.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(deviceFile("x"), path + QStringLiteral("/x"));

    // Without KESTRO_DEVICE_DIR: below XDG_DATA_HOME.
    const QByteArray saved = qgetenv("KESTRO_DEVICE_DIR");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qunsetenv("KESTRO_DEVICE_DIR");
    qputenv("XDG_DATA_HOME", QFile::encodeName(deviceDir.path() + QStringLiteral("/data")));
    DeviceFolder::reset();
    // Without its own variable, the folder is kestrox/device under XDG_DATA_HOME.
    QCOMPARE(QString::fromStdString(DeviceFolder::path()), deviceDir.path() + QStringLiteral("/data/kestrox/device"));
    // Both variables are put back and reset() is called again, so the path is once more the one
    // from initTestCase.
    qputenv("KESTRO_DEVICE_DIR", saved);
    qputenv("XDG_DATA_HOME", savedData);
    DeviceFolder::reset();
    QCOMPARE(QString::fromStdString(DeviceFolder::path()), path);

    // Removed while the process runs: made anew at the next use, so a write there works.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(SystemMetrics::setScreenSize(320, 240));
    QCOMPARE(SystemMetrics::screenWidth(), 320);
    QVERIFY(QFileInfo(path).isDir());
}

void tst_PlatformPrimitives::systemMetrics_data()
{
    QTest::addColumn<QByteArray>("screen"); // file contents, empty: no file
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("frame");

    // Without a size from the file, the screen is 240 by 320, with a menu of 26 and a dialog frame
    // of 3.
    QTest::newRow("no file") << QByteArray() << 240 << 320 << 26 << 3;
    QTest::newRow("QVGA landscape") << QByteArray("320x240\n") << 320 << 240 << 26 << 3;
    // 480 wide doubles the menu and frame to 52 and 6, while 440 wide leaves them as they are.
    QTest::newRow("440 wide is not doubled") << QByteArray("440x600") << 440 << 600 << 26 << 3;
    QTest::newRow("VGA doubled") << QByteArray("480x640\n") << 480 << 640 << 52 << 6;
    // Text that is not exactly two positive numbers joined by an x falls back to every default, a
    // third part included.
    QTest::newRow("garbage") << QByteArray("big") << 240 << 320 << 26 << 3;
    QTest::newRow("negative") << QByteArray("-480x640") << 240 << 320 << 26 << 3;
    QTest::newRow("trailing junk") << QByteArray("480x640x2") << 240 << 320 << 26 << 3;
}

void tst_PlatformPrimitives::systemMetrics()
{
    QFETCH(QByteArray, screen);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, menu);
    QFETCH(int, frame);

    // An empty row writes nothing, so the file that init removed stays absent.
    if (!screen.isEmpty())
        QVERIFY(writeDeviceFile("screen", screen));
    QCOMPARE(SystemMetrics::screenWidth(), width);
    QCOMPARE(SystemMetrics::get(SM_CYSCREEN), height);
    QCOMPARE(SystemMetrics::get(SM_CYMENU), menu);
    QCOMPARE(SystemMetrics::get(SM_CXDLGFRAME), frame);
    QCOMPARE(SystemMetrics::get(SM_CYDLGFRAME), frame);
    // A VGA screen is one whose metrics are doubled.
    QCOMPARE(SystemMetrics::isVga(), menu == 52);
}

void tst_PlatformPrimitives::setScreenSize()
{
    // The file holds WIDTHxHEIGHT, and the height read back comes from it.
    QVERIFY(SystemMetrics::setScreenSize(480, 800));
    QFile f(deviceFile("screen"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().trimmed(), QByteArray("480x800"));
    QCOMPARE(SystemMetrics::screenHeight(), 800);

    // The same size again leaves the file alone (each write renames a new file over it);
    // another size replaces it.
    const auto inode = [] {
        // The inode of the screen file, or 0 if stat fails, so a missing file cannot pass as the
        // first one.
        struct stat st;
        return ::stat(QFile::encodeName(deviceFile("screen")).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode();
    QVERIFY(first != 0);
    QVERIFY(SystemMetrics::setScreenSize(480, 800));
    QCOMPARE(inode(), first);
    QVERIFY(SystemMetrics::setScreenSize(800, 480));
    QVERIFY(inode() != first);
    QCOMPARE(SystemMetrics::screenWidth(), 800);
    QVERIFY(SystemMetrics::setScreenSize(480, 800));
    // A zero width is refused, and the stored size stays 480 wide.
    QVERIFY(!SystemMetrics::setScreenSize(0, 10));
    QCOMPARE(SystemMetrics::screenWidth(), 480);
}

void tst_PlatformPrimitives::tickCountWraps()
{
    // With an offset of 0, now() gives the raw counter that the next offset is worked out from.
    TickCount::setOffset(0);
    const DWORD raw = TickCount::now();
    // Put the counter 5 ms before the wrap and watch it pass.
    TickCount::setOffset(0xFFFFFFFFu - 5u - raw);
    const DWORD before = TickCount::now();
    // Time can pass between the now() calls, so the test asks only for a value near the top,
    // 0xFFFFFF00 or more.
    QVERIFY(before >= 0xFFFFFF00u);
    DWORD after = before;
    // The loop spins until the counter drops, which happens only when it wraps to small values.
    while (after >= before)
        after = TickCount::now();
    QVERIFY(after < 0x1000u);
    // Unsigned subtraction spans the wrap: from 0xFFFFFFFA to 0x00000002 it gives 8.
    QVERIFY(DWORD(after - before) < 0x1000u); // elapsed time keeps working across the wrap
    // The offset goes back to 0, so later code sees the raw counter.
    TickCount::setOffset(0);
}

void tst_PlatformPrimitives::namedEvents()
{
    // Opening a name that no one created gives no handle and a nonzero last error. The successful
    // open at 727 sets it back to 0.
    QCOMPARE(NamedEvent::open("KestroX/Missing"), HANDLE(0));
    QCOMPARE(NamedEvent::lastError(), DWORD(2));

    // True gives a manual-reset event, which stays set through waits, and false makes it start
    // unset.
    const HANDLE manual = NamedEvent::create(true, false, "KestroX/Manual");
    const HANDLE opened = NamedEvent::open("KestroX/Manual");
    QVERIFY(manual && opened && manual != opened);
    QCOMPARE(NamedEvent::lastError(), DWORD(0));
    // A timeout of 0 only polls.
    QCOMPARE(NamedEvent::wait(opened, 0), int(NamedEvent::Timeout));
    QVERIFY(NamedEvent::set(manual));
    QCOMPARE(NamedEvent::wait(opened, 0), int(NamedEvent::Signalled0));
    QCOMPARE(NamedEvent::wait(manual, 0), int(NamedEvent::Signalled0)); // stays set
    // Resetting through the other handle clears the one event that both handles share.
    QVERIFY(NamedEvent::reset(opened));
    QCOMPARE(NamedEvent::wait(manual, 0), int(NamedEvent::Timeout));

    // This event has no name, resets itself and starts set, so the first wait sees it set and
    // takes the signal.
    const HANDLE autoReset = NamedEvent::create(false, true);
    QCOMPARE(NamedEvent::wait(autoReset, 0), int(NamedEvent::Signalled0));
    QCOMPARE(NamedEvent::wait(autoReset, 0), int(NamedEvent::Timeout)); // the wait took it

    // A second create() under a live name gets the same event.
    const HANDLE again = NamedEvent::create(false, false, "KestroX/Manual");
    QVERIFY(NamedEvent::set(again));
    QCOMPARE(NamedEvent::wait(manual, 0), int(NamedEvent::Signalled0));

    // The name lives as long as one of its handles.
    NamedEvent::close(manual);
    NamedEvent::close(again);
    QVERIFY(NamedEvent::open("KestroX/Manual"));
    NamedEvent::close(opened);
    // A wait on a closed handle fails rather than timing out.
    QCOMPARE(NamedEvent::wait(opened, 0), int(NamedEvent::Failed));
    NamedEvent::close(autoReset);
}

void tst_PlatformPrimitives::waitAnyOverEventsAndQueues()
{
    // waitAny returns Signalled0 or Signalled1 for the index of the handle that is ready: 0 for
    // the event, 1 for the queue.
    const HANDLE event = NamedEvent::create(false, false);
    const HANDLE queue = PointToPointQueue::create("KestroX/WaitAny", true, 4, 16);
    const HANDLE handles[] = {event, queue};
    QCOMPARE(NamedEvent::waitAny(handles, 2, 0), int(NamedEvent::Timeout));

    // A message written by another thread wakes an endless wait.
    std::thread writer([] {
        // The thread opens the same name with false, which gives the writing end.
        const HANDLE w = PointToPointQueue::create("KestroX/WaitAny", false, 4, 16);
        PointToPointQueue::write(w, "hi", 2);
        PointToPointQueue::close(w);
    });
    QCOMPARE(NamedEvent::waitAny(handles, 2, NamedEvent::Infinite), int(NamedEvent::Signalled1));
    writer.join();
    QCOMPARE(NamedEvent::waitAny(handles, 2, 0), int(NamedEvent::Signalled1)); // still unread
    std::vector<char> message;
    // Reading takes the message, after which only the event can wake a wait.
    QVERIFY(PointToPointQueue::read(queue, message));
    QCOMPARE(QByteArray(message.data(), int(message.size())), QByteArray("hi"));

    std::thread setter([event] { NamedEvent::set(event); });
    // The wait takes the signal of the auto-reset event, so the poll at 778 times out.
    QCOMPARE(NamedEvent::waitAny(handles, 2, NamedEvent::Infinite), int(NamedEvent::Signalled0));
    setter.join();
    QCOMPARE(NamedEvent::waitAny(handles, 2, 0), int(NamedEvent::Timeout));

    const HANDLE withBad[] = {event, 0x7fffffff};
    // A single handle that is no handle makes the whole wait fail, even with the good event beside
    // it.
    QCOMPARE(NamedEvent::waitAny(withBad, 2, 0), int(NamedEvent::Failed));
    NamedEvent::close(event);
    PointToPointQueue::close(queue);
}

void tst_PlatformPrimitives::queues()
{
    // The third argument caps how many messages are held (two fill the queue) and the fourth caps
    // a message's bytes (five are refused). true gives the reading end and false the writing end.
    const HANDLE reader = PointToPointQueue::create("KestroX/Q", true, 2, 4);
    const HANDLE writer = PointToPointQueue::create("KestroX/Q", false, 2, 4);
    const HANDLE other = PointToPointQueue::create("KestroX/Other", true, 2, 4);
    QVERIFY(reader && writer && reader != writer);
    std::vector<char> m;
    QVERIFY(!PointToPointQueue::read(reader, m));
    QVERIFY(!PointToPointQueue::write(writer, "12345", 5)); // too large
    QVERIFY(PointToPointQueue::write(writer, "a", 1));
    QVERIFY(PointToPointQueue::write(writer, "bcde", 4));
    QVERIFY(!PointToPointQueue::write(writer, "f", 1)); // full
    // A queue under another name sees nothing of what was written to Q.
    QVERIFY(!PointToPointQueue::read(other, m));
    // Messages come out in the order they were written, each whole.
    QVERIFY(PointToPointQueue::read(reader, m));
    QCOMPARE(QByteArray(m.data(), int(m.size())), QByteArray("a"));
    QVERIFY(PointToPointQueue::read(reader, m));
    QCOMPARE(QByteArray(m.data(), int(m.size())), QByteArray("bcde"));
    QVERIFY(!PointToPointQueue::read(reader, m));
    PointToPointQueue::close(writer);
    // A write through a closed handle fails.
    QVERIFY(!PointToPointQueue::write(writer, "a", 1));
    PointToPointQueue::close(reader);
    PointToPointQueue::close(other);
    // A largest message size of 0 makes create fail with a null handle.
    QCOMPARE(PointToPointQueue::create("bad", true, 1, 0), HANDLE(0));
}

void tst_PlatformPrimitives::powerRecords()
{
    // These queues have an empty name and are read only by this test.
    const HANDLE resumeQueue = PointToPointQueue::create(std::string(), true, 8, 256);
    const HANDLE allQueue = PointToPointQueue::create(std::string(), true, 8, 256);
    // Each request names the queue that gets the records and the events it wants, so the
    // resume-only queue gets no suspend record.
    const HANDLE resumeOnly = PowerNotifications::request(resumeQueue, PBT_RESUME);
    const HANDLE all = PowerNotifications::request(allQueue, PBT_TRANSITION | PBT_RESUME);
    QVERIFY(resumeOnly && all);
    // A queue handle that does not exist is refused.
    QCOMPARE(PowerNotifications::request(0x7fffffff, PBT_RESUME), HANDLE(0));

    PowerNotifications::inject(PBT_TRANSITION, POWER_STATE_SUSPEND, u"suspend");
    std::vector<char> m;
    QVERIFY(!PointToPointQueue::read(resumeQueue, m));
    QVERIFY(PointToPointQueue::read(allQueue, m));
    // A record is three 32-bit words (type, state, name length in bytes) followed by the name in
    // UTF-16 with no terminator: 12 + 7 × 2 = 26 bytes for suspend.
    QCOMPARE(m.size(), size_t(12 + 7 * 2));
    std::uint32_t head[3];
    std::memcpy(head, m.data(), sizeof head);
    QCOMPARE(head[0], std::uint32_t(PBT_TRANSITION));
    QCOMPARE(head[1], std::uint32_t(POWER_STATE_SUSPEND));
    QCOMPARE(head[2], std::uint32_t(14));
    std::u16string name(7, u'\0');
    std::memcpy(&name[0], m.data() + 12, 14);
    QVERIFY(name == u"suspend");

    PowerNotifications::inject(PBT_RESUME, 0, u"");
    QVERIFY(PointToPointQueue::read(resumeQueue, m));
    // An empty name leaves only the 12-byte head.
    QCOMPARE(m.size(), size_t(12));
    QVERIFY(PointToPointQueue::read(allQueue, m));

    // After stop, a record goes only to the request that is still active.
    PowerNotifications::stop(all);
    PowerNotifications::inject(PBT_RESUME, 0, u"on");
    QVERIFY(!PointToPointQueue::read(allQueue, m));
    QVERIFY(PointToPointQueue::read(resumeQueue, m));
    PowerNotifications::stop(resumeOnly);
    PointToPointQueue::close(resumeQueue);
    PointToPointQueue::close(allQueue);
}

void tst_PlatformPrimitives::messageBoxSink()
{
    QVERIFY(MessageBoxes::sinkActive()); // KESTRO_MESSAGEBOX_SINK=1 in every test
    MessageBoxes::clearRecords();
    bool handlerCalled = false;
    // The handler is there to show that the sink goes around it: while the sink is active, show
    // answers IDOK and records the box.
    MessageBoxes::setHandler([&](const MessageBoxes::Record &) {
        handlerCalled = true;
        return IDCANCEL;
    });
    QCOMPARE(MessageBoxes::show("Script Error", "line 1\nline 2"), int(IDOK));
    QCOMPARE(MessageBoxes::show("Error", "C:\\n is a path"), int(IDOK));
    QVERIFY(!handlerCalled);
    MessageBoxes::setHandler(MessageBoxes::Handler());

    const std::vector<MessageBoxes::Record> records = MessageBoxes::records();
    QCOMPARE(records.size(), size_t(2));
    QCOMPARE(records[0].title, std::string("Script Error"));
    QCOMPARE(records[0].text, std::string("line 1\nline 2"));
    // A box shown without a kind is recorded as Information.
    QCOMPARE(records[0].kind, MessageBoxes::Information);
    QFile log(deviceFile("messageboxes.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Each box gets one line, with title and text split by a tab. In the text a newline becomes
    // backslash-n and a backslash is doubled, so C:\n written with a real backslash cannot read
    // back as a newline.
    QCOMPARE(log.readAll(), QByteArray("Script Error\tline 1\\nline 2\n"
                                       "Error\tC:\\\\n is a path\n"));
    MessageBoxes::clearRecords();
    QVERIFY(MessageBoxes::records().empty());

    // Questions take the queued answers in order, then No; other kinds stay IDOK.
    MessageBoxes::queueAnswer(IDYES);
    MessageBoxes::queueAnswer(IDNO);
    MessageBoxes::queueAnswer(IDYES);
    QCOMPARE(MessageBoxes::show("Q", "first?", MessageBoxes::Question), int(IDYES));
    // Critical returns IDOK without taking an answer from the queue, so the second question still
    // gets IDNO. The fourth question finds the queue empty and also gets IDNO.
    QCOMPARE(MessageBoxes::show("E", "boom", MessageBoxes::Critical, true), int(IDOK));
    QCOMPARE(MessageBoxes::show("Q", "second?", MessageBoxes::Question), int(IDNO));
    QCOMPARE(MessageBoxes::show("Q", "third?", MessageBoxes::Question), int(IDYES));
    QCOMPARE(MessageBoxes::show("Q", "fourth?", MessageBoxes::Question), int(IDNO));
    const std::vector<MessageBoxes::Record> kinds = MessageBoxes::records();
    QCOMPARE(kinds.size(), size_t(5));
    QCOMPARE(kinds[0].kind, MessageBoxes::Question);
    QCOMPARE(kinds[1].kind, MessageBoxes::Critical);
    // The fourth argument of show is recorded as maximized.
    QVERIFY(kinds[1].maximized);
    QVERIFY(!kinds[0].maximized);
    MessageBoxes::clearRecords();
}

void tst_PlatformPrimitives::messageBoxHandler()
{
    // With the sink off, the handler decides: its answer is returned as it is, and its record
    // shows Information as 0 and Critical as 1.
    MessageBoxes::useSink(false);
    std::string seen;
    MessageBoxes::setHandler([&](const MessageBoxes::Record &box) {
        seen = box.title + "|" + box.text + "|" + std::to_string(box.kind);
        return IDCANCEL;
    });
    QCOMPARE(MessageBoxes::show("Sound Error", "no file"), int(IDCANCEL));
    QCOMPARE(seen, std::string("Sound Error|no file|0"));
    QCOMPARE(MessageBoxes::show("Script Error", "x", MessageBoxes::Critical), int(IDCANCEL));
    QCOMPARE(seen, std::string("Script Error|x|1"));
    // With the sink off, nothing is recorded and no log is written.
    QVERIFY(MessageBoxes::records().empty());
    QVERIFY(!QFile::exists(deviceFile("messageboxes.log")));
    // The handler and the sink are put back for the tests that come later.
    MessageBoxes::setHandler(MessageBoxes::Handler());
    MessageBoxes::useSink(true);
}

void tst_PlatformPrimitives::inputPanel()
{
    SIPINFO info;
    QVERIFY(InputPanel::getInfo(info)); // defaults of a device that never stored one
    QCOMPARE(info.fdwFlags, DWORD(SIPF_OFF));
    QCOMPARE(info.rcVisibleDesktop.right, 240);
    QVERIFY(info.rcSipRect.bottom <= 320);

    // The panel is docked and shown below a desktop running from 26 to 214, and all of it must
    // come back through getInfo.
    info.fdwFlags = SIPF_ON | SIPF_DOCKED;
    info.rcVisibleDesktop = RECT{0, 26, 240, 214};
    info.rcSipRect = RECT{0, 214, 240, 294};
    QVERIFY(InputPanel::setInfo(info));
    SIPINFO back;
    QVERIFY(InputPanel::getInfo(back));
    QCOMPARE(back.fdwFlags, DWORD(SIPF_ON | SIPF_DOCKED));
    QCOMPARE(back.rcVisibleDesktop.bottom, 214);
    QCOMPARE(back.rcSipRect.top, 214);
    QCOMPARE(back.rcSipRect.bottom, 294);
}

void tst_PlatformPrimitives::sessionBusReach_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("runtimeSocket");
    QTest::addColumn<bool>("launcherOnPath");
    QTest::addColumn<bool>("unreachable");
    // The bus is unreachable only with no address, no bus in the runtime folder and no dbus-launch
    // on PATH.
    QTest::newRow("nothing") << false << false << false << true;
    QTest::newRow("an address") << true << false << false << false;
    QTest::newRow("the runtime folder's bus") << false << true << false << false;
    QTest::newRow("dbus-launch to start one") << false << false << true << false;
}

// The failing address stands in only where no bus can be reached, and the environment is
// as before once the object ends.
void tst_PlatformPrimitives::sessionBusReach()
{
    QFETCH(bool, address);
    QFETCH(bool, runtimeSocket);
    QFETCH(bool, launcherOnPath);
    QFETCH(bool, unreachable);

    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldPath = qgetenv("PATH");
    // Puts the environment back whether the test passes or fails, including an address that was
    // unset to begin with.
    const auto restore = qScopeGuard([&] {
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("PATH", oldPath);
    });

    QTemporaryDir runtime;
    QTemporaryDir bin;
    QVERIFY(runtime.isValid() && bin.isValid());
    // A plain file named bus in the runtime folder is enough for the check.
    if (runtimeSocket)
        QVERIFY(QFile(runtime.filePath(QStringLiteral("bus"))).open(QIODevice::WriteOnly));
    if (launcherOnPath) {
        QFile program(bin.filePath(QStringLiteral("dbus-launch")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    if (address)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/bus");
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // PATH holds only the bin folder, so dbus-launch is found only when this test writes it there.
    qputenv("PATH", QFile::encodeName(bin.path()));

    QCOMPARE(NoSessionBus::unreachable(), unreachable);
    {
        // While noBus lives, the address is disabled: when no bus can be reached, and it is left
        // untouched otherwise.
        NoSessionBus noBus;
        QCOMPARE(noBus.active(), unreachable);
        if (unreachable)
            QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
        else
            QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address ? QByteArray("unix:path=/somewhere/bus") : QByteArray());
    }
    // After the object ends, the address is set exactly when the row set one.
    QCOMPARE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), address);
}

void tst_PlatformPrimitives::regularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("problem"); // RegularFile::Problem
    QTest::newRow("a file") << "file" << int(RegularFile::NoProblem);
    QTest::newRow("a link to a file") << "link" << int(RegularFile::NoProblem);
    // The text is ten bytes, so a limit of 10 reads it, and a limit of 9 is one byte short.
    QTest::newRow("exactly at the bound") << "bound" << int(RegularFile::NoProblem);
    QTest::newRow("one byte beyond the bound") << "beyond" << int(RegularFile::TooLarge);
    // The largest size_t as a limit still reads the file.
    QTest::newRow("the largest bound") << "unbounded" << int(RegularFile::NoProblem);
    QTest::newRow("a pipe: no wait for a writer") << "fifo" << int(RegularFile::NotRegular);
    QTest::newRow("a link to a pipe") << "piped" << int(RegularFile::NotRegular);
    // It says it is empty and reads on for gigabytes: the read stops at the bound.
    QTest::newRow("a file that reads on past its size") << "endless" << int(RegularFile::TooLarge);
    QTest::newRow("a folder") << "folder" << int(RegularFile::NotRegular);
    QTest::newRow("nothing there") << "missing" << int(RegularFile::Missing);
    // A link whose target is gone counts as Missing.
    QTest::newRow("a link to nothing") << "dangling" << int(RegularFile::Missing);
}

void tst_PlatformPrimitives::regularFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, problem);
    const bool read = problem == RegularFile::NoProblem;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("item"));
    // Only the piped row puts the pipe beside the item and makes the item a link to it.
    const QString pipe = kind == QLatin1String("piped") ? dir.filePath(QStringLiteral("pipe")) : path;
    const QByteArray text = "0123456789";
    const auto write = [&](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    };
    // The default limit is 64 bytes, well above the ten-byte text.
    size_t limit = 64;
    if (kind == QLatin1String("file")) {
        QVERIFY(write(path, text));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(write(dir.filePath(QStringLiteral("target")), text));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("target")), path));
    } else if (kind == QLatin1String("bound") || kind == QLatin1String("beyond")) {
        QVERIFY(write(path, text));
        limit = kind == QLatin1String("bound") ? 10 : 9;
    } else if (kind == QLatin1String("unbounded")) {
        QVERIFY(write(path, text));
        limit = std::numeric_limits<size_t>::max();
    } else if (kind == QLatin1String("fifo") || kind == QLatin1String("piped")) {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (pipe != path)
            QVERIFY(QFile::link(pipe, path));
    } else if (kind == QLatin1String("endless")) {
        // The endless case uses a kernel file that says it is empty but keeps giving data when
        // read. The row is skipped where that file does not exist.
        path = QStringLiteral("/proc/self/pagemap");
        if (!QFileInfo(path).isFile())
            QSKIP("no /proc/self/pagemap here");
        // A limit of 1 MiB stops the read long before the file ends.
        limit = 1024 * 1024;
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    }
    const std::string name = QFile::encodeName(path).toStdString();
    // What is no regular file is looked at, never opened: an open() of a device does
    // whatever the device does on one. The folder's watch sees every open in it.
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    QVERIFY(watch.valid());
    QVERIFY(::inotify_add_watch(watch.get(), QFile::encodeName(dir.path()).constData(), IN_OPEN) >= 0);
    // Whatever the path holds, every descriptor opened on the way is closed again.
    const int descriptors = openDescriptors();
    // The preset text shows that a failed read empties contents instead of leaving them as they
    // were.
    std::string contents = "left over";
    QCOMPARE(RegularFile::read(name, limit, contents), read);
    QCOMPARE(QByteArray::fromStdString(contents), read ? text : QByteArray());
    RegularFile::Problem found = RegularFile::NoProblem;
    // This overload also reports which problem stopped the read.
    QCOMPARE(RegularFile::read(name, limit, contents, found), read);
    // What a file that reads on ends with depends on the file: the bound, or an error.
    if (kind == QLatin1String("endless"))
        QVERIFY(found == RegularFile::TooLarge || found == RegularFile::Unreadable);
    else
        QCOMPARE(int(found), problem);
    // Without reading, only the size the file gives can tell.
    const int checked = kind == QLatin1String("endless") ? int(RegularFile::NoProblem) : problem;
    // check() goes only by the size the file reports, so the endless file, which reports 0, passes
    // it.
    QCOMPARE(int(RegularFile::check(name, limit)), checked);
    QCOMPARE(openDescriptors(), descriptors);
    QStringList opened;
    alignas(inotify_event) char events[4096];
    // Drains the nonblocking watch; read returns -1 once no events are left.
    for (ssize_t n; (n = ::read(watch.get(), events, sizeof events)) > 0;) {
        for (const char *at = events; at < events + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // Each event names the file opened inside the folder, and an event on the folder
            // itself has no name.
            opened << QFile::decodeName(event->len ? event->name : "");
            // Events differ in length, since the name and its padding, len bytes in all, follow
            // the fixed header.
            at += sizeof(inotify_event) + event->len;
        }
    }
    // For the pipe rows, the pipe's own name must not be among the opens.
    if (kind == QLatin1String("fifo") || kind == QLatin1String("piped"))
        QVERIFY2(!opened.contains(QFileInfo(pipe).fileName()), qPrintable(opened.join(QLatin1Char(' '))));
}

// A descriptor is closed once, by its last holder, and closing leaves errno as it was.
void tst_PlatformPrimitives::ownedDescriptors()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    UniqueFd writeEnd(ends[1]);
    {
        UniqueFd first(ends[0]);
        // Moving leaves the source empty, so only one owner closes the descriptor.
        UniqueFd second(std::move(first));
        QVERIFY(!first.valid());
        UniqueFd third;
        third = std::move(second);
        QVERIFY(!second.valid());
        QCOMPARE(third.get(), ends[0]);
        QVERIFY(isOpen(ends[0]));
    }
    // Leaving the scope closed it once, through third.
    QVERIFY(!isOpen(ends[0]));

    QVERIFY(isOpen(ends[1]));
    // An errno set beforehand must survive the close inside reset.
    errno = ENOSPC;
    writeEnd.reset();
    QCOMPARE(errno, ENOSPC);
    QVERIFY(!isOpen(ends[1]));

    // Given up, it stays open for whoever took it.
    QCOMPARE(::pipe(ends), 0);
    UniqueFd given(ends[0]);
    // release returns the descriptor and gives up owning it, so given's destructor leaves it open.
    QCOMPARE(given.release(), ends[0]);
    UniqueFd other(ends[1]);
    other = UniqueFd(); // the write end closes here
    QVERIFY(isOpen(ends[0]));
    QVERIFY(!isOpen(ends[1]));
    ::close(ends[0]);
}

void tst_PlatformPrimitives::atomicWriteReadsNoFurtherThanItsOwnBytes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept"); // the same file stays, as it holds the bytes already
    QTest::newRow("the same bytes") << "same" << true;
    QTest::newRow("other bytes") << "other" << false;
    // Put there after a reader read the file, then compared with what is to be written.
    QTest::newRow("64 GB, sparse") << "sparse" << false;
    QTest::newRow("a pipe") << "fifo" << false;
    QTest::newRow("a link to a pipe") << "link" << false;
}

// A state file (here the screen size) is replaced as a whole by a file renamed over it:
// what stood there is looked at only as far as the new bytes go, and a link is replaced,
// never followed.
void tst_PlatformPrimitives::atomicWriteReadsNoFurtherThanItsOwnBytes()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = deviceFile("screen");
    // Only the link row keeps the pipe apart, in the temporary folder, and makes the screen file a
    // link to it.
    const QString pipe = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("pipe")) : path;
    const std::string text = "240x320\n";
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("fifo") || kind == QLatin1String("link")) {
        fifo = std::make_unique<FifoTrap>(pipe);
        QVERIFY(fifo->isMade());
        if (pipe != path)
            QVERIFY(QFile::link(pipe, path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The other row holds the new bytes plus one more, so a comparison that stops at the new
        // bytes' length must still notice that the old file is longer.
        file.write(kind == QLatin1String("same") ? QByteArray::fromStdString(text) : QByteArray("240x320\n4"));
        if (kind == QLatin1String("sparse"))
            QVERIFY(file.resize(Q_INT64_C(64) << 30));
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat before{};
    // lstat, not stat, so a link is described as itself rather than as its target.
    QCOMPARE(::lstat(name.constData(), &before), 0);

    ProcessorClock clock;
    QVERIFY(SystemMetrics::setScreenSize(240, 320));
    // The time bound catches a write that read the old file to its end.
    QVERIFY2(clock.elapsed() < 10000, "the old file was read whole");
    struct stat after{};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    // A regular file now stands at the path whatever stood there before, a link included.
    QVERIFY(S_ISREG(after.st_mode));
    // Only the row with the same bytes keeps its inode; in every other row a new file was renamed
    // over the old one.
    QCOMPARE(after.st_ino == before.st_ino, kept);
    std::string contents;
    QVERIFY(RegularFile::read(name.toStdString(), 100, contents));
    QCOMPARE(contents, text);
    if (fifo) {
        // Neither the pipe nor a link to it was opened, and the pipe the link pointed to is still
        // there.
        QVERIFY(!fifo->sprung());
        if (pipe != path)
            QVERIFY(QFileInfo::exists(pipe) && !QFileInfo(pipe).isFile());
    }
}

// Without a runtime folder from the session, a windowed start gets the device folder's
// private one; one the session gave stays, and a folder open to others is never given.
void tst_PlatformPrimitives::runtimeFolder()
{
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("XDG_RUNTIME_DIR", old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    const QByteArray fallback = QByteArray::fromStdString(RuntimeFolder::fallback());
    // The fallback is the file named runtime inside the device folder.
    QCOMPARE(fallback, QByteArray::fromStdString(DeviceFolder::file("runtime")));
    ::rmdir(fallback.constData());

    // A value the session gave is kept, and the fallback is not made.
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    QVERIFY(RuntimeFolder::settle());
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(fallback)));

    qunsetenv("XDG_RUNTIME_DIR");
    // With no value set, the fallback is made private to its owner and exported.
    QVERIFY(RuntimeFolder::settle());
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), fallback);
    struct stat st;
    QVERIFY(::stat(fallback.constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    qunsetenv("XDG_RUNTIME_DIR");
    // A fallback that others may enter is refused: settle fails and exports nothing.
    QVERIFY(::chmod(fallback.constData(), 0755) == 0);
    QVERIFY(!RuntimeFolder::settle());
    QVERIFY(!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    // The mode is set back, so a later run finds a private folder.
    QVERIFY(::chmod(fallback.constData(), 0700) == 0);
}

QTEST_GUILESS_MAIN(tst_PlatformPrimitives)
#include "tst_PlatformPrimitives.moc"
