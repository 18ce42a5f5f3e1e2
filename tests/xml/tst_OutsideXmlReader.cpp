// The bounded reader of outside XML: the hostile documents (and a few at the edge of each
// bound) read as malformed at the place the reader reached, what is within the bounds
// reads in every encoding the reader takes, the text handed to Qt's reader in pieces
// reads as Qt reads it whole, and its SAX and DOM forms hand on what Qt's own readers did.
// Each reader's own test runs the same hostile table through its entry at its own size
// bound; no test asserts how long reading takes (bench_HostilePeers prints it).

#include "HostileXml.h"
#include "OutsideXmlReader.h"
#include "OutsideXmlSax.h"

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
    QString errorString() const override { return QStringLiteral("stopped by the handler"); }

    QStringList calls;
    QString stopAt; // an element whose start the handler refuses
};

// Reads through the SAX entry; a fault is the last call recorded.
template<typename Source>
bool parseInto(Source document, Recorder *recorder)
{
    const OutsideXmlResult read = OutsideXmlReader::parse(document, recorder, QStringLiteral("doc.xml"));
    if (!read)
        recorder->calls << QStringLiteral("fatal %1:%2 %3").arg(read.line).arg(read.column).arg(read.message);
    return read.isWhole();
}

} // namespace

class tst_OutsideXmlReader : public QObject
{
    Q_OBJECT

private slots:
    void hostileDocumentsAreMalformed_data();
    void hostileDocumentsAreMalformed();
    void largeDocumentsStayBounded_data();
    void largeDocumentsStayBounded();
    void boundsAtTheirEdge_data();
    void boundsAtTheirEdge();
    void piecesReadAsTheWhole_data();
    void piecesReadAsTheWhole();
    void encodings_data();
    void encodings();
    void undecodableBytes_data();
    void undecodableBytes();
    void saxCalls();
    void saxStopsAtABoundOrAHandler();
    void domAsQtBuildsIt();
    void domRefusedLeavesNothing();
    void domNodesBounded();
};

void tst_OutsideXmlReader::hostileDocumentsAreMalformed_data()
{
    QTest::addColumn<QByteArray>("document");
    // At the largest size bound of any reader (a feed's body).
    for (const HostileXml::Document &d : HostileXml::documents("r", "a", 16 * 1024 * 1024))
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
    QVERIFY(!parseInto(&device, &recorder));
    QVERIFY(recorder.calls.last().startsWith(QStringLiteral("fatal")));
}

void tst_OutsideXmlReader::largeDocumentsStayBounded_data()
{
    QTest::addColumn<QByteArray>("document");
    for (const HostileXml::Document &d :
         HostileXml::largeDocuments("r", "a", 16 * 1024 * 1024, OutsideXmlReader::MaxAttributes))
        QTest::newRow(d.name) << d.bytes;
}

