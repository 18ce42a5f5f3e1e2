// Messages from other processes: each input is a run of datagrams as another process of
// the device sends them to this process's window socket (32 bytes each: magic, window,
// message, reserved, wParam, lParam; a shorter tail is sent as it is). They go through the
// platform's receiver to the engine's container window (the launcher's side, with the
// application object behind it) and to a plain window. Most datagrams get the right magic
// and a window of ours, so that the fuzzer reaches the procedures. WM_DESTROY is left
// out: it ends the launcher by design.

#include "AppContainer.h"
#include "Application.h"
#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "FuzzSupport.h"
#include "MessageBoxes.h"
#include "WindowPacket.h"

#include <QElapsedTimer>

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Harness
{
    AppContainer *container = nullptr;
    HWND plain = 0;
    HWND sentinel = 0;
    bool sentinelSeen = false;
    int sock = -1;
    sockaddr_un own{};
};

Harness &harness()
{
    static Harness *h = [] {
        auto *h = new Harness; // lives for the whole run, like the objects below
        FuzzSupport::application();
        QString path = FuzzSupport::folder();
        RenderEngine::setAppPath(path);
        h->container = new AppContainer(0, 0);
        h->container->show();
        auto *app = new Application(h->container);
        QObject::connect(h->container, &AppContainer::wresized, app, &Application::resizeApp);
        h->plain = DeviceWindows::createWindow("FuzzPlain", WS_VISIBLE, 0, 0, 10, 10, 0,
                                               [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        h->sentinel = DeviceWindows::createWindow("FuzzSentinel", WS_VISIBLE, 0, 0, 1, 1, 0,
                                                  [h](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
                                                      h->sentinelSeen = true;
                                                      return 0;
                                                  });
        h->sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        h->own.sun_family = AF_UNIX;
        const std::string socketPath = DeviceFolder::file("run/" + std::to_string(::getpid()));
        std::strncpy(h->own.sun_path, socketPath.c_str(), sizeof h->own.sun_path - 1);
        return h;
    }();
    return *h;
}

void send(Harness &h, const void *bytes, std::size_t size)
{
    ::sendto(h.sock, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&h.own), sizeof h.own);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Harness &h = harness();
    const HWND windows[3] = {h.container->containerWindow(), h.plain, 0};
    std::size_t offset = 0;
    const std::size_t packetSize = sizeof(WindowPacket);
    for (; offset + packetSize <= size && offset < 64 * packetSize; offset += packetSize) {
        WindowPacket p;
        std::memcpy(&p, data + offset, sizeof p);
        if (!(p.reserved & 1))
            p.magic = WindowPacket::Magic;
        const std::uint32_t pick = static_cast<std::uint32_t>(p.hwnd);
        if (!(pick & 0x80000000u))
            p.hwnd = windows[pick % 3] ? windows[pick % 3] : p.hwnd;
        if (p.message == WM_DESTROY)
            p.message = WM_NULL;
        send(h, &p, sizeof p);
    }
    if (offset < size && size - offset < packetSize)
        send(h, data + offset, size - offset);

    // Datagrams keep their order: once the sentinel's message is in, the rest is too.
    h.sentinelSeen = false;
    WindowPacket last{WindowPacket::Magic, h.sentinel, WM_USER, 0, 0, 0};
    send(h, &last, sizeof last);
    QElapsedTimer waited;
    waited.start();
    while (!h.sentinelSeen && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes::clearRecords();
    return 0;
}
