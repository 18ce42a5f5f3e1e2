#pragma once

// Documents made to get past the bounds of an outside document, for every reader's tests:
// each must read as malformed, promptly, and become nothing large. The root element, and
// the element the deep ones nest, are the reader's own, so that a document read in spite
// of its faults would be acted on.

#include <QByteArray>
#include <QtGlobal>
#include <QTextCodec>
#include <QVector>

namespace HostileXml {

struct Document
{
    const char *name;
    QByteArray bytes;
};

inline QByteArray numbered(const char *prefix, int i)
{
    return prefix + QByteArray::number(i);
}

// Ten entities, each naming the one before ten times: `root` holding the last one five
// times stands for 5 * 10^9 characters.
inline QByteArray laughs(const QByteArray &root)
{
    QByteArray subset = "<!ENTITY e0 \"" + QByteArray(10, 'l') + "\">";
    for (int i = 1; i < 10; ++i)
        subset += "<!ENTITY " + numbered("e", i) + " \"" + ("&" + numbered("e", i - 1) + ";").repeated(10) + "\">";
    return "<!DOCTYPE " + root + " [" + subset + "]>\n<" + root + ">" + QByteArray("&e9;").repeated(5) + "</" + root
        + ">";
}

inline QByteArray encoded(const char *codec, const QByteArray &utf8)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(utf8));
}

// `pattern` written again and again with %1 standing for a number in base 36 that differs
// each time, as often as fits in `size` bytes.
inline QByteArray repeatedNames(const QByteArray &pattern, int size)
{
    const int at = pattern.indexOf("%1");
    const QByteArray before = pattern.left(at);
    const QByteArray after = pattern.mid(at + 2);
    QByteArray out;
    out.reserve(size);
    for (int i = 0;; ++i) {
        const QByteArray number = QByteArray::number(i, 36);
        if (out.size() + before.size() + number.size() + after.size() > size)
            return out;
        out += before;
        out += number;
        out += after;
    }
}

// `piece` repeated inside `open` and `close` until the whole is about `size` bytes.
inline QByteArray filled(const QByteArray &open, const QByteArray &piece, const QByteArray &close, int size)
{
    const int room = qMax(0, size - open.size() - close.size());
    return open + piece.repeated(room / piece.size()) + close;
}

