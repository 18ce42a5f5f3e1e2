#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "FifoTrap.h"
#include "Journal.h"
#include "MessageLoop.h"
#include "ProcessList.h"
#include "WindowTableWatch.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

using DW = DeviceWindows;

namespace {

// The messages a window procedure received, from any thread.
struct Recorder
{
    std::mutex mutex;
    std::vector<MSG> messages;

    DW::WindowProc proc(LRESULT result = 0)
    {
        return [this, result](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            std::lock_guard<std::mutex> lock(mutex);
            MSG msg;
            msg.hwnd = h;
            msg.message = m;
            msg.wParam = w;
            msg.lParam = l;
            messages.push_back(msg);
            return result;
        };
    }
    std::vector<MSG> take(UINT only = WM_NULL)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<MSG> out;
        for (const MSG &m : messages) {
            if (only == WM_NULL || m.message == only)
                out.push_back(m);
        }
        messages.clear();
        return out;
    }
};

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Reads the peer's output up to a line starting with `prefix`; returns the rest.
QByteArray waitForLine(QProcess &peer, const QByteArray &prefix)
{
    for (;;) {
        while (peer.canReadLine()) {
            const QByteArray line = peer.readLine().trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        if (!peer.waitForReadyRead(20000))
            return QByteArray();
    }
}

QString rectText(const RECT &r)
{
    return QStringLiteral("%1,%2 %3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

// Another process's view of the window table: the file mapped, entries found by handle.
// The layout is the file format: a header, then from offset 64 entries of 384 bytes (the
// handle at 0, the class name at 24 (64 bytes), the parent at 88, x, y, width and height
// at 96, 100, 104 and 108, the title at 128 (256 bytes)).
struct RawTable
{
    int fd = -1;
    char *map = nullptr;
    size_t size = 0;

    explicit RawTable(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            size = static_cast<size_t>(st.st_size);
            void *m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            map = m == MAP_FAILED ? nullptr : static_cast<char *>(m);
        }
    }
    ~RawTable()
    {
        if (map)
            ::munmap(map, size);
        if (fd >= 0)
            ::close(fd);
    }
    char *entry(HWND hwnd)
    {
        for (size_t off = 64; map && off + 384 <= size; off += 384) {
            std::int32_t handle;
            std::memcpy(&handle, map + off, sizeof handle);
            if (handle == hwnd)
                return map + off;
        }
        return nullptr;
    }
    static void put(char *entry, size_t offset, std::int32_t value) { std::memcpy(entry + offset, &value, sizeof value); }
};

} // namespace

class tst_PlatformWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void treeAndGeometry();
    void setWindowPosSendsSize_data();
    void setWindowPosSendsSize();
    void destroyGoesChildrenFirst();
    void destroyOfAnotherThreadsWindow();
    void windowMadeForAnotherThread();
    void postedMessagesWaitForTheLoop();
    void sendMessage();
    void crossProcessPostAndDestroy();
    void windowsOfDeadProcessesAreGone();
    void tableChangesAreNoticed();
    void exitNoticeOfAProcess();
    void garbledTableStaysBounded();
    void unreadableTableIsUnknown();
    void tableInPlaceOfSomethingElse_data();
    void tableInPlaceOfSomethingElse();
    void titlesAndTopLevelWindows();
    void foregroundChangesAreJournalled();
    void executableOfAProcess();

private:
    QTemporaryDir deviceDir;
    Recorder rec;             // what the windows of the test got
    std::vector<HWND> made;   // destroyed after each test

    HWND make(HWND parent, int x = 0, int y = 0, int w = 100, int h = 50,
              const std::string &cls = "TestWindow")
    {
        const HWND hwnd = DW::createWindow(cls, parent ? WS_CHILD | WS_VISIBLE : WS_VISIBLE, x, y, w, h, parent,
                                           rec.proc());
        made.push_back(hwnd);
        return hwnd;
    }
};

void tst_PlatformWindows::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
}

void tst_PlatformWindows::cleanup()
{
    for (HWND h : made) {
        if (DW::isWindow(h))
            DW::destroyWindow(h);
    }
    made.clear();
    MessageLoop::processPending();
    rec.take();
}

