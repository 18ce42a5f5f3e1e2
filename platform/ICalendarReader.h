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
    // (PimStore::Tasks); false when the text holds no such component, or an appointment
    // has no start.
    static bool read(const std::string &text, int folder, PimItem &item);

    // The (start, end) date numbers of a recurring appointment's occurrences that start
    // before `until`, in order, without the ones its EXDATEs exclude (a date-valued one
    // excludes its whole day). At most `limit` steps of the rule are taken, excluded ones
    // included: an endless rule is cut there.
    static std::vector<std::pair<double, double>> occurrences(const PimItem &appointment, double until,
                                                              size_t limit);
};
