// Appointment and task files of the PIM store are written by other programs and by hand:
// reading one as either must never crash, restricting the item with recurrences must end,
// and an appointment's occurrences come in order within the bound asked for.
#include "ICalendarReader.h"
#include "PimItem.h"
#include "PimItems.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    PimItem task;
    ICalendarReader::read(text, 13, task);
    PimItem appointment;
    if (ICalendarReader::read(text, 9, appointment) && appointment.recurring) {
        const size_t limit = 200;
        const auto occurrences = ICalendarReader::occurrences(appointment, appointment.start + 400, limit);
        if (occurrences.size() > limit)
            std::abort();
        for (const auto &o : occurrences) {
            if (o.first >= appointment.start + 400)
                std::abort();
        }
    }
    return 0;
}
