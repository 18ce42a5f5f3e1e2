#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <string>

// One sample of the acceleration sensor as the vendor library hands it out: 20 bytes, of
// which the first three fields are the x, y and z readings in thousandths of the
// acceleration of gravity.
struct GSensorSample
{
    std::int16_t tiltX = 0;
    std::int16_t tiltY = 0;
    std::int16_t tiltZ = 0;
    std::int16_t unused[7] = {};
};
static_assert(sizeof(GSensorSample) == 20, "the vendor's sample record is 20 bytes");

// The vendor library of the phone's acceleration sensor, loaded at run time by its file
// name and its functions resolved by name, as on the device. On this machine the library
// is absent unless GSensorDouble installs it.
class KESTROPLATFORM_EXPORT GSensorLibrary
{
public:
    // The library's file name and its functions.
    static constexpr const char *FileName = "HTCSensorSDK.dll";
    using OpenFunction = HANDLE (*)(DWORD sensorType);                          // "HTCSensorOpen"
    using GetDataOutputFunction = DWORD (*)(HANDLE sensor, GSensorSample *data); // "HTCSensorGetDataOutput"
    using CloseFunction = DWORD (*)(HANDLE sensor);                             // "HTCSensorClose"

    static constexpr DWORD TiltSensor = 1; // the acceleration sensor's type

    // The library's handle, 0 when it is not installed (names compare ignoring case).
    static HINSTANCE load(const std::string &fileName);
    // A function of a loaded library, null when the library lacks it.
    static void *resolve(HINSTANCE library, const std::string &function);
    static void free(HINSTANCE library);
};
