#include "OutsideXml.h"

#include <QBuffer>
#include <QDomDocument>
#include <QHash>
#include <QTextCodec>
#include <QVector>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end a name well enough for measuring (a name's own rules are the parser's).
bool endsName(char c)
{
    return isSpace(c) || c == '/' || c == '>' || c == '=' || c == ';' || c == '"' || c == '\'' || c == '['
        || c == '%' || c == '&' || c == '<';
}

bool startsWith(const char *p, const char *end, const char *text)
{
    const size_t n = std::strlen(text);
    return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

// The first `text` at or after `p`, or `end`.
const char *find(const char *p, const char *end, const char *text)
{
    const size_t n = std::strlen(text);
    while (size_t(end - p) >= n) {
        const void *hit = std::memchr(p, text[0], size_t(end - p) - n + 1);
        if (!hit)
            return end;
        p = static_cast<const char *>(hit);
        if (std::memcmp(p, text, n) == 0)
            return p;
        ++p;
    }
    return end;
}

const char *skipSpace(const char *p, const char *end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

const char *nameEnd(const char *p, const char *end)
{
    while (p < end && !endsName(*p))
        ++p;
    return p;
}

// Up to and past the next '>' that stands outside quotes, or `end`.
const char *pastDeclaration(const char *p, const char *end)
{
    while (p < end) {
        if (*p == '"' || *p == '\'') {
            const void *close = std::memchr(p + 1, *p, size_t(end - p - 1));
            if (!close)
                return end;
            p = static_cast<const char *>(close) + 1;
        } else if (*p == '>') {
            return p + 1;
        } else {
            ++p;
        }
    }
    return end;
}

void appendUtf8(QByteArray &out, uint code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xc0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(char(0xe0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    } else {
        out.append(char(0xf0 | ((code >> 18) & 0x07)));
        out.append(char(0x80 | ((code >> 12) & 0x3f)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    }
}

// An entity's literal value as its replacement text: character references are replaced
// by their characters when the entity is declared (so "&#60;" in a value is markup when
// the entity is used); general entity references stay for the use.
QByteArray replacementText(const char *p, const char *end)
{
    QByteArray out;
    out.reserve(int(end - p));
    while (p < end) {
        if (startsWith(p, end, "&#")) {
            const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(end - p)));
            if (semi) {
                const bool hex = p + 2 < semi && (p[2] == 'x');
                bool ok = false;
                const uint code = QByteArray(p + (hex ? 3 : 2), int(semi - p - (hex ? 3 : 2))).toUInt(&ok, hex ? 16 : 10);
                if (ok && code <= 0x10ffff) {
                    appendUtf8(out, code);
                    p = semi + 1;
                    continue;
                }
            }
        }
        out.append(*p++);
    }
    return out;
}

// A parameter entity reference ("%name;") somewhere in the text.
bool holdsParameterReference(const char *p, const char *end)
{
    while ((p = static_cast<const char *>(std::memchr(p, '%', size_t(end - p))))) {
        const char *n = nameEnd(p + 1, end);
        if (n > p + 1 && n < end && *n == ';')
            return true;
        ++p;
    }
    return false;
}

// Whether a codec's bytes can be measured as they are: every character below 0x80 is its
// own byte and no byte below 0x80 is part of another character.
bool asciiCompatible(const QTextCodec *codec)
{
    const int mib = codec->mibEnum();
    return mib == 106 || mib == 3 || (mib >= 4 && mib <= 13) || (mib >= 109 && mib <= 112)
        || (mib >= 2250 && mib <= 2258) || mib == 2084 || mib == 2088 || mib == 2259;
}

// The document as bytes that can be measured: UTF-8 or an ASCII-compatible encoding as it
// stands; UTF-16, UTF-32 and the multi-byte encodings whose bytes may look like markup
// decoded and written as UTF-8. Empty with `*copied` false when the document stands as it is.
QByteArray measurable(const QByteArray &document, bool *copied)
{
    *copied = false;
    const auto *b = reinterpret_cast<const uchar *>(document.constData());
    const int n = document.size();
    const char *name = nullptr;
    if (n >= 4 && b[0] == 0 && b[1] == 0 && ((b[2] == 0xfe && b[3] == 0xff) || (b[2] == 0 && b[3] == '<')))
        name = "UTF-32BE";
    else if (n >= 4 && ((b[0] == 0xff && b[1] == 0xfe && b[2] == 0 && b[3] == 0) || (b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0)))
        name = "UTF-32LE";
    else if (n >= 2 && ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0 && b[1] == '<')))
        name = "UTF-16BE";
    else if (n >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == '<' && b[1] == 0)))
        name = "UTF-16LE";
    QTextCodec *codec = name ? QTextCodec::codecForName(name) : nullptr;
    if (!codec && document.startsWith("<?xml")) {
        // The declaration's encoding, when Qt knows it (an unknown one is read as UTF-8).
        const int close = document.indexOf("?>");
        const QByteArray declaration = document.left(close < 0 ? 1024 : close);
        const int at = declaration.indexOf("encoding");
        if (at >= 0) {
            int q = at + 8;
            while (q < declaration.size() && (isSpace(declaration[q]) || declaration[q] == '='))
                ++q;
            if (q < declaration.size() && (declaration[q] == '"' || declaration[q] == '\'')) {
                const int e = declaration.indexOf(declaration[q], q + 1);
                if (e > q) {
                    QTextCodec *declared = QTextCodec::codecForName(declaration.mid(q + 1, e - q - 1).trimmed());
                    if (declared && !asciiCompatible(declared))
                        codec = declared;
                }
            }
        }
    }
    if (!codec)
        return QByteArray();
    *copied = true;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(document.constData(), n, &state).toUtf8();
}

