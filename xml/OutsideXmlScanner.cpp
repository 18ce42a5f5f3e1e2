#include "OutsideXmlScanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(ushort c)
{
    const ushort lower = c | 0x20;
    return isDigit(c) || (lower >= 'a' && lower <= 'f');
}

// What may begin and continue a name: the ASCII letters, digits and signs XML allows, and
// every character beyond ASCII (Qt's reader says which of those it refuses).
bool isNameStart(ushort c)
{
    const ushort lower = c | 0x20;
    return (lower >= 'a' && lower <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(ushort c)
{
    return isNameStart(c) || isDigit(c) || c == '-' || c == '.';
}

// Whether a character reference's number is a character an XML document may hold.
bool isXmlChar(uint c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

// Whether `lead` (what followed "<!") can still become `word`.
bool canBecome(const QString &lead, const char *word)
{
    return QLatin1String(word).startsWith(lead);
}

const ushort *utf16(const QString &text)
{
    return reinterpret_cast<const ushort *>(text.constData());
}

// The index of the first character from `from` to before `to` that is one of `stops`, or
// `to`: eight characters compared at once where the processor can.
template<int N>
int findAny(const ushort *c, int from, int to, const ushort (&stops)[N])
{
    int i = from;
#if defined(__SSE2__)
    __m128i wanted[N];
    for (int k = 0; k < N; ++k)
        wanted[k] = _mm_set1_epi16(short(stops[k]));
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        __m128i hit = _mm_cmpeq_epi16(v, wanted[0]);
        for (int k = 1; k < N; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, wanted[k]));
        if (const int bits = _mm_movemask_epi8(hit))
            return i + (__builtin_ctz(unsigned(bits)) >> 1);
    }
#endif
    for (; i < to; ++i) {
        for (int k = 0; k < N; ++k) {
            if (c[i] == stops[k])
                return i;
        }
    }
    return to;
}

QString textTooLong()
{
    return QStringLiteral("A text longer than %1 characters.").arg(OutsideXmlScanner::MaxToken);
}

QString tooLong()
{
    return QStringLiteral("A tag, comment, CDATA section, instruction, reference or document type longer than %1 "
                          "characters.")
        .arg(OutsideXmlScanner::MaxToken);
}

} // namespace

int OutsideXmlScanner::safeLength() const
{
    if (epilogue)
        return epilogueStart;
    if (state == Text)
        return scanned;
    return state == Reference && referenceIn == Text ? referenceStart : tokenStart;
}

void OutsideXmlScanner::begin(State kind, int at)
{
    state = kind;
    tokenStart = at;
    tokenExtra = 0;
}

void OutsideXmlScanner::endToken(int at)
{
    state = Text;
    textStart = at + 1;
    textExtra = 0;
}

void OutsideXmlScanner::epilogueFrom(int at)
{
    epilogue = true;
    epilogueStart = at;
}

int OutsideXmlScanner::tokenLimit() const
{
    const int limit = tokenStart + MaxToken - qMax(0, tokenExtra);
    return epilogue ? qMin(limit, epilogueStart + MaxToken) : limit;
}

void OutsideXmlScanner::locate(const QString &text, int at, int *atLine, int *atColumn)
{
    static const ushort breaks[] = {'\n', '\r'};
    const ushort *c = utf16(text);
    for (int i = placeAt; i < at;) {
        const int j = findAny(c, i, at, breaks);
        if (j > i) {
            placeColumn += j - i;
            placeAfterCarriageReturn = false;
        }
        if (j == at)
            break;
        // A line feed after a carriage return ends no further line.
        if (c[j] == '\r' || !placeAfterCarriageReturn)
            ++placeLine;
        placeColumn = 1;
        placeAfterCarriageReturn = c[j] == '\r';
        i = j + 1;
    }
    placeAt = qMax(placeAt, at);
    *atLine = placeLine;
    *atColumn = placeColumn;
}

int OutsideXmlScanner::refuse(const QString &text, int at, const QString &why)
{
    message = why;
    // What can be handed on is what precedes the refusal and no token left unended there;
    // after the root element, its last tag too, whose end Qt's reader reads first (or
    // refuses itself when the tag was none of the root's).
    faultAt = epilogue || state == Text ? at : qMin(at, safeLength());
    locate(text, at, &faultLine, &faultColumn);
    return -1;
}

