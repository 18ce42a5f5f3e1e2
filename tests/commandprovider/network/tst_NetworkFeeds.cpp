#include "BodyDecoder.h"
#include "KSRSSRequest.h"
#include "KSRawRequest.h"
#include "KSWeatherRequest.h"
#include "FeedReader.h"
#include "HostileXml.h"
#include "OutsideXmlReader.h"
#include "RSSParser.h"
#include "WeatherParser.h"

#include <QBuffer>
#include <QTextCodec>
#include <QTextEncoder>
#include <QXmlInputSource>
#include <QXmlSimpleReader>
#include <QtTest>

#include <zlib.h>

#include <cstring>
#include <memory>

// The feed parsers on byte arrays, and the plain values each request kind hands back for a
// body. What reaches the script from these values is covered by the request tests.
class tst_NetworkFeeds : public QObject
{
    Q_OBJECT

private slots:
    void rssItemsInOrder();
    void rssTexts_data();
    void rssTexts();
    void rssBrokenDocumentKeepsWhatWasRead();
    void deepDocumentIsBrokenOff_data();
    void deepDocumentIsBrokenOff();
    void declaredEntitiesAreBounded_data();
    void declaredEntitiesAreBounded();
    void hostileFeedIsBroken_data();
    void hostileFeedIsBroken();
    void largeFeedsAreBounded_data();
    void largeFeedsAreBounded();
    void rssResultIsBounded();
    void strayByteKeepsTheItems_data();
    void strayByteKeepsTheItems();
    void ordinaryFeeds_data();
    void ordinaryFeeds();
    void tolerantFeeds_data();
    void tolerantFeeds();
    void characterAcrossAPieceEdge_data();
    void characterAcrossAPieceEdge();
    void rssResultValues();
    void weather_data();
    void weather();
    void weatherResultValues();
    void rawTextDecoding_data();
    void rawTextDecoding();
    void bodyDecoding_data();
    void bodyDecoding();
};

namespace {

QString describe(const RSSParser::Item &item)
{
    return (item.hasTitle ? QStringLiteral("T[") + item.title + QLatin1Char(']') : QStringLiteral("-"))
        + QLatin1Char(' ')
        + (item.hasDescription ? QStringLiteral("D[") + item.description + QLatin1Char(']') : QStringLiteral("-"));
}

QStringList describeAll(const RSSParser &parser)
{
    QStringList all;
    for (const RSSParser::Item &item : parser.items)
        all << describe(item);
    return all;
}

// The items as the feed reader of earlier versions found them: Qt's SAX reader over the
// same handler, which skipped undeclared entities and read on.
QStringList describeAllAsBefore(const QByteArray &xml, QString *channelTitle)
{
    RSSParser parser;
    QBuffer reply;
    reply.setData(xml);
    reply.open(QIODevice::ReadOnly);
    QXmlInputSource source(&reply);
    QXmlSimpleReader reader;
    reader.setContentHandler(&parser);
    reader.parse(&source);
    *channelTitle = parser.channelTitle;
    return describeAll(parser);
}

// `data` compressed with the given zlib window bits (31 gzip, 15 zlib, -15 raw deflate).
QByteArray compressed(const QByteArray &data, int windowBits)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray utf16(const QString &text)
{
    return QByteArray("\xff\xfe", 2) + QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
}

} // namespace

void tst_NetworkFeeds::rssItemsInOrder()
{
    RSSParser parser;
    parser.parse("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>"
                 "<description>All the news</description>"
                 "<item><title>One</title><description>First</description></item>"
                 "<item><description>No title</description></item>"
                 "<item><title>Three</title></item>"
                 "</channel></rss>");
    QCOMPARE(describeAll(parser), QStringList({"T[One] D[First]", "- D[No title]", "T[Three] -"}));
    QCOMPARE(parser.channelTitle, QStringLiteral("News"));
}

