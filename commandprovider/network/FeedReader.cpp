/*
 * Parses a feed's XML in steps and passes its SAX events to a content handler, tolerating
 * undeclared HTML named entities along the way. The Entities resolver looks up each undeclared
 * reference in a sorted table by binary search. It returns the named character, or else the
 * reference's own text, escaped. FeedReader owns both the resolver and the OutsideXmlSax parser it
 * is handed to. step() moves the parse forward within a budget and logs a failure once the parse
 * stops, and read() drives step() to the end in one call.
 */
#include "FeedReader.h"

#include "Network_p.h"
#include "OutsideXmlSax.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The named characters of HTML 4 (but the five XML predefines), sorted by name.
struct HtmlEntity
{
    // The name as written after '&'; case counts, so "AElig" and "aelig" are separate entries.
    const char *name;
    char32_t code;
};
// Must stay sorted in strcmp's byte order, capitals before small letters, because the lookup is a
// binary search; an entry out of place can make it and its neighbours unfindable.
const HtmlEntity htmlEntities[] = {
    {"AElig", 0xc6}, {"Aacute", 0xc1}, {"Acirc", 0xc2}, {"Agrave", 0xc0}, {"Alpha", 0x391}, {"Aring", 0xc5},
    {"Atilde", 0xc3}, {"Auml", 0xc4}, {"Beta", 0x392}, {"Ccedil", 0xc7}, {"Chi", 0x3a7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xd0}, {"Eacute", 0xc9}, {"Ecirc", 0xca}, {"Egrave", 0xc8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xcb}, {"Gamma", 0x393}, {"Iacute", 0xcd}, {"Icirc", 0xce}, {"Igrave", 0xcc},
    {"Iota", 0x399}, {"Iuml", 0xcf}, {"Kappa", 0x39a}, {"Lambda", 0x39b}, {"Mu", 0x39c}, {"Ntilde", 0xd1},
    {"Nu", 0x39d}, {"OElig", 0x152}, {"Oacute", 0xd3}, {"Ocirc", 0xd4}, {"Ograve", 0xd2}, {"Omega", 0x3a9},
    {"Omicron", 0x39f}, {"Oslash", 0xd8}, {"Otilde", 0xd5}, {"Ouml", 0xd6}, {"Phi", 0x3a6}, {"Pi", 0x3a0},
    {"Prime", 0x2033}, {"Psi", 0x3a8}, {"Rho", 0x3a1}, {"Scaron", 0x160}, {"Sigma", 0x3a3}, {"THORN", 0xde},
    {"Tau", 0x3a4}, {"Theta", 0x398}, {"Uacute", 0xda}, {"Ucirc", 0xdb}, {"Ugrave", 0xd9}, {"Upsilon", 0x3a5},
    {"Uuml", 0xdc}, {"Xi", 0x39e}, {"Yacute", 0xdd}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xe1},
    {"acirc", 0xe2}, {"acute", 0xb4}, {"aelig", 0xe6}, {"agrave", 0xe0}, {"alefsym", 0x2135}, {"alpha", 0x3b1},
    {"and", 0x2227}, {"ang", 0x2220}, {"aring", 0xe5}, {"asymp", 0x2248}, {"atilde", 0xe3}, {"auml", 0xe4},
    {"bdquo", 0x201e}, {"beta", 0x3b2}, {"brvbar", 0xa6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xe7},
    {"cedil", 0xb8}, {"cent", 0xa2}, {"chi", 0x3c7}, {"circ", 0x2c6}, {"clubs", 0x2663}, {"cong", 0x2245},
    {"copy", 0xa9}, {"crarr", 0x21b5}, {"cup", 0x222a}, {"curren", 0xa4}, {"dArr", 0x21d3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0xb0}, {"delta", 0x3b4}, {"diams", 0x2666}, {"divide", 0xf7}, {"eacute", 0xe9},
    {"ecirc", 0xea}, {"egrave", 0xe8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3b5},
    {"equiv", 0x2261}, {"eta", 0x3b7}, {"eth", 0xf0}, {"euml", 0xeb}, {"euro", 0x20ac}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xbd}, {"frac14", 0xbc}, {"frac34", 0xbe}, {"frasl", 0x2044},
    {"gamma", 0x3b3}, {"ge", 0x2265}, {"hArr", 0x21d4}, {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026},
    {"iacute", 0xed}, {"icirc", 0xee}, {"iexcl", 0xa1}, {"igrave", 0xec}, {"image", 0x2111}, {"infin", 0x221e},
    {"int", 0x222b}, {"iota", 0x3b9}, {"iquest", 0xbf}, {"isin", 0x2208}, {"iuml", 0xef}, {"kappa", 0x3ba},
    {"lArr", 0x21d0}, {"lambda", 0x3bb}, {"lang", 0x2329}, {"laquo", 0xab}, {"larr", 0x2190}, {"lceil", 0x2308},
    {"ldquo", 0x201c}, {"le", 0x2264}, {"lfloor", 0x230a}, {"lowast", 0x2217}, {"loz", 0x25ca}, {"lrm", 0x200e},
    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"macr", 0xaf}, {"mdash", 0x2014}, {"micro", 0xb5}, {"middot", 0xb7},
    {"minus", 0x2212}, {"mu", 0x3bc}, {"nabla", 0x2207}, {"nbsp", 0xa0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220b}, {"not", 0xac}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xf1}, {"nu", 0x3bd},
    {"oacute", 0xf3}, {"ocirc", 0xf4}, {"oelig", 0x153}, {"ograve", 0xf2}, {"oline", 0x203e}, {"omega", 0x3c9},
    {"omicron", 0x3bf}, {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0xaa}, {"ordm", 0xba}, {"oslash", 0xf8},
    {"otilde", 0xf5}, {"otimes", 0x2297}, {"ouml", 0xf6}, {"para", 0xb6}, {"part", 0x2202}, {"permil", 0x2030},
    {"perp", 0x22a5}, {"phi", 0x3c6}, {"pi", 0x3c0}, {"piv", 0x3d6}, {"plusmn", 0xb1}, {"pound", 0xa3},
    {"prime", 0x2032}, {"prod", 0x220f}, {"prop", 0x221d}, {"psi", 0x3c8}, {"rArr", 0x21d2}, {"radic", 0x221a},
    {"rang", 0x232a}, {"raquo", 0xbb}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201d}, {"real", 0x211c},
    {"reg", 0xae}, {"rfloor", 0x230b}, {"rho", 0x3c1}, {"rlm", 0x200f}, {"rsaquo", 0x203a}, {"rsquo", 0x2019},
    {"sbquo", 0x201a}, {"scaron", 0x161}, {"sdot", 0x22c5}, {"sect", 0xa7}, {"shy", 0xad}, {"sigma", 0x3c3},
    {"sigmaf", 0x3c2}, {"sim", 0x223c}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211},
    {"sup", 0x2283}, {"sup1", 0xb9}, {"sup2", 0xb2}, {"sup3", 0xb3}, {"supe", 0x2287}, {"szlig", 0xdf},
    {"tau", 0x3c4}, {"there4", 0x2234}, {"theta", 0x3b8}, {"thetasym", 0x3d1}, {"thinsp", 0x2009}, {"thorn", 0xfe},
    {"tilde", 0x2dc}, {"times", 0xd7}, {"trade", 0x2122}, {"uArr", 0x21d1}, {"uacute", 0xfa}, {"uarr", 0x2191},
    {"ucirc", 0xfb}, {"ugrave", 0xf9}, {"uml", 0xa8}, {"upsih", 0x3d2}, {"upsilon", 0x3c5}, {"uuml", 0xfc},
    {"weierp", 0x2118}, {"xi", 0x3be}, {"yacute", 0xfd}, {"yen", 0xa5}, {"yuml", 0xff}, {"zeta", 0x3b6},
    {"zwj", 0x200d}, {"zwnj", 0x200c},
};

} // namespace