int OutsideXmlScanner::refuseNul(const QString &text, int at)
{
    // Qt's reader would take it for the end of the text it was given.
    return refuse(text, at, QStringLiteral("Encountered incorrectly encoded content."));
}

int OutsideXmlScanner::refuseAtLimit(const QString &text, int at)
{
    if (text.at(at).unicode() == 0)
        return refuseNul(text, at);
    if (!epilogue || at >= tokenStart + MaxToken - qMax(0, tokenExtra))
        return refuse(text, tokenStart, tooLong());
    return refuse(text, at, QStringLiteral("More than %1 characters after the root element.").arg(MaxToken));
}

int OutsideXmlScanner::declaresMarkup(const QString &text, int at)
{
    if (tolerant)
        return refuse(text, at,
                      QStringLiteral("The document type declares markup other than at most %1 entities of plain text "
                                     "(an internal subset).")
                          .arg(MaxEntities));
    return refuse(text, at,
                  QStringLiteral("The document type declares entities or other markup (an internal subset), which no "
                                 "outside document may."));
}

void OutsideXmlScanner::drop(const QString &text, int count)
{
    int line = 0;
    int column = 0;
    locate(text, count, &line, &column);
    placeAt -= count;
    scanned -= count;
    tokenStart -= count;
    contentStart -= count;
    textStart -= count;
    referenceStart -= count;
    declarationAt -= count;
    epilogueStart -= count;
    subsetOpen -= count;
    subsetClose -= count;
    int handed = 0;
    while (handed < bare.size() && bare.at(handed) < count)
        ++handed;
    bare.remove(0, handed);
    for (int &at : bare)
        at -= count;
}

bool OutsideXmlScanner::scan(QString &text)
{
    if (!message.isEmpty())
        return false;
    int i = scanned;
    while (i >= 0 && i < text.size()) {
        switch (state) {
        case Text:
            i = scanText(text, i);
            break;
        case Reference:
            i = scanReference(text, i);
            break;
        case StartTag:
            i = scanStartTag(text, i);
            break;
        case Comment:
        case CData:
        case Instruction:
        case EndTag:
            i = scanToEnd(text, i);
            break;
        default:
            i = scanOther(text, i);
            break;
        }
    }
    if (i < 0)
        return false;
    scanned = text.size();
    return true;
}

int OutsideXmlScanner::scanText(QString &text, int i)
{
    const ushort *c = utf16(text);
    const int size = text.size();
    if (epilogue) {
        const ushort u = c[i];
        if (u == 0)
            return refuseNul(text, i);
        if (u == '<')
            begin(Open, i);
        else if (!isSpace(u))
            return refuse(text, i, QStringLiteral("Extra content at end of document."));
        if (i + 1 - epilogueStart > MaxToken)
            return refuse(text, i, QStringLiteral("More than %1 characters after the root element.").arg(MaxToken));
        return i + 1;
    }
    // Only the start of markup or of a reference matters, unless the text grows too long:
    // its character at `limit` must be one of those.
    static const ushort stops[] = {'<', '&', 0};
    const int limit = textStart + MaxToken - qMax(0, textExtra);
    const int to = qMin(size, limit + 1);
    const int j = findAny(c, i, to, stops);
    if (j == to) {
        if (to == limit + 1)
            return refuse(text, limit, textTooLong());
        return size;
    }
    switch (c[j]) {
    case '<':
        begin(Open, j);
        return j + 1;
    case '&':
        state = Reference;
        referenceIn = Text;
        referenceStart = j;
        referencePart = ReferenceStart;
        return j + 1;
    default:
        return refuseNul(text, j);
    }
}

