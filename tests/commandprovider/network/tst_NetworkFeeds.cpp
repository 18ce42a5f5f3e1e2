#include "KSRSSRequest.h"
#include "KSRawRequest.h"
#include "KSWeatherRequest.h"
#include "FeedReader.h"
#include "RSSParser.h"
#include "WeatherParser.h"

#include <QTextCodec>
#include <QtTest>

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
    void rssResultValues();
    void weather_data();
    void weather();
    void weatherResultValues();
    void rawTextDecoding_data();
    void rawTextDecoding();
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
    const int limit = FeedReader::MaxDepth;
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
             QLatin1String(levels + 4 <= FeedReader::MaxDepth ? "Deep" : "Oslo"));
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

QTEST_GUILESS_MAIN(tst_NetworkFeeds)
#include "tst_NetworkFeeds.moc"
