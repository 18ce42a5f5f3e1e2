#pragma once

#include <QByteArray>

#include "kestrocore_export.h"

class QXmlContentHandler;

// Reads object files quickly. Qt's SAX reader spends most of an object file's load on the
// XML itself, one character at a time. This reader takes the whole document at once and
// hands a content handler exactly the calls Qt's reader (QXmlSimpleReader, namespaces on)
// would make for it, with the same locator line and column at every element — but only
// for the documents it knows for certain: UTF-8 without byte-order mark, elements and
// attributes with plain names, the five predefined entities, character references to
// ordinary characters, comments and CDATA sections, an XML declaration of version 1.0.
// Anything else (a DOCTYPE, prefixed or namespace names, other encodings or characters,
// processing instructions, a document that is not well-formed) makes it decline before the
// handler has been called at all, and the caller reads the document with Qt's reader as
// always, which accepts and reports exactly what it did before.
class KESTROCORE_EXPORT KSObjectFileReader
{
public:
    // True when the document was read and every call made; false when it declined and made
    // none. A handler call that answers false stops the reading there (true is returned).
    static bool parse(const QByteArray &document, QXmlContentHandler *handler);

    // Larger documents are left to Qt's reader, which reads them as it goes: the calls a
    // document makes are all found here before the first is made.
    static constexpr int MaxDocumentBytes = 8 * 1024 * 1024;
};