// Read whole or refused at a bound, what they deliver stays within the bounds, and a tree
// is refused once it would hold more nodes than a tree may.
void tst_OutsideXmlReader::largeDocumentsStayBounded()
{
    QFETCH(QByteArray, document);
    const Outcome outcome = readAll(document);
    QVERIFY(outcome.characters <= OutsideXmlReader::MaxCharacters);
    QVERIFY(outcome.error.isEmpty() || outcome.error.contains(QStringLiteral("More than"))
            || outcome.error.contains(QStringLiteral("longer than")));

    QDomDocument dom;
    if (!OutsideXmlReader::setContent(&dom, document, QStringLiteral("doc.xml")))
        QVERIFY(dom.documentElement().isNull());
    else
        QVERIFY(dom.documentElement().childNodes().count() < OutsideXmlReader::MaxNodes);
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
    QByteArray most;
    for (int i = 0; i < OutsideXmlReader::MaxAttributes; ++i)
        most += " a" + QByteArray::number(i) + "=\"&gt;\"";
    QTest::newRow("at the attribute bound") << "<r" + most + "/>" << QString() << 1;
    QTest::newRow("one past the attribute bound")
        << "<r>\n<b" + most + " z='='/></r>" << QStringLiteral("attributes") << 2;
    QTest::newRow("namespace declarations past the attribute bound")
        << "<r" + most.replace(" a", " xmlns:a") + " xmlns='u'/>" << QStringLiteral("attributes") << 1;
    const int token = OutsideXmlReader::MaxToken;
    QTest::newRow("a comment at the token bound")
        << "<r><!--" + QByteArray(token - 7, 'x') + "--></r>" << QString() << 1;
    QTest::newRow("a comment past the token bound")
        << "<r>\n<!--" + QByteArray(token - 6, 'x') + "--></r>" << QStringLiteral("longer than") << 2;
    QTest::newRow("a tag past the token bound")
        << "<r>\n<b v='" + QByteArray(token, '>') + "'/></r>" << QStringLiteral("longer than") << 2;
    QTest::newRow("a text past the token bound")
        << "<r>" + QByteArray(token + 1, 'x') + "</r>" << QStringLiteral("longer than") << 1;
    QTest::newRow("an unended reference past the token bound")
        << "<r>\n&" + QByteArray(token, 'x') << QStringLiteral("longer than") << 2;
    QByteArray texts = "<r>";
    for (qint64 i = 0; i <= OutsideXmlReader::MaxCharacters / token; ++i)
        texts += QByteArray(token - 1, 'x') + "<b/>";
    QTest::newRow("texts past the character bound") << texts + "</r>" << QStringLiteral("characters") << 1;
    // The root's start and end and the end of the document are three tokens; each empty
    // element is two, and each attribute counts as one.
    QTest::newRow("past the token bound")
        << "<r>" + QByteArray("<b/>").repeated(int(OutsideXmlReader::MaxTokens / 2)) + "</r>" << QStringLiteral("tokens")
        << 1;
    QTest::newRow("attributes past the token bound")
        << "<r>" + QByteArray("<b c='' d=''/>").repeated(int(OutsideXmlReader::MaxTokens / 4)) + "</r>"
        << QStringLiteral("tokens") << 1;
    QTest::newRow("a document type without entities") << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r>&amp;&#65;</r>")
                                                      << QString() << 1;
    QTest::newRow("an internal subset of comments and instructions")
        << QByteArray("<!DOCTYPE r PUBLIC \"-//r\" 'r[1].dtd' [\n <!-- <!ENTITY e 'x'> ]> --> <?pi ]>?> ]>\n<r/>")
        << QString() << 1;
    QTest::newRow("an entity declared, never used")
        << QByteArray("<!DOCTYPE r [\n<!ENTITY e \"x\">\n]><r/>") << QStringLiteral("entities") << 2;
    QTest::newRow("an attribute list declared")
        << QByteArray("<!DOCTYPE r [ <!-- fine -->\n<!ATTLIST r v CDATA 'x'>]><r/>") << QStringLiteral("entities") << 2;
    QTest::newRow("a parameter entity named")
        << QByteArray("<!DOCTYPE r [\n\n%p;]><r/>") << QStringLiteral("entities") << 3;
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

void tst_OutsideXmlReader::piecesReadAsTheWhole_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text"); // what Qt's reader reads, when not the bytes themselves
    // Every kind of token, of lengths that end them at every place of a piece of the text
    // handed on, with what a scanner could take for an end inside them.
    QByteArray body;
    for (int i = 0; body.size() < 400 * 1024; ++i) {
        const QByteArray fill(i % 97, 'x');
        body += "<e" + QByteArray::number(i % 7) + " v=\"a>b'" + fill + "\" w='&lt;\"'>" + fill + "&amp;&#233;\r\n";
        body += "<!-- - -> " + fill + " --><![CDATA[ ]] ]> " + fill + "]]><?p ? > " + fill + "?>";
        body += "t]" + fill + "</e" + QByteArray::number(i % 7) + ">\n";
    }
    const QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>" + body + "</r>";
    QTest::newRow("UTF-8") << document << QString();
    QTest::newRow("Latin-1") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9" + body + "</r>" << QString();
    // Qt's reader reads no UTF-16 document from bytes that begin with a mark.
    QTest::newRow("UTF-16LE marked") << QByteArray("\xff\xfe", 2) + HostileXml::encoded("UTF-16LE", document)
                                     << QString::fromUtf8(document);
    QTest::newRow("malformed at the end") << document + "<" << QString();
    QTest::newRow("something after the root") << document + " <!-- c --> <?p?> x" << QString();
    QTest::newRow("something after the root, a piece later")
        << document + QByteArray(200 * 1024, ' ') + "<!-- c -->" + QByteArray(100 * 1024, '\n') + "<x/>" << QString();
    QTest::newRow("comments after the root") << document + "\n<!-- c -->\n<?p?>\n" << QString();
    QTest::newRow("a stray end tag") << "<r><a/></x><b/></r>" + body << QString();
    QTest::newRow("a stray end tag at the end") << "<r><a/></x>" + QByteArray(100 * 1024, ' ') << QString();
}

