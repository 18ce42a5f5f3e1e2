#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// The Bluetooth radio's mode, kept as the dword "Mode" under HKEY_LOCAL_MACHINE
// "Software\KestroX\Device\Bluetooth"; every change is recorded in the device journal.
class KESTROPLATFORM_EXPORT BluetoothMode
{
public:
    enum Mode : DWORD { Off = 0, Connectable = 1, Discoverable = 2 };

    // 0 on success; an error for an unknown mode or when the mode cannot be stored.
    static int set(DWORD mode);
    static const char *key();
};