void tst_NetworkFeeds::rssTexts_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("channelTitle");

    QTest::newRow("CDATA between line breaks kept whole")
        << QByteArray("<rss><channel><item><title>\n<![CDATA[Big <b>news</b>]]>\n</title>"
                      "<description>a &amp; b</description></item></channel></rss>")
        << QStringList({"T[\nBig <b>news</b>\n] D[a & b]"}) << QString();
    QTest::newRow("upper-case names")
        << QByteArray("<RSS><CHANNEL><TITLE>Loud</TITLE><ITEM><Title>x</Title><DESCRIPTION>y</DESCRIPTION></ITEM>"
                      "</CHANNEL></RSS>")
        << QStringList({"T[x] D[y]"}) << QStringLiteral("Loud");
    QTest::newRow("prefixed title ignored")
        << QByteArray("<rss xmlns:media=\"http://example.com/m\"><channel><item><media:title>no</media:title>"
                      "<description>d</description></item></channel></rss>")
        << QStringList({"- D[d]"}) << QString();
    QTest::newRow("image title is the channel title")
        << QByteArray("<rss><channel><title>Chan</title><item><title>i</title></item>"
                      "<image><title>Logo</title></image></channel></rss>")
        << QStringList({"T[i] -"}) << QStringLiteral("Logo");
    QTest::newRow("later title element replaces")
        << QByteArray("<rss><channel><item><title>a</title><title>b</title></item></channel></rss>")
        << QStringList({"T[b] -"}) << QString();
    QTest::newRow("empty title is no title")
        << QByteArray("<rss><channel><item><title></title><description/></item></channel></rss>")
        << QStringList({"- -"}) << QString();
    QTest::newRow("channel description not kept")
        << QByteArray("<rss><channel><description>about</description></channel></rss>")
        << QStringList() << QString();
    QTest::newRow("declared encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item><title>caf\xe9</title>"
                      "</item></channel></rss>")
        << QStringList({QStringLiteral("T[caf\u00e9] -")}) << QString();
    QTest::newRow("not XML") << QByteArray("<html><body>Oops") << QStringList() << QString();
    QTest::newRow("empty") << QByteArray() << QStringList() << QString();
}

void tst_NetworkFeeds::rssTexts()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, items);
    QFETCH(QString, channelTitle);

    RSSParser parser;
    parser.parse(xml);
    QCOMPARE(describeAll(parser), items);
    QCOMPARE(parser.channelTitle, channelTitle);
}

void tst_NetworkFeeds::rssBrokenDocumentKeepsWhatWasRead()
{
    RSSParser parser;
    parser.parse("<rss><channel><title>C</title><item><title>one</title></item><item><title>tw");
    QCOMPARE(parser.items.size(), 2);
    QCOMPARE(describe(parser.items.at(0)), QStringLiteral("T[one] -"));
    QCOMPARE(parser.channelTitle, QStringLiteral("C"));
}

void tst_NetworkFeeds::deepDocumentIsBrokenOff_data()
{
    QTest::addColumn<int>("levels"); // elements nested between the channel and the last item
    QTest::addColumn<QStringList>("items");

    // The channel is at depth 2, so the last item's title is at depth levels + 4.
    const int limit = OutsideXmlReader::MaxDepth;
    QTest::newRow("title at the limit") << limit - 4 << QStringList({"T[before] -", "T[deep] -"});
    QTest::newRow("title one past the limit") << limit - 3 << QStringList({"T[before] -", "- -"});
    // Deep enough to overflow a reader that recursed for each level.
    QTest::newRow("100000 levels") << 100000 << QStringList({"T[before] -"});
}

void tst_NetworkFeeds::deepDocumentIsBrokenOff()
{
    QFETCH(int, levels);
    QFETCH(QStringList, items);

    const QByteArray ns = "xmlns:yweather=\"http://xml.weather.yahoo.com/ns/rss/1.0\"";
    const QByteArray xml = "<rss " + ns + "><channel><title>C</title><yweather:location city=\"Oslo\"/>"
                           "<item><title>before</title></item>"
        + QByteArray("<x>").repeated(levels) + "<item><title>deep</title></item><yweather:location city=\"Deep\"/>"
        + QByteArray("</x>").repeated(levels) + "</channel></rss>";
    RSSParser rss;
    rss.parse(xml);
    QCOMPARE(describeAll(rss), items);
    QCOMPARE(rss.channelTitle, QStringLiteral("C"));
    // The weather parser reads through the same reader: what came before the break stays.
    WeatherParser weather;
    weather.parse(xml);
    QCOMPARE(weather.result.value(QStringLiteral("city")).toString(),
             QLatin1String(levels + 4 <= OutsideXmlReader::MaxDepth ? "Deep" : "Oslo"));
}

// A feed may declare entities of plain text (as "&#160;" for "nbsp"), but what they
// expand to is bounded: a text or a tag that would grow past the longest token ends the
// feed there (an entity of 4,000 characters named 20,000 times expanded to 822 MB and
// blocked the GUI thread for 80 KB of feed; 2.1 MB aborted the engine on the network
// thread), and an entity text longer than a declaration may hold is no feed at all.
void tst_NetworkFeeds::declaredEntitiesAreBounded_data()
{
    QTest::addColumn<int>("length"); // of the entity's text
    QTest::addColumn<int>("uses");
    QTest::addColumn<int>("items"); // read
    QTest::addColumn<QString>("title"); // the channel's
    QTest::newRow("1,000 characters named twice") << 1000 << 2 << 1 << QStringLiteral("C");
    QTest::newRow("1,000 characters named 20,000 times") << 1000 << 20000 << 1 << QStringLiteral("C");
    QTest::newRow("4,000 characters named twice") << 4000 << 2 << 0 << QString();
}

