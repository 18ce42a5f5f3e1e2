#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The device's window table and window messages.
//
// Windows live in one table shared by every process of this user that uses the same
// device folder (the file "windows.table"), so that the Today-screen host, the Today item
// and the engine's launcher see each other's windows: class, parent, style, rectangle
// (relative to the parent), visibility, enabled state, the title, the owning process and
// thread, a menu bar and the native (X11) window that shows it, if any. Entries of processes that
// have died are dropped when they are met.
//
// Each window belongs to the thread that created it; its window procedure runs on that
// thread only, when the thread's MessageLoop dispatches. postMessage() queues a message
// for the owner (in another process of the same user: over the owner's private socket in
// the device folder; a message from another user is dropped). sendMessage() runs the
// procedure at once on the owner thread; to another thread or process it is posted and
// 0 is returned. A size change by setWindowPos() sends WM_SIZE (lParam = MAKELPARAM(w, h)).
// Coordinates and sizes are kept within 2^29 either way (sizes not below 0), also when
// another process wrote garbage into the table; class names are read bounded.
// destroyWindow() destroys the window and its children (children first), each getting
// WM_DESTROY; windows of another thread or process get it through their owner's queue
// (the window is gone from the table as soon as destroyWindow() returns, but its owner
// still runs its procedure for that WM_DESTROY).
class KESTROPLATFORM_EXPORT DeviceWindows
{
public:
    using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

    enum PosFlags { NoSize = 0x1, NoMove = 0x2, NoZOrder = 0x4 };

    // Classes are process-local (window procedures are code).
    static bool registerClass(const std::string &className, WindowProc proc);
    static bool unregisterClass(const std::string &className);
    static bool isClassRegistered(const std::string &className);

    // A number of the calling thread, unique within this process.
    static std::uint64_t currentThread();
    // The windows the calling thread creates from now on belong to `thread` of this process
    // (a number currentThread() gave there; 0: the calling thread itself), whose loop then
    // runs their procedures: a thread that runs code which blocks while it makes a window
    // (the Today item's start) for another thread's loop.
    static void createFor(std::uint64_t thread);
    // `proc` overrides the class's procedure; a class that is not registered needs one.
    static HWND createWindow(const std::string &className, LONG style, int x, int y, int width, int height,
                             HWND parent, WindowProc proc = WindowProc());
    static bool destroyWindow(HWND hwnd);
    static bool isWindow(HWND hwnd);
    // Like isWindow(), but tells a window that is gone from a table that cannot be read
    // at the moment (cut short or replaced by something else): that is Unknown.
    enum Presence { Present, Gone, Unknown };
    static Presence presence(HWND hwnd);

    // First top-level window of that class (case-insensitive), or 0.
    static HWND findWindow(const std::string &className);
    // First top-level window with exactly that title, or 0.
    static HWND findWindowByTitle(const std::string &title);
    // The windows without a parent, in creation order.
    static std::vector<HWND> topLevelWindows();
    // The window's title: at most 255 bytes of UTF-8 are kept (cut between characters);
    // a new window has the empty title.
    static bool setWindowText(HWND hwnd, const std::string &title);
    static std::string windowText(HWND hwnd);
    static std::string className(HWND hwnd);
    static HWND parent(HWND hwnd);
    static HWND setParent(HWND hwnd, HWND newParent); // returns the old parent
    static HWND firstChild(HWND hwnd);
    static std::vector<HWND> children(HWND hwnd);
    // The window the system calls the desktop (never a table entry).
    static HWND desktopWindow();

    static LONG style(HWND hwnd);
    static LONG setStyle(HWND hwnd, LONG style); // returns the old style

    // Screen coordinates of the window.
    static RECT windowRect(HWND hwnd);
    // (0, 0, width, height).
    static RECT clientRect(HWND hwnd);
    // x, y relative to the parent window.
    static bool setWindowPos(HWND hwnd, int x, int y, int width, int height, int flags = NoZOrder);
    static bool moveWindow(HWND hwnd, int x, int y, int width, int height);

    // showWindow() and enableWindow() return false only when hwnd is no window.
    static bool showWindow(HWND hwnd, bool show);
    static bool isVisible(HWND hwnd);
    static bool enableWindow(HWND hwnd, bool enable);
    static bool isEnabled(HWND hwnd);

    // A change is journalled as "window.foreground" (window, title).
    static bool setForegroundWindow(HWND hwnd);
    static HWND foregroundWindow();
    static HWND setFocus(HWND hwnd); // returns the window that had the focus
    static HWND focus();

    // The menu bar window of a window (the shell's menu-bar look-up), 0 when none.
    static HWND menuBar(HWND hwnd);
    static void setMenuBar(HWND hwnd, HWND menuBar);

    // The native window that shows this window (an X11 window id), 0 when none.
    static std::uint64_t nativeId(HWND hwnd);
    static void setNativeId(HWND hwnd, std::uint64_t id);

    static int ownerProcess(HWND hwnd);

    static LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // False when the window does not exist or cannot be reached.
    static bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
