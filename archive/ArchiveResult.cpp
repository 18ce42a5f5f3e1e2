/*
 * Keeps the process-wide last archive result and the system error of the latest failed read, and
 * maps result codes to fixed texts. Callers store each operation's outcome through
 * archiveSetLastResult. The read error is replaced only by a new 0x800 result, so it outlives the
 * results that follow. archiveResultText turns code 1 into the stored result, then copies its text
 * into a caller's UTF-16 buffer, shortening it to fit.
 */
#include "ArchiveResult.h"

#include <atomic>
#include <string>

namespace {

// Each value loads and stores whole across threads, but the two are stored one after the other,
// not as one pair.
std::atomic<ArchiveResult> lastArchiveResult{ArchiveSuccess};
std::atomic<int> lastReadError{0};

// Any value not listed here gives the unknown text, including sums of codes.
const char *textOf(ArchiveResult code)
{
    switch (code) {
    case ArchiveSuccess: return "Success";
    case ArchiveDuplicateFailed: return "Culdn't duplicate handle";
    case ArchiveCannotOpen: return "Couldn't create/open file";
    case ArchiveNoMemory: return "Failed to allocate memory";
    case ArchiveWriteFailed: return "Error writing to file";
    case ArchiveNotFound: return "File not found in the zipfile";
    case ArchiveMoreData: return "Still more data to unzip";
    case ArchiveCorrupt: return "Zipfile is corrupt or not a zipfile";
    case ArchiveReadFailed: return "Error reading file";
    case ArchivePassword: return "Correct password required";
    case ArchiveBadArgument: return "Caller: faulty arguments";
    case ArchiveNotInMemory: return "Caller: can only get memory of a memory zipfile";
    case ArchiveMemoryTooSmall: return "Caller: not enough space allocated for memory zipfile";
    case ArchivePreviousError: return "Caller: there was a previous error";
    case ArchiveAdditionsEnded: return "Caller: additions to the zip have already been ended";
    case ArchiveSizeMismatch: return "Zip-bug: the anticipated size turned out wrong";
    case ArchivePartlyUnzipped: return "Caller: the file had already been partially unzipped";
    case ArchiveNotArchiveHandle: return "Caller: mixing creation and opening of zip";
    case ArchiveOpenedTwice: return "Zip-bug: internal initialisation not completed";
    case ArchiveUnseekable: return "Zip-bug: trying to seek the unseekable";
    case ArchiveChangeRefused: return "Zip-bug: tried to change mind, but not allowed";
    case ArchiveInflateFailed: return "Zip-bug: an internal error during flation";
    default: return "unknown zip result code";
    }
}

} // namespace

ArchiveResult archiveSetLastResult(ArchiveResult result, int readError)
{
    // Only a failed read replaces the kept error, so a later success or close leaves it readable.
    if (result == ArchiveReadFailed)
        lastReadError.store(readError);
    lastArchiveResult.store(result);
    return result;
}

ArchiveResult archiveLastResult()
{
    return lastArchiveResult.load();
}

int archiveLastReadError()
{
    return lastReadError.load();
}

int archiveResultText(ArchiveResult code, char16_t *buffer, int size)
{
    if (code == ArchiveLastResult)
        code = lastArchiveResult.load();
    // The texts are plain ASCII: one character per byte.
    const std::string text = textOf(code);
    const int length = static_cast<int>(text.size());
    // A null buffer or a size of 0 only measures. For example, "Success" (7 characters) with size
    // 4 gives n = 3, the buffer "Suc" plus NUL, and a return of 7, which tells the caller the text
    // was cut.
    if (buffer && size > 0) {
        const int n = length < size - 1 ? length : size - 1;
        for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<char16_t>(text[i]);
        buffer[n] = u'\0';
    }
    return length;
}
