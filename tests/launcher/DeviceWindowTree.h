#pragma once

// Looks through the device's window tree, as the Today screen's tests find the windows the
// item and the launcher made.

#include "DeviceWindows.h"

#include <string>

// A descendant of `root` of that window class, or 0.
inline HWND findDescendant(HWND root, const std::string &className)
{
    for (HWND child : DeviceWindows::children(root)) {
        if (DeviceWindows::className(child) == className)
            return child;
        if (const HWND found = findDescendant(child, className))
            return found;
    }
    return 0;
}
