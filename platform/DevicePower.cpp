/*
 * Rejects an empty name or unknown state with 87, otherwise journals "power.device" and returns 0.
 */
#include "DevicePower.h"

#include "Journal.h"

DWORD DevicePower::notify(const std::string &device, State state, DWORD flags)
{
    if (device.empty() || state < D0 || state > D4)
        return 87; // invalid parameter
    Journal::record("power.device",
                    {{"device", device}, {"state", "D" + std::to_string(state)}, {"flags", std::to_string(flags)}});
    return 0;
}
