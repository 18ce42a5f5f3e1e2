#pragma once

#include <QObject>

#include "WirelessDevices.h"

// The phone's radios as the radio commands see them: three slots (0 wireless LAN,
// 1 phone, 2 Bluetooth) filled from the wireless device library's list, which is
// renewed before every status or state change. Loaded by the provider's start-up,
// unloaded by its shutdown, touched in between only by the radio commands on the
// command thread. Problems are told in "Error" boxes, as the commands have no result.
class RadioSupport : public QObject
{
    Q_OBJECT
public:
    RadioSupport();
    ~RadioSupport() override;

    void load();
    void refresh();
    void unload();

    // The slot of a script's radio name ("wifi", "phone", "bluetooth", compared exactly),
    // -1 for any other name.
    static int slotOf(const QString &name);

public slots:
    bool status(int slot);
    void setState(int slot, bool on);

private:
    bool library = false;                                             // the wireless library was found
    WirelessDevices::Device *devices[3] = {nullptr, nullptr, nullptr}; // by slot; null when absent
    WirelessDevices::Device *list = nullptr;                          // the current device list
};
