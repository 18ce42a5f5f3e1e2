#pragma once

class QByteArray;
class QXmlDefaultHandler;

// Runs a feed parser (a SAX content handler) over a whole document from an outside
// service, decoded by its own declaration or byte-order mark. The document is read by a
// streaming reader, so nothing recurses with the document's depth: an element nested
// deeper than MaxDepth ends the reading as a broken document does, and what the handler
// gathered before it stays. The result is not looked at either way.
class FeedReader
{
public:
    // Elements this deep are read; the first one deeper breaks the document off.
    static constexpr int MaxDepth = 256;

    static void read(QXmlDefaultHandler *handler, const QByteArray &data);
};
