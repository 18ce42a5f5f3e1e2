// The feed readers of the network commands: an RSS or weather document from an outside
// service, parsed into the plain values that cross to the GUI thread.
#include "KSRSSRequest.h"
#include "KSWeatherRequest.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    KSRSSRequest::resultValues(body);
    KSWeatherRequest::resultValues(body);
    return 0;
}
