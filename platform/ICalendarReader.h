#pragma once

#include "kestroplatform_export.h"

#include <string>
#include <utility>
#include <vector>

struct PimItem;

// Reads the appointments and tasks of the PIM store from iCalendar text (libical): the
// first VEVENT (SUMMARY, DTSTART, DTEND or DURATION, RRULE, EXDATE) or VTODO (SUMMARY, DTSTART,
// DUE, STATUS), alone or inside a VCALENDAR. Times in UTC or in a named zone become local
// time; floating times and dates are taken as local. A task's dates are whole days.
class KESTROPLATFORM_EXPORT ICalendarReader
{
public:
    // Fills the fields of an appointment (folder PimStore::Calendar) or a task
    // (PimStore::Tasks); false when the text holds no such component, an appointment has
    // no start, or a zone the text defines could turn its clocks more often than a reading
    // lists (a rule finer than yearly, or past 20,000 changes up to the year 2500).
    static bool read(const std::string &text, int folder, PimItem &item);

    // Steps a rule may take in one call of occurrences (a day, a period or a time of day
    // looked at is a step): a rule that no date can match ends there.
    static constexpr long long MaxSteps = 1000000;

    // The (start, end) date numbers of a recurring appointment's occurrences that start
    // from `from` (the start of the window asked for; -infinity for all) and before
    // `until`, in order, at most `limit` of them, without the ones its EXDATEs exclude (a
    // date-valued one excludes its whole day). A rule that counts nothing (no COUNT) is
    // walked from the window on, not from its start. HOURLY, MINUTELY and SECONDLY rules
    // are walked as the others; those of a time in a zone or in UTC step by the time that
    // passes, so that where the clocks turn none is lost, repeated or out of order (in
    // the local clock's hour that comes twice, their dates go back as it does; a floating
    // series steps on its readings). A rule of another calendar scale than the Gregorian
    // stands for its start alone. A rule found to list nothing in a window is remembered
    // by its appointment's text: a later call whose window starts no earlier and is no
    // longer gets the empty answer at once, so a rule that no date can match costs its
    // steps once while its file stays as it is.
    static std::vector<std::pair<double, double>> occurrences(const PimItem &appointment, double from, double until,
                                                              size_t limit);
};
