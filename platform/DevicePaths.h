#pragma once

#include "kestroplatform_export.h"

#include <string>

// Where the device's paths land on this machine. Scripts write paths the phone's way, with
// "\" between names; here every "\" is a "/" ("\tmp\a" is /tmp/a). The phone's own places
// (its Windows folder, the program files folder, the Programs menu) are folders inside the
// device folder.
class KESTROPLATFORM_EXPORT DevicePaths
{
public:
    enum SpecialFolder {
        Windows,      // "Windows/"
        ProgramFiles, // "Program Files/"
        Programs      // "Windows/Start Menu/Programs/"
    };

    // The path with every "\" turned into "/".
    static std::string localPath(const std::string &devicePath);
    // The special folder in the device folder, without a closing "/"; created with its
    // parents when missing.
    static std::string specialFolder(SpecialFolder folder);
};
