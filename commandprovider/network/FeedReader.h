#pragma once

class QByteArray;
class QXmlDefaultHandler;

// Runs a feed parser (a SAX content handler) over a whole document from an outside
// service, decoded by its own declaration or byte-order mark (an encoding Qt does not know
// is read as UTF-8). Undeclared named entities stand for HTML's character of that name or for
// their own text, as tolerant readers take them. A document whose entities add more text
// than any outside document may is a broken one of which nothing is read. Otherwise it is
// read by a streaming reader, so nothing recurses with the document's depth: an element
// nested deeper than MaxDepth ends the reading as a broken document does, and what the
// handler gathered before it stays. The result is not looked at. No text piece or
// attribute value handed on is longer than MaxText characters.
namespace FeedReader {

// Elements this deep are read; the first one deeper breaks the document off.
constexpr int MaxDepth = 256;
// Characters of one text piece or attribute value handed on; the rest is dropped.
constexpr int MaxText = 64 * 1024;

void read(QXmlDefaultHandler *handler, const QByteArray &data);

} // namespace FeedReader
