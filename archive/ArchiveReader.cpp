#include "ArchiveReader.h"

#include "ArchivePaths.h"
#include "ArchiveText_p.h"
#include "ControlCharacters.h"
#include "FileReplacement.h"
#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

namespace {

constexpr std::size_t BufferSize = 16384;
constexpr std::uint64_t UnixEpochAsFileTime = 116444736000000000ULL;
// The smallest central-directory record: an archive cannot list more entries than its
// bytes can hold, whatever its end record claims.
constexpr std::int64_t CentralRecordSize = 46;

unzFile zipOf(void *zip)
{
    return static_cast<unzFile>(zip);
}

// The DOS date and time (date in the upper 16 bits), a local time of this process's time
// zone, as a FILETIME; 0 when the fields give no valid time.
std::uint64_t fileTimeOfDos(std::uint32_t dos)
{
    const unsigned date = dos >> 16;
    const unsigned time = dos & 0xffff;
    std::tm tm{};
    tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
    tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    tm.tm_mday = static_cast<int>(date & 31);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 63);
    tm.tm_sec = static_cast<int>((time & 31) * 2);
    tm.tm_isdst = -1;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > days[tm.tm_mon] || tm.tm_hour > 23
        || tm.tm_min > 59 || tm.tm_sec > 59)
        return 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(t) * 10000000 + static_cast<std::int64_t>(UnixEpochAsFileTime));
}

std::uint64_t fileTimeOfUnix(std::int32_t seconds)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds) * 10000000
                                      + static_cast<std::int64_t>(UnixEpochAsFileTime));
}

timespec timespecOf(std::uint64_t fileTime)
{
    timespec ts{};
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const std::int64_t t = static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(UnixEpochAsFileTime);
    std::int64_t sec = t / 10000000;
    std::int64_t rest = t % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

// Linux keeps no settable creation time: the access and modification times are set.
void setTimes(int fd, const ArchiveEntry &entry)
{
    const timespec times[2] = {timespecOf(entry.accessTime), timespecOf(entry.modificationTime)};
    ::futimens(fd, times);
}

std::int32_t readLe32(const unsigned char *p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
                                     | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Cuts what would lead a name out of its folder: drive letters, leading separators,
// leading ".." and everything up to the last "\..\"-like segment; then "\" becomes "/",
// since both separate folders in the packages.
std::u16string cleanName(std::u16string name)
{
    static const std::u16string patterns[] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
    auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    for (;;) {
        if (name.size() >= 2 && name[1] == u':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && isSeparator(name[0])) {
            name.erase(0, 1);
            continue;
        }
        if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && isSeparator(name[2])) {
            name.erase(0, 3);
            continue;
        }
        bool cut = false;
        for (const std::u16string &p : patterns) {
            const std::size_t at = name.find(p);
            if (at != std::u16string::npos) {
                name.erase(0, at + p.size());
                cut = true;
                break;
            }
        }
        if (!cut)
            break;
    }
    for (char16_t &c : name) {
        if (c == u'\\')
            c = u'/';
    }
    return name;
}

// Attribute bits from the external attributes and the system that made the entry.
std::uint32_t attributesOf(std::uint32_t external, unsigned host)
{
    bool directory = (external >> 30) & 1;
    bool readOnly = !((external >> 23) & 1);
    bool hidden = false;
    bool system = false;
    bool archive = true;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        readOnly = external & 0x01;
        hidden = external & 0x02;
        system = external & 0x04;
        directory = external & 0x10;
        archive = external & 0x20;
    }
    std::uint32_t attributes = 0;
    if (directory)
        attributes |= ArchiveEntry::Directory;
    if (archive)
        attributes |= ArchiveEntry::Archive;
    if (hidden)
        attributes |= ArchiveEntry::Hidden;
    if (readOnly)
        attributes |= ArchiveEntry::ReadOnly;
    if (system)
        attributes |= ArchiveEntry::System;
    return attributes;
}

