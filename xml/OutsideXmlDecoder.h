#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTextCodec;
class QTextDecoder;

// Decodes the bytes of an outside document as they come, so that Qt's reader is handed
// text whose encoding is settled. The first bytes decide it: a byte-order mark (UTF-8,
// UTF-16 or UTF-32), else UTF-16 written without one ("<?" in two bytes each), else the
// encoding the XML declaration names, else UTF-8; a mark is never overruled by a
// declaration. Strict decoding turns each byte sequence that is no character of the
// encoding into U+0000, which no XML document holds, so that the reader refuses the
// document at that place and keeps what came before; replacing decoding turns it into
// U+FFFD (a NUL character too), reads an encoding Qt does not know as UTF-8 and finds the
// declaration after whitespace too.
class OutsideXmlDecoder
{
public:
    enum Mode { Strict, Replacing };

    explicit OutsideXmlDecoder(Mode mode);
    ~OutsideXmlDecoder();

    // Decodes the next `size` bytes. The first call decides the encoding: it is given at
    // least the document's first kilobytes, or all of a shorter document.
    QString decode(const char *bytes, int size);
    // What an incomplete last sequence leaves, once the bytes have ended: U+0000 or U+FFFD.
    QString finish();

private:
    void choose(const char *bytes, int size, int *skip);

    Mode mode;
    QTextCodec *codec = nullptr;
    std::unique_ptr<QTextDecoder> decoder;
    // The declared name of an encoding Qt does not know, read as UTF-8 when replacing: the
    // declaration is handed on naming UTF-8, else Qt's reader would stop at it.
    int unknownNameAt = -1;
    int unknownNameSize = 0;
};
