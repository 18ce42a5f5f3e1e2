#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// The power manager's notice that a named device is about to change its power state
// (D0 full power ... D4 off). There is no device driver to tell here: the notice is
// recorded in the device journal, where tests and people see it in its place among the
// other effects.
class KESTROPLATFORM_EXPORT DevicePower
{
public:
    enum State : int { D0 = 0, D1 = 1, D2 = 2, D3 = 3, D4 = 4 };
    enum : DWORD { NamedDevice = 1 }; // flag: `device` is the device's name

    // 0 on success; an error for an empty name or an unknown state.
    static DWORD notify(const std::string &device, State state, DWORD flags);
};
