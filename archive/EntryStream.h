#pragma once

#include "ArchiveResult.h"

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/ioapi.h>
#include <zlib.h>

// The data of one entry: minizip opens it (checking its local header against its record)
// and tells where its stored bytes begin; they are read here straight from the archive's
// source, no more than the entry's stored size (minizip, given a ZIP64 entry's sizes as
// 0xFFFFFFFF, would read on past its end), decrypted when the entry is encrypted (the
// traditional PKWARE scheme) and inflated. Doing this here keeps password-protected
// entries readable with any build of minizip, and lets the stream itself check that an
// entry gives exactly its size with a matching CRC.
class EntryStream
{
public:
    struct Entry
    {
        int method = 0;              // 0 stored, 8 deflated
        bool encrypted = false;
        std::uint8_t checkByte = 0;  // the last byte of a good decrypted header
        std::uint32_t crc = 0;
        std::uint64_t size = 0;      // uncompressed size
        std::uint64_t compressedSize = 0; // the bytes stored, which are all that is read
    };

    EntryStream() = default;
    ~EntryStream();
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // Opens minizip's current entry of the archive read from `source` (minizip's file
    // functions and their stream); `password` is null when none was given.
    ArchiveResult open(void *zip, const zlib_filefunc64_def &source, void *sourceStream, const Entry &entry,
                       const std::string *password);
    bool isOpen() const { return zip != nullptr; }
    // Reads up to `size` bytes into `out`; returns their number, or -1 after a failure.
    int read(unsigned char *out, unsigned size);
    // Every byte of the entry has been given.
    bool ended() const { return produced == entry.size; }
    // Closes the entry; an entry read to its end must match its CRC (else 0x5000000).
    ArchiveResult close();

private:
    int fill();
    bool readRaw(unsigned char *out, std::size_t size);
    void decrypt(unsigned char *data, std::size_t size);
    void updateKeys(unsigned char c);
    unsigned char decryptByte() const;

    void *zip = nullptr;             // minizip's archive while an entry is open
    Entry entry;
    z_stream inflater{};
    bool inflating = false;          // `inflater` is initialised
    bool finished = false;           // the deflate stream reached its end
    std::vector<unsigned char> input; // raw bytes read ahead
    std::size_t inputPos = 0;        // the next of them to use
    std::uint32_t keys[3] = {};
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    zlib_filefunc64_def source{};    // the archive's bytes
    void *sourceStream = nullptr;
    std::uint64_t rawPosition = 0;   // where the next stored byte lies
    std::uint64_t rawLeft = 0;       // stored bytes not read yet
};
