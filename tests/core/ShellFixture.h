/*
 * Builds a small tree of windows through DeviceWindows: the desktop first, holding the tray
 * holder, tray and Today view, then the top-level menu bar, task bar and input-panel button, and
 * last the item window inside the Today view. Every window answers its messages with 0. Only the
 * item's handler keeps anything; received() filters what it kept, and tearDown() undoes build() so
 * that build() can run again.
 */
#pragma once

// A small stand-in Today screen for the core's tests: the shell's desktop window with its
// menu bar and tray, the task bar, the input-panel button, a Today view and the item
// window, all owned by the test thread. The item window records what it receives.

#include "DeviceWindows.h"
#include "MessageBoxes.h"
#include "SystemMetrics.h"

#include <QDir>
#include <QList>
#include <QTemporaryDir>

struct ShellFixture
{
    HWND desktop = 0;
    HWND menuBar = 0;
    HWND trayParent = 0;
    HWND tray = 0;
    HWND taskBar = 0;
    HWND sipButton = 0;
    HWND todayView = 0;
    HWND item = 0;
    QList<MSG> itemMessages;

    // The handler of every window but the item: it answers each message with 0 and stores nothing.
    static DeviceWindows::WindowProc quiet()
    {
        return [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    }

    void build(int trayTop = 294)
    {
        // Bars take 26 pixels at the top and bottom, so with a height of 320 the Today view spans
        // y 26 to 294, and the item inside it is 268 tall.
        const int w = SystemMetrics::screenWidth();
        const int h = SystemMetrics::screenHeight();
        desktop = DeviceWindows::createWindow("DesktopExplorerWindow", WS_VISIBLE, 0, 0, w, h, 0, quiet());
        trayParent = DeviceWindows::createWindow("TrayHolder", WS_CHILD | WS_VISIBLE, 0, 0, w, h, desktop, quiet());
        tray = DeviceWindows::createWindow("Tray", WS_CHILD | WS_VISIBLE, 0, trayTop, w, 26, trayParent, quiet());
        menuBar = DeviceWindows::createWindow("menu_worker", WS_VISIBLE, 0, h - 26, w, 26, 0, quiet());
        DeviceWindows::setMenuBar(desktop, menuBar);
        taskBar = DeviceWindows::createWindow("HHTaskBar", WS_VISIBLE, 0, 0, w, 26, 0, quiet());
        sipButton = DeviceWindows::createWindow("MS_SIPBUTTON", WS_VISIBLE, 100, h - 26, 40, 26, 0, quiet());
        todayView = DeviceWindows::createWindow("DesktopExplorerView", WS_CHILD | WS_VISIBLE, 0, 26, w, h - 52,
                                                desktop, quiet());
        // The handler captures this, so the messages land in this fixture, which must outlive the
        // window.
        item = DeviceWindows::createWindow("Kestro", WS_CHILD | WS_VISIBLE, 0, 0, w, h - 52, todayView,
                                           [this](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                                               MSG msg;
                                               msg.hwnd = hwnd;
                                               msg.message = m;
                                               msg.wParam = wp;
                                               msg.lParam = lp;
                                               itemMessages << msg;
                                               return 0;
                                           });
    }

    // Copies in arrival order; empty when nothing matched.
    QList<MSG> received(UINT message) const
    {
        QList<MSG> out;
        for (const MSG &m : itemMessages) {
            if (m.message == message)
                out << m;
        }
        return out;
    }

    void tearDown()
    {
        // Children go before their parents; isWindow skips null handles and windows already gone.
        // The assignment after the loop then zeroes every handle and empties itemMessages.
        for (HWND w : {item, todayView, sipButton, taskBar, menuBar, tray, trayParent, desktop}) {
            if (w && DeviceWindows::isWindow(w))
                DeviceWindows::destroyWindow(w);
        }
        *this = ShellFixture();
    }
};