int OutsideXmlScanner::scanReference(QString &text, int i)
{
    const ushort u = text.at(i).unicode();
    if (u == 0)
        return refuseNul(text, i);
    if (!tolerant) {
        if (u == ';') {
            state = referenceIn;
            return i + 1;
        }
        if (isSpace(u) || u == '<' || u == '&') {
            // No reference: Qt's reader says so at this character, read as text.
            state = referenceIn;
            return i;
        }
    } else {
        bool goesOn = false;
        switch (referencePart) {
        case ReferenceStart:
            if (u == '#')
                referencePart = ReferenceHash;
            else if (isNameStart(u))
                referencePart = ReferenceName;
            goesOn = referencePart != ReferenceStart;
            break;
        case ReferenceName:
            if (u == ';')
                return referenceEnds(text, i);
            goesOn = isNameChar(u);
            break;
        case ReferenceHash:
            if (u == 'x')
                referencePart = ReferenceHexStart;
            else if (isDigit(u))
                referencePart = ReferenceDecimal;
            goesOn = referencePart != ReferenceHash;
            break;
        case ReferenceDecimal:
        case ReferenceHex:
            if (u == ';')
                return referenceEnds(text, i);
            goesOn = referencePart == ReferenceDecimal ? isDigit(u) : isHexDigit(u);
            break;
        case ReferenceHexStart:
            if (isHexDigit(u))
                referencePart = ReferenceHex;
            goesOn = referencePart == ReferenceHex;
            break;
        }
        if (!goesOn) {
            // A "&" that starts no reference is a character, handed on as "&amp;": four
            // characters more for Qt's reader. What followed it is scanned again as what
            // it stands in.
            bare.append(referenceStart);
            state = referenceIn;
            return addExtra(text, 4, referenceStart + 1);
        }
    }
    const bool inText = referenceIn == Text;
    if (i + 1 - (inText ? referenceStart : tokenStart) + (inText ? 0 : qMax(0, tokenExtra)) > MaxToken)
        return refuse(text, inText ? referenceStart : tokenStart, tooLong());
    return i + 1;
}

int OutsideXmlScanner::referenceEnds(const QString &text, int at)
{
    state = referenceIn;
    if (referencePart != ReferenceName)
        return at + 1;
    const QStringView name(text.constData() + referenceStart + 1, at - referenceStart - 1);
    for (const char *predefined : {"amp", "lt", "gt", "quot", "apos"}) {
        if (name == QLatin1String(predefined))
            return at + 1;
    }
    // Qt's reader asks about any other named reference on its own (ReferenceCost), and a
    // declared entity's text is read in its place.
    int extra = ReferenceCost;
    if (!entities.isEmpty()) {
        const auto found = entities.constFind(name.toString());
        if (found != entities.constEnd())
            extra += found->size() - (at + 1 - referenceStart);
    }
    return addExtra(text, extra, at + 1);
}

int OutsideXmlScanner::addExtra(const QString &text, int extra, int resume)
{
    // What a text or tag adds is counted; what it takes away never lets its own
    // characters grow past the bound.
    if (referenceIn == Text) {
        textExtra += extra;
        if (resume - textStart + qMax(0, textExtra) > MaxToken)
            return refuse(text, referenceStart, textTooLong());
    } else {
        tokenExtra += extra;
        if (resume - tokenStart + qMax(0, tokenExtra) > MaxToken)
            return refuse(text, tokenStart, tooLong());
    }
    return resume;
}

bool OutsideXmlScanner::inLiteral(ushort u)
{
    if (quote) {
        if (u == quote)
            quote = 0;
        return true;
    }
    if (u == '"' || u == '\'') {
        quote = u;
        return true;
    }
    return false;
}

int OutsideXmlScanner::scanStartTag(QString &text, int i)
{
    const ushort *c = utf16(text);
    const int size = text.size();
    const int limit = qMin(size, tokenLimit());
    static const ushort outside[] = {'"', '\'', '=', '>', 0};
    while (i < limit) {
        if (quote) {
            // An attribute value: read tolerantly, a reference in it may expand or be none.
            const ushort strictStops[] = {quote, 0};
            const ushort tolerantStops[] = {quote, '&', 0};
            const int j = tolerant ? findAny(c, i, limit, tolerantStops) : findAny(c, i, limit, strictStops);
            if (j == limit)
                break;
            if (c[j] == 0)
                return refuseNul(text, j);
            if (c[j] == '&') {
                state = Reference;
                referenceIn = StartTag;
                referenceStart = j;
                referencePart = ReferenceStart;
                return j + 1;
            }
            quote = 0;
            i = j + 1;
            continue;
        }
        const int j = findAny(c, i, limit, outside);
        if (j == limit)
            break;
        switch (c[j]) {
        case '"':
        case '\'':
            quote = c[j];
            break;
        case '=':
            if (++attributes > MaxAttributes)
                return refuse(text, tokenStart, QStringLiteral("More than %1 attributes in one tag.").arg(MaxAttributes));
            break;
        case '>':
            // An empty element's tag ends in "/>"; the first character after "<" is its name's.
            if (c[j - 1] != '/')
                ++depth;
            else if (depth == 0)
                epilogueFrom(tokenStart);
            endToken(j);
            return j + 1;
        default:
            return refuseNul(text, j);
        }
        i = j + 1;
    }
    return limit < size ? refuseAtLimit(text, limit) : size;
}

