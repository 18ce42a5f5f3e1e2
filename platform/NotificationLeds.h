#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <vector>

// The device's notification LEDs: indicator lights and the vibration motor, which the
// platform lists among the LEDs with a cycle-adjust value of -1. This machine has neither:
// the LEDs are a table that a test or a host can configure (by default a notification
// light, LED 0, and the vibrator, LED 1), and every setting is recorded with the tick
// count, so the lengths of vibrations can be read back. Thread-safe.
class KESTROPLATFORM_EXPORT NotificationLeds
{
public:
    enum State { Off = 0, On = 1, Blink = 2 };

    // What the capability query reports for one LED.
    struct Info
    {
        UINT ledNum = 0;      // the LED's number
        LONG cycleAdjust = 0; // -1 marks the vibrator
    };

    // The LED setting call's record.
    struct Settings
    {
        UINT ledNum = 0;
        int offOnBlink = Off;
        LONG totalCycleTime = 0;
        LONG onTime = 0;
        LONG offTime = 0;
        int metaCycleOn = 0;
        int metaCycleOff = 0;
    };

    struct Record
    {
        UINT ledNum = 0;
        int state = Off;
        DWORD ticks = 0; // TickCount::now() at the call
    };

    // The number of LEDs; false when the query fails.
    static bool count(UINT *count);
    // The capabilities of one LED; false for a number out of range or a failing query.
    static bool info(UINT led, Info *info);
    // Switches an LED; false for a number out of range.
    static bool set(const Settings &settings);

    // The LED table: one cycle-adjust value per LED, in LED order. With `queriesWork`
    // false every count and capability query fails.
    static void configure(const std::vector<LONG> &cycleAdjusts, bool queriesWork = true);
    // Back to the default table; clears the record.
    static void reset();
    // Settings made in this process, oldest first.
    static std::vector<Record> records();
    static void clearRecords();
    // The current state of an LED (Off for an unknown one).
    static int state(UINT led);
};
