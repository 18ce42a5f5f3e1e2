/*
 * Holds positions as shared item pointers with per-position dates. item copies one entry out with
 * its own dates. restrict builds a new collection and can expand recurring appointments into
 * occurrences through ICalendarReader. sort reorders this collection in place by a date key.
 * Occurrence entries point at the same PimItem as their series, so only the pointer and two dates
 * are stored per position.
 */
#include "PimItems.h"

#include "ICalendarReader.h"
#include "PimDate.h"
#include "PimRestriction.h"

#include <algorithm>

bool PimItems::item(int position, PimItem &out) const
{
    if (position < 1 || position > count())
        return false;
    // Position 1 is index 0.
    const Entry &found = items[static_cast<size_t>(position - 1)];
    if (!found.item->readable)
        return false;
    out = *found.item;
    // An occurrence's own dates replace the series' dates in the copy handed out.
    out.start = found.start;
    out.end = found.end;
    return true;
}

bool PimItems::restrict(const std::string &text, PimItems &result) const
{
    PimRestriction restriction;
    if (!restriction.parse(text, folderNumber))
        return false;
    result.folderNumber = folderNumber;
    result.includeRecurrences = false;
    result.items.clear();
    const double until = PimDate::now() + OccurrenceHorizonDays;
    for (const Entry &entry : items) {
        const PimItem &item = *entry.item;
        // Tested once with the entry's dates when recurrences are off, the item does not recur, or
        // the entry is already an occurrence; the result has recurrences off, so restricting it
        // again never expands twice.
        if (!includeRecurrences || !item.recurring || entry.occurrence) {
            if (restriction.matches(item, entry.start, entry.end))
                result.items.push_back(entry);
            continue;
        }
        // The bound on occurrences counts from the window the restriction asks for.
        const double from = restriction.earliestStart(item.end - item.start);
        // Occurrences run from that bound up to the horizon past now, at most MaxOccurrences; each
        // match becomes its own entry, marked as an occurrence.
        for (const auto &occurrence : ICalendarReader::occurrences(item, from, until, MaxOccurrences)) {
            if (restriction.matches(item, occurrence.first, occurrence.second))
                result.items.push_back(Entry{entry.item, occurrence.first, occurrence.second, true});
        }
    }
    return true;
}

bool PimItems::sort(const std::string &field, bool descending)
{
    enum { Start, End, Due } key;
    // 9 and 13 are the calendar and tasks folders, the same numbers PimRestriction checks field
    // names against.
    if (folderNumber == 9 && field == "Start")
        key = Start;
    else if (folderNumber == 9 && field == "End")
        key = End;
    else if (folderNumber == 13 && field == "StartDate")
        key = Start;
    else if (folderNumber == 13 && field == "DueDate")
        key = Due;
    else
        return false;
    // Whether the entry has that date, and the date.
    const auto date = [key](const Entry &e, double &value) {
        const PimItem &item = *e.item;
        switch (key) {
        case Start:
            value = e.start;
            return item.readable && item.hasStart;
        case End:
            value = e.end;
            return item.readable && item.hasEnd;
        case Due:
            // Due comes from the item, since an occurrence has only its own start and end.
            value = item.due;
            return item.readable && item.hasDue;
        }
        return false;
    };
    std::stable_sort(items.begin(), items.end(), [&](const Entry &a, const Entry &b) {
        double aDate = 0;
        double bDate = 0;
        const bool aHas = date(a, aDate);
        const bool bHas = date(b, bDate);
        // An entry with the date goes before one without, in either direction; two without compare
        // equal, so stable_sort keeps their order.
        if (aHas != bHas)
            return aHas;
        if (!aHas)
            return false;
        return descending ? aDate > bDate : aDate < bDate;
    });
    return true;
}
