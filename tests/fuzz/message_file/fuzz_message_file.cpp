// Message files are written by other programs (and by hand): reading one must never crash,
// and whatever was read must survive being written and read again.
#include "MessageFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const MessageFile m = MessageFile::parse(text);
    const MessageFile again = MessageFile::parse(m.format());
    if (again.flags != m.flags || again.status != m.status || again.body != m.body
        || again.deliveryTime != m.deliveryTime)
        std::abort();
    // Setting the flags keeps the body and gives back exactly those flags.
    const std::string flagged = MessageFile::withFlags(text, MessageFile::MSGFLAG_READ | MessageFile::MSGFLAG_FROMME);
    const MessageFile f = MessageFile::parse(flagged);
    if (f.flags != (MessageFile::MSGFLAG_READ | MessageFile::MSGFLAG_FROMME) || f.body != m.body)
        std::abort();
    return 0;
}
