// The bounded reader of outside XML on its own: whatever the input, no element it hands on
// is deeper than MaxDepth, the characters and tokens it hands on stay within their bounds
// (counted here from what it delivers, not from its own counters), it takes at most
// MaxTokens steps (libFuzzer's timeout, 10 s an input in scripts/fuzz.sh, holds the time
// of each), in a strict and in a tolerant reading (whose entities may expand), and its
// SAX and DOM forms agree with the strict pull reading on whether the document is whole.
#include "OutsideXmlReader.h"
#include "OutsideXmlSax.h"

#include <QByteArray>
#include <QDomDocument>
#include <QXmlDefaultHandler>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "outside XML bound broken: %s\n", what);
        std::abort();
    }
}

// Reads the document through, checking every bound on what is handed on; whether it was
// whole.
bool readWithinBounds(OutsideXmlReader &reader)
{
    int depth = 0;
    qint64 characters = 0;
    qint64 steps = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        check(++steps <= OutsideXmlReader::MaxTokens + 1, "steps");
        const QXmlStreamReader &xml = reader.token();
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            check(++depth <= OutsideXmlReader::MaxDepth, "depth");
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                check(attribute.value().size() <= OutsideXmlReader::MaxToken, "an attribute's length");
                characters += attribute.value().size();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            check(xml.entityDeclarations().isEmpty() && xml.notationDeclarations().isEmpty(), "declarations");
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::EntityReference:
            check(xml.text().size() <= OutsideXmlReader::MaxToken, "a text's length");
            characters += xml.text().size();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            characters += xml.processingInstructionData().size();
            break;
        default:
            break;
        }
        check(characters <= OutsideXmlReader::MaxCharacters, "characters");
    }
    check(reader.lineNumber() >= 1 && reader.columnNumber() >= 1, "place");
    return !reader.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // An undeclared reference reads as the SAX form reads it.
    OutsideXmlReader reader(document, OutsideXmlSax::undeclaredAsNothing());
    const bool whole = readWithinBounds(reader);
    OutsideXmlReader tolerant(document, OutsideXmlSax::undeclaredAsNothing(), OutsideXmlReader::Tolerant);
    readWithinBounds(tolerant);

    QDomDocument dom;
    // The tree may be refused for its nodes (or an undeclared reference, which it keeps
    // no text for) where the pull reading was whole, never the other way round.
    const bool tree = OutsideXmlReader::setContent(&dom, document, QStringLiteral("fuzz.xml")).isWhole();
    check(!tree || whole, "the DOM reading against the pull reading");
    QXmlDefaultHandler handler;
    check(OutsideXmlReader::parse(document, &handler, QStringLiteral("fuzz.xml")).isWhole() == whole,
          "the SAX reading against the pull reading");
    return 0;
}