// Times from the first "UT" (extended timestamp) block of a local extra field: flag bit 0
// the modification time, bit 1 the access time, bit 2 the creation time, each a 32-bit
// Unix time present only when its bit is set and the block holds it.
void readTimestamps(const std::vector<unsigned char> &extra, ArchiveEntry *entry)
{
    std::size_t pos = 0;
    while (pos + 5 <= extra.size()) {
        const std::size_t size = extra[pos + 2] | static_cast<std::size_t>(extra[pos + 3]) << 8;
        if (extra[pos] != 'U' || extra[pos + 1] != 'T') {
            pos += 4 + size;
            continue;
        }
        const std::size_t data = pos + 4;
        const std::size_t end = std::min(data + size, extra.size());
        const unsigned flags = extra[data];
        std::size_t at = data + 1;
        std::uint64_t *targets[] = {&entry->modificationTime, &entry->accessTime, &entry->creationTime};
        for (int bit = 0; bit < 3; ++bit) {
            if (!(flags & (1u << bit)))
                continue;
            if (at + 4 > end)
                break;
            *targets[bit] = fileTimeOfUnix(readLe32(&extra[at]));
            at += 4;
        }
        return;
    }
}

// The reader's own paths are UTF-8 with "/" between folders: the packages' system also
// separates folders with "\".
std::string pathOf(const std::u16string &text)
{
    std::string path = archiveUtf16ToUtf8(text);
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// The current entry's central record, its name whole (`name` may be null) and its sizes
// taken from the ZIP64 extra field where the record gives 0xFFFFFFFF for them, as tools
// write when asked for ZIP64: the fields of that block follow in a fixed order, each
// present only when its 32-bit field in the record is 0xFFFFFFFF. Not UNZ_OK when the
// record cannot be read.
int readCentral(unzFile z, unz_file_info64 *info, std::vector<char> *name)
{
    if (unzGetCurrentFileInfo64(z, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return UNZ_BADZIPFILE;
    std::vector<unsigned char> extra(info->size_file_extra);
    std::vector<char> stored(info->size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(z, info, stored.data(), stored.size(), extra.empty() ? nullptr : extra.data(),
                                static_cast<uLong>(extra.size()), nullptr, 0)
        != UNZ_OK)
        return UNZ_BADZIPFILE;
    if (name)
        *name = std::move(stored);
    constexpr std::uint64_t Marker = 0xffffffffu;
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const unsigned id = extra[pos] | static_cast<unsigned>(extra[pos + 1]) << 8;
        const std::size_t size = extra[pos + 2] | static_cast<std::size_t>(extra[pos + 3]) << 8;
        const std::size_t end = std::min(pos + 4 + size, extra.size());
        if (id == 0x0001) {
            std::size_t at = pos + 4;
            for (ZPOS64_T *field : {&info->uncompressed_size, &info->compressed_size}) {
                if (*field != Marker)
                    continue;
                if (at + 8 > end)
                    break;
                std::uint64_t value = 0;
                for (int i = 7; i >= 0; --i)
                    value = value << 8 | extra[at + static_cast<std::size_t>(i)];
                *field = value;
                at += 8;
            }
            break;
        }
        pos += 4 + size;
    }
    return UNZ_OK;
}

} // namespace

ArchiveReader::ArchiveReader() : baseDirectory(u"/") {}

ArchiveReader::~ArchiveReader()
{
    close();
}

ArchiveResult ArchiveReader::open(int kind, int descriptor, const std::u16string &path, const void *data,
                                  std::size_t size, const char *pass)
{
    if (zip || openIndex != -1)
        return ArchiveOpenedTwice;
    if (pass) {
        password = pass;
        hasPassword = true;
    }
    baseDirectory.assign(1, u'/');
    if (kind == ArchiveSource::Descriptor && ::lseek(descriptor, 0, SEEK_CUR) < 0)
        return ArchiveUnseekable;
    const std::string file = archiveUtf16ToUtf8(path);
    const ArchiveResult opened = source.open(kind, descriptor, file.c_str(), data, size);
    if (opened != ArchiveSuccess)
        return opened;
    zlib_filefunc64_def functions = ArchiveSource::functions(&source);
    zip = unzOpen2_64(&source, &functions);
    if (!zip) {
        source.owned.reset();
        source.fd = -1;
        return ArchiveCannotOpen;
    }
    unz_global_info64 info;
    if (unzGetGlobalInfo64(zipOf(zip), &info) != UNZ_OK) {
        close();
        return ArchiveCannotOpen;
    }
    std::uint64_t count = info.number_entry;
    const std::int64_t bytes = source.size();
    if (bytes >= 0)
        count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(bytes / CentralRecordSize));
    entryCount = static_cast<int>(std::min<std::uint64_t>(count, INT_MAX));
    if (!entriesApart()) {
        close();
        return ArchiveCorrupt;
    }
    return ArchiveSuccess;
}

