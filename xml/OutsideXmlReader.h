#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>

class QDomDocument;
class QXmlContentHandler;
class QXmlErrorHandler;
class QXmlStreamEntityResolver;

// The one reader of an XML document that comes from outside (a package, a server, a file a
// person or a widget placed). It pulls the tokens of Qt's streaming reader, which recurses
// with nothing and decides the encoding once, and bounds in its own loop what it hands on:
// how deep elements nest, how many characters (text, attribute values, comments,
// instructions, after every reference) and how many tokens. Past a bound the document is
// malformed from that place on, with the reader's line and column, as is a document whose
// document type declares an entity (general or parameter, internal or external): no
// outside document needs one, and entities are how a small document becomes a huge one.
// The five predefined entities and character references read as always.
class OutsideXmlReader
{
public:
    static constexpr int MaxDepth = 256;                      // elements this deep are read
    static constexpr qint64 MaxCharacters = 16 * 1024 * 1024; // delivered in all
    static constexpr qint64 MaxTokens = 4 * 1024 * 1024;      // tokens read in all

    // Reads `document`. A byte-order mark decides its encoding; without one its declaration
    // does (or UTF-8). `undeclared` answers a named reference that nothing declares (its
    // text is read as markup); without one such a reference is malformed.
    explicit OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared = nullptr);
    // Reads the document from `source`, open to read, as it is asked for.
    explicit OutsideXmlReader(QIODevice *source, QXmlStreamEntityResolver *undeclared = nullptr);

    // The next token, or Invalid at the first fault or bound passed (and on from there).
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const { return xml.atEnd(); }
    bool hasError() const { return xml.hasError(); }
    QString errorString() const { return xml.errorString(); }
    // The place reached: 1-based line and column.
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
    // bounds; else `dom` is left empty and the message and place come back as setContent's.
    static bool setContent(QDomDocument *dom, const QByteArray &document, QString *error = nullptr,
                           int *line = nullptr, int *column = nullptr);

private:
    QXmlStreamReader::TokenType refuse(const QString &message);
    // Reads `bytes`: decoded whole when a wide mark starts them, else through `device`.
    void readBytes();
    void start(QXmlStreamEntityResolver *undeclared);
    static bool deliver(OutsideXmlReader &reader, QXmlContentHandler *content, QXmlErrorHandler *errors);

    QByteArray bytes;     // the document, shared with the caller's (none when read from a device)
    QBuffer device;       // over `bytes`: decoded as it is read, never whole
    QXmlStreamReader xml; // Qt's reader
    int depth = 0;        // elements open
    qint64 characters = 0;
    qint64 tokens = 0;
};
