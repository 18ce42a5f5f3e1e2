// The feed readers of the network commands: an RSS or weather document from an outside
// service, parsed into the plain values that cross to the GUI thread, and the decoding of
// a compressed body (gzip, deflate) that comes before them, taken in pieces under a bound.
#include "BodyDecoder.h"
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
    for (const char *coding : {"gzip", "deflate"}) {
        BodyDecoder decoder;
        decoder.begin(coding, 1024 * 1024);
        // Pieces of growing size, as a reply hands them over.
        std::size_t step = 1;
        for (std::size_t at = 0; at < size; at += step, step = step * 2 + 1) {
            const std::size_t piece = step < size - at ? step : size - at;
            if (decoder.feed(body.constData() + at, static_cast<qint64>(piece)) != BodyDecoder::Ok)
                break;
        }
        KSRSSRequest::resultValues(decoder.body);
    }
    return 0;
}
