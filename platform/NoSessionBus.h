#pragma once

#include "kestroplatform_export.h"

// Qt's X11 platform gives every process that shows a window an accessibility bridge,
// which connects to the user's session bus. Where no session bus can be reached (no bus
// address in the environment, no "bus" socket in the runtime folder, no dbus-launch on
// PATH to find or start one), libdbus still forks the whole process to look for
// dbus-launch before it gives up: tens of milliseconds of a start. Where that is certain
// to fail, this object points the bus address at one that fails at once, until end()
// puts the environment back. A person with a bus keeps the bridge as it is.
//
// The environment changes: made first in main(), before any thread starts, and ended
// while no other thread reads the environment.
class KESTROPLATFORM_EXPORT NoSessionBus
{
public:
    NoSessionBus();
    ~NoSessionBus();
    NoSessionBus(const NoSessionBus &) = delete;
    NoSessionBus &operator=(const NoSessionBus &) = delete;

    // True when no session bus can be reached from this environment.
    static bool unreachable();
    // True while the failing address stands in.
    bool active() const { return standing; }
    void end();

private:
    bool standing = false;
};
