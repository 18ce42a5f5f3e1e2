#pragma once

#include <QHash>
#include <QString>
#include <QVector>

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
//
// It looks only at the few characters that can end or begin something ("<", ">", "&",
// quotes, "=", U+0000), searching for them several characters at a time, and works out
// the line and column of a place only when it refuses there.
//
// Read tolerantly (feeds, as tolerant feed readers read them), the internal subset may
// also declare up to MaxEntities general entities whose text holds no markup and no
// reference (character references aside) and is at most MaxEntityText characters long;
// the subset is then blanked out of the text, so that Qt's reader sees no declaration,
// and entity() gives their texts for the references Qt asks about. What a reference to
// one adds counts towards the length of the text or tag it stands in, so that no token
// Qt builds grows past MaxToken characters; so does the work of any named reference but
// the five predefined ones, which Qt's reader asks about one by one (ReferenceCost
// characters each), so that no token takes much longer than the longest text. And a "&"
// that starts no reference ("&", a name and ";", or a character reference) is a
// character: bareAmpersands() says where each stands, to be handed on as "&amp;".
class OutsideXmlScanner
{
public:
    static constexpr int MaxAttributes = 64;         // in one tag
    static constexpr int MaxToken = 4 * 1024 * 1024; // characters of one token
    static constexpr int MaxEntities = 1024;         // declared in a tolerant reading's internal subset
    static constexpr int MaxEntityText = 1024;       // characters of one such entity's text
    // What a named reference Qt's reader asks about costs, in characters of its text: the
    // question takes some 350 ns, a character some 4 (bench_Feeds, shapes 2 and 6).
    static constexpr int ReferenceCost = 64;

    explicit OutsideXmlScanner(bool tolerant = false) : tolerant(tolerant) {}

    // Scans `text` on from where the last call ended (`text` keeps what that call saw,
    // less what was dropped since). False once it refused; see refusal(). A tolerant
    // reading blanks an internal subset of entity declarations in `text` once the
    // document type ends.
    bool scan(QString &text);
    // How much of the text scanned can be handed on: the start of an unended token, or
    // all of it.
    int safeLength() const;
    // The first `count` characters of `text` were handed on and are dropped from it next.
    void drop(const QString &text, int count);

    // Where, in the text not yet dropped, a "&" stands that starts no reference; ascending.
    // Always empty in a strict reading.
    const QVector<int> &bareAmpersands() const { return bare; }
    // The text of a general entity the internal subset declared (character references
    // read), or a null string.
    QString entity(const QString &name) const { return entities.value(name); }

    // Why and where it refused (line and column from 1), and how much of the text before
    // the refusal can still be handed on (never a token the refusal left unended).
    const QString &refusal() const { return message; }
    int refusedLine() const { return faultLine; }
    int refusedColumn() const { return faultColumn; }
    int lengthBeforeRefusal() const { return faultAt; }

private:
    enum State {
        Text,
        Reference,   // after "&", in a text or an attribute value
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
        SubsetEntity, // in "<!ENTITY", read tolerantly
        AfterSubset, // after "]"
    };
    // How far a reference has been read, tolerantly.
    enum ReferencePart { ReferenceStart, ReferenceName, ReferenceHash, ReferenceDecimal, ReferenceHexStart, ReferenceHex };

    // Each returns the index to go on from, or -1 once it refused.
    int scanText(QString &text, int i);
    int scanReference(QString &text, int i);
    int scanStartTag(QString &text, int i);
    int scanToEnd(QString &text, int i); // comments, CDATA sections, instructions, end tags
    int scanOther(QString &text, int i); // one character of the rarer states

    void begin(State kind, int at);
    void endToken(int at);
    void epilogueFrom(int at);
    // The first index at which the token being scanned is too long (or, after the root
    // element, the epilogue).
    int tokenLimit() const;
    int refuseAtLimit(const QString &text, int at);
    int refuse(const QString &text, int at, const QString &why);
    // The character at `at` is no character of the document.
    int refuseNul(const QString &text, int at);
    int declaresMarkup(const QString &text, int at);
    // Takes the tolerant reading's entity declaration that ends at `end` ("<!ENTITY" at
    // declarationAt); false when it is none that may be taken.
    bool takeEntity(const QString &text, int end);
    // The reference that ends at `at` with ";" reads as it is.
    int referenceEnds(const QString &text, int at);
    // A reference adds `extra` characters for Qt's reader to the text or tag it stands in,
    // which goes on at `resume`: `resume`, or -1 once that has grown too long.
    int addExtra(const QString &text, int extra, int resume);
    // Whether `u`, in a document type or declaration, stands in a quoted literal or opens
    // or closes one.
    bool inLiteral(ushort u);
    // The place of the character at `at`, counted on from the last place worked out.
    void locate(const QString &text, int at, int *atLine, int *atColumn);

    const bool tolerant;
    State state = Text;
    int scanned = 0;       // characters of the text scanned
    int tokenStart = 0;    // where the token being scanned begins
    int tokenExtra = 0;    // characters the references of the tag being scanned add (or take away)
    int contentStart = 0;  // where a comment's, CDATA section's or instruction's content begins
    QString lead;          // what followed "<!" so far
    ushort quote = 0;      // the quote an attribute value or literal is in, or 0
    int attributes = 0;    // of the tag being scanned
    int textStart = 0;     // where the current text began
    int textExtra = 0;     // characters the references in it add
    State referenceIn = Text; // what a reference stands in: a text, or a tag's attribute value
    int referenceStart = 0;   // its "&"
    ReferencePart referencePart = ReferenceStart;
    int declarationAt = 0; // a "<" in the internal subset
    int subsetOpen = -1;   // the internal subset's "[" and "]", read tolerantly
    int subsetClose = -1;
    int depth = 0;         // elements open
    // After the root element only whitespace, comments and instructions may follow. Qt's
    // reader ends the document where the text it was handed ends after the root element,
    // so the root's last tag and what follows it are held back to the end.
    bool epilogue = false;
    int epilogueStart = 0; // the root's last tag
    QVector<int> bare;     // "&"s that start no reference
    QHash<QString, QString> entities; // declared in the internal subset
    int declared = 0;      // declarations of them read

    // The last place worked out: the character at `placeAt` stands there.
    int placeAt = 0;
    int placeLine = 1;
    int placeColumn = 1;
    bool placeAfterCarriageReturn = false;

    QString message;       // the refusal
    int faultAt = 0;
    int faultLine = 0;
    int faultColumn = 0;
};
