// Appointment and task files of the PIM store are written by other programs and by hand:
// reading one as either must never crash, restricting the item with recurrences must end,
// and an appointment's occurrences come in order, each once, within the window and the
// bound asked for.
#include "ICalendarReader.h"
#include "PimItem.h"
#include "PimItems.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

// The local clock is UTC, which never turns: local dates are then in the order of the
// instants they stand for, and a series in a zone whose clocks turn is checked across
// its turns (the local clock's own turns are the PIM tests').
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    PimItem task;
    ICalendarReader::read(text, 13, task);
    PimItem appointment;
    if (ICalendarReader::read(text, 9, appointment) && appointment.recurring) {
        // From the series' start, and from a window a hundred days on.
        const size_t limit = 200;
        for (const double from : {appointment.start, appointment.start + 100}) {
            const double until = from + 400;
            const auto occurrences = ICalendarReader::occurrences(appointment, from, until, limit);
            if (occurrences.size() > limit)
                std::abort();
            double previous = -std::numeric_limits<double>::infinity();
            for (const auto &o : occurrences) {
                if (o.first < from || o.first <= previous || o.first >= until)
                    std::abort();
                previous = o.first;
            }
        }
    }
    return 0;
}