void tst_PlatformWindows::treeAndGeometry()
{
    QVERIFY(!DW::createWindow("NoSuchClass", 0, 0, 0, 1, 1, 0)); // no class, no procedure
    QVERIFY(DW::registerClass("Frame", rec.proc()));
    QVERIFY(!DW::registerClass("FRAME", rec.proc()));
    QVERIFY(DW::isClassRegistered("frame"));

    const HWND top = DW::createWindow("Frame", WS_VISIBLE, 10, 20, 200, 100, 0);
    made.push_back(top);
    const HWND child = make(top, 5, 6, 30, 40, "Frame");
    const HWND grandChild = make(child, 1, 2, 3, 4);
    QVERIFY(top > DW::desktopWindow() && child > top && grandChild > child);
    QVERIFY(!DW::isWindow(DW::desktopWindow()));
    QVERIFY(!DW::createWindow("Frame", 0, 0, 0, 1, 1, 999999)); // parent missing

    QCOMPARE(DW::findWindow("fRaMe"), top); // the child of that class is not top-level
    QCOMPARE(DW::findWindow("TestWindow"), HWND(0));
    QCOMPARE(DW::className(child), std::string("Frame"));
    QCOMPARE(DW::parent(grandChild), child);
    QCOMPARE(DW::children(top), std::vector<HWND>{child});
    QCOMPARE(DW::firstChild(child), grandChild);
    QCOMPARE(DW::ownerProcess(top), int(::getpid()));

    QCOMPARE(rectText(DW::windowRect(grandChild)), QStringLiteral("16,28 19,32"));
    QCOMPARE(rectText(DW::clientRect(grandChild)), QStringLiteral("0,0 3,4"));
    QCOMPARE(rectText(DW::windowRect(DW::desktopWindow())), QStringLiteral("0,0 240,320"));

    // Visibility follows the ancestors; style bits follow show/enable.
    QVERIFY(DW::isVisible(grandChild));
    QVERIFY(DW::showWindow(child, false));
    QVERIFY(!DW::isVisible(grandChild));
    QVERIFY(!(DW::style(child) & WS_VISIBLE));
    QVERIFY(DW::enableWindow(child, false));
    QVERIFY(!DW::isEnabled(child));
    QVERIFY(DW::style(child) & WS_DISABLED);

    // Re-parenting: no cycles, the desktop means top-level.
    QCOMPARE(DW::setParent(top, grandChild), HWND(0));
    QCOMPARE(DW::parent(top), HWND(0));
    QCOMPARE(DW::setParent(grandChild, DW::desktopWindow()), child);
    QCOMPARE(DW::parent(grandChild), HWND(0));
    QCOMPARE(rectText(DW::windowRect(grandChild)), QStringLiteral("1,2 4,6"));

    DW::setMenuBar(top, child);
    QCOMPARE(DW::menuBar(top), child);
    DW::setNativeId(top, 0x1234567890ull);
    QCOMPARE(DW::nativeId(top), std::uint64_t(0x1234567890ull));
    QVERIFY(DW::setForegroundWindow(top));
    QCOMPARE(DW::foregroundWindow(), top);

    QVERIFY(DW::destroyWindow(child));
    QCOMPARE(DW::menuBar(top), HWND(0));
    QVERIFY(DW::destroyWindow(top));
    QCOMPARE(DW::foregroundWindow(), HWND(0));
    QVERIFY(DW::unregisterClass("FRAME"));
}

void tst_PlatformWindows::setWindowPosSendsSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("sized");
    QTest::addColumn<QString>("rect");

    QTest::newRow("grow") << 120 << 60 << int(DW::NoZOrder) << true << QStringLiteral("7,8 127,68");
    QTest::newRow("move only") << 100 << 50 << int(DW::NoZOrder) << false << QStringLiteral("7,8 107,58");
    QTest::newRow("NoSize") << 300 << 300 << int(DW::NoSize) << false << QStringLiteral("7,8 107,58");
    QTest::newRow("NoMove") << 90 << 40 << int(DW::NoMove) << true << QStringLiteral("0,0 90,40");
}

void tst_PlatformWindows::setWindowPosSendsSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, flags);
    QFETCH(bool, sized);
    QFETCH(QString, rect);

    const HWND hwnd = make(0);
    QVERIFY(DW::setWindowPos(hwnd, 7, 8, width, height, flags));
    QCOMPARE(rectText(DW::windowRect(hwnd)), rect);
    // Sent straight to the procedure on its own thread: nothing queued.
    const std::vector<MSG> sizes = rec.take(WM_SIZE);
    QCOMPARE(sizes.size(), size_t(sized ? 1 : 0));
    if (sized) {
        QCOMPARE(LOWORD(sizes[0].lParam), width);
        QCOMPARE(HIWORD(sizes[0].lParam), height);
    }
    QVERIFY(!readable(MessageLoop::wakeFd()));
    QVERIFY(!DW::setWindowPos(999999, 0, 0, 1, 1));
}

