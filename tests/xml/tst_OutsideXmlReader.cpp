// The bounded reader of outside XML: the hostile documents (and a few at the edge of each
// bound) read as malformed at the place the reader reached, what is within the bounds
// reads in every encoding the reader takes, and its SAX and DOM forms hand on what Qt's
// own readers did. Each reader's own test runs the same hostile table through its entry;
// no test asserts how long reading takes (bench_HostilePeers prints it).

#include "HostileXml.h"
#include "OutsideXmlReader.h"

#include <QBuffer>
#include <QDomDocument>
#include <QXmlDefaultHandler>
#include <QtTest>

namespace {

// What a whole reading gave: the error (empty when none) and how far it got.
struct Outcome
{
    QString error;
    int line = 0;
    int column = 0;
    int depth = 0;
    qint64 characters = 0;
};

Outcome readAll(const QByteArray &document)
{
    OutsideXmlReader reader(document);
    Outcome outcome;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader &xml = reader.token();
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            outcome.depth = qMax(outcome.depth, ++depth);
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                outcome.characters += attribute.value().size();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            outcome.characters += xml.text().size();
            break;
        default:
            break;
        }
        if (reader.hasError())
            break;
    }
    if (reader.hasError()) {
        outcome.error = reader.errorString();
        outcome.line = reader.lineNumber();
        outcome.column = reader.columnNumber();
    }
    return outcome;
}

QByteArray nested(int depth, const QByteArray &inner = QByteArray())
{
    return QByteArray("<a>").repeated(depth) + inner + QByteArray("</a>").repeated(depth);
}

// The SAX calls a reading made, one line each.
struct Recorder : QXmlDefaultHandler
{
    bool startDocument() override
    {
        calls << QStringLiteral("start");
        return true;
    }
    bool endDocument() override
    {
        calls << QStringLiteral("end");
        return true;
    }
    bool startElement(const QString &uri, const QString &local, const QString &qName,
                      const QXmlAttributes &atts) override
    {
        QString call = QStringLiteral("<%1|%2|%3").arg(uri, local, qName);
        for (int i = 0; i < atts.count(); ++i)
            call += QStringLiteral(" %1|%2=%3").arg(atts.qName(i), atts.localName(i), atts.value(i));
        calls << call;
        return qName != stopAt;
    }
    bool endElement(const QString &, const QString &, const QString &qName) override
    {
        calls << QStringLiteral("</") + qName;
        return true;
    }
    bool characters(const QString &text) override
    {
        calls << QStringLiteral("'") + text + QLatin1Char('\'');
        return true;
    }
    bool fatalError(const QXmlParseException &exception) override
    {
        calls << QStringLiteral("fatal %1:%2 %3").arg(exception.lineNumber()).arg(exception.columnNumber()).arg(exception.message());
        return false;
    }
    QString errorString() const override { return QStringLiteral("stopped by the handler"); }

    QStringList calls;
    QString stopAt; // an element whose start the handler refuses
};

} // namespace

class tst_OutsideXmlReader : public QObject
{
    Q_OBJECT

private slots:
    void hostileDocumentsAreMalformed_data();
    void hostileDocumentsAreMalformed();
    void boundsAtTheirEdge_data();
    void boundsAtTheirEdge();
    void encodings_data();
    void encodings();
    void saxCalls();
    void saxStopsAtABoundOrAHandler();
    void domAsQtBuildsIt();
    void domRefusedLeavesNothing();
};

void tst_OutsideXmlReader::hostileDocumentsAreMalformed_data()
{
    QTest::addColumn<QByteArray>("document");
    for (const HostileXml::Document &d : HostileXml::documents("r"))
        QTest::newRow(d.name) << d.bytes;
}

// Every hostile document ends in an error, and nothing it delivered before is deep or large.
void tst_OutsideXmlReader::hostileDocumentsAreMalformed()
{
    QFETCH(QByteArray, document);
    const Outcome outcome = readAll(document);
    QVERIFY(!outcome.error.isEmpty());
    QVERIFY(outcome.depth <= OutsideXmlReader::MaxDepth);
    QVERIFY(outcome.characters <= document.size());
    // The place is one the document has: an entity's own text is never counted as lines of it.
    QVERIFY2(outcome.line >= 1 && outcome.line <= document.count('\n') + 1, qPrintable(QString::number(outcome.line)));

    // Read from a device in pieces, it is refused alike.
    QBuffer device(&document);
    QVERIFY(device.open(QIODevice::ReadOnly));
    Recorder recorder;
    QVERIFY(!OutsideXmlReader::parse(&device, &recorder, &recorder));
    QVERIFY(recorder.calls.last().startsWith(QStringLiteral("fatal")));
}

