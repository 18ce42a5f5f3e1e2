// The bounded reading of XML documents from outside: which documents pass the depth and
// entity-text bounds and which are refused (a table of shapes, with the ways markup can
// hide from a plain count: comments, CDATA, quoted '>', entities that hold elements,
// character references that become markup, UTF-16), and that a refused document reaches
// neither a SAX handler nor a DOM document while the SAX and DOM readers still read what
// is within the bounds. It does not assert how long measuring takes.

#include "OutsideXml.h"

#include <QDomDocument>
#include <QTextCodec>
#include <QXmlDefaultHandler>
#include <QtTest>

namespace {

// Builds depth nested a elements around inner, for example nested(2, "x") is "<a><a>x</a></a>";
// each "<a>" is three bytes, which placeOfTheFault uses to work out a column.
QByteArray nested(int depth, const QByteArray &inner = QByteArray())
{
    return QByteArray("<a>").repeated(depth) + inner + QByteArray("</a>").repeated(depth);
}

// A document declaring `declarations` in its internal subset.
QByteArray withSubset(const QByteArray &declarations, const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [" + declarations + "]>\n<r>" + body + "</r>";
}

QByteArray utf16(const QByteArray &utf8)
{
    // The FF FE mark gives the byte order, so the UTF-16LE rows need no encoding declaration.
    QTextCodec *codec = QTextCodec::codecForName("UTF-16LE");
    return QByteArray("\xff\xfe", 2) + codec->fromUnicode(QString::fromUtf8(utf8));
}

// Counts the start elements a reader delivers and keeps each fatal error message, so a test can
// show that a refused document reached no handler.
struct CountingHandler : QXmlDefaultHandler
{
    bool startElement(const QString &, const QString &, const QString &, const QXmlAttributes &) override
    {
        ++elements;
        return true;
    }
    bool fatalError(const QXmlParseException &exception) override
    {
        errors << exception.message();
        // Returning false ends the reading at the first fatal error, so one refusal leaves exactly
        // one message.
        return false;
    }
    int elements = 0;
    QStringList errors;
};

} // namespace

class tst_OutsideXml : public QObject
{
    Q_OBJECT

private slots:
    void measure_data();
    void measure();
    void refusedReachesNoReader_data();
    void refusedReachesNoReader();
    void readersReadWhatIsWithin();
    void placeOfTheFault();
};

void tst_OutsideXml::measure_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ok");

    const QByteArray big(4000, 'x');
    const QByteArray entity = "<!ENTITY e \"" + big + "\">";
    const int max = OutsideXml::MaxDepth;

    QTest::newRow("plain") << QByteArray("<r><a x=\"1\">t</a><b/></r>") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("at the depth bound") << nested(max) << true;
    QTest::newRow("one past the depth bound") << nested(max + 1) << false;
    QTest::newRow("100,000 deep") << nested(100000) << false;
    QTest::newRow("100,000 deep, never closed") << QByteArray("<a>").repeated(100000) << false;
    // nested(max - 1) plus self-closing b elements never goes past max, however many there are,
    // because each b ends where it starts.
    QTest::newRow("empty elements do not nest") << nested(max - 1, QByteArray("<b/>").repeated(1000)) << true;
    QTest::newRow("empty element with attributes") << nested(max - 1, "<b x='1' y=\"/\" />") << true;
    // The '/' inside the value does not make the tag empty, so b opens level max + 1.
    QTest::newRow("'/' inside a value is no empty element") << nested(max, "<b x=\"/\">t</b>") << false;
    QTest::newRow("'>' and '<' inside values") << nested(max - 1, "<b x=\"></a></a>\"/>") << true;
    QTest::newRow("markup in comments, CDATA and instructions")
        << nested(max, "<!-- <a><a> --><![CDATA[<a><a>]]><?pi <a> ?>") << true;
    // The end tags inside the comment do not lower the depth: the first a plus max more makes max
    // + 1.
    QTest::newRow("end tags in a comment do not hide depth")
        << QByteArray("<a><!-- ") + QByteArray("</a>").repeated(max) + " -->" + QByteArray("<a>").repeated(max) << false;
    QTest::newRow("BOM, declaration and DOCTYPE") << "\xef\xbb\xbf<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"x.dtd\">" + nested(max) << true;

    QTest::newRow("UTF-16 within") << utf16(nested(max)) << true;
    QTest::newRow("UTF-16 too deep") << utf16(nested(max + 1)) << false;
    // Even with no mark, the declaration and the body are all encoded as UTF-16LE; fromLatin1 is
    // enough because nested is ASCII.
    QTest::newRow("UTF-16 declared, no BOM, too deep")
        << QTextCodec::codecForName("UTF-16LE")->fromUnicode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")
                                                              + QString::fromLatin1(nested(max + 1)))
        << false;

    // 100 uses of a 4000-character entity give 400,000 characters and are read. The next row's
    // 2000 uses give 8,000,000 and are refused.
    QTest::newRow("entity used a few times") << withSubset(entity, QByteArray("&e;").repeated(100)) << true;
    QTest::newRow("entity used past the text bound") << withSubset(entity, QByteArray("&e;").repeated(2000)) << false;
    // 400 tags with five references each also give 8,000,000 characters, so expansions in
    // attribute values count toward the same bound.
    QTest::newRow("entity in attribute values")
        << withSubset(entity, QByteArray("<b v=\"&e;&e;&e;&e;&e;\"/>").repeated(400)) << false;
    // Each entity holds ten of the one before: a is 100, b 1000, c 10^4, d 10^5 and f 10^6
    // characters, so five uses of f give 5,000,000.
    QTest::newRow("nested entities (laughs)")
        << withSubset("<!ENTITY a \"" + QByteArray(100, 'l') + "\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY f \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">",
                      "&f;&f;&f;&f;&f;")
        << false;
    // Only expansion that is actually used counts, so declaring g, at 10^7 characters, without
    // using it is accepted.
    QTest::newRow("laughs declared, never used")
        << withSubset("<!ENTITY a \"" + QByteArray(100, 'l') + "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                      "<!ENTITY f \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">",
                      "t")
        << true;
    QTest::newRow("entity referring to itself") << withSubset("<!ENTITY e \"x&e;\">", "&e;") << false;
    QTest::newRow("attribute defaults on every element")
        << withSubset("<!ATTLIST b v CDATA \"" + big + "\">", QByteArray("<b/>").repeated(2000)) << false;
    QTest::newRow("few attribute defaults") << withSubset("<!ATTLIST b v CDATA \"dflt\">", "<b/><b/>") << true;
    QTest::newRow("parameter entity reference")
        << withSubset("<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;", "&e;") << false;
    // The entity's 100 levels, max - 101 wrapping levels and the root r add up to exactly max; the
    // next row's max - 100 reaches max + 1.
    QTest::newRow("entity holding elements, used deep")
        << withSubset("<!ENTITY e \"" + nested(100) + "\">", nested(max - 101, "&e;")) << true;
    QTest::newRow("entity holding elements, used too deep")
        << withSubset("<!ENTITY e \"" + nested(100) + "\">", nested(max - 100, "&e;")) << false;
    // &#60; and &#x3e; are '<' and '>', so the entity's text holds max + 1 start tags, and the
    // count has to see them as tags.
    QTest::newRow("character references that become elements")
        << withSubset("<!ENTITY e \"" + QByteArray("&#60;a&#x3e;").repeated(max + 1) + "\">", "&e;") << false;
    // b wraps a's 200 levels in 100 more, so using &b; gives 300 levels under the root.
    QTest::newRow("entity deepened by entities")
        << withSubset("<!ENTITY a \"" + nested(200) + "\"><!ENTITY b \"" + nested(100, "&a;") + "\">", "&b;") << false;
    // Undeclared named references pass the measure; repeated(1) leaves the bytes unchanged.
    QTest::newRow("undeclared and predefined references")
        << QByteArray("<r>&rsquo;&nbsp;&amp;&lt;&#8217;&#x2019;</r>").repeated(1) << true;
}