void tst_PlatformWindows::destroyGoesChildrenFirst()
{
    const HWND root = make(0);
    const HWND a = make(root);
    const HWND a1 = make(a);
    const HWND b = make(root);
    DW::setFocus(a1);
    rec.take();

    QVERIFY(DW::destroyWindow(root));
    std::vector<HWND> order;
    for (const MSG &m : rec.take(WM_DESTROY))
        order.push_back(m.hwnd);
    QCOMPARE(order, (std::vector<HWND>{a1, a, b, root}));
    for (HWND h : {root, a, a1, b})
        QVERIFY(!DW::isWindow(h));
    QCOMPARE(DW::focus(), HWND(0));
    QVERIFY(!DW::destroyWindow(root));
    QVERIFY(!DW::postMessage(a, WM_USER, 0, 0));
}

void tst_PlatformWindows::destroyOfAnotherThreadsWindow()
{
    std::atomic<HWND> hwnd{0};
    std::atomic<bool> destroyedBeforeProc{false};
    std::atomic<WPARAM> quitCode{0};
    std::thread owner([&] {
        hwnd = DW::createWindow("Worker", 0, 0, 0, 10, 10, 0, [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_DESTROY) {
                destroyedBeforeProc = !DW::isWindow(h);
                MessageLoop::postQuitMessage(3);
            }
            return 0;
        });
        MSG msg;
        while (MessageLoop::getMessage(msg))
            MessageLoop::dispatchMessage(msg);
        quitCode = msg.wParam;
    });
    QTRY_VERIFY(hwnd != 0);
    QVERIFY(DW::destroyWindow(hwnd));
    QVERIFY(!DW::isWindow(hwnd)); // gone for everyone at once...
    owner.join();                 // ...and the owner's procedure still got WM_DESTROY
    QVERIFY(destroyedBeforeProc);
    QCOMPARE(quitCode.load(), WPARAM(3));
}

// A thread that makes a window for this one: the window's procedure runs here, on this
// thread's loop, never on the thread that made it; afterwards that thread's own windows
// are its own again.
void tst_PlatformWindows::windowMadeForAnotherThread()
{
    const std::uint64_t here = DW::currentThread();
    HWND forUs = 0;
    HWND own = 0;
    LRESULT ownAnswer = 0;
    bool nothingRanThere = false;
    std::thread maker([&] {
        DW::createFor(here);
        forUs = DW::createWindow("ForMain", 0, 0, 0, 10, 10, 0, rec.proc(5));
        DW::setWindowPos(forUs, 0, 0, 20, 30);
        DW::postMessage(forUs, WM_USER + 1, 1, 0);
        nothingRanThere = DW::sendMessage(forUs, WM_USER + 2, 2, 0) == 0 && rec.take().empty();
        DW::createFor(0);
        own = DW::createWindow("OwnAgain", 0, 0, 0, 1, 1, 0, rec.proc(7));
        ownAnswer = DW::sendMessage(own, WM_USER + 3, 3, 0);
        DW::destroyWindow(own);
    });
    maker.join();
    made.push_back(forUs);
    QVERIFY(nothingRanThere);
    QCOMPARE(ownAnswer, LRESULT(7));
    QCOMPARE(rec.take().size(), size_t(2)); // the own window's message and its WM_DESTROY
    QCOMPARE(MessageLoop::processPending(), 3);
    const std::vector<MSG> got = rec.take();
    QCOMPARE(got.size(), size_t(3));
    QCOMPARE(got[0].message, UINT(WM_SIZE));
    QCOMPARE(got[0].lParam, LPARAM(MAKELPARAM(20, 30)));
    QCOMPARE(got[1].message, UINT(WM_USER + 1));
    QCOMPARE(got[2].message, UINT(WM_USER + 2));
    QCOMPARE(DW::sendMessage(forUs, WM_USER + 4, 0, 0), LRESULT(5));
}

