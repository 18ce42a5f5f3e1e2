#include "PimItems.h"

#include "ICalendarReader.h"
#include "PimDate.h"
#include "PimRestriction.h"

#include <algorithm>

bool PimItems::item(int position, PimItem &out) const
{
    if (position < 1 || position > count())
        return false;
    const PimItem &found = items[static_cast<size_t>(position - 1)];
    if (!found.readable)
        return false;
    out = found;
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
    for (const PimItem &item : items) {
        if (!includeRecurrences || !item.recurring) {
            if (restriction.matches(item))
                result.items.push_back(item);
            continue;
        }
        for (const auto &occurrence : ICalendarReader::occurrences(item, until, MaxOccurrences)) {
            PimItem one = item;
            one.start = occurrence.first;
            one.end = occurrence.second;
            one.source.clear();
            if (restriction.matches(one))
                result.items.push_back(std::move(one));
        }
    }
    return true;
}

bool PimItems::sort(const std::string &field, bool descending)
{
    bool PimItem::*has = nullptr;
    double PimItem::*date = nullptr;
    if (folderNumber == 9 && field == "Start") {
        has = &PimItem::hasStart;
        date = &PimItem::start;
    } else if (folderNumber == 9 && field == "End") {
        has = &PimItem::hasEnd;
        date = &PimItem::end;
    } else if (folderNumber == 13 && field == "StartDate") {
        has = &PimItem::hasStart;
        date = &PimItem::start;
    } else if (folderNumber == 13 && field == "DueDate") {
        has = &PimItem::hasDue;
        date = &PimItem::due;
    } else {
        return false;
    }
    std::stable_sort(items.begin(), items.end(), [&](const PimItem &a, const PimItem &b) {
        const bool aHas = a.readable && a.*has;
        const bool bHas = b.readable && b.*has;
        if (aHas != bHas)
            return aHas;
        if (!aHas)
            return false;
        return descending ? a.*date > b.*date : a.*date < b.*date;
    });
    return true;
}
