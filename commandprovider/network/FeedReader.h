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
// does not know as UTF-8, so that one stray byte loses nothing; whitespace before its XML
// declaration, a "&" that starts no reference and the entities of plain text its document
// type declares are read (OutsideXmlReader::Tolerant); and an undeclared named entity
// stands for HTML's character of that name, or else for its own text. A feed past
// a bound, or otherwise broken, ends the reading there; what the handler gathered before
// stays, and the fault is said in a warning. It reads a step at a time, so that the
// network thread answers other requests between the steps of a long feed.
class FeedReader
{
public:
    // Characters of one text piece or attribute value a feed parser keeps; the rest is
    // dropped.
    static constexpr int MaxText = 64 * 1024;
    // One step reads at most StepTokens tokens, and ends after the token with which it read
    // StepCharacters characters (OutsideXmlReader::charactersRead): so another host's reply
    // waits for at most some 10 ms of the network thread's processor time a step, unless a
    // single token takes longer (up to some 35 ms, one of OutsideXmlReader::MaxToken
    // characters). bench_Feeds measures the steps of feeds of every shape.
    static constexpr int StepTokens = 4096;
    static constexpr qint64 StepCharacters = 64 * 1024;

    // `name` (the feed's address) names the feed in the warning of a fault.
    FeedReader(const QByteArray &data, QXmlContentHandler *handler, const QString &name);
    ~FeedReader();

    // Reads one more step; false once the feed has ended.
    bool step(int tokens = StepTokens, qint64 characters = StepCharacters);
    // Reads the whole feed at once.
    static void read(QXmlContentHandler *handler, const QByteArray &data);

private:
    class Entities;

    std::unique_ptr<Entities> entities;
    std::unique_ptr<OutsideXmlSax> sax;
};
