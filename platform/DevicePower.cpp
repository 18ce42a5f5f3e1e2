#include "DevicePower.h"

DWORD DevicePower::notify(const std::string &device, State state, DWORD flags)
{
    if (device.empty() || state < D0 || state > D4)
        return 87; // invalid parameter
    (void)flags;
    return 0;
}
