#pragma once

#include <QtGlobal>

#include <memory>

class OutsideXmlSax;
class QByteArray;
class QString;
class QXmlContentHandler;

// Reads a feed from an outside service into a feed parser (a SAX content handler) through
// the bounded reader of outside XML and its SAX adapter, as tolerant feed readers take a
// feed: bytes that are no character of its encoding read as U+FFFD and an encoding Qt
// does not know as UTF-8, so that one stray byte loses nothing, and an undeclared named
// entity stands for HTML's character of that name, or else for its own text. A feed past
// a bound, or otherwise broken, ends the reading there; what the handler gathered before
// stays, and the fault is said in a warning. It reads a number of tokens at a time, so
// that the network thread answers other requests between the steps of a long feed.
class FeedReader
{
public:
    // Characters of one text piece or attribute value a feed parser keeps; the rest is
    // dropped.
    static constexpr int MaxText = 64 * 1024;

    // `name` (the feed's address) names the feed in the warning of a fault.
    FeedReader(const QByteArray &data, QXmlContentHandler *handler, const QString &name);
    ~FeedReader();

    // Reads at most `tokens` more tokens; false once the feed has ended.
    bool step(int tokens);
    // Reads the whole feed at once.
    static void read(QXmlContentHandler *handler, const QByteArray &data);

private:
    class Entities;

    std::unique_ptr<Entities> entities;
    std::unique_ptr<OutsideXmlSax> sax;
};