// Walks a document's bytes once, counting element depth and the text that entity
// references and attribute defaults add, and stops at the first bound passed.
class Measure
{
public:
    explicit Measure(int bound) : depthBound(bound) {}

    bool document(const char *begin, const char *end)
    {
        qint64 length = 0;
        int maxDepth = 0;
        return content(begin, end, true, &maxDepth, &length);
    }

    QString error;
    const char *errorAt = nullptr; // where in the document, when known

private:
    struct Entity
    {
        QVector<QByteArray> values; // replacement texts, one per declaration
        bool measured = false;
        bool busy = false; // being measured: a reference to it now is a loop
        qint64 length = 0; // the most characters one use adds
        int depth = 0;     // the deepest nesting one use adds
    };

    bool fail(const QString &message, const char *at)
    {
        if (error.isEmpty()) {
            error = message;
            errorAt = at;
        }
        return false;
    }

    bool tooDeep(const char *at)
    {
        return fail(QStringLiteral("The document nests elements deeper than %1 levels").arg(depthBound), at);
    }

    bool tooMuch(const char *at)
    {
        return fail(QStringLiteral("The document's entities expand to more than %1 characters")
                        .arg(OutsideXml::MaxEntityText),
                    at);
    }

    // Adds `more` to a running length, which saturates past the bound.
    static void add(qint64 *length, qint64 more)
    {
        *length = qMin(*length + more, OutsideXml::MaxEntityText + 1);
    }

    // One use of the entity: how much text and depth it brings.
    bool measureEntity(const QByteArray &name, const char *at, qint64 *length, int *depth)
    {
        auto it = entities.find(name);
        if (it == entities.end())
            return true;
        if (it->busy)
            return fail(QStringLiteral("The entity %1 refers to itself").arg(QString::fromUtf8(name)), at);
        if (!it->measured) {
            it->busy = true;
            const QVector<QByteArray> values = it->values;
            qint64 most = 0;
            int deepest = 0;
            for (const QByteArray &value : values) {
                qint64 l = 0;
                int d = 0;
                if (!content(value.constBegin(), value.constEnd(), false, &d, &l))
                    return false;
                most = qMax(most, l);
                deepest = qMax(deepest, d);
            }
            it = entities.find(name);
            it->busy = false;
            it->measured = true;
            it->length = most;
            it->depth = deepest;
        }
        *length = it->length;
        *depth = it->depth;
        return true;
    }

    // A reference at `p` ('&'): what it adds; `p` moves past it.
    bool reference(const char *&p, const char *end, bool top, qint64 *length, int *depth)
    {
        *depth = 0;
        const char *n = nameEnd(p + 1, end);
        if (n >= end || *n != ';' || n == p + 1 || p[1] == '#') {
            // A character reference, or no reference at all: at most its own length.
            const char *semi = p[1] == '#' ? static_cast<const char *>(std::memchr(p, ';', size_t(end - p))) : nullptr;
            *length = 1;
            p = semi && semi - p < 16 ? semi + 1 : p + 1;
            return true;
        }
        const QByteArray name(p + 1, int(n - p - 1));
        const char *at = p;
        p = n + 1;
        if (!entities.contains(name)) {
            // Predefined, or undeclared (read as its own text at most).
            *length = name.size() + 2;
            return true;
        }
        if (!measureEntity(name, at, length, depth))
            return false;
        if (top) {
            add(&total, *length);
            if (total > OutsideXml::MaxEntityText)
                return tooMuch(at);
        }
        return true;
    }

