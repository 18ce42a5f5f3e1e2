/*
 * Adapts an ArchiveSource to minizip's 64-bit file-function table, whose callbacks each get the
 * source back as their stream. Each callback branches on how open() set the source up. Memory and
 * path-opened files keep their own position: memory is copied directly, and path-opened files are
 * read by pread through a 64 KiB buffer. A caller's descriptor is read and moved through the
 * descriptor itself, offset by the position it had at open, so the archive appears to begin at 0.
 * Read failures are kept once by failedRead and reported through the error callback. open must
 * succeed before minizip is given the table.
 */
#include "ArchiveSource.h"

#include "ArchiveResult.h"
#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ArchiveSource *sourceOf(voidpf stream)
{
    return static_cast<ArchiveSource *>(stream);
}

// minizip hands the archive's "path" to open; ours is the source itself.
voidpf ZCALLBACK openSource(voidpf opaque, const void *path, int mode)
{
    (void)mode;
    // Any non-null path yields the source as the stream; a null path makes minizip's open fail.
    return path ? opaque : nullptr;
}

constexpr std::size_t ReadBuffer = 65536;

// Copies from the buffer while the position lies inside it, otherwise refills the buffer by pread
// at the position, leaving the descriptor's offset alone. For example, with bufferStart 0, fill
// 65536, position 65530 and size 10, it copies 6 bytes, reads the next block at 65536, then copies
// 4.
uLong readBuffered(ArchiveSource *s, void *out, uLong size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t at = static_cast<std::int64_t>(s->position);
        if (at >= s->bufferStart && at < s->bufferStart + static_cast<std::int64_t>(s->bufferFill)) {
            const std::size_t offset = static_cast<std::size_t>(at - s->bufferStart);
            const std::size_t n = std::min<std::size_t>(size - done, s->bufferFill - offset);
            std::memcpy(static_cast<char *>(out) + done, s->buffer.data() + offset, n);
            s->position += n;
            done += n;
            continue;
        }
        ssize_t n = -1;
        do
            n = ::pread(s->fd, s->buffer.data(), s->buffer.size(), static_cast<off_t>(at));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            s->failedRead(errno);
            break;
        }
        // End of file: returning the short count stops the loop, which would otherwise refill
        // forever.
        if (n == 0)
            break;
        s->bufferStart = at;
        s->bufferFill = static_cast<std::size_t>(n);
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK readSource(voidpf, voidpf stream, void *buffer, uLong size)
{
    ArchiveSource *s = sourceOf(stream);
    if (s->buffered)
        return readBuffered(s, buffer, size);
    // Memory: a position at or past the end (seeks may go there) reads 0 bytes.
    if (!s->isFile) {
        if (s->position >= s->length)
            return 0;
        const std::size_t n = std::min<std::size_t>(size, s->length - s->position);
        std::memcpy(buffer, s->data + s->position, n);
        s->position += n;
        return static_cast<uLong>(n);
    }
    // A caller's descriptor is read at its own offset, looping until `size` bytes or end of file
    // and retrying after EINTR.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(s->fd, static_cast<char *>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            s->failedRead(errno);
            break;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK writeSource(voidpf, voidpf, const void *, uLong)
{
    return 0; // the reader never writes to an archive
}

ZPOS64_T ZCALLBACK tellSource(voidpf, voidpf stream)
{
    ArchiveSource *s = sourceOf(stream);
    // Memory and buffered files report their own position. A descriptor reports its offset minus
    // initialOffset, so the archive seems to start at 0. An unseekable descriptor reports 0.
    if (!s->isFile || s->buffered)
        return s->position;
    if (!s->canSeek)
        return 0;
    const off_t pos = ::lseek(s->fd, 0, SEEK_CUR);
    if (pos < 0)
        return static_cast<ZPOS64_T>(-1);
    return static_cast<ZPOS64_T>(pos - s->initialOffset);
}

long ZCALLBACK seekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ArchiveSource *s = sourceOf(stream);
    // minizip passes backward moves as unsigned wrap-arounds.
    const std::int64_t delta = static_cast<std::int64_t>(offset);
    if (!s->isFile || s->buffered) {
        std::int64_t end = static_cast<std::int64_t>(s->length);
        struct stat st;
        // `length` is not set for files, so a buffered file's end comes from fstat at each such
        // seek.
        if (s->buffered && origin == ZLIB_FILEFUNC_SEEK_END) {
            if (::fstat(s->fd, &st) != 0)
                return -1;
            end = st.st_size;
        }
        std::int64_t target = 0;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: target = delta; break;
        case ZLIB_FILEFUNC_SEEK_CUR: target = static_cast<std::int64_t>(s->position) + delta; break;
        case ZLIB_FILEFUNC_SEEK_END: target = end + delta; break;
        default: return -1;
        }
        // Only negative targets are refused; a position past the end is kept, and reads there then
        // give 0 bytes.
        if (target < 0)
            return -1;
        s->position = static_cast<std::size_t>(target);
        return 0;
    }
    if (!s->canSeek)
        return -1;
    off_t pos = -1;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        if (delta < 0)
            return -1;
        // Only absolute moves need initialOffset added; moves from the current position or the
        // file's end are already relative.
        pos = ::lseek(s->fd, static_cast<off_t>(s->initialOffset + delta), SEEK_SET);
        break;
    case ZLIB_FILEFUNC_SEEK_CUR: pos = ::lseek(s->fd, static_cast<off_t>(delta), SEEK_CUR); break;
    case ZLIB_FILEFUNC_SEEK_END: pos = ::lseek(s->fd, static_cast<off_t>(delta), SEEK_END); break;
    default: return -1;
    }
    return pos < 0 ? -1 : 0;
}

