#pragma once

class QByteArray;
class QXmlDefaultHandler;

// Runs a feed parser (a SAX content handler) over a whole document from an outside
// service, through the bounded reader of outside XML: decoded by its byte-order mark or
// declaration (an encoding Qt does not know is read as UTF-8), nested at most as deep and
// as large as any outside document, and declaring no entity. Undeclared named entities
// stand for HTML's character of that name or for their own text, as tolerant readers take
// them. A feed past a bound, or otherwise broken, ends the reading there and what the
// handler gathered before stays; the result is not looked at. No text piece or attribute
// value handed on is longer than MaxText characters.
namespace FeedReader {

// Characters of one text piece or attribute value handed on; the rest is dropped.
constexpr int MaxText = 64 * 1024;

void read(QXmlDefaultHandler *handler, const QByteArray &data);

} // namespace FeedReader
