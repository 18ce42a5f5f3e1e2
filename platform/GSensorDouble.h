#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <string>

// Plays the phone's acceleration sensor for tests and hosts: installs the vendor library
// (GSensorLibrary), supplies the samples it reads, runs the sensor service (whose start
// event "HTC_GSENSOR_SERVICESTART" the engine's sensor looks for) and pushes orientation
// changes the way the service does, by writing the registry value "EventChanged" under
// HKEY_LOCAL_MACHINE "Software\HTC\HTCSensor\GSensor".
class KESTROPLATFORM_EXPORT GSensorDouble
{
public:
    // The library is present with its three functions.
    static void install();
    // The library is present but lacks one function (by its name).
    static void installWithout(const std::string &function);
    // The library is absent again (the default); the sample goes back to 0, 0, 0.
    static void remove();

    // The reading every later sample gives, in thousandths of the acceleration of gravity.
    static void setSample(std::int16_t x, std::int16_t y, std::int16_t z);

    // The service runs: its start event exists (manual reset, not signalled).
    static void startService();
    static void stopService();
    // Whether a sensor signalled the service's start event.
    static bool serviceStartSignalled();

    // The service reports an orientation change. Like a registry notification on the
    // device, a value equal to the last one written changes nothing and notifies no one.
    static void pushOrientation(DWORD value);

    // Sensors opened through the library and not yet closed.
    static int openSensors();

    static constexpr const char *ServiceStartEvent = "HTC_GSENSOR_SERVICESTART";
    static constexpr const char *ServiceKey = "Software\\HTC\\HTCSensor\\GSensor";
    static constexpr const char *ServiceValue = "EventChanged";
};
