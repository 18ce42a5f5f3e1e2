#pragma once

#include "PimItem.h"
#include "kestroplatform_export.h"

#include <memory>
#include <string>
#include <vector>

// A collection of items of one folder of the PIM store, as the store's folders hand them
// out: a snapshot of the files taken when it was made. Positions count from 1. An item
// whose file did not parse counts, but cannot be got.
class KESTROPLATFORM_EXPORT PimItems
{
public:
    // How many occurrences of one recurring appointment a restriction may list, counted
    // from the earliest start the restriction lets through, and how far ahead of now they
    // reach: an endless rule stops there.
    static constexpr size_t MaxOccurrences = 20000;
    static constexpr double OccurrenceHorizonDays = 3660;

    int folder() const { return folderNumber; }
    int count() const { return static_cast<int>(items.size()); }
    // Item `position` (1 to count()); false when there is none or it cannot be read.
    bool item(int position, PimItem &out) const;

    // With recurrences on, a restriction lists each occurrence of a recurring appointment
    // as an item of its own (same oid, its own start and end) instead of the series. The
    // occurrences share the appointment's data: only their dates are their own.
    void setIncludeRecurrences(bool on) { includeRecurrences = on; }
    // The items that pass the restriction (see PimRestriction), in this collection's
    // order; false when the text is not a restriction for this folder.
    bool restrict(const std::string &restriction, PimItems &result) const;
    // Sorts by "Start" or "End" (appointments), "StartDate" or "DueDate" (tasks), keeping
    // the order of equal items; an item without that date comes last. False for another
    // field.
    bool sort(const std::string &field, bool descending);

private:
    friend class PimStore;

    // One position: an item as read, or one occurrence of a recurring appointment, which
    // points at the appointment and has a start and an end of its own.
    struct Entry
    {
        std::shared_ptr<const PimItem> item;
        double start = 0;
        double end = 0;
        bool occurrence = false; // never expanded again
    };

    int folderNumber = 0;
    bool includeRecurrences = false;
    std::vector<Entry> items;
};