// The tokens read from text handed on piece by piece are those Qt's reader reads from the
// whole document: names, attributes, texts, the declaration and the document type.
void tst_OutsideXmlReader::piecesReadAsTheWhole()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, text);
    const auto describe = [](const QXmlStreamReader &xml, QXmlStreamReader::TokenType type) {
        QString line = QString::number(type) + QLatin1Char(' ') + xml.qualifiedName() + QLatin1Char(' ') + xml.text();
        for (const QXmlStreamAttribute &a : xml.attributes())
            line += QLatin1Char(' ') + a.qualifiedName() + QLatin1Char('=') + a.value();
        return line + QLatin1Char(' ') + xml.processingInstructionData() + xml.dtdName();
    };
    QStringList ours;
    OutsideXmlReader reader(document);
    while (!reader.atEnd())
        ours << describe(reader.token(), reader.readNext());
    QStringList qts;
    QXmlStreamReader qt;
    if (text.isNull())
        qt.addData(document);
    else
        qt.addData(text);
    qt.setNamespaceProcessing(false);
    while (!qt.atEnd())
        qts << describe(qt, qt.readNext());
    QCOMPARE(reader.errorString(), qt.errorString());
    // Refused, the reading may stop a few tokens sooner: what follows the root element is
    // checked before the root's end is handed on.
    if (qt.hasError())
        QVERIFY(ours.size() <= qts.size() && ours.size() + 4 >= qts.size());
    else
        QCOMPARE(ours.size(), qts.size());
    for (int i = 0; i < ours.size() - 1; ++i)
        QCOMPARE(ours.at(i), qts.at(i));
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
    QVERIFY(parseInto(document, &recorder));
    QVERIFY2(recorder.calls.contains(QStringLiteral("<|r|r a|a=\u00e9")), qPrintable(recorder.calls.join(QLatin1Char('\n'))));
    QVERIFY(recorder.calls.contains(QStringLiteral("'\u20ac'")));

    QBuffer device(&document);
    QVERIFY(device.open(QIODevice::ReadOnly));
    Recorder fromDevice;
    QVERIFY(parseInto(&device, &fromDevice));
    QCOMPARE(fromDevice.calls, recorder.calls);
}