void tst_PlatformWindows::postedMessagesWaitForTheLoop()
{
    const HWND hwnd = make(0);
    MSG msg;
    QVERIFY(!MessageLoop::getMessage(msg, 0));
    QVERIFY(!readable(MessageLoop::wakeFd()));

    QVERIFY(DW::postMessage(hwnd, WM_USER + 1, 11, 12));
    QVERIFY(DW::postMessage(hwnd, WM_USER + 2, 21, 22));
    QVERIFY(rec.take().empty());
    QVERIFY(readable(MessageLoop::wakeFd()));
    QVERIFY(MessageLoop::peekMessage(msg, false));
    QCOMPARE(msg.message, UINT(WM_USER + 1));
    QVERIFY(readable(MessageLoop::wakeFd()));

    QCOMPARE(MessageLoop::processPending(), 2);
    QVERIFY(!readable(MessageLoop::wakeFd()));
    const std::vector<MSG> got = rec.take();
    QCOMPARE(got.size(), size_t(2));
    QCOMPARE(got[0].message, UINT(WM_USER + 1));
    QCOMPARE(got[0].wParam, WPARAM(11));
    QCOMPARE(got[1].lParam, LPARAM(22));

    QVERIFY(DW::postMessage(hwnd, WM_USER + 3, 0, 0));
    MessageLoop::postQuitMessage(7);
    QVERIFY(MessageLoop::getMessage(msg));
    QCOMPARE(MessageLoop::dispatchMessage(msg), LRESULT(0));
    QVERIFY(!MessageLoop::getMessage(msg));
    QCOMPARE(msg.message, UINT(WM_QUIT));
    QCOMPARE(msg.wParam, WPARAM(7));
    QVERIFY(!readable(MessageLoop::wakeFd()));
    QCOMPARE(rec.take().size(), size_t(1));
}

void tst_PlatformWindows::sendMessage()
{
    const HWND hwnd = DW::createWindow("Sent", 0, 0, 0, 1, 1, 0, rec.proc(99));
    made.push_back(hwnd);
    QCOMPARE(DW::sendMessage(hwnd, WM_USER, 1, 2), LRESULT(99));
    QCOMPARE(rec.take().size(), size_t(1));

    // From another thread it is posted to the owner and answers 0.
    LRESULT fromThread = -1;
    std::thread([&] { fromThread = DW::sendMessage(hwnd, WM_USER + 5, 3, 4); }).join();
    QCOMPARE(fromThread, LRESULT(0));
    QVERIFY(rec.take().empty());
    QCOMPARE(MessageLoop::processPending(), 1);
    const std::vector<MSG> got = rec.take();
    QCOMPARE(got.size(), size_t(1));
    QCOMPARE(got[0].message, UINT(WM_USER + 5));
    QCOMPARE(DW::sendMessage(999999, WM_USER, 0, 0), LRESULT(0));
}

void tst_PlatformWindows::crossProcessPostAndDestroy()
{
    const HWND mine = make(0);
    QProcess peer;
    peer.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("window-echo"), QStringLiteral("EchoWindow")});
    const HWND echo = waitForLine(peer, "ready ").toInt();
    QVERIFY(echo > 0);
    QCOMPARE(DW::findWindow("echowindow"), echo);
    QCOMPARE(DW::ownerProcess(echo), int(peer.processId()));
    QCOMPARE(DW::className(echo), std::string("EchoWindow"));

    // There and back: the peer answers by posting to our window.
    QVERIFY(DW::postMessage(echo, WM_USER + 10, 41, mine));
    MSG msg;
    QVERIFY(MessageLoop::getMessage(msg, 20000));
    QCOMPARE(msg.hwnd, mine);
    QCOMPARE(msg.message, UINT(WM_USER + 11));
    QCOMPARE(msg.wParam, WPARAM(42));
    QCOMPARE(msg.lParam, LPARAM(peer.processId()));

    // Our child inside the peer's window: destroyed first, here; the peer's window gets
    // WM_DESTROY through its own loop.
    const HWND child = make(echo);
    QVERIFY(child);
    QVERIFY(DW::destroyWindow(echo));
    QVERIFY(!DW::isWindow(echo));
    QVERIFY(!DW::isWindow(child));
    QCOMPARE(rec.take(WM_DESTROY).size(), size_t(1));
    QCOMPARE(waitForLine(peer, "destroyed ").toInt(), echo);
    QVERIFY(peer.waitForFinished(20000));
    QCOMPARE(peer.exitCode(), 0);
}