int OutsideXmlScanner::scanToEnd(QString &text, int i)
{
    const ushort *c = utf16(text);
    const int size = text.size();
    const int limit = qMin(size, tokenLimit());
    static const ushort stops[] = {'>', 0};
    while (i < limit) {
        const int j = findAny(c, i, limit, stops);
        if (j == limit)
            break;
        if (c[j] == 0)
            return refuseNul(text, j);
        bool ends = true;
        switch (state) {
        case Comment:
            ends = j - 2 >= contentStart && c[j - 1] == '-' && c[j - 2] == '-';
            break;
        case CData:
            ends = j - 2 >= contentStart && c[j - 1] == ']' && c[j - 2] == ']';
            break;
        case Instruction:
            ends = j - 1 >= contentStart && c[j - 1] == '?';
            break;
        default: // an end tag
            if (--depth == 0)
                epilogueFrom(tokenStart);
            break;
        }
        if (ends) {
            endToken(j);
            return j + 1;
        }
        i = j + 1;
    }
    return limit < size ? refuseAtLimit(text, limit) : size;
}

int OutsideXmlScanner::scanOther(QString &text, int i)
{
    const ushort *c = utf16(text);
    const QChar ch = text.at(i);
    const ushort u = ch.unicode();
    if (u == 0)
        return refuseNul(text, i);
    bool ended = false; // the token ends with this character
    switch (state) {
    case Open:
        if (u == '!') {
            state = Bang;
            lead.clear();
        } else if (u == '?') {
            state = Instruction;
            contentStart = i + 1;
        } else if (epilogue) {
            return refuse(text, tokenStart, QStringLiteral("Extra content at end of document."));
        } else if (u == '/') {
            state = EndTag;
        } else {
            state = StartTag;
            attributes = 0;
            quote = 0;
        }
        break;
    case Bang:
        lead += ch;
        if (lead == QLatin1String("--")) {
            state = Comment;
            contentStart = i + 1;
        } else if (epilogue && !canBecome(lead, "--")) {
            return refuse(text, tokenStart, QStringLiteral("Extra content at end of document."));
        } else if (lead == QLatin1String("[CDATA[")) {
            state = CData;
            contentStart = i + 1;
        } else if (lead == QLatin1String("DOCTYPE")) {
            state = Doctype;
            quote = 0;
        } else if (!canBecome(lead, "--") && !canBecome(lead, "[CDATA[") && !canBecome(lead, "DOCTYPE")) {
            ended = true; // no markup: Qt's reader says so
        }
        break;
    case Doctype:
        if (inLiteral(u))
            break;
        if (u == '[') {
            state = Subset;
            subsetOpen = i;
        } else if (u == '>') {
            ended = true;
        }
        break;
    case Subset:
        if (u == '<') {
            state = SubsetOpen;
            declarationAt = i;
        } else if (u == ']') {
            state = AfterSubset;
            subsetClose = i;
        } else if (!isSpace(u)) {
            return declaresMarkup(text, i);
        }
        break;
    case SubsetOpen:
        if (u == '?') {
            state = SubsetInstruction;
            contentStart = i + 1;
        } else if (u == '!') {
            state = SubsetBang;
            lead.clear();
        } else {
            return declaresMarkup(text, declarationAt);
        }
        break;
    case SubsetBang:
        lead += ch;
        if (lead == QLatin1String("--")) {
            state = SubsetComment;
            contentStart = i + 1;
        } else if (tolerant && lead == QLatin1String("ENTITY")) {
            state = SubsetEntity;
            quote = 0;
        } else if (!canBecome(lead, "--") && !(tolerant && canBecome(lead, "ENTITY"))) {
            return declaresMarkup(text, declarationAt);
        }
        break;
    case SubsetComment:
        if (u == '>' && i - 2 >= contentStart && c[i - 1] == '-' && c[i - 2] == '-')
            state = Subset;
        break;
    case SubsetInstruction:
        if (u == '>' && i - 1 >= contentStart && c[i - 1] == '?')
            state = Subset;
        break;
    case SubsetEntity:
        if (!inLiteral(u) && u == '>') {
            if (!takeEntity(text, i))
                return declaresMarkup(text, declarationAt);
            state = Subset;
        }
        break;
    case AfterSubset:
        // Anything but the end is Qt's reader's to refuse.
        ended = !isSpace(u);
        if (ended && !entities.isEmpty()) {
            // Qt's reader sees no declaration: the subset reads as spaces (its line breaks
            // kept, so that every place stays where it was), and the references to its
            // entities as references to undeclared ones, which entity() answers.
            QChar *w = text.data();
            for (int k = subsetOpen; k <= subsetClose; ++k) {
                if (w[k] != QLatin1Char('\n') && w[k] != QLatin1Char('\r'))
                    w[k] = QLatin1Char(' ');
            }
        }
        break;
    default:
        break;
    }
    if ((ended || state != Text) && i + 1 - tokenStart > MaxToken)
        return refuse(text, tokenStart, tooLong());
    if (ended)
        endToken(i);
    if (epilogue && i + 1 - epilogueStart > MaxToken)
        return refuse(text, i, QStringLiteral("More than %1 characters after the root element.").arg(MaxToken));
    return i + 1;
}