void tst_OutsideXmlReader::undecodableBytes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text");    // of the second element, when read replacing
    QTest::addColumn<QString>("strictly"); // a word of the strict reading's error
    QTest::addColumn<int>("line");
    // A stray Latin-1 byte after the first element, in a document too short to be read in
    // more than one piece, and one far into a long document.
    QTest::newRow("Latin-1 byte") << QByteArray("<r>\n<a>1</a>\n<b>caf\xe9</b></r>") << QStringLiteral("caf\ufffd")
                                  << QStringLiteral("encoded") << 3;
    QTest::newRow("Latin-1 byte after 300 KB")
        << "<r>\n<a>1</a>\n" + QByteArray("<c/>\n").repeated(60000) + "<b>caf\xe9</b></r>" << QStringLiteral("caf\ufffd")
        << QStringLiteral("encoded") << 60003;
    QTest::newRow("a sequence cut at the end") << QByteArray("<r>\n<a>1</a>\n<b>\xe2\x82") << QString()
                                               << QStringLiteral("encoded") << 3;
    static const char withNul[] = "<r>\n<a>1</a>\n<b>c\0d</b></r>";
    QTest::newRow("a NUL byte") << QByteArray(withNul, sizeof withNul - 1) << QStringLiteral("c\ufffdd")
                                << QStringLiteral("encoded") << 3;
    QTest::newRow("an encoding Qt does not know")
        << QByteArray("<?xml version='1.0' encoding='x-made-up'?>\n<r>\n<a>1</a><b>caf\xc3\xa9</b></r>")
        << QStringLiteral("caf\u00e9") << QStringLiteral("unsupported") << 1;
    // A character whose bytes straddle two pieces of the text is whole.
    QTest::newRow("a character across pieces")
        << "<r>\n<a>1</a>" + QByteArray(64 * 1024 - 14, ' ') + "<b>caf\xc3\xa9</b></r>" << QStringLiteral("caf\u00e9")
        << QString() << 0;
}

// Strictly, bytes that are no character of the encoding end the reading at their place and
// what came before is handed on; replacing, they read as U+FFFD and the reading goes on.
void tst_OutsideXmlReader::undecodableBytes()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, text);
    QFETCH(QString, strictly);
    QFETCH(int, line);

    Recorder recorder;
    const bool whole = parseInto(document, &recorder);
    QCOMPARE(whole, strictly.isEmpty());
    if (!whole) {
        QVERIFY2(recorder.calls.last().contains(strictly), qPrintable(recorder.calls.last()));
        QVERIFY2(recorder.calls.last().startsWith(QStringLiteral("fatal %1:").arg(line)), qPrintable(recorder.calls.last()));
        if (strictly != QLatin1String("unsupported"))
            QVERIFY(recorder.calls.contains(QStringLiteral("'1'")));
    }

    if (text.isNull())
        return;
    OutsideXmlReader replacing(document, nullptr, OutsideXmlReader::Replacing);
    QString second;
    bool inB = false;
    while (!replacing.atEnd()) {
        const QXmlStreamReader::TokenType type = replacing.readNext();
        if (type == QXmlStreamReader::StartElement || type == QXmlStreamReader::EndElement)
            inB = type == QXmlStreamReader::StartElement && replacing.token().name() == QLatin1String("b");
        else if (type == QXmlStreamReader::Characters && inB)
            second += replacing.token().text();
    }
    QVERIFY2(!replacing.hasError(), qPrintable(replacing.errorString()));
    QCOMPARE(second, text);
}

// The calls Qt's SAX reader made: prefixes in the qualified names, the local name after it,
// namespace declarations left out, whitespace and CDATA as text, an undeclared reference
// as nothing, predefined and character references as their characters.
void tst_OutsideXmlReader::saxCalls()
{
    const QByteArray document = "<?xml version=\"1.0\"?>\n<r xmlns:y=\"urn:y\" y:a=\"1\">\n"
                                "<y:b c=\"&lt;&#65;&nbsp;\"/><![CDATA[<x>]]>&amp;&copy;</r>";
    Recorder recorder;
    QVERIFY(parseInto(document, &recorder));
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

    // The same calls a token at a time, the reading going on until its end.
    Recorder stepped;
    OutsideXmlSax sax(document, &stepped, QStringLiteral("doc.xml"));
    int steps = 0;
    while (sax.step(1))
        ++steps;
    QCOMPARE(stepped.calls, expected);
    QVERIFY(steps >= expected.size() - 2);
    QVERIFY(sax.result());
    QVERIFY(!sax.step(1));
}

