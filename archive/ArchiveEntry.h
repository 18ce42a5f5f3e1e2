#pragma once

#include <cstdint>
#include <string>

// One entry of an open archive as the reader reports it. Times are FILETIMEs: 100 ns
// steps since 1 January 1601, UTC.
struct ArchiveEntry
{
    // Attribute bits, as the packages' system gives them.
    enum Attribute : std::uint32_t {
        ReadOnly = 0x01,
        Hidden = 0x02,
        System = 0x04,
        Directory = 0x10,
        Archive = 0x20,
    };

    std::int32_t index = 0;           // number in the archive; for the query of index -1, the count
    std::u16string name;              // path inside the archive, cleaned, "/" between folders
    std::uint32_t attributes = 0;     // Attribute bits
    std::uint64_t accessTime = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modificationTime = 0;
    std::int32_t compressedSize = 0;  // from the central directory
    std::int32_t uncompressedSize = 0;
};
