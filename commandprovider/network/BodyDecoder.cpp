#include "BodyDecoder.h"

#include <zlib.h>

#include <cstring>

namespace {

// Decoded bytes made in one step: the body never grows by more than this past a check.
constexpr int ChunkSize = 64 * 1024;

} // namespace

struct BodyDecoder::Inflater
{
    z_stream stream;
    bool rawFallback; // "deflate": a stream without the zlib header is tried raw
    bool started = false; // the stream's start was taken without an error
    bool ended = false;   // the stream is complete; what follows is not part of the body

    explicit Inflater(bool deflate) : rawFallback(deflate)
    {
        std::memset(&stream, 0, sizeof stream);
        // 32: a zlib or a gzip header, whichever comes.
        inflateInit2(&stream, deflate ? MAX_WBITS : MAX_WBITS + 32);
    }
    ~Inflater() { inflateEnd(&stream); }
};

BodyDecoder::BodyDecoder() = default;

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::begin(const QByteArray &contentEncoding, qint64 maxSize)
{
    limit = maxSize;
    body.clear();
    state = Ok;
    fed = false;
    inflater.reset();
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip")
        inflater = std::make_unique<Inflater>(false);
    else if (coding == "deflate")
        inflater = std::make_unique<Inflater>(true);
}

BodyDecoder::Result BodyDecoder::feed(const char *data, qint64 size)
{
    if (state != Ok || size <= 0)
        return state;
    fed = true;
    if (inflater)
        return inflater->ended ? Ok : (state = inflateSome(data, size));
    if (body.size() + size > limit)
        return state = TooLarge;
    body.append(data, static_cast<int>(size));
    return Ok;
}

BodyDecoder::Result BodyDecoder::inflateSome(const char *data, qint64 size)
{
    z_stream &z = inflater->stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(size);
    char out[ChunkSize];
    // Until the input is used up and the output did not fill a whole chunk (a full chunk
    // may leave more output waiting inside the inflater).
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = ChunkSize;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_DATA_ERROR && inflater->rawFallback && !inflater->started) {
            // A "deflate" body sent without its zlib header, as some servers do.
            inflater->rawFallback = false;
            inflateEnd(&z);
            std::memset(&z, 0, sizeof z);
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            z.avail_in = static_cast<uInt>(size);
            continue;
        }
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            return Corrupt;
        inflater->started = true;
        const qint64 made = ChunkSize - z.avail_out;
        if (body.size() + made > limit)
            return TooLarge;
        body.append(out, static_cast<int>(made));
        if (r == Z_STREAM_END) {
            inflater->ended = true;
            break;
        }
        if ((z.avail_in == 0 && z.avail_out > 0) || (r == Z_BUF_ERROR && made == 0))
            break; // needs more input
    }
    return Ok;
}