int ZCALLBACK closeSource(voidpf, voidpf stream)
{
    ArchiveSource *s = sourceOf(stream);
    // Only a descriptor this layer opened is closed; a caller's descriptor and memory are left as
    // they are.
    if (s->isFile && s->owned.valid()) {
        s->owned.reset();
        s->fd = -1;
    }
    return 0;
}

int ZCALLBACK errorSource(voidpf, voidpf stream)
{
    return sourceOf(stream)->readError ? 1 : 0;
}

} // namespace

std::uint32_t ArchiveSource::open(int kind, int descriptor, const char *path, const void *memory, std::size_t size)
{
    switch (kind) {
    case FileName: {
        // Only a regular file (after links) is an archive: opening a FIFO or a device for
        // reading would block, or never end. The open itself does not wait.
        if (!path)
            return ArchiveCannotOpen;
        RegularFile::Problem problem = RegularFile::NoProblem;
        UniqueFd opened = RegularFile::open(path, std::numeric_limits<std::size_t>::max(), problem);
        if (problem == RegularFile::Unreadable) {
            // A file that is there and cannot be opened (an I/O error, no permission): a
            // failure of reading, not a file that is no archive.
            failedRead(errno);
            return ArchiveReadFailed;
        }
        if (problem != RegularFile::NoProblem)
            return ArchiveCannotOpen;
        ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
        isFile = true;
        canSeek = true;
        fd = opened.get();
        owned = std::move(opened);
        initialOffset = 0;
        // bufferFill starts at 0, so the first read fills the buffer from position 0.
        buffered = true;
        buffer.resize(ReadBuffer);
        position = 0;
        return ArchiveSuccess;
    }
    case Descriptor: {
        isFile = true;
        fd = descriptor;
        // The caller's current offset becomes the archive's start. On a pipe or socket lseek
        // fails, so the source cannot seek and the offset is 0. `owned` stays empty, so close
        // leaves the descriptor open.
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        canSeek = pos >= 0;
        initialOffset = canSeek ? pos : 0;
        return ArchiveSuccess;
    }
    case Memory:
        isFile = false;
        canSeek = true;
        data = static_cast<const std::uint8_t *>(memory);
        length = size;
        position = 0;
        return ArchiveSuccess;
    default:
        return ArchiveBadArgument;
    }
}

void ArchiveSource::failedRead(int error)
{
    // Only the first error is kept; an error of 0 becomes EIO, so readErrno is never 0 after a
    // failure.
    if (!readError)
        readErrno = error != 0 ? error : EIO;
    readError = true;
}

std::int64_t ArchiveSource::size() const
{
    // For example, a 1000-byte file whose descriptor was at 200 when the source was made gives
    // 800.
    if (!isFile)
        return static_cast<std::int64_t>(length);
    if (!canSeek)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size - initialOffset;
}

// The opaque value is the source, and openSource hands it back as the stream every other callback
// receives.
zlib_filefunc64_def ArchiveSource::functions(ArchiveSource *source)
{
    zlib_filefunc64_def f;
    f.zopen64_file = openSource;
    f.zread_file = readSource;
    f.zwrite_file = writeSource;
    f.ztell64_file = tellSource;
    f.zseek64_file = seekSource;
    f.zclose_file = closeSource;
    f.zerror_file = errorSource;
    f.opaque = source;
    return f;
}
