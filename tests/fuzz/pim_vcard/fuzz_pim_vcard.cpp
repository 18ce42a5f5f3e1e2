// Contact files of the PIM store are written by other programs and by hand: reading one
// must never crash, and a contact that reads has its picture and names as plain bytes.
#include "PimItem.h"
#include "VCardReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    PimItem item;
    if (VCardReader::read(text, item)) {
        // Nothing read can be longer than the text it came from.
        if (item.fileAs.size() > size || item.picture.size() > size || item.lastName.size() > size)
            std::abort();
    }
    return 0;
}