void tst_NetworkFeeds::declaredEntitiesAreBounded()
{
    QFETCH(int, length);
    QFETCH(int, uses);
    QFETCH(int, items);
    QFETCH(QString, title);
    const QByteArray ns = "xmlns:yweather=\"http://xml.weather.yahoo.com/ns/rss/1.0\"";
    const QByteArray head = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"" + QByteArray(length, 'x') + "\">]>";
    const QByteArray named = QByteArray("&e;").repeated(uses);
    const bool whole = length * uses <= OutsideXmlReader::MaxToken && length <= 1024;
    RSSParser rss;
    rss.parse(head + "<rss><channel><title>C</title><item><title>" + named + "</title></item></channel></rss>");
    QCOMPARE(rss.items.size(), items);
    QCOMPARE(rss.channelTitle, title);
    if (whole)
        QCOMPARE(rss.items.at(0).title, QString(length * uses, QLatin1Char('x')));
    else if (items > 0)
        QVERIFY(!rss.items.at(0).hasTitle);
    WeatherParser weather;
    weather.parse(head + "<rss " + ns + "><yweather:location city=\"" + named + "\" country=\"&e;\"/></rss>");
    QCOMPARE(weather.result.value(QStringLiteral("city")).toString(),
             whole ? QString(length * uses, QLatin1Char('x')) : QString());
}

void tst_NetworkFeeds::hostileFeedIsBroken_data()
{
    QTest::addColumn<QByteArray>("body");
    // At the default body bound.
    for (const HostileXml::Document &d : HostileXml::documents("rss", "channel", 16 * 1024 * 1024))
        QTest::newRow(d.name) << d.bytes;
}

// Every document made to get past the bounds of an outside document is a broken feed of
// which nothing is read, through the values each request kind hands back.
void tst_NetworkFeeds::hostileFeedIsBroken()
{
    QFETCH(QByteArray, body);
    QCOMPARE(KSRSSRequest::resultValues(body), QVariantList({false, QVariantList(), QString()}));
    QCOMPARE(KSWeatherRequest::resultValues(body), QVariantList({false, QVariantMap()}));
}

void tst_NetworkFeeds::largeFeedsAreBounded_data()
{
    QTest::addColumn<QByteArray>("body");
    for (const HostileXml::Document &d :
         HostileXml::largeDocuments("rss", "item", 16 * 1024 * 1024, OutsideXmlReader::MaxAttributes))
        QTest::newRow(d.name) << d.bytes;
}

// Bodies as large as the default bound that make much of their size: items stop at the
// parser's bound, and the weather finds nothing.
void tst_NetworkFeeds::largeFeedsAreBounded()
{
    QFETCH(QByteArray, body);
    const QVariantList rss = KSRSSRequest::resultValues(body);
    QCOMPARE(rss.value(0), QVariant(false));
    QVERIFY(rss.value(1).toList().size() <= RSSParser::MaxItems);
    QCOMPARE(KSWeatherRequest::resultValues(body), QVariantList({false, QVariantMap()}));
}

void tst_NetworkFeeds::strayByteKeepsTheItems_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("at"); // the item whose title holds a Latin-1 byte
    QTest::newRow("item 21 of 22") << 22 << 20;
    QTest::newRow("after item 2,000") << 2200 << 2000;
}

// A feed declared UTF-8 with one Latin-1 byte, as feeds written by hand often have: the
// byte reads as U+FFFD and every item is kept, the channel's title too (one such byte in
// item 21 of 22 gave no item at all, and one after item 2,000 lost the block before it).
void tst_NetworkFeeds::strayByteKeepsTheItems()
{
    QFETCH(int, items);
    QFETCH(int, at);
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss><channel><title>News</title>\n";
    for (int i = 0; i < items; ++i)
        feed += "<item><title>t" + QByteArray::number(i) + (i == at ? "caf\xe9" : "") + "</title></item>\n";
    feed += "</channel></rss>\n";
    const QVariantList values = KSRSSRequest::resultValues(feed);
    QCOMPARE(values.value(2).toString(), QStringLiteral("News"));
    const QVariantList read = values.value(1).toList();
    QCOMPARE(read.size(), items);
    QCOMPARE(read.at(at).toMap().value(QStringLiteral("title")).toString(),
             QStringLiteral("t%1caf\ufffd").arg(at));
    QCOMPARE(read.last().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("t%1").arg(items - 1));

    const QByteArray weather = "<rss><yweather:location city=\"Z\xfcrich\" country=\"CH\"/></rss>";
    const QVariantMap properties = KSWeatherRequest::resultValues(weather).value(1).toMap();
    QCOMPARE(properties.value(QStringLiteral("city")).toString(), QStringLiteral("Z\ufffdrich"));
    QCOMPARE(properties.value(QStringLiteral("country")).toString(), QStringLiteral("CH"));
}

