/*
 * Stands in for the vendor sensor library in this process. load returns a fixed handle only while
 * the shared state says installed and the name matches ignoring case. resolve maps the three
 * function names to the local functions below, which read and change the same locked state.
 * Get-data and close accept only handles that sensorOpen returned and that have not been closed.
 */
#include "GSensorLibrary.h"

#include "GSensorState_p.h"

#include <algorithm>
#include <cctype>

namespace {

// The one loaded library's handle; any non-zero value would do.
const HINSTANCE LibraryHandle = 0x5e5;

bool sameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

HANDLE sensorOpen(DWORD sensorType)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.installed || sensorType != GSensorLibrary::TiltSensor)
        return 0;
    // Handles count up from nextSensor, so a closed handle is not handed out again and 0 stays the
    // failure value.
    const HANDLE h = s.nextSensor++;
    s.openSensors.insert(h);
    return h;
}

DWORD sensorGetDataOutput(HANDLE sensor, GSensorSample *data)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown or closed handle, or a null buffer, gets 0 and leaves the buffer untouched.
    if (!data || !s.openSensors.count(sensor))
        return 0;
    *data = s.sample;
    return 1;
}

DWORD sensorClose(HANDLE sensor)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.openSensors.erase(sensor) ? 1 : 0;
}

} // namespace

GSensorState &gsensorState()
{
    static GSensorState *s = new GSensorState; // outlives every static destructor
    return *s;
}

HINSTANCE GSensorLibrary::load(const std::string &fileName)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.installed && sameName(fileName, FileName) ? LibraryHandle : 0;
}

void *GSensorLibrary::resolve(HINSTANCE library, const std::string &function)
{
    GSensorState &s = gsensorState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The lock covers only these checks, since the name matching below reads no shared state;
        // unlike load, these name comparisons are case-sensitive.
        if (library != LibraryHandle || !s.installed || function == s.missingFunction)
            return nullptr;
    }
    if (function == "HTCSensorOpen")
        return reinterpret_cast<void *>(&sensorOpen);
    if (function == "HTCSensorGetDataOutput")
        return reinterpret_cast<void *>(&sensorGetDataOutput);
    if (function == "HTCSensorClose")
        return reinterpret_cast<void *>(&sensorClose);
    return nullptr;
}

// Nothing to release, and sensors left open stay counted.
void GSensorLibrary::free(HINSTANCE)
{
}
