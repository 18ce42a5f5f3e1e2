/*
 * Wraps ArchiveReader in the handle interface. Each open function builds a reader and wraps it in
 * a handle tagged OpenArchive only when the open succeeded and no read failed along the way. Every
 * later operation goes through run: checked tests the handle, the reader does the work with
 * bad_alloc turned into ArchiveNoMemory, and record turns a failure into ArchiveReadFailed once a
 * read has failed, then stores the last result. archiveClose deletes the handle, and the handle's
 * destructor deletes the reader.
 */
#include "ArchiveHandle.h"

#include "ArchiveReader.h"
#include "ArchiveSource.h"
#include "ArchiveText_p.h"
#include "RegularFile.h"

#include <limits>
#include <memory>
#include <new>

#include <unistd.h>

namespace {

// The tag kept in ArchiveHandle::kind. Both checked and archiveIsHandle compare against it, so a
// handle with any other kind is refused.
constexpr std::uint32_t OpenArchive = 1;

ArchiveResult checked(const ArchiveHandle *handle)
{
    // A null handle is tested first, so it gives ArchiveBadArgument rather than
    // ArchiveNotArchiveHandle.
    if (!handle)
        return ArchiveBadArgument;
    if (handle->kind != OpenArchive || !handle->reader)
        return ArchiveNotArchiveHandle;
    return ArchiveSuccess;
}

// Records the result of an operation of `reader`: once a read of the archive failed, a
// failure is that failed read (minizip takes a short read for a damaged archive).
ArchiveResult record(const ArchiveReader &reader, ArchiveResult result)
{
    // Only a failure is replaced; a success stays a success even after an earlier failed read.
    if (result != ArchiveSuccess && reader.readFailure() != 0)
        result = ArchiveReadFailed;
    return archiveSetLastResult(result, reader.readFailure());
}

// Runs one operation on an open archive and records its result; nothing throws out of
// the reader, running out of memory included.
template<typename Operation>
ArchiveResult run(ArchiveHandle *handle, Operation operation)
{
    ArchiveResult result = checked(handle);
    // A refused handle's result is stored without record, since the handle may have no reader to
    // ask.
    if (result != ArchiveSuccess)
        return archiveSetLastResult(result);
    try {
        result = operation(*handle->reader);
    } catch (const std::bad_alloc &) {
        result = ArchiveNoMemory;
    }
    return record(*handle->reader, result);
}

ArchiveHandle *openArchive(int kind, int fd, const std::u16string &path, const void *data, std::size_t length,
                           const char *password)
{
    try {
        // The unique_ptr frees the reader on a failed open and on a bad_alloc thrown later in this
        // block.
        auto reader = std::make_unique<ArchiveReader>();
        ArchiveResult result = reader->open(kind, fd, path, data, length, password);
        // An archive whose reading failed on the way may look whole and is not opened.
        if (reader->readFailure() != 0)
            result = ArchiveReadFailed;
        // The result is stored even when the open fails, so a caller that gets null can learn why.
        record(*reader, result);
        if (result != ArchiveSuccess)
            return nullptr;
        auto handle = std::make_unique<ArchiveHandle>();
        handle->kind = OpenArchive;
        // The reader is released only after the handle exists, so a failed allocation of the
        // handle still frees the reader.
        handle->reader = reader.release();
        return handle.release();
    } catch (const std::bad_alloc &) {
        archiveSetLastResult(ArchiveNoMemory);
        return nullptr;
    }
}

} // namespace

ArchiveHandle::~ArchiveHandle()
{
    delete reader;
}

ArchiveHandle *archiveOpenHandle(int fd, const char *password)
{
    return openArchive(ArchiveSource::Descriptor, fd, std::u16string(), nullptr, 0, password);
}

ArchiveHandle *archiveOpenFile(const std::u16string &path, const char *password)
{
    return openArchive(ArchiveSource::FileName, -1, path, nullptr, 0, password);
}

ArchiveHandle *archiveOpenMemory(const void *data, std::size_t length, const char *password)
{
    return openArchive(ArchiveSource::Memory, -1, std::u16string(), data, length, password);
}

ArchiveResult archiveGetEntry(ArchiveHandle *handle, int index, ArchiveEntry *entry)
{
    // A null entry is refused inside the operation, so that result also passes through record and
    // becomes the last result.
    return run(handle, [&](ArchiveReader &r) { return entry ? r.getEntry(index, entry) : ArchiveBadArgument; });
}

ArchiveResult archiveFindEntry(ArchiveHandle *handle, const std::u16string &name, bool ignoreCase, int *index,
                               ArchiveEntry *entry)
{
    return run(handle, [&](ArchiveReader &r) { return r.findEntry(name, ignoreCase, index, entry); });
}

ArchiveResult archiveExtractToFile(ArchiveHandle *handle, int index, const std::u16string &target)
{
    return run(handle, [&](ArchiveReader &r) { return r.extractToFile(index, target); });
}

ArchiveResult archiveExtractToHandle(ArchiveHandle *handle, int index, int fd)
{
    return run(handle, [&](ArchiveReader &r) { return r.extractToDescriptor(index, fd); });
}

ArchiveResult archiveExtractToMemory(ArchiveHandle *handle, int index, void *buffer, std::size_t size)
{
    return run(handle, [&](ArchiveReader &r) { return r.extractToMemory(index, buffer, size); });
}

ArchiveResult archiveSetBaseDirectory(ArchiveHandle *handle, const std::u16string &directory)
{
    return run(handle, [&](ArchiveReader &r) { return r.setBaseDirectory(directory); });
}

ArchiveResult archiveClose(ArchiveHandle *handle)
{
    const ArchiveResult result = checked(handle);
    // The handle is deleted only after it passes checked, so a null or foreign pointer is never
    // freed here.
    if (result == ArchiveSuccess)
        delete handle; // the reader closes the archive, and the file it opened
    return archiveSetLastResult(result);
}

bool archiveIsHandle(const ArchiveHandle *handle)
{
    // Only the tag is read, not the reader, and no last result is stored.
    return handle && handle->kind == OpenArchive;
}

ArchiveResult archiveSetFlushDeferred(ArchiveHandle *handle, bool deferred)
{
    // The call cannot fail, so it returns ArchiveSuccess, and record keeps a success unchanged.
    return run(handle, [&](ArchiveReader &r) {
        r.setFlushDeferred(deferred);
        return ArchiveSuccess;
    });
}

bool archiveBeginsAsZip(const std::u16string &path)
{
    RegularFile::Problem problem = RegularFile::NoProblem;
    const UniqueFd fd = RegularFile::open(archiveUtf16ToUtf8(path), std::numeric_limits<std::size_t>::max(), problem);
    unsigned char head[4] = {};
    // A file shorter than four bytes fails the full pread and counts as no archive.
    if (!fd.valid() || ::pread(fd.get(), head, sizeof head, 0) != ssize_t(sizeof head))
        return false;
    // "PK" and the record's kind: 3 4 a local header, 5 6 the end record, 7 8 a spanned archive.
    return head[0] == 'P' && head[1] == 'K'
        && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8));
}