// What a feed hands on is bounded whatever the body holds: 2.3 million empty items took
// 525 MB, a 50 MB title 530 MB. The first MaxItems items are kept; a text is cut at
// MaxText characters; a title inside a dropped item is no channel title.
void tst_NetworkFeeds::rssResultIsBounded()
{
    const int max = RSSParser::MaxItems;
    RSSParser many;
    many.parse("<rss><channel><title>C</title>" + QByteArray("<item/>").repeated(max - 1)
               + "<item><title>last</title></item><item><title>dropped</title></item>"
               + QByteArray("<item/>").repeated(1000) + "</channel></rss>");
    QCOMPARE(many.items.size(), max);
    QCOMPARE(describe(many.items.last()), QStringLiteral("T[last] -"));
    QCOMPARE(many.channelTitle, QStringLiteral("C"));

    const int text = FeedReader::MaxText;
    RSSParser long_;
    long_.parse("<rss><channel><title>" + QByteArray(text + 10, 'c') + "</title><item><title>"
                + QByteArray(text - 2, 't') + "<![CDATA[abcd]]>" + QByteArray(100, 't') + "</title><description>"
                + QByteArray(3 * text, 'd') + "</description></item></channel></rss>");
    QCOMPARE(long_.channelTitle, QString(text, QLatin1Char('c')));
    QCOMPARE(long_.items.at(0).title, QString(text - 2, QLatin1Char('t')) + QStringLiteral("ab"));
    QCOMPARE(long_.items.at(0).description, QString(text, QLatin1Char('d')));

    WeatherParser weather;
    weather.parse("<rss><yweather:location city=\"" + QByteArray(text + 1, 'o') + "\"/></rss>");
    QCOMPARE(weather.result.value(QStringLiteral("city")).toString(), QString(text, QLatin1Char('o')));
}

// Ordinary feeds keep every item a tolerant reader keeps. Where the earlier reader read the
// same, its items are the reference; an undeclared HTML entity (which stopped the streaming
// reader after the first item) stands for its character, an unknown name for its own text;
// a declared encoding Qt does not know (which gave nothing) is read as UTF-8.
void tst_NetworkFeeds::ordinaryFeeds_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("channelTitle");
    QTest::addColumn<bool>("asBefore"); // the earlier reader found the same (it read no UTF-16)

    QTest::newRow("RSS 2.0")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>Daily</title>"
                      "<atom:link href=\"http://example.com/feed\" rel=\"self\"/>\n"
                      "<item><title>One &amp; two</title><description><![CDATA[<p>Hi</p>]]></description>"
                      "<guid>1</guid></item>\n<item><title>Caf\xc3\xa9</title><description>d2</description></item>"
                      "</channel></rss>")
        << QStringList({"T[One & two] D[<p>Hi</p>]", QStringLiteral("T[Caf\u00e9] D[d2]")}) << QStringLiteral("Daily")
        << true;
    QTest::newRow("RDF")
        << QByteArray("<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                      "xmlns=\"http://purl.org/rss/1.0/\"><channel rdf:about=\"x\"><title>RDF chan</title>"
                      "<items><rdf:Seq><rdf:li rdf:resource=\"a\"/></rdf:Seq></items></channel>"
                      "<item rdf:about=\"a\"><title>A</title><description>first</description></item>"
                      "<item rdf:about=\"b\"><title>B</title></item></rdf:RDF>")
        << QStringList({"T[A] D[first]", "T[B] -"}) << QStringLiteral("RDF chan") << true;
    QTest::newRow("Atom-like")
        << QByteArray("<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom</title>"
                      "<entry><title>E</title><summary>s</summary></entry></feed>")
        << QStringList() << QStringLiteral("E") << true;
    QTest::newRow("Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>L\xe4nder</title>"
                      "<item><title>\xc0 la une</title></item><item><title>deux</title></item></channel></rss>")
        << QStringList({QStringLiteral("T[\u00c0 la une] -"), "T[deux] -"}) << QStringLiteral("L\u00e4nder") << true;
    QTest::newRow("UTF-16")
        << utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><title>\u65e5\u672c</title>"
                                "<item><title>a</title></item><item><title>b</title></item></channel></rss>"))
        << QStringList({"T[a] -", "T[b] -"}) << QStringLiteral("\u65e5\u672c") << false;
    QTest::newRow("undeclared HTML entities")
        << QByteArray("<rss><channel><title>It&rsquo;s</title><item><title>a&nbsp;b</title></item>"
                      "<item><title>&eacute;t&eacute;</title></item><item><title>three &hellip;</title></item>"
                      "</channel></rss>")
        << QStringList({QStringLiteral("T[a\u00a0b] -"), QStringLiteral("T[\u00e9t\u00e9] -"),
                        QStringLiteral("T[three \u2026] -")})
        << QStringLiteral("It\u2019s") << false;
    QTest::newRow("unknown entity as its text")
        << QByteArray("<rss><channel><item><title>x &bogus; y</title></item><item><title>2</title></item>"
                      "</channel></rss>")
        << QStringList({"T[x &bogus; y] -", "T[2] -"}) << QString() << false;
    QTest::newRow("unknown encoding read as UTF-8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><rss><channel><title>T</title>"
                      "<item><title>caf\xc3\xa9</title></item><item><title>2</title></item></channel></rss>")
        << QStringList({QStringLiteral("T[caf\u00e9] -"), "T[2] -"}) << QStringLiteral("T") << false;
}

