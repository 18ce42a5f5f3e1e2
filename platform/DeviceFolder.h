#pragma once

#include "kestroplatform_export.h"

#include <string>

// The folder that holds the device's state files (registry, window table, screen size,
// input panel, message-box record, ...), so that a person or a test can look at it and
// change it. KESTRO_DEVICE_DIR names it; otherwise it is a per-user data folder
// ($XDG_DATA_HOME/kestrox/device, ~/.local/share/kestrox/device), never the application
// directory. It is created (mode 0700) on first use, and made anew when it was removed
// while the process runs (said once on the error output).
class KESTROPLATFORM_EXPORT DeviceFolder
{
public:
    // The folder, without a trailing "/".
    static std::string path();
    // The folder as path() names it, neither made nor made anew: what a watcher of the
    // folder looks at, which must not bring back a folder that was removed (the process's
    // own temporary folder, at its end).
    static std::string chosenPath();
    // path() + "/" + name.
    static std::string file(const std::string &name);
    // Forget the cached path so that the next call reads KESTRO_DEVICE_DIR again (tests).
    static void reset();
};
