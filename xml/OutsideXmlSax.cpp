#include "OutsideXmlSax.h"

#include <QXmlDefaultHandler>

#include <cstring>

namespace {

// A named reference that nothing declares reads as nothing, as Qt's SAX reader skipped it.
class SkippedEntities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &) override { return QLatin1String(""); }
};

// Keeps no state: one serves every thread.
SkippedEntities skipped;

bool isNamespaceDeclaration(const QStringRef &name)
{
    // Most names do not start with "x": they are told apart without a call.
    if (name.size() < 5 || name.at(0) != QLatin1Char('x'))
        return false;
    return name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:"));
}

} // namespace

// The reader's place, for a content handler that asks where an element stands.
class OutsideXmlSax::Locator : public QXmlLocator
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
class OutsideXmlSax::SharedTexts
{
public:
    QString text(const QStringRef &text) { return text.size() > MaxShared ? text.toString() : slot(text).text; }

    // A qualified name; `local` is set to its local part. Both stay until the next lookup.
    const QString &name(const QStringRef &name, const QString **local)
    {
        Slot &s = name.size() > MaxShared ? fill(spare, name) : slot(name);
        if (s.local.isNull())
            s.local = OutsideXmlAttributes::localPart(s.text);
        *local = &s.local;
        return s.text;
    }

private:
    struct Slot
    {
        QString text;
        QString local; // null until the text is read as a name
    };

    static constexpr int SlotBits = 10;
    static constexpr int Slots = 1 << SlotBits;
    static constexpr int MaxShared = 32;

    Slot &slot(const QStringRef &text)
    {
        const QChar *c = text.unicode();
        const int size = text.size();
        // Four characters at a time: a name or a short value takes a step or two.
        quint64 hash = quint64(size);
        int i = 0;
        for (; i + 4 <= size; i += 4) {
            quint64 four;
            std::memcpy(&four, c + i, sizeof four);
            hash = (hash ^ four) * 0x9E3779B97F4A7C15ull;
        }
        for (; i < size; ++i)
            hash = (hash ^ c[i].unicode()) * 0x9E3779B97F4A7C15ull;
        Slot &s = table[hash >> (64 - SlotBits)]; // the best mixed bits of the product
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

OutsideXmlSax::OutsideXmlSax(const QByteArray &document, QXmlContentHandler *c, const QString &f,
                             QXmlStreamEntityResolver *undeclared, OutsideXmlReader::Reading reading)
    : reader(document, undeclared ? undeclared : &skipped, reading), content(c), file(f),
      locator(std::make_unique<Locator>(reader)), texts(std::make_unique<SharedTexts>())
{
}

OutsideXmlSax::OutsideXmlSax(QIODevice *source, QXmlContentHandler *c, const QString &f,
                             OutsideXmlAttributes::Reader *e)
    : reader(source, &skipped), content(c), elements(e), file(f), locator(std::make_unique<Locator>(reader)),
      texts(std::make_unique<SharedTexts>())
{
}

OutsideXmlSax::~OutsideXmlSax() = default;

QXmlStreamEntityResolver *OutsideXmlSax::undeclaredAsNothing()
{
    return &skipped;
}

bool OutsideXmlSax::fail(const QString &message)
{
    outcome = OutsideXmlResult(file, reader.lineNumber(), reader.columnNumber(), message);
    ended = true;
    return false;
}

bool OutsideXmlSax::step(int tokens, qint64 characters)
{
    if (ended)
        return false;
    if (!started) {
        started = true;
        content->setDocumentLocator(locator.get());
        if (!content->startDocument())
            return fail(content->errorString());
    }
    const QXmlStreamReader &xml = reader.token();
    const QString *local = nullptr;
    const qint64 until = characters >= std::numeric_limits<qint64>::max() - reader.charactersRead()
        ? std::numeric_limits<qint64>::max()
        : reader.charactersRead() + characters;
    // One token at least, so that every step goes on.
    for (int i = 0; i < tokens && (i == 0 || reader.charactersRead() < until); ++i) {
        bool goOn = true;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            attributes.clear();
            own.clear();
            const QXmlStreamAttributes given = xml.attributes();
            for (const QXmlStreamAttribute &attribute : given) {
                if (isNamespaceDeclaration(attribute.qualifiedName()))
                    continue;
                // The value first: looking it up may take the slot of a name looked up before.
                const QString value = texts->text(attribute.value());
                const QString &name = texts->name(attribute.qualifiedName(), &local);
                if (elements)
                    own.append(name, *local, value);
                else
                    attributes.append(name, QString(), *local, value);
            }
            const QString &name = texts->name(xml.qualifiedName(), &local);
            goOn = elements ? elements->startElement(name, *local, own)
                            : content->startElement(QString(), *local, name, attributes);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString &name = texts->name(xml.qualifiedName(), &local);
            goOn = content->endElement(QString(), *local, name);
            break;
        }
        case QXmlStreamReader::Characters:
            goOn = content->characters(texts->text(xml.text()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            goOn = content->processingInstruction(xml.processingInstructionTarget().toString(),
                                                  xml.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EntityReference:
            goOn = content->skippedEntity(xml.name().toString());
            break;
        case QXmlStreamReader::EndDocument:
            if (!content->endDocument())
                return fail(content->errorString());
            ended = true;
            return false;
        case QXmlStreamReader::Invalid:
            return fail(reader.errorString());
        default:
            break;
        }
        if (!goOn)
            return fail(content->errorString());
    }
    return true;
}
