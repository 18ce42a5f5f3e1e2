#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// Milliseconds since an arbitrary start, monotonic, wrapping at 32 bits like the device's
// tick counter. Tests may add an offset to bring a wrap close.
class KESTROPLATFORM_EXPORT TickCount
{
public:
    static DWORD now();
    static void setOffset(DWORD offset);
};
