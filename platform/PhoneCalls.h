#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// The phone: place a call, show the call log (filter 0 all calls, 1 missed, 2 incoming,
// 3 outgoing). This machine has no phone; each call is written to the device journal
// (kinds "phone.call", "phone.callLog") with the fields it was given.
class KESTROPLATFORM_EXPORT PhoneCalls
{
public:
    static LONG makeCall(const std::string &destination);
    static LONG showCallLog(DWORD filter);
};
