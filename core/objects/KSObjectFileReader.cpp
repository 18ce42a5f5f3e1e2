#include "KSObjectFileReader.h"

#include <algorithm>

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVector>
#include <QXmlAttributes>
#include <QXmlContentHandler>
#include <QXmlLocator>

namespace {

// One call of the handler, in document order.
struct Event
{
    enum Kind : quint8 { Start, End, Text };
    Kind kind;
    int item;       // Start, End: the element's name in `names`; Text: the text in `texts`
    int attributes; // Start: its attributes in `lists`
    int line;       // Start, End: the locator's position once Qt's reader makes the call
    int column;
};

struct Attribute
{
    int name;  // in `names`
    int value; // in `values`

    bool operator==(const Attribute &o) const { return name == o.name && value == o.value; }
};

// The attributes of one or more start tags: elements with the very same attributes in the
// same order (a handler's Script, say) share one list, and the handler one object for it.
struct AttributeList
{
    int first; // in `attributes`
    int count;
    int uses;  // start tags that have it
};

// The position Qt's reader reports: a line feed, and a carriage return not followed by a
// line feed, each end a line; the column counts the characters read on the line.
class LineCounter
{
public:
    LineCounter(const QChar *begin, const QChar *end) : scanned(begin), lineStart(begin), end(end) {}

    void advanceTo(const QChar *at)
    {
        while (scanned < at) {
            const ushort c = scanned->unicode();
            ++scanned;
            if (c == '\n' || (c == '\r' && (scanned == end || scanned->unicode() != '\n'))) {
                ++line;
                lineStart = scanned;
            }
        }
    }
    int lineNumber() const { return line; }
    int columnAt(const QChar *at) const { return int(at - lineStart); }

private:
    const QChar *scanned;
    const QChar *lineStart;
    const QChar *end;
    int line = 1;
};

class Locator : public QXmlLocator
{
public:
    int columnNumber() const override { return column; }
    int lineNumber() const override { return line; }