void tst_OutsideXmlReader::boundsAtTheirEdge_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error"); // a word of the message; empty: read whole
    QTest::addColumn<int>("line");      // where the reading stopped

    const int max = OutsideXmlReader::MaxDepth;
    QTest::newRow("at the depth bound") << nested(max) << QString() << 1;
    QTest::newRow("one past the depth bound")
        << "<?xml version=\"1.0\"?>\n" + nested(max + 1) << QStringLiteral("deeper") << 2;
    // Attribute defaults of the document type are delivered with every element.
    const QByteArray defaults = "<!DOCTYPE r [<!ATTLIST b v CDATA \"" + QByteArray(4096, 'x') + "\">]>\n<r>";
    const qint64 elements = OutsideXmlReader::MaxCharacters / 4096;
    QTest::newRow("attribute defaults at the character bound")
        << defaults + QByteArray("<b/>").repeated(int(elements)) + "</r>" << QString() << 2;
    QTest::newRow("attribute defaults past the character bound")
        << defaults + QByteArray("<b/>").repeated(int(elements) + 1) + "</r>" << QStringLiteral("characters") << 2;
    QTest::newRow("text past the character bound")
        << "<r>" + QByteArray(int(OutsideXmlReader::MaxCharacters) + 1, 'x') + "</r>" << QStringLiteral("characters")
        << 1;
    // The declaration, the root's start and end and the end of the document are four tokens;
    // each empty element is two.
    QTest::newRow("past the token bound")
        << "<r>" + QByteArray("<b/>").repeated(int(OutsideXmlReader::MaxTokens / 2)) + "</r>" << QStringLiteral("tokens")
        << 1;
    QTest::newRow("a document type without entities") << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r>&amp;&#65;</r>")
                                                      << QString() << 1;
    QTest::newRow("an entity declared, never used")
        << QByteArray("<!DOCTYPE r [\n<!ENTITY e \"x\">\n]><r/>") << QStringLiteral("entities") << 3;
    QTest::newRow("an undeclared reference") << QByteArray("<r>\n&nbsp;</r>") << QStringLiteral("nbsp") << 2;
}

void tst_OutsideXmlReader::boundsAtTheirEdge()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    QFETCH(int, line);
    const Outcome outcome = readAll(document);
    QVERIFY2(error.isEmpty() ? outcome.error.isEmpty() : outcome.error.contains(error), qPrintable(outcome.error));
    if (!error.isEmpty())
        QCOMPARE(outcome.line, line);
}

void tst_OutsideXmlReader::encodings_data()
{
    QTest::addColumn<QByteArray>("document");
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"\xc3\xa9\">\xe2\x82\xac</r>";
    const QByteArray plain = "<r a=\"\xc3\xa9\">\xe2\x82\xac</r>";
    QTest::newRow("UTF-8") << plain;
    QTest::newRow("UTF-8 with its mark") << "\xef\xbb\xbf" + plain;
    QTest::newRow("UTF-16LE marked, declared UTF-16") << QByteArray("\xff\xfe", 2) + HostileXml::encoded("UTF-16LE", declared);
    QTest::newRow("UTF-16BE marked") << QByteArray("\xfe\xff", 2) + HostileXml::encoded("UTF-16BE", plain);
    QTest::newRow("UTF-16LE declared, unmarked") << HostileXml::encoded("UTF-16LE", declared);
    QTest::newRow("UTF-32LE marked") << QByteArray("\xff\xfe\0\0", 4) + HostileXml::encoded("UTF-32LE", plain);
    QTest::newRow("Latin-1 declared")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + HostileXml::encoded("ISO-8859-1", "<r a=\"\xc3\xa9\">")
            + "&#8364;</r>";
}

// The same document in each encoding reads as the same text, from its bytes and from a
// device read in pieces.
void tst_OutsideXmlReader::encodings()
{
    QFETCH(QByteArray, document);
    Recorder recorder;
    QVERIFY(OutsideXmlReader::parse(document, &recorder, &recorder));
    QVERIFY2(recorder.calls.contains(QStringLiteral("<|r|r a|a=\u00e9")), qPrintable(recorder.calls.join(QLatin1Char('\n'))));
    QVERIFY(recorder.calls.contains(QStringLiteral("'\u20ac'")));

    QBuffer device(&document);
    QVERIFY(device.open(QIODevice::ReadOnly));
    Recorder fromDevice;
    QVERIFY(OutsideXmlReader::parse(&device, &fromDevice, &fromDevice));
    QCOMPARE(fromDevice.calls, recorder.calls);
}