// The documents a reader of outside documents must refuse. Those that make Qt's reader
// work hard inside one token are `size` bytes long: the reader's own size bound.
inline QVector<Document> documents(const QByteArray &root, const QByteArray &element = "a", int size = 64 * 1024)
{
    const QByteArray open = "<" + root + ">";
    const QByteArray close = "</" + root + ">";
    const QByteArray inner = "<" + element + ">";
    const QByteArray innerEnd = "</" + element + ">";
    const int n = 100000;

    // Entities that open and close elements apart: each one alone is one level deep.
    const QByteArray unbalanced = "<!DOCTYPE " + root + " [<!ENTITY o \"" + inner + "\"><!ENTITY c \"" + innerEnd + "\">]>" + open
        + QByteArray("&o;").repeated(n) + QByteArray("&c;").repeated(n) + close;

    // A chain of 20,000 entities used once.
    QByteArray chain = "<!DOCTYPE " + root + " [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 20000; ++i)
        chain += "<!ENTITY " + numbered("e", i) + " \"&" + numbered("e", i - 1) + ";\">";
    chain += "]>" + open + "&e20000;" + close;

    const QByteArray utf8 = laughs(root);
    // A UTF-8 byte-order mark, then a declaration and the expansion in UTF-16LE.
    const QByteArray markThenWide = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>"
        + encoded("UTF-16LE", utf8);
    // A UTF-16LE mark, then the expansion in UTF-32LE.
    const QByteArray wideThenWider = QByteArray("\xff\xfe", 2) + encoded("UTF-32LE", utf8);

    // An entity naming itself, on the third line of a short document.
    const QByteArray self = "<!DOCTYPE " + root + " [\n<!ENTITY a \"" + QByteArray(5000, 'x') + "&a;\">]>\n" + open
        + "&a;" + close;

    // One tag of as many attributes as the size holds; the same of namespace declarations.
    const QByteArray attributes = open + "<" + element + repeatedNames(" a%1=\"\"", size - 256) + "/>" + close;
    const QByteArray declarations = "<" + root + repeatedNames(" xmlns:n%1=\"u\"", size - 256) + ">" + close;
    // A document type of attribute lists only, each compared with every one before it.
    const QByteArray lists = "<!DOCTYPE " + root + " [" + repeatedNames("<!ATTLIST e%1 a CDATA \"x\">", size - 256)
        + "]>" + open + close;
    // Attribute defaults of the element, each checked against every element.
    const QByteArray defaults = "<!DOCTYPE " + root + " [" + repeatedNames("<!ATTLIST " + element + " d%1 CDATA \"\">", size / 2)
        + "]>";
    const QByteArray defaulted = filled(defaults + open, "<" + element + "/>", close, size);

    return {
        {"attributes in one tag", attributes},
        {"namespace declarations in one tag", declarations},
        {"attribute lists in the document type", lists},
        {"attribute defaults for every element", defaulted},
        {"unbalanced entities", unbalanced},
        {"entity chain", chain},
        {"UTF-8 mark, UTF-16 declaration", markThenWide},
        {"UTF-16 mark, UTF-32 body", wideThenWider},
        {"self-referencing entity", self},
        {"100,000 deep", open + inner.repeated(n) + innerEnd.repeated(n) + close},
        {"laughs", utf8},
        {"laughs in UTF-16", QByteArray("\xff\xfe", 2) + encoded("UTF-16LE", utf8)},
        {"laughs in Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + utf8},
        {"parameter entities",
         "<!DOCTYPE " + root + " [<!ENTITY % p \"<!ENTITY e 'x'>\">" + QByteArray("%p;").repeated(1000) + "]>" + open
             + "&e;" + close},
        {"external entity", "<!DOCTYPE " + root + " [<!ENTITY e SYSTEM \"outside.txt\">]>" + open + "&e;" + close},
    };
}

// Documents of `size` bytes (1 MiB or more) that stay within the bounds of one token but
// whose tree holds more nodes than a tree read from outside may: every reader of a tree
// refuses them; a streaming reader reads them within its own bounds.
inline QVector<Document> trees(const QByteArray &root, const QByteArray &element, int size, int maxAttributes)
{
    const QByteArray open = "<" + root + ">";
    const QByteArray close = "</" + root + ">";
    QByteArray most = "<" + element;
    for (int i = 0; i < maxAttributes; ++i)
        most += " a" + QByteArray::number(i, 36) + "=\"\"";
    most += "/>";
    QByteArray empty = "<" + element;
    for (char c = 'a'; c <= 'z'; ++c)
        empty += QByteArray(" ") + c + "=\"\"";
    empty += "/>";
    return {
        {"elements of as many attributes as a tag may have", filled(open, most, close, size)},
        {"elements of 26 empty attributes", filled(open, empty, close, size)},
        {"empty elements", filled(open, "<" + element + "/>", close, size)},
    };
}

// Those, and documents of `size` bytes that are one long token each: read, or refused
// once the token is longer than one may be.
inline QVector<Document> largeDocuments(const QByteArray &root, const QByteArray &element, int size, int maxAttributes)
{
    const QByteArray open = "<" + root + ">";
    const QByteArray close = "</" + root + ">";
    return trees(root, element, size, maxAttributes)
        + QVector<Document>{
            {"one comment", filled(open + "<!--", "x", "-->" + close, size)},
            {"one CDATA section", filled(open + "<![CDATA[", "x", "]]>" + close, size)},
            {"one text", filled(open, "x", close, size)},
        };
}

} // namespace HostileXml
