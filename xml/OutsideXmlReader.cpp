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

// The codec of a UTF-16 or UTF-32 byte-order mark at the start of `document`, and the
// mark's length; null for none. Qt's reader reads no such document from bytes.
QTextCodec *wideMark(const QByteArray &document, int *length)
{
    struct Mark
    {
        const char *bytes;
        int size;
        const char *codec;
    };
    static const Mark marks[] = {{"\xff\xfe\0\0", 4, "UTF-32LE"}, {"\0\0\xfe\xff", 4, "UTF-32BE"},
                                 {"\xff\xfe", 2, "UTF-16LE"}, {"\xfe\xff", 2, "UTF-16BE"}};
    for (const Mark &mark : marks) {
        if (document.size() >= mark.size && std::memcmp(document.constData(), mark.bytes, size_t(mark.size)) == 0) {
            *length = mark.size;
            return QTextCodec::codecForName(mark.codec);
        }
    }
    return nullptr;
}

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

OutsideXmlReader::OutsideXmlReader(const QByteArray &document, QXmlStreamEntityResolver *undeclared)
    : bytes(document)
{
    readBytes();
    start(undeclared);
}

OutsideXmlReader::OutsideXmlReader(QIODevice *source, QXmlStreamEntityResolver *undeclared)
{
    int mark = 0;
    if (wideMark(source->peek(4), &mark)) {
        bytes = source->readAll();
        readBytes();
    } else {
        xml.setDevice(source);
    }
    start(undeclared);
}

void OutsideXmlReader::readBytes()
{
    int mark = 0;
    if (QTextCodec *codec = wideMark(bytes, &mark)) {
        // Decoded by the mark, the text is handed on with its encoding settled: a declaration
        // naming another is not followed. The reader holds the text; the bytes can go.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        xml.addData(codec->toUnicode(bytes.constData() + mark, bytes.size() - mark, &state));
        bytes.clear();
    } else {
        device.setBuffer(&bytes);
        device.open(QIODevice::ReadOnly);
        xml.setDevice(&device);
    }
}

void OutsideXmlReader::start(QXmlStreamEntityResolver *undeclared)
{
    xml.setNamespaceProcessing(false);
    // No entity of the document may expand at all: the parameter entities of a document
    // type are expanded while it is read, before its declarations reach this loop.
    xml.setEntityExpansionLimit(0);
    xml.setEntityResolver(undeclared);
}

int OutsideXmlReader::lineNumber() const
{
    return int(qBound<qint64>(1, xml.lineNumber(), INT_MAX));
}

int OutsideXmlReader::columnNumber() const
{
    return int(qBound<qint64>(1, xml.columnNumber(), INT_MAX));
}

QXmlStreamReader::TokenType OutsideXmlReader::refuse(const QString &message)
{
    xml.raiseError(message);
    return QXmlStreamReader::Invalid;
}

QXmlStreamReader::TokenType OutsideXmlReader::readNext()
{
    if (xml.hasError())
        return QXmlStreamReader::Invalid;
    const QXmlStreamReader::TokenType type = xml.readNext();
    if (++tokens > MaxTokens)
        return refuse(QStringLiteral("More than %1 tokens.").arg(MaxTokens));
    switch (type) {
    case QXmlStreamReader::StartElement: {
        if (++depth > MaxDepth)
            return refuse(QStringLiteral("Elements nested deeper than %1 levels.").arg(MaxDepth));
        // Held const: iterating the returned copy would detach it, copying every attribute.
        const QXmlStreamAttributes attributes = xml.attributes();
        for (const QXmlStreamAttribute &attribute : attributes)
            characters += attribute.value().size();
        break;
    }
    case QXmlStreamReader::EndElement:
        --depth;
        break;
    case QXmlStreamReader::DTD:
        if (!xml.entityDeclarations().isEmpty())
            return refuse(QStringLiteral("The document type declares entities, which no outside document may."));
        break;
    case QXmlStreamReader::ProcessingInstruction:
        characters += xml.processingInstructionData().size();
        break;
    case QXmlStreamReader::Characters:
    case QXmlStreamReader::Comment:
    case QXmlStreamReader::EntityReference:
        characters += xml.text().size();
        break;
    default:
        break;
    }
    if (characters > MaxCharacters)
        return refuse(QStringLiteral("More than %1 characters of text and attribute values.").arg(MaxCharacters));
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
    // reader of the same bytes, which reads just the same tokens.
    OutsideXmlReader bounded(document);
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
    OutsideXmlReader reader(document);
    return dom->setContent(&reader.xml, false, error, line, column);
}
