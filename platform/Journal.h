#pragma once

#include "kestroplatform_export.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The record of effects that have no target on this machine (a launch through the shell,
// a call placed, a radio switched, ...): one JSON object per line in "journal.jsonl" in
// the device folder, {"time":"2026-01-31T12:00:00.000Z","kind":"...","fields":{...}},
// where a person or a test can follow what the system did. Field values are texts.
class KESTROPLATFORM_EXPORT Journal
{
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct Entry
    {
        std::string time; // UTC, ISO 8601 with milliseconds
        std::string kind;
        Fields fields;    // in the order recorded
    };
    using Hook = std::function<void(const Entry &entry)>;

    // Appends one entry (one write, so lines of several threads or processes never mix)
    // and hands it to the hook. Thread-safe.
    static void record(const std::string &kind, const Fields &fields);
    // Sees every entry this process records, on the recording thread (tests); an empty
    // hook removes it.
    static void setHook(Hook hook);
    // One entry as the JSON line written to the file, without the newline.
    static std::string toJson(const Entry &entry);
};
