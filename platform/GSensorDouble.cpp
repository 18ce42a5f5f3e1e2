/*
 * Keeps the shared state that gsensorState() returns, each call holding that state's mutex:
 * whether it is installed and which function it leaves out, the tilt sample, a named service-start
 * event and the count of open sensors. pushOrientation() alone writes to the registry.
 */
#include "GSensorDouble.h"

#include "GSensorState_p.h"
#include "NamedEvent.h"
#include "Registry.h"

void GSensorDouble::install()
{
    // An empty name leaves out no function.
    installWithout(std::string());
}

void GSensorDouble::installWithout(const std::string &function)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.installed = true;
    s.missingFunction = function;
}

void GSensorDouble::remove()
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.installed = false;
    s.missingFunction.clear();
    // Removal also resets the sample to a default GSensorSample, so a later install starts from
    // it.
    s.sample = GSensorSample();
}

void GSensorDouble::setSample(std::int16_t x, std::int16_t y, std::int16_t z)
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sample.tiltX = x;
    s.sample.tiltY = y;
    s.sample.tiltZ = z;
}

void GSensorDouble::startService()
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The event is made once: a second start while it exists keeps the first handle.
    if (!s.serviceEvent)
        s.serviceEvent = NamedEvent::create(true, false, ServiceStartEvent);
}

void GSensorDouble::stopService()
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.serviceEvent) {
        NamedEvent::close(s.serviceEvent);
        // Zeroing the handle lets startService() make a fresh event, and makes
        // serviceStartSignalled() answer false until then.
        s.serviceEvent = 0;
    }
}

bool GSensorDouble::serviceStartSignalled()
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A zero timeout polls without blocking; with no event this answers false.
    return s.serviceEvent && NamedEvent::wait(s.serviceEvent, 0) == NamedEvent::Signalled0;
}

void GSensorDouble::pushOrientation(DWORD value)
{
    Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, ServiceKey, ServiceValue, value);
}

int GSensorDouble::openSensors()
{
    GSensorState &s = gsensorState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.openSensors.size());
}
