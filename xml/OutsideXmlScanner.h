#pragma once

#include <QString>

// Looks ahead of Qt's streaming reader at the text of an outside document, so that the
// reader is never handed what would make it work more than a few times the document's
// size inside one token. Qt compares every attribute of a tag with every one before it
// when the tag ends, scans a comment, CDATA section, instruction or reference again from
// its start whenever its end is not there yet, and checks every element against every
// attribute default a document type declares. So the scanner finds where each token
// begins and ends, and says how far the text can be handed on: up to the start of a
// markup token or reference not yet ended (text is handed on as it comes, which Qt reads
// once). It refuses, at the place it begins, a tag with more than MaxAttributes
// attributes (namespace declarations are attributes too), a token longer than MaxToken
// characters, an internal subset of a document type that holds anything but comments and
// instructions (a document type naming only an outside definition is read), anything
// after the root element but whitespace, comments and instructions (MaxToken characters
// of them at most), and U+0000, which strict decoding makes of bytes that are no
// character.
class OutsideXmlScanner
{
public:
    static constexpr int MaxAttributes = 64;         // in one tag
    static constexpr int MaxToken = 4 * 1024 * 1024; // characters of one token

    // Scans `text` on from where the last call ended (`text` keeps what that call saw,
    // less what was dropped since). False once it refused; see refusal().
    bool scan(const QString &text);
    // How much of the text scanned can be handed on: the start of an unended token, or
    // all of it.
    int safeLength() const { return epilogue ? epilogueStart : state == Text ? scanned : tokenStart; }
    // The first `count` characters were handed on and dropped from the text.
    void drop(int count);

    // Why and where it refused (line and column from 1), and how much of the text before
    // the refusal can still be handed on (never a token the refusal left unended).
    const QString &refusal() const { return message; }
    int refusedLine() const { return faultLine; }
    int refusedColumn() const { return faultColumn; }
    int lengthBeforeRefusal() const { return faultAt; }

private:
    enum State {
        Text,
        Reference,   // after "&"
        Open,        // after "<"
        Bang,        // after "<!", until it says what follows
        Comment,
        CData,
        Instruction,
        EndTag,
        StartTag,
        Doctype,     // before its internal subset or end
        Subset,      // in the internal subset
        SubsetOpen,  // after "<" in the internal subset
        SubsetBang,  // after "<!" in the internal subset
        SubsetComment,
        SubsetInstruction,
        AfterSubset, // after "]"
    };

    void begin(State kind, int at);
    void epilogueFrom(int at);
    void refuse(int at, int line, int column, const QString &why);
    // Moves the place over `c`.
    void advance(QChar c);

    State state = Text;
    int scanned = 0;       // characters of the text scanned
    int tokenStart = 0;    // where the token being scanned begins
    int tokenLine = 1;     // and its place
    int tokenColumn = 1;
    QString lead;          // what followed "<!" so far
    int run = 0;           // "-" or "]" just seen (ends of comments and CDATA), "?" of an instruction
    QChar quote;           // the quote an attribute value or literal is in, or null
    int attributes = 0;    // of the tag being scanned
    int textStart = 0;     // where the current text began
    int line = 1;          // the place of the next character
    int column = 1;
    bool afterCarriageReturn = false;
    int declarationAt = 0; // a "<" in the internal subset, and its place
    int declarationLine = 1;
    int declarationColumn = 1;
    int depth = 0;         // elements open
    bool lastSlash = false; // the character before this one in a tag was "/"
    // After the root element only whitespace, comments and instructions may follow. Qt's
    // reader ends the document where the text it was handed ends after the root element,
    // so the root's last tag and what follows it are held back to the end.
    bool epilogue = false;
    int epilogueStart = 0; // the root's last tag

    QString message;       // the refusal
    int faultAt = 0;
    int faultLine = 0;
    int faultColumn = 0;
};
