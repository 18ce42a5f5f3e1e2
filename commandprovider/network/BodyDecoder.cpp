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
    bool gzip;               // members may follow one another, each read whole
    bool initialised = false; // "deflate" waits for its first two bytes to choose
    QByteArray head;          // those bytes, until then
    bool ended = false;       // the stream (or the last member so far) is complete

    explicit Inflater(bool isGzip) : gzip(isGzip)
    {
        std::memset(&stream, 0, sizeof stream);
        if (gzip) {
            // 32: a zlib or a gzip header, whichever comes.
            inflateInit2(&stream, MAX_WBITS + 32);
            initialised = true;
        }
    }
    ~Inflater()
    {
        if (initialised)
            inflateEnd(&stream);
    }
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
        inflater = std::make_unique<Inflater>(true);
    else if (coding == "deflate")
        inflater = std::make_unique<Inflater>(false);
}

BodyDecoder::Result BodyDecoder::feed(const char *data, qint64 size)
{
    if (state != Ok || size <= 0)
        return state;
    fed = true;
    if (inflater)
        return state = inflateSome(data, size);
    if (body.size() + size > limit)
        return state = TooLarge;
    body.append(data, static_cast<int>(size));
    return Ok;
}

bool BodyDecoder::complete() const
{
    return state == Ok && (!inflater || !fed || inflater->ended);
}

BodyDecoder::Result BodyDecoder::inflateSome(const char *data, qint64 size)
{
    z_stream &z = inflater->stream;
    QByteArray held;
    if (!inflater->initialised) {
        // A "deflate" body is a zlib stream, or a raw one as some servers send: its first
        // two bytes tell, so they are waited for however the body is cut into reads.
        inflater->head.append(data, static_cast<int>(size));
        if (inflater->head.size() < 2)
            return Ok;
        const auto cmf = static_cast<uchar>(inflater->head[0]);
        const auto flg = static_cast<uchar>(inflater->head[1]);
        const bool zlib = (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
        inflateInit2(&z, zlib ? MAX_WBITS : -MAX_WBITS);
        inflater->initialised = true;
        held.swap(inflater->head);
        data = held.constData();
        size = held.size();
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(size);
    char out[ChunkSize];
    // Until the input is used up and the output did not fill a whole chunk (a full chunk
    // may leave more output waiting inside the inflater).
    for (;;) {
        if (inflater->ended) {
            if (z.avail_in == 0)
                break;
            // After a gzip member another may follow (read on); anything else after the
            // end is not part of the body.
            if (!inflater->gzip || *z.next_in != 0x1f) {
                z.avail_in = 0;
                break;
            }
            inflateReset(&z);
            inflater->ended = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = ChunkSize;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            return Corrupt;
        const qint64 made = ChunkSize - z.avail_out;
        if (body.size() + made > limit)
            return TooLarge;
        body.append(out, static_cast<int>(made));
        if (r == Z_STREAM_END) {
            inflater->ended = true;
            continue;
        }
        if ((z.avail_in == 0 && z.avail_out > 0) || (r == Z_BUF_ERROR && made == 0))
            break; // needs more input
    }
    return Ok;
}