void tst_PlatformWindows::windowsOfDeadProcessesAreGone()
{
    QProcess peer;
    peer.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("window-echo"), QStringLiteral("Doomed")});
    const HWND hwnd = waitForLine(peer, "ready ").toInt();
    QVERIFY(hwnd > 0);
    QVERIFY(DW::isWindow(hwnd));
    QVERIFY(DW::setForegroundWindow(hwnd));

    ::kill(static_cast<pid_t>(peer.processId()), SIGKILL);
    QVERIFY(peer.waitForFinished(20000));
    QVERIFY(!DW::postMessage(hwnd, WM_USER, 0, 0));
    QVERIFY(!DW::isWindow(hwnd));
    QCOMPARE(DW::findWindow("Doomed"), HWND(0));
    QCOMPARE(DW::foregroundWindow(), HWND(0));
    QVERIFY(!DW::postMessage(0x7ffffff0, WM_USER, 0, 0));

    // Handles are never given out again.
    QVERIFY(make(0) > hwnd);
}

// A watch of the window table becomes readable for every change, made here or in another
// process, and for nothing that only reads the table, so a process can sleep until a
// window moves instead of looking from time to time.
void tst_PlatformWindows::tableChangesAreNoticed()
{
    WindowTableWatch watch;
    QVERIFY(watch.valid());
    const HWND top = make(0, 10, 10, 100, 50);
    QVERIFY(readable(watch.fd()));
    DW::children(0); // drops what dead processes of earlier tests left: a change too
    watch.acknowledge();
    QVERIFY(!readable(watch.fd()));

    // Looks, and changes to what is there already, are no change.
    DW::isWindow(top);
    DW::windowRect(top);
    DW::children(0);
    DW::findWindow("TestWindow");
    DW::setWindowPos(top, 10, 10, 100, 50);
    DW::showWindow(top, true);
    DW::setParent(top, 0);
    QVERIFY2(!readable(watch.fd()), "a look or a change to the same");

    using Change = std::function<void()>;
    const std::vector<std::pair<const char *, Change>> changes = {
        {"move", [&] { DW::setWindowPos(top, 20, 10, 100, 50); }},
        {"size", [&] { DW::setWindowPos(top, 20, 10, 90, 50, DW::NoMove); }},
        {"hide", [&] { DW::showWindow(top, false); }},
        {"style", [&] { DW::setStyle(top, WS_VISIBLE | WS_VSCROLL); }},
        {"title", [&] { DW::setWindowText(top, "Titled"); }},
        {"child", [&] { make(top); }},
        {"foreground", [&] { DW::setForegroundWindow(top); }},
        {"destroy", [&] { DW::destroyWindow(top); }},
    };
    for (const auto &[name, change] : changes) {
        change();
        QVERIFY2(readable(watch.fd()), name);
        watch.acknowledge();
        QVERIFY2(!readable(watch.fd()), name);
    }

    // Another process's window, made and destroyed there.
    QProcess peer;
    peer.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("window-echo"), QStringLiteral("Watched")});
    const HWND echo = waitForLine(peer, "ready ").toInt();
    QVERIFY(echo > 0);
    QTRY_VERIFY(readable(watch.fd()));
    watch.acknowledge();
    QVERIFY(DW::destroyWindow(echo));
    QVERIFY(peer.waitForFinished(20000));
    QVERIFY(readable(watch.fd()));
}

// The exit notice of a process: readable exactly once it has ended, also for a process
// that is not our child; none for a process that is not there.
void tst_PlatformWindows::exitNoticeOfAProcess()
{
    QProcess peer;
    peer.start(QStringLiteral(PLATFORM_PEER), {QStringLiteral("window-echo"), QStringLiteral("Ending")});
    QVERIFY(waitForLine(peer, "ready ").toInt() > 0);
    const int notice = ProcessList::exitNotice(static_cast<int>(peer.processId()));
    QVERIFY(notice >= 0);
    QVERIFY(!readable(notice));
    ::kill(static_cast<pid_t>(peer.processId()), SIGKILL);
    pollfd p{notice, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 20000), 1);
    QVERIFY(peer.waitForFinished(20000));
    QVERIFY(readable(notice));
    ::close(notice);
    QCOMPARE(ProcessList::exitNotice(0), -1);
    QCOMPARE(ProcessList::exitNotice(INT_MAX), -1);
}

