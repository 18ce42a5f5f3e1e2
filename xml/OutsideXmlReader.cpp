#include "OutsideXmlReader.h"

#include "OutsideXmlSax.h"

#include <QDomDocument>

namespace {

// Bytes decoded at a time: the reader never holds more of a document read from a device.
constexpr int PieceSize = 64 * 1024;

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Whitespace before the XML declaration, which Qt's reader refuses, is passed over: the
// declaration reads as spaces (its line breaks kept, so that every place stays where it
// was). Its encoding was the decoder's to read, and its version is 1.0 in all that is
// read.
void passDeclarationAfterWhitespace(QString &text)
{
    int at = 0;
    while (at < text.size() && isSpace(text.at(at)))
        ++at;
    if (at == 0 || !text.midRef(at).startsWith(QLatin1String("<?xml")) || at + 5 >= text.size()
        || !isSpace(text.at(at + 5)))
        return;
    const int end = text.indexOf(QLatin1String("?>"), at);
    if (end < 0)
        return;
    QChar *w = text.data();
    for (int i = at; i < end + 2; ++i) {
        if (!isSpace(w[i]))
            w[i] = QLatin1Char(' ');
    }
}

} // namespace

// A tolerant reading's answer to a reference that Qt's reader finds undeclared: the text
// of an entity the internal subset declared (which Qt's reader never saw), else the
// caller's answer.
class OutsideXmlReader::Entities : public QXmlStreamEntityResolver
{
public:
    Entities(const OutsideXmlScanner &scanner, QXmlStreamEntityResolver *undeclared)
        : scanner(scanner), undeclared(undeclared)
    {
    }

    QString resolveUndeclaredEntity(const QString &name) override
    {
        const QString declared = scanner.entity(name);
        if (!declared.isNull())
            return declared;
        return undeclared ? undeclared->resolveUndeclaredEntity(name) : QString();
    }

private:
    const OutsideXmlScanner &scanner;
    QXmlStreamEntityResolver *undeclared;
};

OutsideXmlReader::OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared, Reading r)
    : OutsideXmlReader(document, nullptr, undeclared, r)
{
}

OutsideXmlReader::OutsideXmlReader(QIODevice *device, QXmlStreamEntityResolver *undeclared, Reading r)
    : OutsideXmlReader(QByteArray(), device, undeclared, r)
{
}

OutsideXmlReader::OutsideXmlReader(const QByteArray &document, QIODevice *device,
                                   QXmlStreamEntityResolver *undeclared, Reading r)
    : bytes(document), source(device), reading(r),
      decoder(r == Tolerant ? OutsideXmlDecoder::Replacing : OutsideXmlDecoder::Strict), scanner(r == Tolerant)
{
    xml.setNamespaceProcessing(false);
    // No entity of the document may expand through Qt's reader at all: the scanner lets
    // no declaration by (a tolerant reading's entities are answered as undeclared ones).
    xml.setEntityExpansionLimit(0);
    if (r == Tolerant) {
        entities = std::make_unique<Entities>(scanner, undeclared);
        xml.setEntityResolver(entities.get());
    } else {
        xml.setEntityResolver(undeclared);
    }
}

OutsideXmlReader::~OutsideXmlReader() = default;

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

QXmlStreamReader::TokenType OutsideXmlReader::refuseAtEnd()
{
    if (scannerRefused)
        return refuse(scanner.refusal(), scanner.refusedLine(), scanner.refusedColumn());
    return refuse(readFailure);
}

int OutsideXmlReader::hand(int length)
{
    // The two halves of a character beyond U+FFFF go on together: Qt's reader takes the
    // text it is handed as UTF-8, in which a lone half is no character (it becomes "?").
    if (!sourceEnded && length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    if (length <= 0)
        return 0;
    const QVector<int> &bare = scanner.bareAmpersands();
    if (bare.isEmpty() || bare.first() >= length) {
        xml.addData(text.left(length));
    } else {
        // Each "&" that starts no reference goes on as "&amp;".
        QString escaped;
        escaped.reserve(length + 4 * bare.size());
        int from = 0;
        for (const int at : bare) {
            if (at >= length)
                break;
            escaped.append(text.constData() + from, at + 1 - from);
            escaped += QLatin1String("amp;");
            from = at + 1;
        }
        escaped.append(text.constData() + from, length - from);
        xml.addData(escaped);
    }
    scanner.drop(text, length);
    text.remove(0, length);
    return length;
}

void OutsideXmlReader::readPiece()
{
    QByteArray piece;
    if (source) {
        piece.resize(PieceSize);
        const qint64 got = source->read(piece.data(), PieceSize);
        if (got < 0) {
            // No end of the document: what was read is handed on, and the reading then
            // ends at the failure, its cause named.
            readFailure = QStringLiteral("Could not read the document: %1").arg(source->errorString());
            sourceEnded = true;
            return;
        }
        piece.resize(int(got));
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
    if (firstPiece && reading == Tolerant)
        passDeclarationAfterWhitespace(text);
    firstPiece = false;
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
            return before > 0 && hand(before) > 0;
        }
        // At the end the rest goes too: Qt's reader says what is missing.
        const int ready = sourceEnded ? text.size() : scanner.safeLength();
        if (ready > 0 && hand(ready) > 0)
            return true;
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
        if (scannerRefused || !readFailure.isEmpty())
            return refuseAtEnd();
        break; // the document ends before it is whole
    }
    if (type == QXmlStreamReader::Invalid) {
        ended = true;
        return type;
    }
    if (type == QXmlStreamReader::EndDocument) {
        // What followed the root element was refused, or could not be read; the root's
        // end came first.
        if (scannerRefused || !readFailure.isEmpty())
            return refuseAtEnd();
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

OutsideXmlResult OutsideXmlReader::parse(QIODevice *source, QXmlContentHandler *content, const QString &file,
                                         OutsideXmlAttributes::Reader *elements)
{
    OutsideXmlSax sax(source, content, file, elements);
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