// What came before the fault was handed on; the fault is one fatal error at the reader's
// place, and the document's end is never reported.
void tst_OutsideXmlReader::saxStopsAtABoundOrAHandler()
{
    Recorder deep;
    QVERIFY(!parseInto("<r>\n" + nested(OutsideXmlReader::MaxDepth) + "</r>", &deep));
    QCOMPARE(deep.calls.count(QStringLiteral("<|a|a")), OutsideXmlReader::MaxDepth - 1);
    QVERIFY2(deep.calls.last().startsWith(QStringLiteral("fatal 2:")), qPrintable(deep.calls.last()));
    QVERIFY(deep.calls.last().contains(QStringLiteral("deeper")));
    QVERIFY(!deep.calls.contains(QStringLiteral("end")));

    Recorder stopped;
    stopped.stopAt = QStringLiteral("b");
    QVERIFY(!parseInto("<r>\n<a/><b/><c/></r>", &stopped));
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
    QVERIFY(OutsideXmlReader::setContent(&ours, document, QStringLiteral("doc.xml")));
    QDomDocument qts;
    QVERIFY(qts.setContent(document));
    QCOMPARE(ours.toString(-1), qts.toString(-1));
}

void tst_OutsideXmlReader::domRefusedLeavesNothing()
{
    QDomDocument dom;
    QVERIFY(dom.setContent(QByteArray("<old/>")));
    OutsideXmlResult read =
        OutsideXmlReader::setContent(&dom, "<r>\n" + nested(OutsideXmlReader::MaxDepth + 1) + "</r>", "d.xml");
    QVERIFY(dom.documentElement().isNull());
    QVERIFY2(read.message.contains(QStringLiteral("deeper")), qPrintable(read.message));
    QCOMPARE(read.file, QStringLiteral("d.xml"));
    QCOMPARE(read.line, 2);
    QVERIFY(read.column > 1);

    // A named reference that nothing declares is a fault here: the tree would be written
    // back without it.
    QVERIFY(!OutsideXmlReader::setContent(&dom, "<r>&nbsp;</r>", QStringLiteral("d.xml")));
    QVERIFY(dom.documentElement().isNull());
    // A fault of the document itself is the reader's, with its own words and place.
    read = OutsideXmlReader::setContent(&dom, "<r>\n<g></r>", QStringLiteral("d.xml"));
    QCOMPARE(read.line, 2);
    QCOMPARE(read.column, 7);
    QCOMPARE(read.toString(), QStringLiteral("d.xml, line 2, column 7: ") + read.message);
}

// A tree holds at most MaxNodes nodes, attributes counted, whitespace between elements
// not (the tree leaves it out).
void tst_OutsideXmlReader::domNodesBounded()
{
    const int nodes = int(OutsideXmlReader::MaxNodes);
    // The root, its attribute and the elements with one attribute each.
    const QByteArray atTheBound = "<r a=''>\n" + QByteArray("<b c=''/>\n").repeated(nodes / 2 - 1) + "</r>";
    QDomDocument dom;
    const OutsideXmlResult whole = OutsideXmlReader::setContent(&dom, atTheBound, QStringLiteral("d.xml"));
    QVERIFY2(whole, qPrintable(whole.toString()));
    QCOMPARE(dom.documentElement().childNodes().count(), nodes / 2 - 1);
    const OutsideXmlResult past =
        OutsideXmlReader::setContent(&dom, "<?xml version='1.0'?>" + atTheBound, QStringLiteral("d.xml"));
    QVERIFY2(past.message.contains(QStringLiteral("nodes")), qPrintable(past.message));
    QCOMPARE(past.line, nodes / 2);
    QVERIFY(dom.documentElement().isNull());
}

QTEST_GUILESS_MAIN(tst_OutsideXmlReader)
#include "tst_OutsideXmlReader.moc"