    int line = 1;
    int column = 1;
};

bool isNameStart(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(ushort c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters this reader passes on as they are. Other controls, the halves of characters
// beyond the first 65,536, the non-characters and the replacement character (which stands
// where the bytes were no UTF-8) are left to Qt's reader.
bool isPlainCharacter(ushort c)
{
    return (c >= 0x20 && c < 0xd800) || (c >= 0xe000 && c < 0xfffd) || c == '\t' || c == '\n' || c == '\r';
}

// Splits the document into the handler's calls, or finds that it cannot.
class Tokenizer
{
public:
    explicit Tokenizer(const QString &document)
        : p(document.constData()), end(document.constData() + document.size()), lines(p, end)
    {
    }

    bool run()
    {
        if (!prolog() || p >= end || p->unicode() != '<')
            return false;
        ++p;
        if (!element())
            return false;
        return misc() && p == end;
    }

    QVector<Event> events;
    QVector<Attribute> attributes;
    QVector<AttributeList> lists;
    QVector<QString> names;
    QVector<QString> values;
    QVector<QString> texts;
    QString declaration; // the XML declaration as Qt's reader reports it, if there is one

private:
    bool at(const char *literal) const
    {
        const QChar *q = p;
        for (; *literal; ++literal, ++q) {
            if (q >= end || q->unicode() != ushort(*literal))
                return false;
        }
        return true;
    }

    bool skip(const char *literal)
    {
        if (!at(literal))
            return false;
        p += qstrlen(literal);
        return true;
    }

    // Skips white space; whether there was any.
    bool space()
    {
        const QChar *start = p;
        while (p < end && isSpace(p->unicode()))
            ++p;
        return p != start;
    }

    int name()
    {
        const QChar *start = p;
        if (p >= end || !isNameStart(p->unicode()))
            return -1;
        ++p;
        while (p < end && isNameChar(p->unicode()))
            ++p;
        // Prefixed names and the names reserved for XML (namespace declarations among them)
        // are Qt's reader's to interpret.
        if (p < end && p->unicode() == ':')
            return -1;
        if (p - start >= 3 && (start[0].unicode() | 0x20) == 'x' && (start[1].unicode() | 0x20) == 'm'
            && (start[2].unicode() | 0x20) == 'l')
            return -1;
        const QStringView text(start, p);
        const auto found = nameIndex.constFind(text);
        if (found != nameIndex.constEnd())
            return found.value();
        names.append(text.toString());
        nameIndex.insert(QStringView(start, p), names.size() - 1);
        return names.size() - 1;
    }

    // A reference after "&": appends its character to `out`.
    bool reference(QString *out)
    {
        static const struct
        {
            const char *name;
            char value;
        } predefined[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto &entity : predefined) {
            if (skip(entity.name)) {
                out->append(QLatin1Char(entity.value));
                return true;
            }
        }
        if (!skip("#"))
            return false;
        const bool hex = skip("x");
        uint value = 0;
        int digits = 0;
        for (; p < end && digits <= 6; ++p, ++digits) {
            const ushort c = p->unicode();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + uint(digit);
        }
        if (digits == 0 || digits > 6 || !skip(";") || value > 0xffff || !isPlainCharacter(ushort(value)))
            return false;
        out->append(QChar(ushort(value)));
        return true;
    }

    // An attribute value after its opening quote, up to and past the closing one.
    int attributeValue(ushort quote)
    {
        const QChar *start = p;
        while (p < end && p->unicode() != quote && p->unicode() != '&') {
            if (p->unicode() == '<' || !isPlainCharacter(p->unicode()))
                return -1;
            ++p;
        }
        if (p < end && p->unicode() == quote) {
            ++p;
            return plainValue(QStringView(start, p - 1));
        }
        QString value(start, int(p - start));
        while (p < end && p->unicode() != quote) {
            const ushort c = p->unicode();
            if (c == '<' || !isPlainCharacter(c))
                return -1;
            ++p;
            if (c == '&') {
                if (!reference(&value))
                    return -1;
            } else {
                value.append(QChar(c));
            }
        }
        if (p >= end)
            return -1;
        ++p; // the closing quote
        values.append(value);
        return values.size() - 1;
    }

    // A value without references. The values of a file repeat (types, colours, sizes, fonts,
    // handler names): each short one is made once and shared by every attribute that has it.
    int plainValue(QStringView text)
    {
        if (text.size() > 32) {
            values.append(text.toString());
            return values.size() - 1;
        }
        const auto found = valueIndex.constFind(text);
        if (found != valueIndex.constEnd())
            return found.value();
        values.append(text.toString());
        valueIndex.insert(text, values.size() - 1);
        return values.size() - 1;
    }

    // The list of the attributes from `first` on, those of the start tag just read: an
    // earlier list of the same attributes, or a new one.
    int attributeList(int first)
    {
        const int count = attributes.size() - first;
        quint64 key = quint64(count);
        for (int i = first; i < attributes.size(); ++i)
            key = key * 1000003u + quint64(attributes.at(i).name) * 65599u + quint64(attributes.at(i).value);
        for (auto it = listIndex.constFind(key); it != listIndex.constEnd() && it.key() == key; ++it) {
            AttributeList &list = lists[it.value()];
            if (list.count == count
                && std::equal(attributes.cbegin() + first, attributes.cend(), attributes.cbegin() + list.first)) {
                attributes.resize(first);
                ++list.uses;
                return it.value();
            }
        }
        lists.append({first, count, 1});
        listIndex.insert(key, lists.size() - 1);
        return lists.size() - 1;
    }

    // A comment after "<!--", up to and past its "-->".
    bool comment()
    {
        while (p < end) {
            const ushort c = p->unicode();
            if (c == '-' && p + 1 < end && p[1].unicode() == '-') {
                p += 2;
                return skip(">");
            }
            if (!isPlainCharacter(c))
                return false;
            ++p;
        }
        return false;
    }

    // White space and comments outside the root element.
    bool misc()
    {
        for (;;) {
            space();
            if (!skip("<!--"))
                return true;
            if (!comment())
                return false;
        }
    }

    // "=", with white space around it, and the opening quote of a value, which it passes:
    // the quote, or 0 when they are not there.
    ushort equalsAndQuote()
    {
        space();
        if (!skip("="))
            return 0;
        space();
        if (p >= end || (p->unicode() != '"' && p->unicode() != '\''))
            return 0;
        return (p++)->unicode();
    }

    // "<?xml version="1.0" encoding="UTF-8" standalone="yes"?>", each part but the version
    // optional, at the very start of the document.
    bool declarationPart(const char *part, QString *value)
    {
        const QChar *start = p;
        if (!space() || !skip(part)) {
            p = start;
            return false;
        }
        const ushort quote = equalsAndQuote();
        if (!quote)
            return false;
        const QChar *valueStart = p;
        while (p < end && p->unicode() != quote && isNameChar(p->unicode()))
            ++p;
        if (p >= end || p->unicode() != quote)
            return false;
        *value = QString(valueStart, int(p - valueStart));
        ++p;
        return true;
    }

    bool prolog()
    {
        if (skip("<?xml")) {
            QString version;
            QString encoding;
            QString standalone;
            if (!declarationPart("version", &version) || version != QLatin1String("1.0"))
                return false;
            const QChar *before = p;
            if (!declarationPart("encoding", &encoding))
                p = before;
            // A part that began but broke off is no declaration this reader knows.
            if (encoding.isEmpty() && p != before)
                return false;
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return false;
            before = p;
            if (!declarationPart("standalone", &standalone))
                p = before;
            if (!standalone.isEmpty() && standalone != QLatin1String("yes") && standalone != QLatin1String("no"))
                return false;
            space();
            if (!skip("?>"))
                return false;
            declaration = QStringLiteral("version='") + version + QLatin1Char('\'');
            if (!encoding.isEmpty())
                declaration += QStringLiteral(" encoding='") + encoding + QLatin1Char('\'');
            if (!standalone.isEmpty())
                declaration += QStringLiteral(" standalone='") + standalone + QLatin1Char('\'');
        } else if (at("<?")) {
            return false;
        }
        if (!misc())
            return false;
        // A DOCTYPE (or a processing instruction) is Qt's reader's.
        return !at("<!") && !at("<?");
    }

    void position(Event *event, const QChar *after)
    {
        lines.advanceTo(after);
        event->line = lines.lineNumber();
        event->column = lines.columnAt(after);
    }

    // Text between two tags: the characters, references resolved and CDATA sections read.
    bool text()
    {
        const QChar *start = p;
        bool plain = true; // only characters, no reference or section
        QString collected;
        while (p < end) {
            const ushort c = p->unicode();
            if (c == '<') {
                if (!at("<![CDATA["))
                    break;
                if (plain) {
                    collected = QString(start, int(p - start));
                    plain = false;
                }
                p += 9;
                const QChar *sectionStart = p;
                while (p < end && !at("]]>")) {
                    if (!isPlainCharacter(p->unicode()))
                        return false;
                    ++p;
                }
                if (p >= end)
                    return false;
                collected.append(sectionStart, int(p - sectionStart));
                p += 3;
                continue;
            }
            if (!isPlainCharacter(c) || (c == ']' && at("]]>")))
                return false;
            if (c == '&') {
                if (plain) {
                    collected = QString(start, int(p - start));
                    plain = false;
                }
                ++p;
                if (!reference(&collected))
                    return false;
                continue;
            }
            if (!plain)
                collected.append(QChar(c));
            ++p;
        }
        if (plain && p == start)
            return true;
        Event event{Event::Text, 0, 0, 0, 0};
        if (plain) {
            const QStringView run(start, p);
            // Indentation repeats all through a file: one text for each run of it.
            if (run.size() <= 64 && std::all_of(run.begin(), run.end(), [](QChar ch) { return isSpace(ch.unicode()); })) {
                const auto found = spaceIndex.constFind(run);
                if (found != spaceIndex.constEnd()) {
                    event.item = found.value();
                } else {
                    texts.append(run.toString());
                    event.item = texts.size() - 1;
                    spaceIndex.insert(run, event.item);
                }
            } else {
                texts.append(run.toString());
                event.item = texts.size() - 1;
            }
        } else {
            texts.append(collected);
            event.item = texts.size() - 1;
        }
        events.append(event);
        return true;
    }

    // An element after its "<", with everything inside it, up to and past its end tag.
    // Elements nest without recursion: `open` holds the names of those not yet closed.
    bool element()
    {
        QVector<int> open;
        for (;;) {
            // p stands after the "<" of a start tag.
            const int elementName = name();
            if (elementName < 0)
                return false;
            Event start{Event::Start, elementName, 0, 0, 0};
            const int firstAttribute = attributes.size();
            bool empty = false;
            for (;;) {
                const bool spaced = space();
                if (skip(">"))
                    break;
                if (at("/>")) {
                    empty = true;
                    ++p;
                    break;
                }
                if (!spaced)
                    return false;
                const int attributeName = name();
                if (attributeName < 0)
                    return false;
                const ushort quote = equalsAndQuote();
                if (!quote)
                    return false;
                const int value = attributeValue(quote);
                if (value < 0)
                    return false;
                attributes.append({attributeName, value});
            }
            start.attributes = attributeList(firstAttribute);
            // Qt's reader reports a start tag once past its ">", an empty element's before it.
            position(&start, p);
            events.append(start);
            if (empty) {
                ++p;
                Event stop = start;
                stop.kind = Event::End;
                events.append(stop);
            } else {
                open.append(elementName);
            }

            // Content up to the next start tag, or end tags up to the root's.
            for (;;) {
                if (open.isEmpty())
                    return true;
                if (!text())
                    return false;
                if (skip("<!--")) {
                    if (!comment())
                        return false;
                    continue;
                }
                if (skip("</")) {
                    const int closing = name();
                    if (closing < 0 || closing != open.last())
                        return false;
                    space();
                    if (!skip(">"))
                        return false;
                    Event stop{Event::End, closing, 0, 0, 0};
                    position(&stop, p);
                    events.append(stop);
                    open.removeLast();
                    continue;
                }
                if (!skip("<") || at("!") || at("?"))
                    return false;
                break; // a nested start tag
            }
        }
    }

    const QChar *p;
    const QChar *end;
    LineCounter lines;
    QMultiHash<quint64, int> listIndex; // attribute lists by a key of their contents
    QHash<QStringView, int> nameIndex;  // names by their text in the document
    QHash<QStringView, int> valueIndex; // short values without references, likewise
    QHash<QStringView, int> spaceIndex; // runs of white space, likewise
};

} // namespace

bool KSObjectFileReader::parse(const QByteArray &document, QXmlContentHandler *handler)
{
    if (!handler || document.isEmpty() || document.size() > MaxDocumentBytes || document.startsWith("\xef\xbb\xbf"))
        return false;
    const QString text = QString::fromUtf8(document);
    Tokenizer tokens(text);
    if (!tokens.run())
        return false;

    Locator locator;
    handler->setDocumentLocator(&locator);
    if (!handler->startDocument())
        return true;
    if (!tokens.declaration.isNull() && !handler->processingInstruction(QStringLiteral("xml"), tokens.declaration))
        return true;
    const QString noNamespace;
    // Each list's attributes, made when a start tag first needs them and dropped after the
    // last one that has them.
    QVector<QXmlAttributes> made(tokens.lists.size());
    for (const Event &event : qAsConst(tokens.events)) {
        bool goOn = true;
        switch (event.kind) {
        case Event::Start: {
            AttributeList &list = tokens.lists[event.attributes];
            QXmlAttributes &attributes = made[event.attributes];
            if (attributes.count() != list.count) {
                for (int i = list.first; i < list.first + list.count; ++i) {
                    const Attribute &a = tokens.attributes.at(i);
                    const QString &attributeName = tokens.names.at(a.name);
                    attributes.append(attributeName, noNamespace, attributeName, tokens.values.at(a.value));
                }
            }
            locator.line = event.line;
            locator.column = event.column;
            const QString &elementName = tokens.names.at(event.item);
            goOn = handler->startElement(noNamespace, elementName, elementName, attributes);
            if (--list.uses == 0)
                attributes.clear();
            break;
        }
        case Event::End: {
            locator.line = event.line;
            locator.column = event.column;
            const QString &elementName = tokens.names.at(event.item);
            goOn = handler->endElement(noNamespace, elementName, elementName);
            break;
        }
        case Event::Text:
            goOn = handler->characters(tokens.texts.at(event.item));
            break;
        }
        if (!goOn)
            return true;
    }
    handler->endDocument();
    return true;
}
