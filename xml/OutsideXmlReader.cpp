#include "OutsideXmlReader.h"

#include <QDomDocument>
#include <QTextCodec>
#include <QXmlDefaultHandler>

#include <cstring>
#include <memory>

namespace {

// A named reference that nothing declares reads as nothing, as Qt's SAX reader skipped it.
class SkippedEntities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &) override { return QLatin1String(""); }
};

// The reader's place, for a content handler that asks where an element stands.
class Locator : public QXmlLocator
{
public:
    explicit Locator(const OutsideXmlReader &reader) : reader(reader) {}
    int columnNumber() const override { return reader.columnNumber(); }
    int lineNumber() const override { return reader.lineNumber(); }

private:
    const OutsideXmlReader &reader;
};

// The short texts a document repeats (names, the whitespace between elements, short
// values) shared instead of made anew for every element: a fixed table indexed by a hash
// of the text keeps the last text of each slot, and for a name the part after its prefix.
class SharedTexts
{
public:
    QString text(const QStringRef &text) { return text.size() > MaxShared ? text.toString() : slot(text).text; }

    // A qualified name; `local` is set to its local part. Both stay until the next lookup.
    const QString &name(const QStringRef &name, const QString **local)
    {
        Slot &s = name.size() > MaxShared ? fill(spare, name) : slot(name);
        if (s.local.isNull())
            s.local = localPart(s.text);
        *local = &s.local;
        return s.text;
    }

private:
    struct Slot
    {
        QString text;
        QString local; // null until the text is read as a name
    };

    static constexpr int Slots = 1024;
    static constexpr int MaxShared = 32;

    static QString localPart(const QString &qualifiedName)
    {
        const int colon = qualifiedName.indexOf(QLatin1Char(':'));
        return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
    }

    Slot &slot(const QStringRef &text)
    {
        const QChar *c = text.unicode();
        const int size = text.size();
        uint hash = uint(size);
        for (int i = 0; i < size; ++i)
            hash = hash * 31 + c[i].unicode();
        Slot &s = table[(hash ^ (hash >> 10)) & (Slots - 1)];
        if (s.text.isNull() || s.text.size() != size
            || std::memcmp(s.text.unicode(), c, size_t(size) * sizeof(QChar)) != 0)
            fill(s, text);
        return s;
    }

    static Slot &fill(Slot &s, const QStringRef &text)
    {
        // An empty text is an empty string, never a null one, as the reader gives it.
        s.text = text.isEmpty() ? QString(QLatin1String("")) : QString(text.unicode(), text.size());
        s.local = QString();
        return s;
    }

    Slot table[Slots];
    Slot spare; // a name too long to share
};

bool isNamespaceDeclaration(const QStringRef &name)
{
    return name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:"));
}

} // namespace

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

// Keeps no state: one serves every thread.
static SkippedEntities skipped;

bool OutsideXmlReader::parse(const QByteArray &document, QXmlContentHandler *content, QXmlErrorHandler *errors)
{
    OutsideXmlReader reader(document, &skipped);
    return deliver(reader, content, errors);
}

bool OutsideXmlReader::parse(QIODevice *source, QXmlContentHandler *content, QXmlErrorHandler *errors)
{
    OutsideXmlReader reader(source, &skipped);
    return deliver(reader, content, errors);
}

bool OutsideXmlReader::deliver(OutsideXmlReader &reader, QXmlContentHandler *content, QXmlErrorHandler *errors)
{
    Locator locator(reader);
    const auto fail = [&](const QString &message) {
        if (errors)
            errors->fatalError(QXmlParseException(message, reader.columnNumber(), reader.lineNumber()));
        return false;
    };
    content->setDocumentLocator(&locator);
    if (!content->startDocument())
        return fail(content->errorString());
    const QXmlStreamReader &xml = reader.token();
    QXmlAttributes attributes;
    const auto shared = std::make_unique<SharedTexts>();
    SharedTexts &texts = *shared;
    const QString *local = nullptr;
    while (!reader.atEnd()) {
        bool goOn = true;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            attributes.clear();
            const QXmlStreamAttributes given = xml.attributes();
            for (const QXmlStreamAttribute &attribute : given) {
                if (isNamespaceDeclaration(attribute.qualifiedName()))
                    continue;
                // The value first: looking it up may take the slot of a name looked up before.
                const QString value = texts.text(attribute.value());
                const QString &name = texts.name(attribute.qualifiedName(), &local);
                attributes.append(name, QString(), *local, value);
            }
            const QString &name = texts.name(xml.qualifiedName(), &local);
            goOn = content->startElement(QString(), *local, name, attributes);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString &name = texts.name(xml.qualifiedName(), &local);
            goOn = content->endElement(QString(), *local, name);
            break;
        }
        case QXmlStreamReader::Characters:
            goOn = content->characters(texts.text(xml.text()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            goOn = content->processingInstruction(xml.processingInstructionTarget().toString(),
                                                  xml.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EntityReference:
            goOn = content->skippedEntity(xml.name().toString());
            break;
        case QXmlStreamReader::Invalid:
            return fail(reader.errorString());
        default:
            break;
        }
        if (!goOn)
            return fail(content->errorString());
    }
    if (!content->endDocument())
        return fail(content->errorString());
    return true;
}

bool OutsideXmlReader::setContent(QDomDocument *dom, const QByteArray &document, QString *error, int *line,
                                  int *column)
{
    // Read once through the loop, which decides; then Qt builds the tree from a second
    // reader of the same text, which reads just the same tokens.
    OutsideXmlReader bounded(document);
    bounded.tree = true;
    while (!bounded.atEnd() && bounded.readNext() != QXmlStreamReader::Invalid) {
    }
    if (bounded.hasError()) {
        dom->clear();
        if (error)
            *error = bounded.errorString();
        if (line)
            *line = bounded.lineNumber();
        if (column)
            *column = bounded.columnNumber();
        return false;
    }
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(0);
    {
        OutsideXmlDecoder whole(OutsideXmlDecoder::Strict);
        reader.addData(whole.decode(document.constData(), document.size()));
    }
    return dom->setContent(&reader, false, error, line, column);
}
