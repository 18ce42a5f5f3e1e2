/*
 * Keeps an in-process table of notification LEDs in place of hardware. Each successful set()
 * updates that LED's state and appends a timestamped Record. configure() and reset() let a test
 * choose how many LEDs exist and whether the count and info queries succeed.
 */
#include "NotificationLeds.h"

#include "TickCount.h"

#include <mutex>

namespace {

struct LedState
{
    std::mutex mutex;
    std::vector<LONG> cycleAdjusts;
    std::vector<int> states;
    bool queriesWork = true;
    std::vector<NotificationLeds::Record> records;

    LedState() { setDefault(); }

    void setDefault()
    {
        // Two LEDs by default, with cycle adjusts 1 and -1, both Off.
        cycleAdjusts = {1, -1};
        states.assign(cycleAdjusts.size(), NotificationLeds::Off);
        queriesWork = true;
    }
};

LedState &ledTable()
{
    static LedState *s = new LedState; // outlives every static destructor
    return *s;
}

} // namespace

bool NotificationLeds::count(UINT *count)
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With queries disabled, count() and info() fail, but set() and state() still work.
    if (!s.queriesWork)
        return false;
    if (count)
        *count = static_cast<UINT>(s.cycleAdjusts.size());
    return true;
}

bool NotificationLeds::info(UINT led, Info *info)
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.queriesWork || led >= s.cycleAdjusts.size())
        return false;
    if (info) {
        info->ledNum = led;
        info->cycleAdjust = s.cycleAdjusts[led];
    }
    return true;
}

bool NotificationLeds::set(const Settings &settings)
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The LED number is checked against states, which is resized to match every time cycleAdjusts
    // changes.
    if (settings.ledNum >= s.states.size())
        return false;
    s.states[settings.ledNum] = settings.offOnBlink;
    Record r;
    r.ledNum = settings.ledNum;
    r.state = settings.offOnBlink;
    r.ticks = TickCount::now();
    s.records.push_back(r);
    return true;
}

void NotificationLeds::configure(const std::vector<LONG> &cycleAdjusts, bool queriesWork)
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Records are kept here; only reset() or clearRecords() empties them.
    s.cycleAdjusts = cycleAdjusts;
    s.states.assign(cycleAdjusts.size(), Off);
    s.queriesWork = queriesWork;
}

void NotificationLeds::reset()
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setDefault();
    s.records.clear();
}

std::vector<NotificationLeds::Record> NotificationLeds::records()
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void NotificationLeds::clearRecords()
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

int NotificationLeds::state(UINT led)
{
    LedState &s = ledTable();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An LED number out of range reads as Off instead of failing.
    return led < s.states.size() ? s.states[led] : Off;
}