// Whether every entry's local header and data stand apart from every other's. Entries
// that share their bytes would each be extracted whole: a small archive listing one large
// entry many times would write it that many times over. An entry whose local header
// cannot be read is passed over here; it cannot be extracted either.
bool ArchiveReader::entriesApart()
{
    unzFile z = zipOf(zip);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans; // [local header, end of data)
    int result = unzGoToFirstFile(z);
    for (int i = 0; i < entryCount && result == UNZ_OK; ++i, result = unzGoToNextFile(z)) {
        unz_file_info64 info;
        if (readCentral(z, &info, nullptr) != UNZ_OK)
            break;
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile3(z, &method, &level, 1, nullptr) != UNZ_OK)
            continue;
        // The data follows the local header's 30 bytes, its name (as long as the central
        // record's, or the open fails) and its extra field.
        const std::uint64_t data = unzGetCurrentFileZStreamPos64(z);
        const int extra = unzGetLocalExtrafield(z, nullptr, 0);
        unzCloseCurrentFile(z);
        const std::uint64_t header = 30 + std::uint64_t(info.size_filename) + std::uint64_t(std::max(extra, 0));
        if (data < header)
            return false;
        const std::uint64_t end = info.compressed_size > UINT64_MAX - data ? UINT64_MAX : data + info.compressed_size;
        spans.emplace_back(data - header, end);
    }
    currentNumber = -1; // the walk moved minizip's current entry
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            return false;
    }
    return true;
}

void ArchiveReader::close()
{
    if (!zip)
        return;
    closeOpenEntry();
    unzClose(zipOf(zip)); // closes the source, and the file when this layer opened it
    zip = nullptr;
}

void ArchiveReader::closeOpenEntry()
{
    stream.close();
    openIndex = -1;
}

ArchiveResult ArchiveReader::reach(int index)
{
    if (index >= unreachable)
        return unreachableResult;
    unzFile z = zipOf(zip);
    int failedAt = -1;
    if (currentNumber < 0 || index < currentNumber) {
        currentNumber = -1;
        if (unzGoToFirstFile(z) != UNZ_OK)
            failedAt = 0;
        else
            currentNumber = 0;
    }
    while (failedAt < 0 && currentNumber < index) {
        if (unzGoToNextFile(z) != UNZ_OK) {
            failedAt = currentNumber + 1;
            currentNumber = -1;
            break;
        }
        ++currentNumber;
    }
    if (failedAt >= 0) {
        // The central directory does not go on: later entries cannot be reached either.
        unreachable = failedAt;
        unreachableResult = ArchiveCorrupt;
        return unreachableResult;
    }
    return ArchiveSuccess;
}

