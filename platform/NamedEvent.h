#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// Kernel-style events inside one process: manual- or auto-reset, optionally named.
// open() finds an event created under that name (null when there is none, as on a device
// whose shell never made it). Handles stay valid until close().
class KESTROPLATFORM_EXPORT NamedEvent
{
public:
    enum WaitResult { Signalled0 = 0, Signalled1 = 1, Timeout = 258, Failed = -1 };
    static constexpr DWORD Infinite = 0xFFFFFFFFu;

    static HANDLE create(bool manualReset, bool initialState, const std::string &name = std::string());
    static HANDLE open(const std::string &name);
    static bool set(HANDLE event);
    static bool reset(HANDLE event);
    static void close(HANDLE event);
    static int wait(HANDLE event, DWORD timeoutMs);
    // Waits for the first of several handles (events or message queues, see
    // PointToPointQueue); returns Signalled0 + its index, Timeout or Failed.
    static int waitAny(const HANDLE *handles, int count, DWORD timeoutMs);
    // Last error code of open() in this thread (2 = not found).
    static DWORD lastError();
};
