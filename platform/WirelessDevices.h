#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// The phone's wireless device library: lists the radios (wireless LAN, phone, Bluetooth)
// with their states and switches one on or off. The radios are keys under
// HKEY_LOCAL_MACHINE "Software\KestroX\Device\Radios", one per device, in key order:
//
//   [HKEY_LOCAL_MACHINE\Software\KestroX\Device\Radios\WLAN]
//   "Name"="WLAN1"       the device name (the key's name when absent)
//   "Type"=dword:1       1 wireless LAN, 2 phone, 3 Bluetooth
//   "State"=dword:1      1 on, 0 off
//   "Fail"=dword:1       optional: the device refuses every change
//
// Without the "Radios" key the library counts as missing, as on a machine with no phone
// radio. A change writes "State" and is recorded in the device journal.
class KESTROPLATFORM_EXPORT WirelessDevices
{
public:
    enum DeviceType : DWORD { WirelessLan = 1, Phone = 2, Bluetooth = 3 };

    // One record of a device list; the list belongs to the caller until freeDevices().
    struct Device
    {
        std::string name;
        DWORD state = 0; // 1 on, 0 off
        DWORD type = 0;
        Device *next = nullptr;
        std::string key; // the device's key under the Radios key
    };

    // Whether the library can be loaded.
    static bool present();
    // A new list of every device in *head (null when there is none); 0 on success,
    // an error when the library is missing.
    static LONG getDevices(Device **head, DWORD flags);
    // Switches one device on (1) or off (0); 0 on success, an error when the device
    // refuses or is gone. `saveAction` is accepted as the library takes it.
    static LONG changeState(Device *device, DWORD state, DWORD saveAction);
    static void freeDevices(Device *head);

    // The registry key that holds the devices.
    static const char *radiosKey();
};