void tst_NetworkFeeds::ordinaryFeeds()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, items);
    QFETCH(QString, channelTitle);
    QFETCH(bool, asBefore);

    RSSParser parser;
    parser.parse(xml);
    QCOMPARE(describeAll(parser), items);
    QCOMPARE(parser.channelTitle, channelTitle);
    QString titleBefore;
    const QStringList before = describeAllAsBefore(xml, &titleBefore);
    if (asBefore) {
        QCOMPARE(before, items);
        QCOMPARE(titleBefore, channelTitle);
    } else {
        // Never fewer items than the earlier reader kept.
        QVERIFY(before.size() <= items.size());
    }
}

// Feeds as scripted servers and hand-written sites send them, which tolerant feed readers
// read and Qt's reader refuses (each gave no item, or only the items before the fault):
// whitespace before the XML declaration, a "&" that starts no reference, and a document
// type that declares entities of plain text. Every item is read; a document type that
// declares anything else is still refused.
void tst_NetworkFeeds::tolerantFeeds_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("lastTitle");
    QTest::addColumn<QString>("channelTitle");

    // An RSS 2.0 feed of ten items: `head` before its root, `title` and `link` (with %1 for
    // the item's number) in each item.
    const auto rss2 = [](const QByteArray &head, const QByteArray &title, const QByteArray &link) {
        QByteArray feed = head + "<rss version=\"2.0\">\n<channel>\n  <title>Caf\xe9 news</title>\n"
                                 "  <link>http://example.com/</link>\n  <description>Daily</description>\n";
        for (int i = 1; i <= 10; ++i) {
            const QByteArray n = QByteArray::number(i);
            feed += "  <item>\n    <title>" + QByteArray(title).replace("%1", n) + "</title>\n    <link>"
                + QByteArray(link).replace("%1", n) + "</link>\n    <description>Story " + n
                + " of the day.</description>\n    <pubDate>Mon, 03 Mar 2008 10:0" + n
                + ":00 GMT</pubDate>\n    <guid isPermaLink=\"false\">news-" + n + "</guid>\n  </item>\n";
        }
        return feed + "</channel>\n</rss>\n";
    };
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    const QByteArray plainTitle = "Story %1";
    const QByteArray plainLink = "http://example.com/story?id=%1&amp;from=rss";
    const QString cafe = QStringLiteral("Caf\u00e9 news");

    QTest::newRow("a line break before the declaration")
        << rss2("\n" + latin1, plainTitle, plainLink) << 10 << QStringLiteral("Story 10") << cafe;
    QTest::newRow("spaces and line breaks before the declaration")
        << rss2("  \r\n\r\n\t" + latin1, plainTitle, plainLink) << 10 << QStringLiteral("Story 10") << cafe;
    QTest::newRow("a bare & in links and titles")
        << rss2(latin1, "Tom & Jerry, part %1", "http://example.com/story?id=%1&from=rss&x") << 10
        << QStringLiteral("Tom & Jerry, part 10") << cafe;
    QTest::newRow("a bare & before a name")
        << rss2(latin1, "Q&A %1: R&D", plainLink) << 10 << QStringLiteral("Q&A 10: R&D") << cafe;
    QTest::newRow("entities of plain text declared")
        << rss2(latin1 + "<!DOCTYPE rss [\n  <!ENTITY nbsp \"&#160;\">\n  <!ENTITY mdash \"&#x2014;\">\n"
                         "  <!ENTITY site \"Example News\">\n]>\n",
                "&site;&nbsp;&mdash; story %1", plainLink)
        << 10 << QStringLiteral("Example News\u00a0\u2014 story 10") << cafe;
    QTest::newRow("all three at once")
        << rss2(" \n" + latin1 + "<!DOCTYPE rss [<!ENTITY nbsp \"&#160;\">]>", "A&nbsp;& B %1",
                "http://example.com/?id=%1&x=1")
        << 10 << QStringLiteral("A\u00a0& B 10") << cafe;
    QTest::newRow("RDF with a line break and a bare &")
        << QByteArray("\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">\n"
                      "<channel rdf:about=\"http://example.com/?a=1&b=2\"><title>R&D</title></channel>\n"
                      "<item rdf:about=\"a\"><title>One & two</title></item>\n"
                      "<item rdf:about=\"b\"><title>Three</title></item>\n</rdf:RDF>\n")
        << 2 << QStringLiteral("Three") << QStringLiteral("R&D");
    // Each undeclared entity is asked about on its own: a text holds as many as its own
    // characters and their cost allow, as much work as the longest text.
    const int most = OutsideXmlReader::MaxToken / (6 + OutsideXmlScanner::ReferenceCost);
    for (const int references : {most, most + 1}) {
        QTest::addRow("%d HTML entities in a title", references)
            << "<rss><channel><title>C</title><item><title>" + QByteArray("&nbsp;").repeated(references)
                + "</title></item></channel></rss>"
            << 1 << (references == most ? QString(references, QChar(0xa0)) : QString()) << QStringLiteral("C");
    }
    // Refused as before: no item.
    QTest::newRow("a parameter entity declared")
        << rss2(latin1 + "<!DOCTYPE rss [<!ENTITY % p \"x\">]>", plainTitle, plainLink) << 0 << QString() << QString();
    QTest::newRow("an entity of markup declared")
        << rss2(latin1 + "<!DOCTYPE rss [<!ENTITY b \"<b>x</b>\">]>", "&b; %1", plainLink) << 0 << QString()
        << QString();
}

