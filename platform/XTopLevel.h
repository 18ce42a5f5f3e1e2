#pragma once

#include "kestroplatform_export.h"

#include <cstdint>

// Finds, on the X server of the DISPLAY, the top-level window that holds a window: the one a
// window manager manages (it carries WM_STATE), or, without a window manager, the child of
// the root. A window of one process that sits inside another process's window (the
// engine's, inside the Today screen) learns so which window its own windows must stand
// above. Plain X requests on a connection of its own, made at the first call.
class KESTROPLATFORM_EXPORT XTopLevel
{
public:
    // The top-level window holding `window` (itself when it is one); 0 when there is no X
    // server or the window is gone.
    static std::uint64_t holding(std::uint64_t window);
};