ArchiveResult ArchiveReader::loadCurrent(int index, ArchiveEntry *entry, Details *details)
{
    unzFile z = zipOf(zip);
    unz_file_info64 info;
    // The name is read whole, whatever its length.
    std::vector<char> name;
    if (readCentral(z, &info, &name) != UNZ_OK)
        return ArchiveCorrupt;
    ArchiveEntry e;
    e.index = index;
    e.name = cleanName(archiveUtf8ToUtf16(name.data(), info.size_filename));

    // The local header's extra field, read through the entry opened raw. An entry whose
    // local header does not match its record is still named, so that the caller can say
    // which one it is.
    auto failed = [&](ArchiveResult result) {
        *entry = ArchiveEntry();
        entry->index = index;
        entry->name = e.name;
        return result;
    };
    int method = 0;
    int level = 0;
    const int opened = unzOpenCurrentFile3(z, &method, &level, 1, nullptr);
    if (opened != UNZ_OK)
        return failed(opened == UNZ_BADZIPFILE ? ArchiveCorrupt : ArchiveReadFailed);
    const int extraSize = unzGetLocalExtrafield(z, nullptr, 0);
    std::vector<unsigned char> extra(extraSize > 0 ? static_cast<std::size_t>(extraSize) : 0);
    if (extraSize < 0 || (extraSize > 0 && unzGetLocalExtrafield(z, extra.data(), extraSize) != extraSize)) {
        unzCloseCurrentFile(z);
        return failed(ArchiveReadFailed);
    }
    unzCloseCurrentFile(z);

    const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xff;
    const std::uint32_t external = static_cast<std::uint32_t>(info.external_fa);
    e.attributes = attributesOf(external, host);
    // The sizes are 32-bit: a larger one (over 2 GB, which only ZIP64 can state) is
    // reported as the largest, never cut down to a small one, and such an entry is not
    // extracted.
    e.compressedSize = static_cast<std::int32_t>(std::min<std::uint64_t>(info.compressed_size, INT32_MAX));
    e.uncompressedSize = static_cast<std::int32_t>(std::min<std::uint64_t>(info.uncompressed_size, INT32_MAX));
    const std::uint64_t dosTime = fileTimeOfDos(static_cast<std::uint32_t>(info.dosDate));
    e.accessTime = e.creationTime = e.modificationTime = dosTime;
    readTimestamps(extra, &e);

    Details d;
    d.controlInName = hasControlCharacter(name.data(), info.size_filename);
    if (host == 3) {
        const unsigned type = (external >> 16) & S_IFMT;
        d.specialFile = type == S_IFLNK || type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK;
    }
    d.oversize = info.uncompressed_size > INT32_MAX;
    d.stream.method = static_cast<int>(info.compression_method);
    d.stream.encrypted = info.flag & 1;
    // The decrypted header ends with the CRC's high byte, or with the DOS time's when the
    // sizes follow the data.
    d.stream.checkByte = (info.flag & 8) ? static_cast<std::uint8_t>((info.dosDate >> 8) & 0xff)
                                         : static_cast<std::uint8_t>((info.crc >> 24) & 0xff);
    d.stream.crc = static_cast<std::uint32_t>(info.crc);
    d.stream.size = info.uncompressed_size;
    d.stream.compressedSize = info.compressed_size;

    cachedEntry = e;
    cachedDetails = d;
    cachedIndex = index;
    *entry = e;
    if (details)
        *details = d;
    return ArchiveSuccess;
}

// Closes any open entry and makes `index` the current one, with what extraction needs.
ArchiveResult ArchiveReader::locate(int index, ArchiveEntry *entry, Details *details)
{
    closeOpenEntry();
    if (index < 0 || index >= entryCount)
        return ArchiveBadArgument;
    const ArchiveResult reached = reach(index);
    if (reached != ArchiveSuccess)
        return reached;
    if (index == cachedIndex) {
        *entry = cachedEntry;
        *details = cachedDetails;
        return ArchiveSuccess;
    }
    return loadCurrent(index, entry, details);
}