// Undeclared named entities, common in feeds written by hand ("&rsquo;", "&nbsp;"), stand
// for HTML's character of that name, or else for their own text, where a strict reader
// would end the document at the first one.
class FeedReader::Entities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &name) override
    {
        // Characters outside Latin-1 become '?', which no entry's name holds, so such a name falls
        // through to its own text.
        const QByteArray key = name.toLatin1();
        const auto *end = std::end(htmlEntities);
        // lower_bound gives the first entry whose name is not less than the key, comparing with
        // strcmp just as the table is sorted.
        const auto *it = std::lower_bound(std::begin(htmlEntities), end, key.constData(),
                                          [](const HtmlEntity &e, const char *n) { return std::strcmp(e.name, n) < 0; });
        // The search may land on a greater name or on the end, so equality is checked. For "foo",
        // which no entry has, the result is "&amp;foo;", read back as the plain text "&foo;"; left
        // unescaped, it would be an undeclared reference again.
        if (it != end && key == it->name)
            return QString::fromUcs4(&it->code, 1);
        // The returned text is read as markup: the reference's own text, escaped.
        return QStringLiteral("&amp;") + name + QLatin1Char(';');
    }
};

// The resolver reaches the parser only as a plain pointer, so this object keeps it; entities must
// already be set when sax's initializer reads entities.get(), which holds only if it is declared
// before sax.
FeedReader::FeedReader(const QByteArray &data, QXmlContentHandler *handler, const QString &name)
    : entities(std::make_unique<Entities>()),
      sax(std::make_unique<OutsideXmlSax>(data, handler, name, entities.get(), OutsideXmlReader::Tolerant))
{
}

// Defined here, where Entities is a complete type, so its owning pointer can delete it.
FeedReader::~FeedReader() = default;

// True while the parse has more to do; false once it has stopped, whether at the document's end or
// at an error.
bool FeedReader::step(int tokens, qint64 characters)
{
    // The budget goes to the parser unchanged; true from it means there is more to read.
    if (sax->step(tokens, characters))
        return true;
    // Only a failed result is logged; the events the handler received before the error stay with
    // it.
    if (const OutsideXmlResult &read = sax->result(); !read)
        qCWarning(lcNetwork).noquote() << "feed" << read.toString() << "- what came before it is kept";
    return false;
}

// Reads all of data into handler in one call, with no pause between steps.
void FeedReader::read(QXmlContentHandler *handler, const QByteArray &data)
{
    FeedReader reader(data, handler, QStringLiteral("feed"));
    // With unbounded budgets each step goes as far as it can; the loop repeats only until step()
    // reports the end, so its body has nothing to do.
    while (reader.step(INT_MAX, std::numeric_limits<qint64>::max())) {
    }
}
