// The bounded reader of outside XML on its own: whatever the input, no element it hands on
// is deeper than MaxDepth, the characters and tokens it hands on stay within their bounds
// (counted here from what it delivers, not from its own counters), it takes at most
// MaxTokens steps (libFuzzer's timeout, 10 s an input in scripts/fuzz.sh, holds the time
// of each), and its SAX and DOM forms agree with the pull reading on whether the document
// is whole.
#include "OutsideXmlReader.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    OutsideXmlReader reader(document);
    int depth = 0;
    qint64 characters = 0;
    qint64 steps = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        check(++steps <= OutsideXmlReader::MaxTokens + 1, "steps");
        const QXmlStreamReader &xml = reader.token();
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            check(++depth <= OutsideXmlReader::MaxDepth, "depth");
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                characters += attribute.value().size();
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
    const bool whole = !reader.hasError();

    QDomDocument dom;
    // The tree may be refused for its nodes where the pull reading was whole, never the
    // other way round.
    const bool tree = OutsideXmlReader::setContent(&dom, document, QStringLiteral("fuzz.xml")).isWhole();
    check(!tree || whole, "the DOM reading against the pull reading");
    QXmlDefaultHandler handler;
    check(OutsideXmlReader::parse(document, &handler, QStringLiteral("fuzz.xml")).isWhole() == whole,
          "the SAX reading against the pull reading");
    return 0;
}