ArchiveResult ArchiveReader::getEntry(int index, ArchiveEntry *entry)
{
    entry->index = 0;
    entry->name.clear();
    entry->uncompressedSize = 0;
    if (index < -1 || index >= entryCount)
        return ArchiveBadArgument;
    closeOpenEntry();
    if (index != -1 && index == cachedIndex) {
        *entry = cachedEntry;
        return ArchiveSuccess;
    }
    if (index == -1) {
        *entry = ArchiveEntry();
        entry->index = entryCount;
        return ArchiveSuccess;
    }
    const ArchiveResult reached = reach(index);
    if (reached != ArchiveSuccess)
        return reached;
    return loadCurrent(index, entry, nullptr);
}

ArchiveResult ArchiveReader::findEntry(const std::u16string &wanted, bool ignoreCase, int *index, ArchiveEntry *entry)
{
    closeOpenEntry();
    const std::string name = archiveUtf16ToUtf8(wanted);
    auto fold = [ignoreCase](char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    ArchiveResult result = ArchiveNotFound;
    int found = -1;
    // Stored names are compared whole, byte by byte (ASCII letters folded on request).
    for (int i = 0; i < entryCount; ++i) {
        const ArchiveResult reached = reach(i);
        if (reached != ArchiveSuccess) {
            result = reached;
            break;
        }
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zipOf(zip), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            result = ArchiveCorrupt;
            break;
        }
        if (info.size_filename != name.size())
            continue;
        std::vector<char> stored(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(zipOf(zip), &info, stored.data(), stored.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
            result = ArchiveCorrupt;
            break;
        }
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = fold(stored[k]) == fold(name[k]);
        if (same) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        if (index)
            *index = -1;
        if (entry) {
            *entry = ArchiveEntry();
            entry->index = -1;
        }
        return result;
    }
    if (index)
        *index = found;
    if (!entry)
        return ArchiveSuccess;
    return getEntry(found, entry);
}

ArchiveResult ArchiveReader::setBaseDirectory(const std::u16string &directory)
{
    baseDirectory = directory;
    if (baseDirectory.empty() || (baseDirectory.back() != u'/' && baseDirectory.back() != u'\\'))
        baseDirectory += u'/';
    return ArchiveSuccess;
}

ArchiveResult ArchiveReader::openForReading(const Details &details)
{
    if (details.oversize)
        return ArchiveCorrupt;
    return stream.open(zip, ArchiveSource::functions(&source), &source, details.stream,
                       hasPassword ? &password : nullptr);
}

// Closes the entry open for reading; an entry read to its end must match its CRC.
ArchiveResult ArchiveReader::finishReading()
{
    openIndex = -1;
    return stream.close();
}

ArchiveResult ArchiveReader::extractToMemory(int index, void *out, std::size_t size)
{
    if (!out || size == 0)
        return ArchiveBadArgument;
    if (index != openIndex) {
        ArchiveEntry entry;
        Details details;
        ArchiveResult r = locate(index, &entry, &details);
        if (r != ArchiveSuccess)
            return r;
        r = openForReading(details);
        if (r != ArchiveSuccess)
            return r;
        openIndex = index;
    }
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
    const int n = stream.read(static_cast<unsigned char *>(out), chunk);
    const bool ended = n >= 0 && stream.ended();
    if (n <= 0 || ended) {
        const ArchiveResult finished = finishReading();
        if (finished != ArchiveSuccess)
            return finished;
    }
    if (ended)
        return ArchiveSuccess;
    if (n > 0)
        return ArchiveMoreData;
    return ArchiveInflateFailed;
}

// Streams the open entry to `fd` through the reader's buffer; closes the entry.
ArchiveResult ArchiveReader::writeEntry(int fd)
{
    if (buffer.empty())
        buffer.resize(BufferSize);
    for (;;) {
        const int n = stream.read(buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            finishReading();
            return ArchiveInflateFailed;
        }
        if (n > 0 && !RegularFile::writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
            finishReading();
            return ArchiveWriteFailed;
        }
        if (stream.ended())
            return finishReading();
        if (n == 0) {
            finishReading();
            return ArchiveInflateFailed;
        }
    }
}

ArchiveResult ArchiveReader::extractFolder(const std::u16string &target)
{
    const std::string path = pathOf(target);
    if (!path.empty() && path[0] == '/') {
        ArchivePaths::makeFolders(path);
        return ArchiveSuccess;
    }
    std::string base = pathOf(baseDirectory);
    std::string realBase;
    std::string folder;
    if (!ArchivePaths::resolve(base, &realBase) || !ArchivePaths::resolve(realBase + "/" + path, &folder)
        || !ArchivePaths::isInside(folder, realBase) || !ArchivePaths::makeFolders(folder))
        return ArchiveCannotOpen;
    return ArchiveSuccess;
}

ArchiveResult ArchiveReader::extractToFile(int index, const std::u16string &target)
{
    ArchiveEntry entry;
    Details details;
    ArchiveResult r = locate(index, &entry, &details);
    if (r != ArchiveSuccess)
        return r;
    // Names with control characters would write another file than the one recorded, and
    // the reader never makes links, devices, pipes or sockets.
    if (details.controlInName || hasControlCharacter(target.data(), target.size()) || details.specialFile)
        return ArchiveCannotOpen;
    if (entry.attributes & ArchiveEntry::Directory)
        return extractFolder(target);

    // A relative target must stay under the base folder once every existing folder on
    // its way is resolved; an absolute one is the caller's choice.
    const std::string path = pathOf(target);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..")
        return ArchiveCannotOpen;
    std::string folder;
    if (!path.empty() && path[0] == '/') {
        folder = folderPart;
        ArchivePaths::makeFolders(folder);
    } else {
        std::string realBase;
        if (!ArchivePaths::resolve(pathOf(baseDirectory), &realBase)
            || !ArchivePaths::resolve(realBase + "/" + folderPart, &folder) || !ArchivePaths::isInside(folder, realBase)
            || !ArchivePaths::makeFolders(folder))
            return ArchiveCannotOpen;
    }
    if (folder == "/")
        folder.clear();
    const std::string file = folder + "/" + name;
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ArchiveCannotOpen;

    r = openForReading(details);
    if (r != ArchiveSuccess)
        return r;
    openIndex = index;
    // The entry is written through FileReplacement, under a temporary name beside the
    // target that the install's recovery knows (".kx-unzip-"), and renamed over the target
    // only when it was read whole and is on disk, so a failure leaves the old file as it
    // was; an existing link at the target is replaced, never written through.
    FileReplacement out(file);
    out.setTemporaryName(".kx-unzip-XXXXXX");
    out.setFlushDeferred(flushDeferred);
    if (!out.open()) {
        finishReading();
        return ArchiveCannotOpen;
    }
    r = writeEntry(out.descriptor());
    if (r == ArchiveSuccess)
        setTimes(out.descriptor(), entry);
    if (r == ArchiveSuccess && !out.commit())
        r = out.failedStep() == FileReplacement::Rename || out.failedStep() == FileReplacement::Target ? ArchiveCannotOpen
                                                                                                      : ArchiveWriteFailed;
    return r;
}

ArchiveResult ArchiveReader::extractToDescriptor(int index, int fd)
{
    ArchiveEntry entry;
    Details details;
    ArchiveResult r = locate(index, &entry, &details);
    if (r != ArchiveSuccess)
        return r;
    if (details.controlInName || details.specialFile)
        return ArchiveCannotOpen;
    if (entry.attributes & ArchiveEntry::Directory)
        return ArchiveSuccess;
    r = openForReading(details);
    if (r != ArchiveSuccess)
        return r;
    openIndex = index;
    r = writeEntry(fd);
    if (r == ArchiveSuccess)
        setTimes(fd, entry); // a descriptor that takes no times (a pipe) is no error
    return r;
}