    // An attribute value or default: its length with its references.
    bool value(const char *p, const char *end, bool top, qint64 *length)
    {
        while (p < end) {
            const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(end - p)));
            if (!amp) {
                add(length, end - p);
                break;
            }
            add(length, amp - p);
            p = amp;
            qint64 l = 0;
            int d = 0;
            if (!reference(p, end, top, &l, &d))
                return false;
            add(length, l);
        }
        if (!top && *length > OutsideXml::MaxEntityText)
            return tooMuch(p);
        return true;
    }

    // What the attribute defaults of the document type add to one element `name`
    // (measured once per element name).
    bool defaultsOf(const char *name, int size, const char *at, bool top, qint64 *length)
    {
        if (defaults.isEmpty())
            return true;
        const QByteArray key = QByteArray::fromRawData(name, size);
        const auto it = defaults.constFind(key);
        if (it == defaults.constEnd())
            return true;
        auto known = defaultLength.constFind(key);
        if (known == defaultLength.constEnd()) {
            qint64 sum = 0;
            for (const QByteArray &text : *it) {
                qint64 l = 0;
                if (!value(text.constBegin(), text.constEnd(), false, &l))
                    return false;
                add(&sum, l);
            }
            known = defaultLength.insert(QByteArray(name, size), sum);
        }
        add(length, *known);
        if (top) {
            add(&total, *known);
            if (total > OutsideXml::MaxEntityText)
                return tooMuch(at);
        }
        return true;
    }

    // Content: the document itself (`top`) or an entity's replacement text. Gives the
    // deepest nesting reached and the characters it stands for.
    bool content(const char *p, const char *end, bool top, int *maxDepth, qint64 *length)
    {
        int depth = 0;
        while (p < end) {
            const char *mark = p;
            while (mark < end && *mark != '<' && *mark != '&')
                ++mark;
            add(length, mark - p);
            p = mark;
            if (p >= end)
                break;
            if (*p == '&') {
                qint64 l = 0;
                int d = 0;
                const char *at = p;
                if (!reference(p, end, top, &l, &d))
                    return false;
                add(length, l);
                if (depth + d > depthBound)
                    return tooDeep(top ? at : nullptr);
                *maxDepth = qMax(*maxDepth, depth + d);
            } else if (startsWith(p, end, "<!--")) {
                const char *close = find(p + 4, end, "-->");
                p = close < end ? close + 3 : end;
            } else if (startsWith(p, end, "<![CDATA[")) {
                const char *close = find(p + 9, end, "]]>");
                add(length, close - p);
                p = close < end ? close + 3 : end;
            } else if (startsWith(p, end, "<?")) {
                const char *close = find(p + 2, end, "?>");
                p = close < end ? close + 2 : end;
            } else if (startsWith(p, end, "<!DOCTYPE")) {
                if (!top)
                    return fail(QStringLiteral("A document type inside an entity"), nullptr);
                if (!doctype(p, end))
                    return false;
            } else if (startsWith(p, end, "<!")) {
                p = pastDeclaration(p + 2, end);
            } else if (startsWith(p, end, "</")) {
                p = pastDeclaration(p + 2, end);
                --depth;
            } else {
                const char *at = p;
                const char *name = p + 1;
                const char *n = nameEnd(name, end);
                p = n;
                bool empty = false;
                bool closed = false;
                while (p < end && !closed) {
                    const char c = *p;
                    if (c == '"' || c == '\'') {
                        const char *close = static_cast<const char *>(std::memchr(p + 1, c, size_t(end - p - 1)));
                        const char *valueEnd = close ? close : end;
                        if (!value(p + 1, valueEnd, top, length))
                            return false;
                        p = close ? close + 1 : end;
                        empty = false;
                    } else if (c == '>') {
                        closed = true;
                        ++p;
                    } else if (c == '<') {
                        break; // not well-formed: the parser says so
                    } else {
                        if (!isSpace(c))
                            empty = c == '/';
                        ++p;
                    }
                }
                if (!defaultsOf(name, int(n - name), at, top, length))
                    return false;
                if (!empty) {
                    if (++depth > depthBound)
                        return tooDeep(top ? at : nullptr);
                    *maxDepth = qMax(*maxDepth, depth);
                }
            }
            if (!top && *length > OutsideXml::MaxEntityText)
                return tooMuch(nullptr);
        }
        return true;
    }

    // The document type declaration at `p`: its internal subset's entities and
    // attribute defaults are kept; `p` moves past it.
    bool doctype(const char *&p, const char *end)
    {
        p += 9;
        while (p < end) {
            const char c = *p;
            if (c == '"' || c == '\'') {
                const void *close = std::memchr(p + 1, c, size_t(end - p - 1));
                p = close ? static_cast<const char *>(close) + 1 : end;
            } else if (c == '[') {
                if (!subset(++p, end))
                    return false;
            } else if (c == '>') {
                ++p;
                return true;
            } else {
                ++p;
            }
        }
        return true;
    }

    bool subset(const char *&p, const char *end)
    {
        while (p < end) {
            p = skipSpace(p, end);
            if (p >= end)
                break;
            if (*p == ']') {
                ++p;
                return true;
            }
            if (startsWith(p, end, "<!--")) {
                const char *close = find(p + 4, end, "-->");
                p = close < end ? close + 3 : end;
            } else if (startsWith(p, end, "<?")) {
                const char *close = find(p + 2, end, "?>");
                p = close < end ? close + 2 : end;
            } else if (*p == '%') {
                return fail(QStringLiteral("Parameter entity references are not read"), p);
            } else if (startsWith(p, end, "<!ENTITY")) {
                const char *at = p;
                const char *declEnd = pastDeclaration(p + 8, end);
                if (holdsParameterReference(p + 8, declEnd))
                    return fail(QStringLiteral("Parameter entity references are not read"), at);
                p = skipSpace(p + 8, declEnd);
                const bool parameter = p < declEnd && *p == '%';
                if (parameter)
                    p = skipSpace(p + 1, declEnd);
                const char *n = nameEnd(p, declEnd);
                const QByteArray name(p, int(n - p));
                p = skipSpace(n, declEnd);
                if (!parameter && !name.isEmpty()) {
                    Entity &entity = entities[name];
                    if (p < declEnd && (*p == '"' || *p == '\'')) {
                        const char *close = static_cast<const char *>(std::memchr(p + 1, *p, size_t(declEnd - p - 1)));
                        if (close)
                            entity.values.append(replacementText(p + 1, close));
                    }
                }
                p = declEnd;
            } else if (startsWith(p, end, "<!ATTLIST")) {
                const char *declEnd = pastDeclaration(p + 9, end);
                p = skipSpace(p + 9, declEnd);
                const char *n = nameEnd(p, declEnd);
                QVector<QByteArray> &texts = defaults[QByteArray(p, int(n - p))];
                for (p = n; p < declEnd; ++p) {
                    if (*p != '"' && *p != '\'')
                        continue;
                    const char *close = static_cast<const char *>(std::memchr(p + 1, *p, size_t(declEnd - p - 1)));
                    if (!close)
                        break;
                    texts.append(QByteArray(p + 1, int(close - p - 1)));
                    p = close;
                }
                p = declEnd;
            } else if (*p == '<') {
                p = pastDeclaration(p + 1, end);
            } else {
                ++p; // not well-formed: the parser says so
            }
        }
        return true;
    }

    const int depthBound;
    QHash<QByteArray, Entity> entities;            // general entities of the internal subset
    QHash<QByteArray, QVector<QByteArray>> defaults; // attribute defaults by element name
    QHash<QByteArray, qint64> defaultLength;       // what they add to one element
    qint64 total = 0;                              // entity and default text of the document
};

