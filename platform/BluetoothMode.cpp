#include "BluetoothMode.h"

#include "Registry.h"

const char *BluetoothMode::key()
{
    return "Software\\KestroX\\Device\\Bluetooth";
}

int BluetoothMode::set(DWORD mode)
{
    if (mode > Discoverable)
        return 87; // invalid parameter
    if (!Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, key(), "Mode", mode))
        return 31; // general failure
    return 0;
}
