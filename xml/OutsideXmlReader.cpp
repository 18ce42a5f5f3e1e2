#include "OutsideXmlReader.h"

#include "OutsideXmlSax.h"

#include <QDomDocument>

namespace {

// Bytes decoded at a time: the reader never holds more of a document read from a device.
constexpr int PieceSize = 64 * 1024;

} // namespace

OutsideXmlReader::OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared,
                                   Decoding decoding)
    : OutsideXmlReader(document, nullptr, undeclared, decoding)
{
}

OutsideXmlReader::OutsideXmlReader(QIODevice *device, QXmlStreamEntityResolver *undeclared, Decoding decoding)
    : OutsideXmlReader(QByteArray(), device, undeclared, decoding)
{
}

OutsideXmlReader::OutsideXmlReader(const QByteArray &document, QIODevice *device,
                                   QXmlStreamEntityResolver *undeclared, Decoding decoding)
    : bytes(document), source(device), decoder(OutsideXmlDecoder::Mode(decoding))
{
    xml.setNamespaceProcessing(false);
    // No entity of the document may expand at all (the scanner lets no declaration by).
    xml.setEntityExpansionLimit(0);
    xml.setEntityResolver(undeclared);
}

int OutsideXmlReader::lineNumber() const
{
    return faultLine > 0 ? faultLine : int(qBound<qint64>(1, xml.lineNumber(), INT_MAX));
}

int OutsideXmlReader::columnNumber() const
{
    return faultLine > 0 ? faultColumn : int(qBound<qint64>(1, xml.columnNumber(), INT_MAX));
}

QXmlStreamReader::TokenType OutsideXmlReader::refuse(const QString &message, int line, int column)
{
    faultLine = line;
    faultColumn = column;
    xml.raiseError(message);
    ended = true;
    return QXmlStreamReader::Invalid;
}

void OutsideXmlReader::hand(int length)
{
    xml.addData(text.left(length));
    text.remove(0, length);
    scanner.drop(length);
}

void OutsideXmlReader::readPiece()
{
    QByteArray piece;
    if (source) {
        piece.resize(PieceSize);
        const qint64 got = source->read(piece.data(), PieceSize);
        piece.resize(int(qMax<qint64>(0, got)));
    } else {
        piece = QByteArray::fromRawData(bytes.constData() + bytesRead, qMin(PieceSize, bytes.size() - bytesRead));
        bytesRead += piece.size();
    }
    if (piece.isEmpty()) {
        sourceEnded = true;
        bytes.clear();
        text += decoder.finish();
    } else {
        text += decoder.decode(piece.constData(), piece.size());
    }
    if (!scanner.scan(text))
        scannerRefused = true;
}

bool OutsideXmlReader::feed()
{
    while (!sourceEnded && !scannerRefused) {
        readPiece();
        if (scannerRefused) {
            // What came before the refusal is read first; the refusal then ends the reading.
            const int before = scanner.lengthBeforeRefusal();
            if (before <= 0)
                return false;
            hand(before);
            return true;
        }
        // At the end the rest goes too: Qt's reader says what is missing.
        const int ready = sourceEnded ? text.size() : scanner.safeLength();
        if (ready > 0) {
            hand(ready);
            return true;
        }
    }
    return false;
}

QXmlStreamReader::TokenType OutsideXmlReader::readNext()
{
    if (ended)
        return QXmlStreamReader::Invalid;
    QXmlStreamReader::TokenType type;
    for (;;) {
        type = xml.readNext();
        if (type != QXmlStreamReader::Invalid || xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            break;
        if (feed())
            continue;
        if (scannerRefused)
            return refuse(scanner.refusal(), scanner.refusedLine(), scanner.refusedColumn());
        break; // the document ends before it is whole
    }
    if (type == QXmlStreamReader::Invalid) {
        ended = true;
        return type;
    }
    if (type == QXmlStreamReader::EndDocument) {
        // What followed the root element was refused; the root's end came first.
        if (scannerRefused)
            return refuse(scanner.refusal(), scanner.refusedLine(), scanner.refusedColumn());
        ended = true;
    }
    ++tokens;
    qint64 made = 1; // nodes of a tree
    switch (type) {
    case QXmlStreamReader::StartElement: {
        if (++depth > MaxDepth)
            return refuse(QStringLiteral("Elements nested deeper than %1 levels.").arg(MaxDepth));
        // Held const: iterating the returned copy would detach it, copying every attribute.
        const QXmlStreamAttributes attributes = xml.attributes();
        for (const QXmlStreamAttribute &attribute : attributes)
            characters += attribute.value().size();
        tokens += attributes.size();
        made += attributes.size();
        break;
    }
    case QXmlStreamReader::EndElement:
        --depth;
        made = 0;
        break;
    case QXmlStreamReader::StartDocument:
        made = xml.documentVersion().isEmpty() ? 0 : 1; // the declaration
        break;
    case QXmlStreamReader::ProcessingInstruction:
        characters += xml.processingInstructionData().size();
        break;
    case QXmlStreamReader::Characters:
        made = xml.isWhitespace() ? 0 : 1;
        characters += xml.text().size();
        break;
    case QXmlStreamReader::Comment:
    case QXmlStreamReader::EntityReference:
        characters += xml.text().size();
        break;
    default:
        made = 0;
        break;
    }
    if (tokens > MaxTokens)
        return refuse(QStringLiteral("More than %1 tokens and attributes.").arg(MaxTokens));
    if (characters > MaxCharacters)
        return refuse(QStringLiteral("More than %1 characters of text and attribute values.").arg(MaxCharacters));
    if (tree && (nodes += made) > MaxNodes)
        return refuse(QStringLiteral("More than %1 nodes and attributes in the tree.").arg(MaxNodes));
    return type;
}

OutsideXmlResult OutsideXmlReader::parse(const QByteArray &document, QXmlContentHandler *content,
                                         const QString &file)
{
    OutsideXmlSax sax(document, content, file);
    while (sax.step(INT_MAX)) {
    }
    return sax.result();
}

OutsideXmlResult OutsideXmlReader::parse(QIODevice *source, QXmlContentHandler *content, const QString &file)
{
    OutsideXmlSax sax(source, content, file);
    while (sax.step(INT_MAX)) {
    }
    return sax.result();
}

OutsideXmlResult OutsideXmlReader::setContent(QDomDocument *dom, const QByteArray &document, const QString &file)
{
    // Read once through the loop, which decides; then Qt builds the tree from a second
    // reader of the same text, which reads just the same tokens.
    OutsideXmlReader bounded(document);
    bounded.tree = true;
    while (!bounded.atEnd() && bounded.readNext() != QXmlStreamReader::Invalid) {
    }
    if (bounded.hasError()) {
        dom->clear();
        return OutsideXmlResult(file, bounded.lineNumber(), bounded.columnNumber(), bounded.errorString());
    }
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(0);
    {
        OutsideXmlDecoder whole(OutsideXmlDecoder::Strict);
        reader.addData(whole.decode(document.constData(), document.size()));
    }
    QString error;
    int line = 0;
    int column = 0;
    if (!dom->setContent(&reader, false, &error, &line, &column))
        return OutsideXmlResult(file, line, column, error);
    return OutsideXmlResult();
}
