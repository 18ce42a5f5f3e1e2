#pragma once

#include <QByteArray>

#include <memory>

// Gathers a response body as it arrives and undoes its content coding (gzip or deflate)
// with a bound on the decoded size, so that neither a long body nor a small compressed one
// that inflates to a huge one (a "gzip bomb") can take more than the bound in memory: the
// decoding stops the moment the body would pass it. Other codings are kept as they came.
// A gzip body of several members is read whole; a "deflate" body is a zlib stream or a raw
// one, told apart by its first two bytes.
class BodyDecoder
{
public:
    enum Result {
        Ok,       // all the data so far is in the body
        TooLarge, // the decoded body would pass the bound; nothing more is taken
        Corrupt   // the compressed data cannot be decoded
    };

    BodyDecoder();
    ~BodyDecoder();

    // Starts a body with the response's "Content-Encoding", of at most `limit` decoded
    // bytes; forgets an earlier one.
    void begin(const QByteArray &contentEncoding, qint64 limit);
    // Takes the next piece of the body as it came over the wire.
    Result feed(const char *data, qint64 size);
    // Some of the body was taken since begin().
    bool started() const { return fed; }
    // All that was taken decoded and, for a compressed body, its stream reached its end:
    // a body cut short is not complete.
    bool complete() const;

    QByteArray body; // the decoded body so far

private:
    struct Inflater;

    Result inflateSome(const char *data, qint64 size);

    qint64 limit = 0;
    std::unique_ptr<Inflater> inflater; // set while the body is compressed
    Result state = Ok;                  // once not Ok, nothing more is taken
    bool fed = false;                   // feed() had data since begin()
};