// The calls Qt's SAX reader made: prefixes in the qualified names, the local name after it,
// namespace declarations left out, whitespace and CDATA as text, an undeclared reference
// as nothing, predefined and character references as their characters.
void tst_OutsideXmlReader::saxCalls()
{
    Recorder recorder;
    QVERIFY(OutsideXmlReader::parse("<?xml version=\"1.0\"?>\n<r xmlns:y=\"urn:y\" y:a=\"1\">\n"
                                    "<y:b c=\"&lt;&#65;&nbsp;\"/><![CDATA[<x>]]>&amp;&copy;</r>",
                                    &recorder, &recorder));
    const QStringList expected{QStringLiteral("start"),
                               QStringLiteral("<|r|r y:a|a=1"),
                               QStringLiteral("'\n'"),
                               QStringLiteral("<|b|y:b c|c=<A"),
                               QStringLiteral("</y:b"),
                               QStringLiteral("'<x>'"),
                               QStringLiteral("'&'"),
                               QStringLiteral("</r"),
                               QStringLiteral("end")};
    QCOMPARE(recorder.calls, expected);
}

// What came before the fault was handed on; the fault is one fatal error at the reader's
// place, and the document's end is never reported.
void tst_OutsideXmlReader::saxStopsAtABoundOrAHandler()
{
    Recorder deep;
    QVERIFY(!OutsideXmlReader::parse("<r>\n" + nested(OutsideXmlReader::MaxDepth) + "</r>", &deep, &deep));
    QCOMPARE(deep.calls.count(QStringLiteral("<|a|a")), OutsideXmlReader::MaxDepth - 1);
    QVERIFY2(deep.calls.last().startsWith(QStringLiteral("fatal 2:")), qPrintable(deep.calls.last()));
    QVERIFY(deep.calls.last().contains(QStringLiteral("deeper")));
    QVERIFY(!deep.calls.contains(QStringLiteral("end")));

    Recorder stopped;
    stopped.stopAt = QStringLiteral("b");
    QVERIFY(!OutsideXmlReader::parse("<r>\n<a/><b/><c/></r>", &stopped, &stopped));
    QCOMPARE(stopped.calls.last(), QStringLiteral("fatal 2:8 stopped by the handler"));
    QVERIFY(!stopped.calls.contains(QStringLiteral("<|c|c")));
}

// Within the bounds the tree is the one Qt's own DOM reader builds: declaration, comments,
// instructions, CDATA, prefixes and namespace declarations as written.
void tst_OutsideXmlReader::domAsQtBuildsIt()
{
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<!DOCTYPE Widgets SYSTEM "
                                "\"w.dtd\">\n<Widgets xmlns:y=\"urn:y\">\n  <Widget UniqueId=\"a&amp;b\" y:x=\"1\"/>\n"
                                "  <?pi data?><![CDATA[c<d]]>\n</Widgets>\n";
    QDomDocument ours;
    QVERIFY(OutsideXmlReader::setContent(&ours, document));
    QDomDocument qts;
    QVERIFY(qts.setContent(document));
    QCOMPARE(ours.toString(-1), qts.toString(-1));
}

void tst_OutsideXmlReader::domRefusedLeavesNothing()
{
    QDomDocument dom;
    QVERIFY(dom.setContent(QByteArray("<old/>")));
    QString error;
    int line = 0;
    int column = 0;
    QVERIFY(!OutsideXmlReader::setContent(&dom, "<r>\n" + nested(OutsideXmlReader::MaxDepth + 1) + "</r>", &error,
                                          &line, &column));
    QVERIFY(dom.documentElement().isNull());
    QVERIFY2(error.contains(QStringLiteral("deeper")), qPrintable(error));
    QCOMPARE(line, 2);
    QVERIFY(column > 1);

    // A named reference that nothing declares is a fault here: the tree would be written
    // back without it.
    QVERIFY(!OutsideXmlReader::setContent(&dom, "<r>&nbsp;</r>", &error));
    QVERIFY(dom.documentElement().isNull());
    // A fault of the document itself is the reader's, with its own words and place.
    QVERIFY(!OutsideXmlReader::setContent(&dom, "<r>\n<g></r>", &error, &line, &column));
    QCOMPARE(line, 2);
    QCOMPARE(column, 7);
}

QTEST_GUILESS_MAIN(tst_OutsideXmlReader)
#include "tst_OutsideXmlReader.moc"
