/*
 * Reads one entry's data. open lets minizip check and position the entry, then notes where its
 * stored bytes begin. fill pulls up to 16 KiB of them through the archive source's own callbacks,
 * seeking to rawPosition before each read, and decrypts them when the entry is encrypted. read
 * copies stored data or inflates raw deflate, adding to the CRC and the byte count. close compares
 * the CRC once every byte was given. Calls go open, read until ended, then close; the destructor
 * closes too.
 */
#include "EntryStream.h"

#include <algorithm>
#include <cstring>

#include <minizip/unzip.h>

namespace {

constexpr std::size_t InputSize = 16384;
// The encryption header that comes before an encrypted entry's data.
constexpr int HeaderSize = 12;

std::uint32_t crcByte(std::uint32_t crc, unsigned char b)
{
    // zlib's CRC-32 table, stepped one byte at a time with no inversion before or after.
    static const z_crc_t *table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ b) & 0xff]) ^ (crc >> 8);
}

} // namespace

EntryStream::~EntryStream()
{
    close();
}

void EntryStream::updateKeys(unsigned char c)
{
    keys[0] = crcByte(keys[0], c);
    keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
    keys[2] = crcByte(keys[2], static_cast<unsigned char>(keys[1] >> 24));
}

unsigned char EntryStream::decryptByte() const
{
    // The key-stream byte depends on keys[2] alone.
    const std::uint32_t t = (keys[2] | 2) & 0xffff;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xff);
}

void EntryStream::decrypt(unsigned char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<unsigned char>(data[i] ^ decryptByte());
        // Keys advance on the plain byte, so each stored byte must be decrypted once and in order,
        // as fill does.
        updateKeys(data[i]);
    }
}

ArchiveResult EntryStream::open(void *archive, const zlib_filefunc64_def &functions, void *stream,
                                const Entry &wanted, const std::string *password)
{
    // Releases any earlier entry's minizip state and inflater first.
    close();
    if (wanted.encrypted && !password)
        return ArchivePassword;
    int method = 0;
    int level = 0;
    // Raw mode: minizip neither inflates nor decrypts, so this layer does both.
    const int opened = unzOpenCurrentFile3(static_cast<unzFile>(archive), &method, &level, 1, nullptr);
    if (opened != UNZ_OK)
        return opened == UNZ_BADZIPFILE ? ArchiveCorrupt : ArchiveReadFailed;
    zip = archive;
    source = functions;
    sourceStream = stream;
    // Encrypted entries begin here with their header, which is why rawLeft starts at the full
    // stored size.
    rawPosition = unzGetCurrentFileZStreamPos64(static_cast<unzFile>(archive));
    entry = wanted;
    entry.method = method;
    crc = 0;
    produced = 0;
    finished = false;
    input.clear();
    inputPos = 0;
    rawLeft = wanted.compressedSize;
    // Any other method fails once minizip's entry is closed again.
    if (method != 0 && method != Z_DEFLATED) {
        close();
        return ArchiveInflateFailed;
    }
    if (entry.encrypted) {
        keys[0] = 0x12345678u;
        keys[1] = 0x23456789u;
        keys[2] = 0x34567890u;
        for (unsigned char c : *password)
            updateKeys(c);
        unsigned char header[HeaderSize];
        if (rawLeft < HeaderSize || !readRaw(header, HeaderSize)) {
            close();
            return ArchiveInflateFailed;
        }
        decrypt(header, HeaderSize);
        // A mismatch means the password is wrong; the header bytes are never passed on as data.
        if (header[HeaderSize - 1] != entry.checkByte) {
            close();
            return ArchivePassword;
        }
    }
    if (method == Z_DEFLATED) {
        // Negative window bits select raw deflate, with no zlib wrapper, as ZIP stores it.
        if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
            close();
            return ArchiveNoMemory;
        }
        inflating = true;
    }
    return ArchiveSuccess;
}

// Reads the next `size` stored bytes of the entry; false when the source gives fewer.
bool EntryStream::readRaw(unsigned char *out, std::size_t size)
{
    // Seeking before every read keeps this stream apart from minizip's own use of the source's
    // position. Asking for more than rawLeft is refused.
    if (size > rawLeft
        || source.zseek64_file(source.opaque, sourceStream, rawPosition, ZLIB_FILEFUNC_SEEK_SET) != 0
        || source.zread_file(source.opaque, sourceStream, out, static_cast<uLong>(size)) != size)
        return false;
    rawPosition += size;
    rawLeft -= size;
    return true;
}

// Reads the next stored bytes when none are left; returns how many there are (0 at the end
// of the entry's stored bytes), or -1.
int EntryStream::fill()
{
    if (inputPos < input.size())
        return static_cast<int>(input.size() - inputPos);
    // For example, rawLeft 20000 gives reads of 16384, then 3616, then 0.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(InputSize, rawLeft));
    input.resize(want);
    inputPos = 0;
    if (want > 0 && !readRaw(input.data(), want)) {
        input.clear();
        return -1;
    }
    if (want > 0 && entry.encrypted)
        decrypt(input.data(), input.size());
    return static_cast<int>(want);
}

int EntryStream::read(unsigned char *out, unsigned size)
{
    if (!zip)
        return -1;
    // Output stops at the entry's size; with size 100, produced 90 and 64 asked, want is 10.
    const std::uint64_t left = entry.size - produced;
    unsigned want = static_cast<unsigned>(std::min<std::uint64_t>(size, left));
    int given = 0;
    while (want > 0) {
        const int available = fill();
        if (available < 0)
            return -1;
        if (entry.method == 0) {
            if (available == 0)
                break; // the entry ends early
            const unsigned n = std::min<unsigned>(want, static_cast<unsigned>(available));
            std::memcpy(out + given, input.data() + inputPos, n);
            inputPos += n;
            given += static_cast<int>(n);
            want -= n;
            continue;
        }
        if (finished)
            break; // the deflate stream ended before the entry's size
        inflater.next_in = input.data() + inputPos;
        inflater.avail_in = static_cast<uInt>(available);
        inflater.next_out = out + given;
        inflater.avail_out = want;
        const int r = inflate(&inflater, Z_NO_FLUSH);
        // inflate may use input without giving output, or the reverse; both are counted.
        const std::size_t used = static_cast<std::size_t>(available) - inflater.avail_in;
        inputPos += used;
        const unsigned n = want - inflater.avail_out;
        given += static_cast<int>(n);
        want -= n;
        if (r == Z_STREAM_END)
            finished = true;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            return -1;
        else if (n == 0 && used == 0)
            break; // no progress without more input: the entry ends early
    }
    // The CRC also covers a short read's bytes.
    crc = static_cast<std::uint32_t>(::crc32(crc, out, static_cast<uInt>(given)));
    produced += static_cast<std::uint64_t>(given);
    return given;
}

ArchiveResult EntryStream::close()
{
    if (!zip)
        return ArchiveSuccess;
    // Measured before the state is cleared; an entry closed before its end is not checked and
    // reports success.
    const bool checked = ended();
    unzCloseCurrentFile(static_cast<unzFile>(zip));
    zip = nullptr;
    if (inflating) {
        inflateEnd(&inflater);
        inflating = false;
    }
    // Clears the password-derived keys.
    std::memset(keys, 0, sizeof keys);
    if (checked && crc != entry.crc)
        return ArchiveInflateFailed;
    return ArchiveSuccess;
}
