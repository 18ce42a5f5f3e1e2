/*
 * Builds each journal entry with the current UTC time, turns it into one JSON line with toJson,
 * appends that line to the device folder's journal file and then passes the entry to this
 * process's hook. The only shared state is the hook, which a mutex guards inside a state object
 * that is never destroyed. The file append takes no lock of its own.
 */
#include "Journal.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"
#include "RegularFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct JournalState
{
    std::mutex mutex;
    Journal::Hook hook;
};

JournalState &journalState()
{
    // Never destroyed: threads may still record while the process exits.
    static JournalState *s = new JournalState;
    return *s;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the stamp never mixes two
    // clock readings.
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return buffer;
}

void appendLine(const std::string &line)
{
    const std::string path = DeviceFolder::file("journal.jsonl");
    // A pipe or a device put in the journal's place is not written to, nor is a link (the
    // line would go to the end of whatever file it names).
    const int fd = DeviceFile::openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW, false);
    if (fd < 0)
        return;
    RegularFile::writeAll(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace

std::string Journal::toJson(const Entry &entry)
{
    std::string out = "{\"time\":" + jsonString(entry.time) + ",\"kind\":" + jsonString(entry.kind) + ",\"fields\":{";
    for (size_t i = 0; i < entry.fields.size(); ++i) {
        if (i)
            out += ",";
        out += jsonString(entry.fields[i].first) + ":" + jsonString(entry.fields[i].second);
    }
    return out + "}}";
}

void Journal::record(const std::string &kind, const Fields &fields)
{
    Entry entry;
    entry.time = utcNow();
    entry.kind = kind;
    entry.fields = fields;
    // The line goes to the file before the hook sees the entry.
    appendLine(toJson(entry) + "\n");
    Hook hook;
    {
        std::lock_guard<std::mutex> lock(journalState().mutex);
        hook = journalState().hook;
    }
    if (hook)
        hook(entry);
}

void Journal::setHook(Hook hook)
{
    std::lock_guard<std::mutex> lock(journalState().mutex);
    journalState().hook = std::move(hook);
}
