#pragma once

#include "OutsideXmlAttributes.h"
#include "OutsideXmlReader.h"
#include "OutsideXmlResult.h"

#include <QString>
#include <QXmlAttributes>

#include <limits>
#include <memory>

class QIODevice;
class QXmlContentHandler;
class QXmlLocator;
class QXmlStreamEntityResolver;

// Hands an outside document, read by OutsideXmlReader within its bounds, to a SAX content
// handler as Qt's SAX reader did: a locator, the start of the document, every element
// with its attributes (namespace declarations left out; a local name is the part after
// the prefix), text (CDATA and whitespace too), instructions, each named reference that
// reads as nothing, and the end. It goes on a number of tokens, or of characters read, at
// a time, so that a thread with other work (the network thread) can do it between the
// steps of a long document.
// Given an OutsideXmlAttributes::Reader, it hands each start element to that instead, its
// attributes as OutsideXmlAttributes, which makes no copy of them and allocates nothing
// for them.
// The reading ends at the first fault, bound passed or handler's false, with what came
// before handed on; the handler's errorString says why it stopped.
class OutsideXmlSax
{
public:
    // Reads `document`, named `file` in the result. `undeclared` answers a named reference
    // that nothing declares; without one such a reference reads as nothing.
    OutsideXmlSax(const QByteArray &document, QXmlContentHandler *content, const QString &file,
                  QXmlStreamEntityResolver *undeclared = nullptr,
                  OutsideXmlReader::Reading reading = OutsideXmlReader::Strict);
    // Reads the document from `source`, open to read, as it is asked for.
    OutsideXmlSax(QIODevice *source, QXmlContentHandler *content, const QString &file,
                  OutsideXmlAttributes::Reader *elements = nullptr);
    ~OutsideXmlSax();

    // Hands on at most `tokens` more tokens, and stops after the token with which it read
    // `characters` or more (OutsideXmlReader::charactersRead); false once the reading has
    // ended.
    bool step(int tokens, qint64 characters = std::numeric_limits<qint64>::max());
    // What a named reference that nothing declares reads as without an `undeclared` of the
    // caller's: nothing.
    static QXmlStreamEntityResolver *undeclaredAsNothing();
    // How the reading ended: whole, or the fault and its place. Whole until it ended.
    const OutsideXmlResult &result() const { return outcome; }

private:
    class Locator;
    class SharedTexts;

    bool fail(const QString &message);

    OutsideXmlReader reader;
    QXmlContentHandler *content;
    OutsideXmlAttributes::Reader *elements = nullptr; // takes the start elements, if given
    QString file;
    std::unique_ptr<Locator> locator;
    std::unique_ptr<SharedTexts> texts; // names and short texts, shared
    QXmlAttributes attributes;          // of the current element, reused
    OutsideXmlAttributes own;           // the same for `elements`
    bool started = false;
    bool ended = false;
    OutsideXmlResult outcome;
};