// Whatever another process wrote into the table: a class name filling its whole field
// without a terminating NUL is read within the field, and coordinates and sizes at the
// ends of their range give bounded rectangles (under UndefinedBehaviorSanitizer the sums
// overflowed).
void tst_PlatformWindows::garbledTableStaysBounded()
{
    const HWND top = make(0, 10, 10, 100, 50, "Garbled");
    const HWND child = make(top, 5, 5, 20, 20);
    const HWND grandchild = make(child, 1, 1, 2, 2);
    RawTable table(deviceDir.filePath(QStringLiteral("windows.table")));
    char *t = table.entry(top);
    char *c = table.entry(child);
    char *g = table.entry(grandchild);
    QVERIFY(t && c && g);
    std::memset(t + 24, 'Q', 64);
    RawTable::put(t, 96, INT32_MAX);
    RawTable::put(t, 100, INT32_MIN);
    RawTable::put(t, 104, INT32_MAX);
    RawTable::put(c, 96, INT32_MAX);
    RawTable::put(c, 100, INT32_MIN);
    RawTable::put(c, 104, -7);
    RawTable::put(c, 108, INT32_MIN);
    RawTable::put(g, 96, INT32_MAX);

    QCOMPARE(DW::className(top), std::string(64, 'Q'));
    QCOMPARE(DW::findWindow(std::string(64, 'q')), top);
    const std::int32_t bound = 1 << 29;
    const RECT r = DW::windowRect(top);
    QCOMPARE(rectText(r), QStringLiteral("%1,%2 %3,%4").arg(bound).arg(-bound).arg(bound).arg(-bound + 50));
    for (HWND h : {child, grandchild}) {
        const RECT w = DW::windowRect(h);
        QVERIFY2(w.left <= bound && w.left >= -bound && w.top <= bound && w.top >= -bound, qPrintable(rectText(w)));
        QVERIFY2(w.right >= w.left && w.bottom >= w.top && w.right <= bound, qPrintable(rectText(w)));
    }
    QCOMPARE(rectText(DW::clientRect(child)), QStringLiteral("0,0 0,0"));

    // Positions and sizes given through the interface are bounded the same way.
    QVERIFY(DW::setWindowPos(child, INT_MIN, INT_MAX, INT_MAX, -1));
    QCOMPARE(rectText(DW::clientRect(child)), QStringLiteral("0,0 %1,0").arg(bound));
}

// A table cut short (or replaced) by something else cannot be read: windows in it are
// neither there nor gone, and a launcher watching its item window must not take that for
// the item's end. Once the table is whole again the window is back.
void tst_PlatformWindows::unreadableTableIsUnknown()
{
    const HWND hwnd = make(0);
    QCOMPARE(DW::presence(hwnd), DW::Present);
    QCOMPARE(DW::presence(0x7ffffff0), DW::Gone);

    QFile file(deviceDir.filePath(QStringLiteral("windows.table")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    QVERIFY(file.resize(100));
    QCOMPARE(DW::presence(hwnd), DW::Unknown);
    QVERIFY(!DW::isWindow(hwnd));

    QVERIFY(file.seek(0));
    QCOMPARE(file.write(whole), qint64(whole.size()));
    file.close();
    QCOMPARE(DW::presence(hwnd), DW::Present);
}

void tst_PlatformWindows::tableInPlaceOfSomethingElse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe") << "fifo";
    QTest::newRow("a link to a pipe") << "link";
    QTest::newRow("a link to nothing") << "dangling";
}

// The table is shared through its file: a pipe (or a device, which would map as memory of
// this process alone) or a link in its place holds no table and would keep every window
// from being made. It is replaced by a table, and what it was or pointed at is not touched.
void tst_PlatformWindows::tableInPlaceOfSomethingElse()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString table = folder.filePath(QStringLiteral("windows.table"));
    const QString pipe = kind == QLatin1String("fifo") ? table : folder.filePath(QStringLiteral("pipe"));
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")), table));
    } else {
        fifo = std::make_unique<FifoTrap>(pipe);
        QVERIFY(fifo->isMade());
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(pipe, table));
    }
    const QByteArray before = qgetenv("KESTRO_DEVICE_DIR");
    qputenv("KESTRO_DEVICE_DIR", folder.path().toLocal8Bit());
    DeviceFolder::reset();
    const auto restore = qScopeGuard([&before] {
        qputenv("KESTRO_DEVICE_DIR", before);
        DeviceFolder::reset();
    });

    const HWND hwnd = DW::createWindow("InANewTable", WS_VISIBLE, 0, 0, 10, 10, 0, rec.proc());
    QVERIFY(hwnd);
    QCOMPARE(DW::findWindow("InANewTable"), hwnd);
    DW::destroyWindow(hwnd);
    QVERIFY(QFileInfo(table).isFile() && !QFileInfo(table).isSymLink());
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("gone"))));
    if (fifo) {
        QVERIFY(!fifo->sprung());
        if (pipe != table)
            QVERIFY(QFileInfo::exists(pipe) && !QFileInfo(pipe).isFile());
    }
}