void tst_NetworkFeeds::tolerantFeeds()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, items);
    QFETCH(QString, lastTitle);
    QFETCH(QString, channelTitle);
    const QVariantList values = KSRSSRequest::resultValues(xml);
    const QVariantList read = values.value(1).toList();
    QCOMPARE(read.size(), items);
    if (items > 0)
        QCOMPARE(read.last().toMap().value(QStringLiteral("title")).toString(), lastTitle);
    QCOMPARE(values.value(2).toString(), channelTitle);
}

void tst_NetworkFeeds::characterAcrossAPieceEdge_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<int>("offset");
    // U+1F600 at every byte offset a UTF-16 character can take around the 64 KiB edge of
    // the reader's first piece: wholly before it, its halves on either side, after it.
    for (const char *codec : {"UTF-16LE", "UTF-16BE"}) {
        for (int offset = 65532; offset <= 65538; offset += 2)
            QTest::addRow("%s at %d", codec, offset) << QByteArray(codec) << offset;
    }
}

// An emoji in a UTF-16 feed is read whole wherever it falls (it became "?" when its halves
// fell into two pieces of the reader's).
void tst_NetworkFeeds::characterAcrossAPieceEdge()
{
    QFETCH(QByteArray, codec);
    QFETCH(int, offset);
    const QString head = QStringLiteral("<rss><channel><item><title>");
    const QString title = QString((offset - 2) / 2 - head.size(), QLatin1Char('x')).right(8)
        + QStringLiteral("\U0001F600 smile");
    const QString feed = head + QString((offset - 2) / 2 - head.size() - 8, QLatin1Char(' ')) + title
        + QStringLiteral("</title></item><item><title>\U0001F600</title></item></channel></rss>");
    // Qt's UTF-16 encoders write a mark of their own unless told not to.
    const std::unique_ptr<QTextEncoder> wide(QTextCodec::codecForName(codec)->makeEncoder(QTextCodec::IgnoreHeader));
    const QByteArray body = QByteArray(codec == "UTF-16LE" ? "\xff\xfe" : "\xfe\xff", 2) + wide->fromUnicode(feed);
    QCOMPARE(body.mid(offset, 4), wide->fromUnicode(QStringLiteral("\U0001F600")));
    const QVariantList read = KSRSSRequest::resultValues(body).value(1).toList();
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).toMap().value(QStringLiteral("title")).toString().trimmed(), title);
    QCOMPARE(read.at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("\U0001F600"));
}

