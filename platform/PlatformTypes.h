#pragma once

// Plain value types and constants of the device layer. The engine was written for a
// phone's window system; these are our own names for the handful of handles, messages
// and metrics it uses, so the rest of the code can keep its shape. Nothing here needs Qt.

#include <cstdint>

using HWND = std::int32_t;       // window handle, 0 = none; printable as a signed decimal
using HINSTANCE = std::intptr_t; // module handle, passed along but never dereferenced
using HANDLE = std::intptr_t;    // event, queue or notification handle, 0 = none
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BOOL = int;
using HBITMAP = void *;          // bitmap handle (see the image cache)
using HICON = struct DeviceIcon *; // icon handle (see DeviceIcons)

struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct MSG
{
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Window messages the system uses.
enum : UINT {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_USER = 0x0400,
    // Between the Today item window and the engine's container window.
    WM_LAUNCHER_SIZE = WM_USER + 1,
    WM_LAUNCHER_FULLSCREEN = WM_USER + 2,
    // The Today screen's cache messages to its items.
    WM_TODAYCUSTOM_CLEARCACHE = WM_USER + 242,
    WM_TODAYCUSTOM_QUERYREFRESHCACHE = WM_USER + 243
};

// Window style bits.
enum : LONG {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_VSCROLL = 0x00200000,
    WS_POPUP = static_cast<LONG>(0x80000000u)
};

// System metric indexes.
enum SystemMetric : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CYMENU = 15,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50
};

// Input panel flags.
enum : DWORD {
    SIPF_OFF = 0x0,
    SIPF_ON = 0x1,
    SIPF_DOCKED = 0x2,
    SIPF_LOCKED = 0x4
};

// Power broadcast record bits.
enum : DWORD {
    PBT_TRANSITION = 0x00000001,
    PBT_RESUME = 0x00000002,
    POWER_STATE_ON = 0x00010000,
    POWER_STATE_OFF = 0x00020000,
    POWER_STATE_SUSPEND = 0x00200000
};

// Message box results and buttons.
enum : int {
    MB_OK = 0x0,
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7
};

inline LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>(static_cast<std::uint32_t>((static_cast<std::uint32_t>(low) & 0xFFFFu)
                                                          | ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16)));
}

inline int LOWORD(LPARAM v) { return static_cast<int>(static_cast<std::uint32_t>(v) & 0xFFFFu); }
inline int HIWORD(LPARAM v) { return static_cast<int>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFFu); }
