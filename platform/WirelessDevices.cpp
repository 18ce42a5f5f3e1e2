/*
 * Lists and switches radios kept as subkeys of radiosKey() under HKEY_LOCAL_MACHINE. getDevices
 * builds a singly linked list of heap Devices in subkey order, which freeDevices releases.
 * changeState writes State as 0 or 1, updates the Device and records the change in the Journal.
 */
#include "WirelessDevices.h"

#include "Journal.h"
#include "Registry.h"

namespace {

// Errors as the library reports them.
const LONG ErrorNotFound = 2;
const LONG ErrorGenFailure = 31;

DWORD dwordOf(const std::string &key, const std::string &name, DWORD otherwise)
{
    Registry::Value v;
    if (Registry::value(Registry::HKEY_LOCAL_MACHINE, key, name, v) && v.type == Registry::DWord)
        return v.dword;
    return otherwise;
}

} // namespace

const char *WirelessDevices::radiosKey()
{
    return "Software\\KestroX\\Device\\Radios";
}

bool WirelessDevices::present()
{
    return Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, radiosKey());
}

LONG WirelessDevices::getDevices(Device **head, DWORD)
{
    if (!head)
        return ErrorGenFailure;
    *head = nullptr;
    if (!present())
        return ErrorNotFound;
    // tail points at the link to fill next, so each device is appended in order; *head stays null
    // when there are no subkeys.
    Device **tail = head;
    for (const std::string &name : Registry::subKeys(Registry::HKEY_LOCAL_MACHINE, radiosKey())) {
        auto *d = new Device;
        d->key = std::string(radiosKey()) + "\\" + name;
        Registry::Value v;
        // A missing or non-string Name falls back to the subkey's own name.
        d->name = Registry::value(Registry::HKEY_LOCAL_MACHINE, d->key, "Name", v) && v.type == Registry::String
            ? v.string
            : name;
        d->type = dwordOf(d->key, "Type", 0);
        d->state = dwordOf(d->key, "State", 0);
        *tail = d;
        tail = &d->next;
    }
    return 0;
}

LONG WirelessDevices::changeState(Device *device, DWORD state, DWORD)
{
    if (!device || !Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, device->key))
        return ErrorNotFound;
    // A Fail dword of 1 on the device's key makes the change fail before anything is written.
    if (dwordOf(device->key, "Fail", 0) == 1)
        return ErrorGenFailure;
    if (!Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, device->key, "State", state ? 1 : 0))
        return ErrorGenFailure;
    // Any nonzero state is stored and reported as 1.
    device->state = state ? 1 : 0;
    Journal::record("radio.change", {{"device", device->name}, {"state", std::to_string(device->state)}});
    return 0;
}

void WirelessDevices::freeDevices(Device *head)
{
    while (head) {
        Device *next = head->next;
        delete head;
        head = next;
    }
}
