#include "RadioSupport.h"

#include "DevicePower.h"
#include "KSMessageBox.h"

namespace {

void error(const QString &text)
{
    KSMessageBox::information(nullptr, QStringLiteral("Error"), text);
}

} // namespace

RadioSupport::RadioSupport() = default;

RadioSupport::~RadioSupport()
{
    unload();
}

int RadioSupport::slotOf(const QString &name)
{
    if (name == QLatin1String("wifi"))
        return 0;
    if (name == QLatin1String("phone"))
        return 1;
    if (name == QLatin1String("bluetooth"))
        return 2;
    return -1;
}

void RadioSupport::load()
{
    unload();
    library = WirelessDevices::present();
    refresh();
}

void RadioSupport::refresh()
{
    if (!library)
        return;
    if (list) {
        WirelessDevices::freeDevices(list);
        list = nullptr;
    }
    devices[0] = devices[1] = devices[2] = nullptr;
    if (WirelessDevices::getDevices(&list, 0) != 0)
        return;
    // A later device of a type takes the slot from an earlier one.
    for (WirelessDevices::Device *d = list; d; d = d->next) {
        if (d->type >= WirelessDevices::WirelessLan && d->type <= WirelessDevices::Bluetooth)
            devices[d->type - 1] = d;
    }
}

void RadioSupport::unload()
{
    if (list)
        WirelessDevices::freeDevices(list);
    list = nullptr;
    devices[0] = devices[1] = devices[2] = nullptr;
    library = false;
}

bool RadioSupport::status(int slot)
{
    refresh();
    // A name that is none of the three radios counts as a device not detected.
    WirelessDevices::Device *device = slot >= 0 && slot < 3 ? devices[slot] : nullptr;
    if (!device) {
        error(QStringLiteral("Device not detected"));
        return false;
    }
    return device->state == 1;
}

void RadioSupport::setState(int slot, bool on)
{
    refresh();
    WirelessDevices::Device *device = slot >= 0 && slot < 3 ? devices[slot] : nullptr;
    if (!device) {
        error(QStringLiteral("null device"));
        return;
    }
    if (on && device->state == 1) {
        error(QStringLiteral("already on"));
        return;
    }
    if (!on && device->state == 0) {
        error(QStringLiteral("already off"));
        return;
    }
    const DWORD state = on ? 1 : 0;
    if (slot == 0) {
        // The wireless LAN gets full power before it is switched on, and is switched off
        // before its power goes; what either call answers is not looked at.
        if (on) {
            DevicePower::notify(device->name, DevicePower::D0, DevicePower::NamedDevice);
            WirelessDevices::changeState(device, state, 1);
        } else {
            WirelessDevices::changeState(device, state, 1);
            DevicePower::notify(device->name, DevicePower::D4, DevicePower::NamedDevice);
        }
        return;
    }
    if (WirelessDevices::changeState(device, state, 1) != 0)
        error((on ? QStringLiteral("Could not change state to on ") : QStringLiteral("Could not change state to off "))
              + QString::fromStdString(device->name));
}