void tst_NetworkFeeds::rssResultValues()
{
    const QVariantList values = KSRSSRequest::resultValues(
        "<rss><channel><title>C</title><item><title>t</title></item><item><description>d</description></item>"
        "</channel></rss>");
    QCOMPARE(values.size(), 3);
    QCOMPARE(values.at(0), QVariant(false));
    const QVariantList items = values.at(1).toList();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toMap(), QVariantMap({{"title", "t"}}));
    QCOMPARE(items.at(1).toMap(), QVariantMap({{"description", "d"}}));
    QCOMPARE(values.at(2), QVariant(QStringLiteral("C")));

    // Not XML: no items, no title, still a success.
    QCOMPARE(KSRSSRequest::resultValues("Service Unavailable"), QVariantList({false, QVariantList(), QString()}));
}

void tst_NetworkFeeds::weather_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QVariantMap>("result");

    const QByteArray ns = "xmlns:yweather=\"http://xml.weather.yahoo.com/ns/rss/1.0\"";
    QTest::newRow("full table")
        << QByteArray("<rss " + ns + "><channel>"
                      "<yweather:location city=\"Sunnyvale\" region=\"CA\" country=\"US\"/>"
                      "<yweather:units temperature=\"F\" distance=\"mi\" pressure=\"in\" speed=\"mph\"/>"
                      "<yweather:wind chill=\"50\" direction=\"247.5\" speed=\"7\"/>"
                      "<yweather:atmosphere humidity=\"80\" visibility=\"9.9\" pressure=\"30\" rising=\"1\"/>"
                      "<item><yweather:condition text=\"Fair\" code=\"34\" temp=\"51\" date=\"x\"/>"
                      "<yweather:forecast day=\"Mon\" low=\"46\" high=\"59\" text=\"Sunny\" code=\"32\"/>"
                      "</item></channel></rss>")
        << QVariantMap({{"city", "Sunnyvale"}, {"country", "US"}, {"tempUnit", "F"}, {"distUnit", "mi"},
                        {"pressUnit", "in"}, {"speedUnit", "mph"}, {"windDirection", 247.5}, {"windSpeed", 7.0},
                        {"humidity", 80}, {"visibility", "9.9"}, {"pressure", 30}, {"condition", "Fair"},
                        {"conditionCode", 34}, {"currentTemp", 51}, {"low", 46}, {"high", 59},
                        {"fcondition", "Sunny"}, {"fconditionCode", 32}});
    QTest::newRow("decimal point in integers gives 0")
        << QByteArray("<rss " + ns + "><yweather:atmosphere humidity=\"80.5\" pressure=\"29.9\"/>"
                      "<yweather:condition temp=\"51.2\" code=\"x\"/><yweather:wind speed=\"fast\"/></rss>")
        << QVariantMap({{"humidity", 0}, {"pressure", 0}, {"currentTemp", 0}, {"conditionCode", 0},
                        {"windSpeed", 0.0}});
    QTest::newRow("non-finite numbers give 0")
        << QByteArray("<rss " + ns + "><yweather:wind speed=\"nan\" direction=\"-inf\"/>"
                      "<yweather:atmosphere humidity=\"NaN\"/></rss>")
        << QVariantMap({{"windSpeed", 0.0}, {"windDirection", 0.0}, {"humidity", 0}});
    QTest::newRow("second forecast wins")
        << QByteArray("<rss " + ns + "><yweather:forecast low=\"1\" high=\"2\" text=\"a\" code=\"3\"/>"
                      "<yweather:forecast low=\"4\" high=\"5\" text=\"b\" code=\"6\"/></rss>")
        << QVariantMap({{"low", 4}, {"high", 5}, {"fcondition", "b"}, {"fconditionCode", 6}});
    QTest::newRow("element case free, attribute names exact")
        << QByteArray("<rss " + ns + "><Yweather:condition Text=\"no\" TEMP=\"9\" code=\"3\"/></rss>")
        << QVariantMap({{"conditionCode", 3}});
    QTest::newRow("no yweather element")
        << QByteArray("<rss><channel><title>t</title><condition text=\"x\"/></channel></rss>") << QVariantMap();
    QTest::newRow("broken document keeps what was read")
        << QByteArray("<rss " + ns + "><yweather:location city=\"Oslo\"/><yweather:condition text=\"Snow")
        << QVariantMap({{"city", "Oslo"}});
    QTest::newRow("not XML") << QByteArray("<<>>") << QVariantMap();
    // As tolerant feed readers read them: whitespace before the declaration, a bare "&",
    // an entity of plain text.
    QTest::newRow("whitespace before the declaration")
        << QByteArray("\r\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<rss " + ns
                      + "><yweather:location city=\"Z\xfcrich\"/></rss>")
        << QVariantMap({{"city", QStringLiteral("Z\u00fcrich")}});
    QTest::newRow("a bare & in an attribute")
        << QByteArray("<rss " + ns + "><link href=\"http://example.com/?w=1&u=c\"/>"
                      "<yweather:location city=\"Rock & Roll\" country=\"US\"/></rss>")
        << QVariantMap({{"city", "Rock & Roll"}, {"country", "US"}});
    QTest::newRow("an entity of plain text")
        << QByteArray("<!DOCTYPE rss [<!ENTITY deg \"&#176;\">]><rss " + ns
                      + "><yweather:condition text=\"5&deg; and fair\" temp=\"5\"/></rss>")
        << QVariantMap({{"condition", QStringLiteral("5\u00b0 and fair")}, {"currentTemp", 5}});
}

