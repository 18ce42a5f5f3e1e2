#include "OutsideXmlScanner.h"

namespace {

bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `lead` (what followed "<!") can still become `word`.
bool canBecome(const QString &lead, const char *word)
{
    return QLatin1String(word).startsWith(lead);
}

} // namespace

void OutsideXmlScanner::begin(State kind, int at)
{
    state = kind;
    tokenStart = at;
    tokenLine = line;
    tokenColumn = column;
}

void OutsideXmlScanner::refuse(int at, int l, int c, const QString &why)
{
    message = why;
    // What can be handed on is what precedes the refusal and no token left unended there;
    // after the root element, its last tag too, whose end Qt's reader reads first (or
    // refuses itself when the tag was none of the root's).
    faultAt = epilogue || state == Text ? at : qMin(at, tokenStart);
    faultLine = l;
    faultColumn = c;
}

void OutsideXmlScanner::advance(QChar c)
{
    if (c == QLatin1Char('\n')) {
        if (!afterCarriageReturn)
            ++line;
        column = 1;
        afterCarriageReturn = false;
    } else if (c == QLatin1Char('\r')) {
        ++line;
        column = 1;
        afterCarriageReturn = true;
    } else {
        ++column;
        afterCarriageReturn = false;
    }
}

void OutsideXmlScanner::epilogueFrom(int at)
{
    epilogue = true;
    epilogueStart = at;
}

void OutsideXmlScanner::drop(int count)
{
    scanned -= count;
    tokenStart -= count;
    textStart -= count;
    declarationAt -= count;
    epilogueStart -= count;
}

bool OutsideXmlScanner::scan(const QString &text)
{
    if (!message.isEmpty())
        return false;
    const QChar *chars = text.constData();
    const int size = text.size();
    const auto extra = [this](int at, int l, int c) {
        refuse(at, l, c, QStringLiteral("Extra content at end of document."));
    };
    const auto declaresMarkup = [this](int at, int l, int c) {
        refuse(at, l, c,
               QStringLiteral("The document type declares entities or other markup (an internal subset), which no "
                              "outside document may."));
    };
    for (int i = scanned; i < size; ++i) {
        const QChar ch = chars[i];
        const ushort u = ch.unicode();
        bool ended = false; // the token ends with this character
        if (u == 0) {
            // Qt's reader would take it for the end of the text it was given.
            refuse(i, line, column, QStringLiteral("Encountered incorrectly encoded content."));
            return false;
        }
        switch (state) {
        case Text:
            if (epilogue && u != '<' && !isSpace(u)) {
                extra(i, line, column);
                return false;
            }
            if (u == '<') {
                begin(Open, i);
            } else if (u == '&') {
                begin(Reference, i);
            } else if (i - textStart >= MaxToken) {
                refuse(i, line, column, QStringLiteral("A text longer than %1 characters.").arg(MaxToken));
                return false;
            }
            break;
        case Reference:
            if (u == ';') {
                state = Text; // a reference is part of its text
            } else if (isSpace(u) || u == '<' || u == '&') {
                // No reference: Qt's reader says so at this character, read as text.
                state = Text;
                --i;
                continue;
            }
            break;
        case Open:
            if (u == '!') {
                state = Bang;
                lead.clear();
            } else if (u == '?') {
                state = Instruction;
                run = 0;
            } else if (epilogue) {
                extra(tokenStart, tokenLine, tokenColumn);
                return false;
            } else if (u == '/') {
                state = EndTag;
            } else {
                state = StartTag;
                attributes = 0;
                quote = QChar();
                lastSlash = false;
            }
            break;
        case Bang:
            lead += ch;
            if (lead == QLatin1String("--")) {
                state = Comment;
                run = 0;
            } else if (epilogue && !canBecome(lead, "--")) {
                extra(tokenStart, tokenLine, tokenColumn);
                return false;
            } else if (lead == QLatin1String("[CDATA[")) {
                state = CData;
                run = 0;
            } else if (lead == QLatin1String("DOCTYPE")) {
                state = Doctype;
                quote = QChar();
            } else if (!canBecome(lead, "--") && !canBecome(lead, "[CDATA[") && !canBecome(lead, "DOCTYPE")) {
                ended = true; // no markup: Qt's reader says so
            }
            break;
        case Comment:
        case CData: {
            const ushort closer = state == Comment ? '-' : ']';
            if (u == closer)
                ++run;
            else if (u == '>' && run >= 2)
                ended = true;
            else
                run = 0;
            break;
        }
        case Instruction:
            if (u == '>' && run)
                ended = true;
            else
                run = u == '?';
            break;
        case EndTag:
            if (u == '>') {
                ended = true;
                if (--depth == 0)
                    epilogueFrom(tokenStart);
            }
            break;
        case StartTag:
            if (!quote.isNull()) {
                if (ch == quote)
                    quote = QChar();
            } else if (u == '"' || u == '\'') {
                quote = ch;
            } else if (u == '=') {
                if (++attributes > MaxAttributes) {
                    refuse(tokenStart, tokenLine, tokenColumn,
                           QStringLiteral("More than %1 attributes in one tag.").arg(MaxAttributes));
                    return false;
                }
            } else if (u == '>') {
                ended = true;
                if (!lastSlash)
                    ++depth;
                else if (depth == 0)
                    epilogueFrom(tokenStart);
            }
            lastSlash = quote.isNull() && u == '/';
            break;
        case Doctype:
            if (!quote.isNull()) {
                if (ch == quote)
                    quote = QChar();
            } else if (u == '"' || u == '\'') {
                quote = ch;
            } else if (u == '[') {
                state = Subset;
            } else if (u == '>') {
                ended = true;
            }
            break;
        case Subset:
            if (u == '<') {
                state = SubsetOpen;
                declarationAt = i;
                declarationLine = line;
                declarationColumn = column;
            } else if (u == ']') {
                state = AfterSubset;
            } else if (!isSpace(u)) {
                declaresMarkup(i, line, column);
                return false;
            }
            break;
        case SubsetOpen:
            if (u == '?') {
                state = SubsetInstruction;
                run = 0;
            } else if (u == '!') {
                state = SubsetBang;
                lead.clear();
            } else {
                declaresMarkup(declarationAt, declarationLine, declarationColumn);
                return false;
            }
            break;
        case SubsetBang:
            lead += ch;
            if (lead == QLatin1String("--")) {
                state = SubsetComment;
                run = 0;
            } else if (lead != QLatin1String("-")) {
                declaresMarkup(declarationAt, declarationLine, declarationColumn);
                return false;
            }
            break;
        case SubsetComment:
            if (u == '-')
                ++run;
            else if (u == '>' && run >= 2)
                state = Subset;
            else
                run = 0;
            break;
        case SubsetInstruction:
            if (u == '>' && run)
                state = Subset;
            else
                run = u == '?';
            break;
        case AfterSubset:
            // Anything but the end is Qt's reader's to refuse.
            ended = !isSpace(u);
            break;
        }
        advance(ch);
        if ((ended || state != Text) && i + 1 - tokenStart > MaxToken) {
            refuse(tokenStart, tokenLine, tokenColumn,
                   QStringLiteral("A tag, comment, CDATA section, instruction, reference or document type longer than "
                                  "%1 characters.")
                       .arg(MaxToken));
            return false;
        }
        if (ended) {
            state = Text;
            textStart = i + 1;
        }
        if (epilogue && i + 1 - epilogueStart > MaxToken) {
            refuse(i, line, column, QStringLiteral("More than %1 characters after the root element.").arg(MaxToken));
            return false;
        }
    }
    scanned = size;
    return true;
}
