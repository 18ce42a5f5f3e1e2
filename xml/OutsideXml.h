#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;
class QXmlContentHandler;
class QXmlErrorHandler;

// The one way a document that comes from outside (a package, a server, a file a person or
// a widget placed) is read as XML. Before any parser sees the document it is measured
// without building anything: how deep its elements nest, counting what its entities
// bring, and how much text its entities and the attribute defaults of its document type
// add to it in all. Qt's readers recurse with the depth (a deep document overflows the
// stack) and expand every entity reference in full (a small document declaring one entity
// and naming it many times becomes gigabytes), so a document past either bound is refused
// before parsing, and its reader answers as for a document that is not well-formed.
// Parameter entity references in the document type are refused too: what they declare
// cannot be measured without expanding them.
class OutsideXml
{
public:
    // Elements this deep are read; one deeper refuses the document.
    static constexpr int MaxDepth = 256;
    // Characters that entity references and attribute defaults may add to a document in
    // all (their replacement text, counted at every use).
    static constexpr qint64 MaxEntityText = 4 * 1024 * 1024;

    // The outcome of measuring a document: within the bounds, or the first bound passed
    // with a message and the place (1-based line and column; 0 when unknown).
    struct Verdict
    {
        bool ok = true;
        QString error;
        int line = 0;
        int column = 0;
    };

    // A depth bound for readers that do not recurse and cut deep documents themselves.
    static constexpr int NoDepthBound = 1 << 29;

    // Measures a whole document (its encoding from its byte-order mark or declaration),
    // with elements at most `maxDepth` deep.
    static Verdict measure(const QByteArray &document, int maxDepth = MaxDepth);

    // Reads the document with Qt's SAX reader (default features) into `content`, after
    // measuring it. Past a bound the content handler gets no call, `errors` (when given)
    // gets one fatal error with the message, and false is returned; otherwise the
    // reader's own result.
    static bool parse(const QByteArray &document, QXmlContentHandler *content, QXmlErrorHandler *errors = nullptr);

    // Reads the document into `dom` (no namespace processing), after measuring it. Past a
    // bound `dom` is left empty and the message and place come back as setContent's do.
    static bool setContent(QDomDocument *dom, const QByteArray &document, QString *error = nullptr,
                           int *line = nullptr, int *column = nullptr);
};
