#pragma once

#include "OutsideXmlDecoder.h"
#include "OutsideXmlScanner.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

class QDomDocument;
class QIODevice;
class QXmlContentHandler;
class QXmlErrorHandler;
class QXmlStreamEntityResolver;

// The one reader of an XML document that comes from outside (a package, a server, a file a
// person or a widget placed). It decodes the document itself and hands Qt's streaming
// reader, which recurses with nothing, only what cannot make it work much more than the
// text's size inside one token (OutsideXmlScanner: attributes of one tag, long tokens,
// internal subsets). In its own loop it bounds what it hands on: how deep elements nest,
// how many characters (text, attribute values, comments, instructions, after every
// reference), how many tokens and attributes, and for a tree how many nodes. Past a
// bound the document is malformed from that place on, with its line and column, and
// what came before was handed on. The five predefined entities and character references
// read as always; a document declares no entity.
class OutsideXmlReader
{
public:
    static constexpr int MaxDepth = 256;                      // elements this deep are read
    static constexpr qint64 MaxCharacters = 16 * 1024 * 1024; // delivered in all
    static constexpr qint64 MaxTokens = 4 * 1024 * 1024;      // tokens and attributes read in all
    // Nodes of a tree read by setContent: elements, attributes, texts (not those of
    // whitespace alone, which the tree leaves out), CDATA sections, comments,
    // instructions. Qt's tree takes some 120 to 500 bytes a node, so a tree stays within
    // some 64 MB whatever its file.
    static constexpr qint64 MaxNodes = 128 * 1024;
    static constexpr int MaxAttributes = OutsideXmlScanner::MaxAttributes; // in one tag
    static constexpr int MaxToken = OutsideXmlScanner::MaxToken;           // characters of one token

    // How bytes that are no character of the document's encoding read: as a fault at
    // their place, or as U+FFFD (and an encoding Qt does not know as UTF-8).
    enum Decoding { Strict = OutsideXmlDecoder::Strict, Replacing = OutsideXmlDecoder::Replacing };

    // Reads `document`. `undeclared` answers a named reference that nothing declares (its
    // text is read as markup); without one such a reference is malformed.
    explicit OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared = nullptr,
                              Decoding decoding = Strict);
    // Reads the document from `source`, open to read, as it is asked for.
    explicit OutsideXmlReader(QIODevice *source, QXmlStreamEntityResolver *undeclared = nullptr,
                              Decoding decoding = Strict);

    // The next token, or Invalid at the first fault or bound passed (and on from there).
    QXmlStreamReader::TokenType readNext();
    // The document ended, whole or at a fault.
    bool atEnd() const { return ended; }
    bool hasError() const { return ended && xml.hasError(); }
    QString errorString() const { return xml.errorString(); }
    // The place reached, or of the fault: 1-based line and column.
    int lineNumber() const;
    int columnNumber() const;
    // The current token's names, attributes and text. Namespaces are not processed: a name
    // is what the document writes, prefix included, and namespace declarations are
    // attributes.
    const QXmlStreamReader &token() const { return xml; }

    // Reads the document as Qt's SAX reader did, into `content`: a locator, the start of the
    // document, every element with its attributes (namespace declarations left out; a local
    // name is the part after the prefix), text (CDATA and whitespace too), instructions and
    // the end. A named reference nothing declares reads as nothing. At a fault, a bound
    // passed or a handler's false, `errors` (when given) gets one fatal error with the
    // message and place (a handler's errorString for its false) and false is returned.
    static bool parse(const QByteArray &document, QXmlContentHandler *content, QXmlErrorHandler *errors = nullptr);
    // The same, the document read from `source` as it is asked for.
    static bool parse(QIODevice *source, QXmlContentHandler *content, QXmlErrorHandler *errors = nullptr);

    // Reads the document into `dom` (prefixes kept as written) once it read within the
    // bounds, MaxNodes included; else `dom` is left empty and the message and place come
    // back as setContent's.
    static bool setContent(QDomDocument *dom, const QByteArray &document, QString *error = nullptr,
                           int *line = nullptr, int *column = nullptr);

private:
    OutsideXmlReader(const QByteArray &document, QIODevice *source, QXmlStreamEntityResolver *undeclared,
                     Decoding decoding);
    QXmlStreamReader::TokenType refuse(const QString &message, int line = 0, int column = 0);
    // Decodes and scans the next piece of the document.
    void readPiece();
    // Hands Qt's reader the next text it may have; false when there is none.
    bool feed();
    void hand(int length);
    static bool deliver(OutsideXmlReader &reader, QXmlContentHandler *content, QXmlErrorHandler *errors);

    QByteArray bytes;           // the document, shared with the caller's (none when read from a device)
    int bytesRead = 0;          // of `bytes` decoded
    QIODevice *source;          // the document when read from a device
    OutsideXmlDecoder decoder;
    OutsideXmlScanner scanner;
    QString text;               // decoded and not yet handed on
    bool sourceEnded = false;   // every byte was decoded
    bool scannerRefused = false;
    QXmlStreamReader xml;       // Qt's reader
    bool ended = false;
    bool tree = false;          // nodes are counted (setContent)
    int depth = 0;              // elements open
    qint64 characters = 0;
    qint64 tokens = 0;
    qint64 nodes = 0;
    int faultLine = 0;          // the place of a fault the scanner found, else 0
    int faultColumn = 0;
};