void tst_PlatformWindows::titlesAndTopLevelWindows()
{
    const HWND first = make(0);
    const HWND child = make(first);
    const HWND second = make(0);
    QCOMPARE(DW::windowText(first), std::string());
    QVERIFY(DW::setWindowText(first, "S2P"));
    QVERIFY(DW::setWindowText(child, "S2P child"));
    QVERIFY(DW::setWindowText(second, "s2p"));
    QVERIFY(!DW::setWindowText(0x7ffffff0, "none"));
    QCOMPARE(DW::findWindowByTitle("S2P"), first);
    QCOMPARE(DW::findWindowByTitle("s2p"), second);
    QCOMPARE(DW::findWindowByTitle("S2P child"), HWND(0)); // not top-level

    const std::vector<HWND> top = DW::topLevelWindows();
    QVERIFY(std::find(top.begin(), top.end(), child) == top.end());
    const auto at = std::find(top.begin(), top.end(), first);
    QVERIFY(at != top.end() && std::find(at, top.end(), second) != top.end());

    // Long titles are cut to 255 bytes, never inside a character ("é" is two bytes).
    std::string long_(254, 'a');
    long_ += "\xc3\xa9tail";
    QVERIFY(DW::setWindowText(first, long_));
    QCOMPARE(DW::windowText(first), std::string(254, 'a'));
    QVERIFY(DW::setWindowText(first, std::string(300, 'b')));
    QCOMPARE(DW::windowText(first), std::string(255, 'b'));

    // A title another process wrote over the whole field, without a closing NUL, is read
    // within the field.
    RawTable table(deviceDir.filePath(QStringLiteral("windows.table")));
    char *raw = table.entry(second);
    QVERIFY(raw);
    std::memset(raw + 128, 'x', 256);
    QCOMPARE(DW::windowText(second), std::string(256, 'x'));
    QCOMPARE(DW::findWindowByTitle(std::string(256, 'x')), second);
}

void tst_PlatformWindows::foregroundChangesAreJournalled()
{
    std::mutex mutex;
    QStringList journal;
    Journal::setHook([&](const Journal::Entry &e) {
        std::lock_guard<std::mutex> lock(mutex);
        QString line = QString::fromStdString(e.kind);
        for (const auto &f : e.fields)
            line += QStringLiteral(" %1=%2").arg(QString::fromStdString(f.first), QString::fromStdString(f.second));
        journal << line;
    });
    const HWND a = make(0);
    const HWND b = make(0);
    DW::setWindowText(b, "Notes");
    QVERIFY(DW::setForegroundWindow(a));
    QVERIFY(DW::setForegroundWindow(b));
    QVERIFY(DW::setForegroundWindow(b)); // no change
    QVERIFY(!DW::setForegroundWindow(0x7ffffff0));
    Journal::setHook(nullptr);
    QCOMPARE(DW::foregroundWindow(), b);
    QCOMPARE(journal, QStringList({QStringLiteral("window.foreground window=%1 title=").arg(a),
                                   QStringLiteral("window.foreground window=%1 title=Notes").arg(b)}));
}

void tst_PlatformWindows::executableOfAProcess()
{
    QCOMPARE(QString::fromStdString(ProcessList::executablePath(int(QCoreApplication::applicationPid()))),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(ProcessList::executablePath(int(QCoreApplication::applicationPid()), 3), std::string());
    QCOMPARE(ProcessList::executablePath(0), std::string());
    QCOMPARE(ProcessList::executablePath(-1), std::string());
}

QTEST_GUILESS_MAIN(tst_PlatformWindows)
#include "tst_PlatformWindows.moc"
