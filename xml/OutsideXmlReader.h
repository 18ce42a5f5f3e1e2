#pragma once

#include "OutsideXmlAttributes.h"
#include "OutsideXmlDecoder.h"
#include "OutsideXmlResult.h"
#include "OutsideXmlScanner.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <memory>

class QDomDocument;
class QIODevice;
class QXmlContentHandler;
class QXmlStreamEntityResolver;

// The one reader of an XML document that comes from outside (a package, a server, a file a
// person or a widget placed). It decodes the document itself and hands Qt's streaming
// reader, which recurses with nothing, only what cannot make it work much more than the
// text's size inside one token (OutsideXmlScanner: attributes of one tag, long tokens,
// internal subsets). In its own loop it bounds what it hands on: how deep elements nest,
// how many characters (text, attribute values, comments, instructions, after every
// reference), how many tokens and attributes, and for a tree how many nodes. Past a
// bound the document is malformed from that place on, with its line and column, and
// what came before was handed on; so is a document whose device fails to read, the
// system's cause named. The five predefined entities and character references read as
// always; a document declares no entity (but see Tolerant).
class OutsideXmlReader
{
public:
    static constexpr int MaxDepth = 256;                      // elements this deep are read
    static constexpr qint64 MaxCharacters = 16 * 1024 * 1024; // delivered in all
    static constexpr qint64 MaxTokens = 4 * 1024 * 1024;      // tokens and attributes read in all
    // Nodes of a tree read by setContent: elements, attributes, texts (not those of
    // whitespace alone, which the tree leaves out), CDATA sections, comments,
    // instructions. Qt's tree takes some 400 bytes a node: a tree of this many nodes holds
    // some 50 MB, and its texts two bytes a character besides (from a file of 16 MiB, some
    // 130 MB in all; bench_HostilePeers measures it).
    static constexpr qint64 MaxNodes = 128 * 1024;
    static constexpr int MaxAttributes = OutsideXmlScanner::MaxAttributes; // in one tag
    static constexpr int MaxToken = OutsideXmlScanner::MaxToken;           // characters of one token

    // How a document is read. Strict: bytes that are no character of its encoding are a
    // fault at their place. Tolerant, as tolerant feed readers read a feed: such bytes read
    // as U+FFFD and an encoding Qt does not know as UTF-8; whitespace before the XML
    // declaration is passed over; a "&" that starts no reference is a character; and the
    // internal subset may declare a bounded number of general entities of plain text
    // (OutsideXmlScanner says which), which references then stand for. Every bound holds
    // in both.
    enum Reading { Strict, Tolerant };

    // Reads `document`. `undeclared` answers a named reference that nothing declares (its
    // text is read as markup); without one such a reference is malformed.
    explicit OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared = nullptr,
                              Reading reading = Strict);
    // Reads the document from `source`, open to read, as it is asked for.
    explicit OutsideXmlReader(QIODevice *source, QXmlStreamEntityResolver *undeclared = nullptr,
                              Reading reading = Strict);
    ~OutsideXmlReader();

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
    // Characters read so far: of the text Qt's reader went through, and of the text and
    // values it delivered (so that a reference counts as what it stands for). A measure of
    // the work the reading has done.
    qint64 charactersRead() const { return xml.characterOffset() + characters; }

    // Reads the document into `content` as Qt's SAX reader did (OutsideXmlSax), all at
    // once; the result names the document `file`.
    static OutsideXmlResult parse(const QByteArray &document, QXmlContentHandler *content, const QString &file);
    // The same, the document read from `source` as it is asked for; the start elements go
    // to `elements` if one is given (OutsideXmlSax).
    static OutsideXmlResult parse(QIODevice *source, QXmlContentHandler *content, const QString &file,
                                  OutsideXmlAttributes::Reader *elements = nullptr);

    // Reads the document into `dom` (prefixes kept as written) once it read within the
    // bounds, MaxNodes included; else `dom` is left empty. The result names it `file`.
    static OutsideXmlResult setContent(QDomDocument *dom, const QByteArray &document, const QString &file);

private:
    class Entities;

    OutsideXmlReader(const QByteArray &document, QIODevice *source, QXmlStreamEntityResolver *undeclared,
                     Reading reading);
    QXmlStreamReader::TokenType refuse(const QString &message, int line = 0, int column = 0);
    // Decodes and scans the next piece of the document.
    void readPiece();
    // Hands Qt's reader the next text it may have; false when there is none.
    bool feed();
    // Hands Qt's reader the first `length` characters of the text, or fewer (see there);
    // how many it handed.
    int hand(int length);
    // What ends the reading once the text read so far was handed on: the scanner's
    // refusal, or a failed read.
    QXmlStreamReader::TokenType refuseAtEnd();

    QByteArray bytes;           // the document, shared with the caller's (none when read from a device)
    int bytesRead = 0;          // of `bytes` decoded
    QIODevice *source;          // the document when read from a device
    Reading reading;
    OutsideXmlDecoder decoder;
    OutsideXmlScanner scanner;
    QString text;               // decoded and not yet handed on
    bool sourceEnded = false;   // every byte was decoded, or reading failed
    bool firstPiece = true;     // the next piece is the document's first
    QString readFailure;        // why reading from `source` failed, else empty
    std::unique_ptr<Entities> entities; // a tolerant reading's references: declared ones, then `undeclared`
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