bool OutsideXmlScanner::takeEntity(const QString &text, int end)
{
    if (++declared > MaxEntities)
        return false;
    const ushort *c = utf16(text);
    int i = declarationAt + 8; // after "<!ENTITY"
    if (i >= end || !isSpace(c[i]))
        return false;
    while (i < end && isSpace(c[i]))
        ++i;
    // A parameter entity ("%") is none to take.
    const int nameAt = i;
    if (i >= end || !isNameStart(c[i]))
        return false;
    while (i < end && isNameChar(c[i]))
        ++i;
    const QString name(text.constData() + nameAt, i - nameAt);
    if (i >= end || !isSpace(c[i]))
        return false;
    while (i < end && isSpace(c[i]))
        ++i;
    // Only a literal: an outside entity ("SYSTEM", "PUBLIC") is none to take.
    if (i >= end || (c[i] != '"' && c[i] != '\''))
        return false;
    const ushort quoted = c[i++];
    QString value = QLatin1String(""); // as Qt's reader is to read it; empty, never null
    int characters = 0;
    for (; i < end && c[i] != quoted; ++i) {
        uint code = c[i];
        if (code == '<' || code == '%')
            return false;
        if (code == '&') {
            // Only a character reference, of a character that is no markup.
            int k = i + 1;
            if (k >= end || c[k] != '#')
                return false;
            const bool hex = k + 1 < end && c[k + 1] == 'x';
            k += hex ? 2 : 1;
            const int digitsAt = k;
            code = 0;
            for (; k < end && (hex ? isHexDigit(c[k]) : isDigit(c[k])) && code <= 0x10ffff; ++k)
                code = code * (hex ? 16 : 10) + (isDigit(c[k]) ? c[k] - '0' : (c[k] | 0x20) - 'a' + 10);
            if (k == digitsAt || k >= end || c[k] != ';' || !isXmlChar(code) || code == '<' || code == '&')
                return false;
            i = k;
        }
        if (++characters > MaxEntityText)
            return false;
        // Qt's reader reads the text as markup: a quote would end an attribute value, and
        // "]]>" is no text it takes.
        if (code == '>')
            value += QLatin1String("&gt;");
        else if (code == '"')
            value += QLatin1String("&quot;");
        else if (code == '\'')
            value += QLatin1String("&apos;");
        else if (code > 0xffff)
            value += QString::fromUcs4(&code, 1);
        else
            value += QChar(ushort(code));
    }
    if (i >= end)
        return false;
    for (++i; i < end && isSpace(c[i]); ++i) {
    }
    // Nothing may follow the literal ("NDATA" is an outside entity's).
    if (i != end)
        return false;
    // The first declaration of a name holds.
    if (!entities.contains(name))
        entities.insert(name, value);
    return true;
}