void tst_NetworkFeeds::weather()
{
    QFETCH(QByteArray, xml);
    QFETCH(QVariantMap, result);

    WeatherParser parser;
    parser.parse(xml);
    QCOMPARE(parser.result, result);
    // The types survive, not only the texts: integers stay integers, speeds doubles.
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        QCOMPARE(parser.result.value(it.key()).userType(), it.value().userType());
}

void tst_NetworkFeeds::weatherResultValues()
{
    QCOMPARE(KSWeatherRequest::resultValues("<x/>"), QVariantList({false, QVariantMap()}));
}

void tst_NetworkFeeds::rawTextDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("hello\r\nworld") << QStringLiteral("hello\r\nworld");
    QTest::newRow("UTF-16 with byte-order mark") << QByteArray("\xff\xfeh\0i\0", 6) << QStringLiteral("hi");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xef\xbb\xbf\xc3\xa9") << QStringLiteral("\u00e9");
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_NetworkFeeds::rawTextDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    QCOMPARE(KSRawRequest::resultValues(body), QVariantList({false, text}));
}

// Compressed bodies, fed in the pieces a server's reads may bring: a body is complete only
// when its stream reached its end (a gzip body cut in half was a success with half its
// text); a gzip body of several members is read whole (only the first was read); a raw
// "deflate" body whose first read is one byte is decoded (the raw fallback was decided on
// that byte, and the body could not be decoded).
void tst_NetworkFeeds::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("firstPiece"); // bytes of the first read; the rest comes in one
    QTest::addColumn<QByteArray>("body"); // when complete
    QTest::addColumn<bool>("complete");

    const QByteArray text = "0123456789 the quick brown fox jumps over the lazy dog";
    const QByteArray gzip = compressed(text, 31);
    const QByteArray raw = compressed(text, -15);
    QTest::newRow("gzip") << QByteArray("gzip") << gzip << 1 << text << true;
    QTest::newRow("gzip cut in half") << QByteArray("gzip") << gzip.left(gzip.size() / 2) << 3 << QByteArray() << false;
    QTest::newRow("gzip without its trailer") << QByteArray("gzip") << gzip.left(gzip.size() - 4) << 5 << text << false;
    QTest::newRow("two gzip members") << QByteArray("gzip") << gzip + compressed("second", 31) << 7
                                      << text + "second" << true;
    QTest::newRow("member boundary in a read") << QByteArray("gzip") << gzip + compressed("second", 31)
                                               << gzip.size() + 1 << text + "second" << true;
    QTest::newRow("zeros after the member") << QByteArray("gzip") << gzip + QByteArray(8, '\0') << 1 << text << true;
    QTest::newRow("second member cut") << QByteArray("gzip") << gzip + compressed("second", 31).left(12) << 2
                                       << text << false;
    QTest::newRow("raw deflate, one byte first") << QByteArray("deflate") << raw << 1 << text << true;
    QTest::newRow("zlib deflate, one byte first") << QByteArray("deflate") << compressed(text, 15) << 1 << text << true;
    QTest::newRow("raw deflate cut") << QByteArray("deflate") << raw.left(raw.size() / 2) << 1 << QByteArray() << false;
    QTest::newRow("one byte of deflate") << QByteArray("deflate") << raw.left(1) << 1 << QByteArray() << false;
    QTest::newRow("nothing") << QByteArray("gzip") << QByteArray() << 0 << QByteArray() << true;
    QTest::newRow("identity") << QByteArray() << text << 1 << text << true;
}

void tst_NetworkFeeds::bodyDecoding()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, data);
    QFETCH(int, firstPiece);
    QFETCH(QByteArray, body);
    QFETCH(bool, complete);

    BodyDecoder decoder;
    decoder.begin(coding, 1024 * 1024);
    const int first = qMin(firstPiece, data.size());
    QCOMPARE(decoder.feed(data.constData(), first), BodyDecoder::Ok);
    QCOMPARE(decoder.feed(data.constData() + first, data.size() - first), BodyDecoder::Ok);
    QCOMPARE(decoder.complete(), complete);
    if (complete)
        QCOMPARE(decoder.body, body);
}

QTEST_GUILESS_MAIN(tst_NetworkFeeds)
#include "tst_NetworkFeeds.moc"