void tst_OutsideXml::measure()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ok);
    const OutsideXml::Verdict verdict = OutsideXml::measure(document);
    QCOMPARE(verdict.ok, ok);
    // An error message must be present exactly when the document is refused.
    QCOMPARE(verdict.error.isEmpty(), ok);
}

void tst_OutsideXml::refusedReachesNoReader_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("100,000 deep") << nested(100000);
    // 20,000 uses of a 4000-character entity make 80,000,000 characters.
    QTest::newRow("expansion")
        << withSubset("<!ENTITY e \"" + QByteArray(4000, 'x') + "\">", QByteArray("&e;").repeated(20000));
}

void tst_OutsideXml::refusedReachesNoReader()
{
    QFETCH(QByteArray, document);
    CountingHandler handler;
    // Refused before any handler call: no start element, one fatal error.
    QVERIFY(!OutsideXml::parse(document, &handler, &handler));
    QCOMPARE(handler.elements, 0);
    QCOMPARE(handler.errors.size(), 1);

    QDomDocument dom;
    QString error;
    // The line starts at -1, so line >= 0 shows that setContent wrote a place.
    int line = -1;
    QVERIFY(!OutsideXml::setContent(&dom, document, &error, &line));
    QVERIFY(dom.documentElement().isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY(line >= 0);
}

void tst_OutsideXml::readersReadWhatIsWithin()
{
    const QByteArray document = withSubset("<!ENTITY e \"ent\">", "<b v=\"&e;\">&e;</b>" + nested(10));
    CountingHandler handler;
    QVERIFY(OutsideXml::parse(document, &handler, &handler));
    // The root r, b and the ten nested a elements make 12 start elements.
    QCOMPARE(handler.elements, 12);
    QVERIFY(handler.errors.isEmpty());

    QDomDocument dom;
    QVERIFY(OutsideXml::setContent(&dom, document));
    QCOMPARE(dom.documentElement().firstChildElement().attribute(QStringLiteral("v")), QStringLiteral("ent"));

    // A document that is not well-formed is the reader's to refuse, with its own message.
    CountingHandler broken;
    QVERIFY(!OutsideXml::parse("<r><a></r>", &broken, &broken));
    QCOMPARE(broken.errors.size(), 1);
    QVERIFY(!OutsideXml::setContent(&dom, "<r><a></r>"));
}

void tst_OutsideXml::placeOfTheFault()
{
    const OutsideXml::Verdict deep = OutsideXml::measure("<r>\n  " + nested(OutsideXml::MaxDepth + 1));
    QVERIFY(!deep.ok);
    QCOMPARE(deep.line, 2);
    QCOMPARE(deep.column, 3 + 3 * (OutsideXml::MaxDepth - 1));
}

QTEST_GUILESS_MAIN(tst_OutsideXml)
#include "tst_OutsideXml.moc"
