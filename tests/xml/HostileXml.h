#pragma once

// Documents made to get past the bounds of an outside document, for every reader's tests:
// each must read as malformed, promptly, and become nothing large. The root element, and
// the element the deep ones nest, are the reader's own, so that a document read in spite
// of its faults would be acted on.

#include <QByteArray>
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

inline QVector<Document> documents(const QByteArray &root, const QByteArray &element = "a")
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

    return {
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

} // namespace HostileXml
