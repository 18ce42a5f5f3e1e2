#include "OutsideXmlDecoder.h"

#include <QTextCodec>
#include <QTextDecoder>

#include <cstring>

namespace {

bool startsWith(const char *bytes, int size, const char *prefix, int length)
{
    return size >= length && std::memcmp(bytes, prefix, size_t(length)) == 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding an XML declaration at the start of `bytes` names, as the offset and length
// of its name; false when there is no declaration or it names none.
bool declaredEncoding(const char *bytes, int size, int *at, int *length)
{
    if (!startsWith(bytes, size, "<?xml", 5) || size < 6 || !isSpace(bytes[5]))
        return false;
    int i = 5;
    while (i < size) {
        while (i < size && isSpace(bytes[i]))
            ++i;
        if (i + 1 < size && bytes[i] == '?' && bytes[i + 1] == '>')
            return false;
        const int nameStart = i;
        while (i < size && !isSpace(bytes[i]) && bytes[i] != '=' && bytes[i] != '?')
            ++i;
        const int nameEnd = i;
        while (i < size && isSpace(bytes[i]))
            ++i;
        if (i >= size || bytes[i] != '=')
            return false;
        ++i;
        while (i < size && isSpace(bytes[i]))
            ++i;
        if (i >= size || (bytes[i] != '"' && bytes[i] != '\''))
            return false;
        const char quote = bytes[i++];
        const int valueStart = i;
        while (i < size && bytes[i] != quote && bytes[i] != '<' && bytes[i] != '>')
            ++i;
        if (i >= size || bytes[i] != quote)
            return false;
        if (nameEnd - nameStart == 8 && std::memcmp(bytes + nameStart, "encoding", 8) == 0) {
            *at = valueStart;
            *length = i - valueStart;
            return true;
        }
        ++i;
    }
    return false;
}

} // namespace

OutsideXmlDecoder::OutsideXmlDecoder(Mode m) : mode(m) {}

OutsideXmlDecoder::~OutsideXmlDecoder() = default;

void OutsideXmlDecoder::choose(const char *bytes, int size, int *skip)
{
    struct Mark
    {
        const char *bytes;
        int size;
        const char *codec;
        bool skipped; // a byte-order mark, not the document's first characters
    };
    // The longer marks first: a UTF-32LE mark begins as a UTF-16LE one.
    static const Mark marks[] = {{"\xff\xfe\0\0", 4, "UTF-32LE", true}, {"\0\0\xfe\xff", 4, "UTF-32BE", true},
                                 {"\xef\xbb\xbf", 3, "UTF-8", true},     {"\xff\xfe", 2, "UTF-16LE", true},
                                 {"\xfe\xff", 2, "UTF-16BE", true},      {"<\0?\0", 4, "UTF-16LE", false},
                                 {"\0<\0?", 4, "UTF-16BE", false}};
    *skip = 0;
    for (const Mark &mark : marks) {
        if (startsWith(bytes, size, mark.bytes, mark.size)) {
            codec = QTextCodec::codecForName(mark.codec);
            *skip = mark.skipped ? mark.size : 0;
            break;
        }
    }
    int at = 0;
    int length = 0;
    // Replacing (a tolerant reading), whitespace may come before the declaration.
    int lead = 0;
    while (mode == Replacing && lead < size && isSpace(bytes[lead]))
        ++lead;
    if (!codec && declaredEncoding(bytes + lead, size - lead, &at, &length)) {
        at += lead;
        codec = QTextCodec::codecForName(QByteArray(bytes + at, length));
        if (!codec && mode == Replacing) {
            unknownNameAt = at;
            unknownNameSize = length;
        }
    }
    // An encoding Qt does not know is read as UTF-8; strictly, Qt's reader then stops at
    // the declaration that names it.
    if (!codec)
        codec = QTextCodec::codecForMib(106);
    // The mark is skipped here: the decoder takes every character as it comes.
    QTextCodec::ConversionFlags flags = QTextCodec::IgnoreHeader;
    if (mode == Strict)
        flags |= QTextCodec::ConvertInvalidToNull;
    decoder.reset(codec->makeDecoder(flags));
}

QString OutsideXmlDecoder::decode(const char *bytes, int size)
{
    int skip = 0;
    if (!decoder)
        choose(bytes, size, &skip);
    QString text = decoder->toUnicode(bytes + skip, size - skip);
    if (unknownNameAt >= 0) {
        // The declaration is ASCII, one character a byte: its name is where its bytes were.
        if (unknownNameAt + unknownNameSize <= text.size())
            text.replace(unknownNameAt, unknownNameSize, QStringLiteral("UTF-8"));
        unknownNameAt = -1;
    }
    if (mode == Replacing)
        text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

QString OutsideXmlDecoder::finish()
{
    if (decoder && decoder->needsMoreData())
        return QString(QChar(mode == Strict ? QChar(0) : QChar(QChar::ReplacementCharacter)));
    return QString();
}
