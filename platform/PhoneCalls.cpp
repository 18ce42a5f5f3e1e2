/*
 * Each call only writes a journal entry with the argument it was given and reports success by
 * returning 0.
 */
#include "PhoneCalls.h"

#include "Journal.h"

LONG PhoneCalls::makeCall(const std::string &destination)
{
    Journal::record("phone.call", {{"destination", destination}});
    return 0;
}

LONG PhoneCalls::showCallLog(DWORD filter)
{
    Journal::record("phone.callLog", {{"filter", std::to_string(filter)}});
    return 0;
}