// 1-based line and column of a byte of the measured text.
void place(const char *begin, const char *at, int *line, int *column)
{
    *line = 1;
    const char *lineStart = begin;
    for (const char *p = begin; p < at; ++p) {
        if (*p == '\n') {
            ++*line;
            lineStart = p + 1;
        }
    }
    *column = int(at - lineStart) + 1;
}

} // namespace

OutsideXml::Verdict OutsideXml::measure(const QByteArray &document, int maxDepth)
{
    bool copied = false;
    const QByteArray decoded = measurable(document, &copied);
    const QByteArray &text = copied ? decoded : document;
    const char *begin = text.constData();
    const char *end = begin + text.size();
    if (!copied && startsWith(begin, end, "\xef\xbb\xbf"))
        begin += 3;
    Measure measure(qMin(maxDepth, NoDepthBound));
    Verdict verdict;
    if (measure.document(begin, end))
        return verdict;
    verdict.ok = false;
    verdict.error = measure.error;
    if (measure.errorAt)
        place(begin, measure.errorAt, &verdict.line, &verdict.column);
    return verdict;
}

bool OutsideXml::parse(const QByteArray &document, QXmlContentHandler *content, QXmlErrorHandler *errors)
{
    const Verdict verdict = measure(document);
    if (!verdict.ok) {
        if (errors)
            errors->fatalError(QXmlParseException(verdict.error, verdict.column, verdict.line));
        return false;
    }
    // Read as from a file, so the encoding is found just as it always was.
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    QXmlInputSource source(&buffer);
    QXmlSimpleReader reader;
    reader.setContentHandler(content);
    if (errors)
        reader.setErrorHandler(errors);
    return reader.parse(&source);
}

bool OutsideXml::setContent(QDomDocument *dom, const QByteArray &document, QString *error, int *line, int *column)
{
    const Verdict verdict = measure(document);
    if (!verdict.ok) {
        dom->clear();
        if (error)
            *error = verdict.error;
        if (line)
            *line = verdict.line;
        if (column)
            *column = verdict.column;
        return false;
    }
    return dom->setContent(document, false, error, line, column);
}
