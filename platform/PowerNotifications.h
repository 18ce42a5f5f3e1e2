#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// Power-state notifications delivered as power broadcast records into point-to-point
// queues: message type (32 bits), flags (32 bits), length of the state name in bytes
// (32 bits), the state name in UTF-16.
class KESTROPLATFORM_EXPORT PowerNotifications
{
public:
    // Asks for records of the given types (PBT_TRANSITION, PBT_RESUME) in `queue`.
    static HANDLE request(HANDLE queue, DWORD types);
    static void stop(HANDLE notification);
    // Delivers a record to every request that wants its type (tests, the host's menu).
    static void inject(DWORD messageType, DWORD flags, const std::u16string &stateName);
};
