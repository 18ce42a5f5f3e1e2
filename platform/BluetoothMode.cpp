/*
 * Stores the Bluetooth mode as a registry dword after a range check, journalling each stored
 * change.
 */
#include "BluetoothMode.h"

#include "Journal.h"
#include "Registry.h"

#include <string>

const char *BluetoothMode::key()
{
    return "Software\\KestroX\\Device\\Bluetooth";
}

int BluetoothMode::set(DWORD mode)
{
    // Any value above Discoverable (2), such as 3, is refused before anything is written.
    if (mode > Discoverable)
        return 87; // invalid parameter
    if (!Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, key(), "Mode", mode))
        return 31; // general failure
    Journal::record("bluetooth.mode", {{"mode", std::to_string(mode)}});
    return 0;
}
