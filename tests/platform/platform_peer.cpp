// A second process of the device for the platform tests. It shares the test's device
// folder (KESTRO_DEVICE_DIR is inherited) and does one job named on the command line:
//
//   registry-set <key> <name> <text>          sets a string under HKEY_LOCAL_MACHINE
//   registry-set-many <key> <prefix> <count>  sets <prefix>0 .. <prefix><count-1>
//   window-echo <class>                        makes a top-level window, prints "ready <hwnd>"
//                                              and runs its message loop: WM_USER + 10 is
//                                              answered by posting WM_USER + 11 (wParam + 1)
//                                              to the window in lParam; WM_DESTROY prints
//                                              "destroyed <hwnd>" and ends the loop.
//   instance-lock <name> [window]              takes the instance lock, prints "held <pid>"
//                                              (or "busy") and keeps it until its input ends.

#include "DeviceWindows.h"
#include "InstanceLock.h"
#include "MessageLoop.h"
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

static int windowEcho(const std::string &className)
{
    const HWND hwnd = DeviceWindows::createWindow(
        className, WS_VISIBLE, 0, 0, 10, 10, 0, [](HWND h, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_USER + 10) {
                DeviceWindows::postMessage(static_cast<HWND>(lParam), WM_USER + 11, wParam + 1, ::getpid());
            } else if (message == WM_DESTROY) {
                std::printf("destroyed %d\n", h);
                std::fflush(stdout);
                MessageLoop::postQuitMessage(0);
            }
            return 0;
        });
    if (!hwnd)
        return 2;
    std::printf("ready %d\n", hwnd);
    std::fflush(stdout);
    MSG msg;
    while (MessageLoop::getMessage(msg))
        MessageLoop::dispatchMessage(msg);
    return 0;
}

static int holdInstanceLock(const std::string &name, HWND window)
{
    InstanceLock lock;
    if (lock.acquire(name) != InstanceLock::Acquired) {
        std::printf("busy\n");
        return 1;
    }
    lock.setWindow(window);
    std::printf("held %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int main(int argc, char **argv)
{
    const std::string job = argc > 1 ? argv[1] : "";
    if (job == "registry-set" && argc == 5)
        return Registry::setString(Registry::HKEY_LOCAL_MACHINE, argv[2], argv[3], argv[4]) ? 0 : 1;
    if (job == "registry-set-many" && argc == 5) {
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            if (!Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, argv[2], argv[3] + std::to_string(i),
                                    static_cast<DWORD>(i)))
                return 1;
        }
        return 0;
    }
    if (job == "window-echo" && argc == 3)
        return windowEcho(argv[2]);
    if (job == "instance-lock" && (argc == 3 || argc == 4))
        return holdInstanceLock(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
    std::fprintf(stderr, "usage: platform_peer <job> ...\n");
    return 64;
}
