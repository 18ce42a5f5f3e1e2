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
#include <QTextCodec>
#include <QTextEncoder>
#include <QXmlDefaultHandler>
#include <QtTest>

#include <cstring>
#include <memory>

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

// The same calls, each start element taken with its attributes as OutsideXmlAttributes.
struct AttributesRecorder : Recorder, OutsideXmlAttributes::Reader
{
    using Recorder::startElement;
    bool startElement(const QString &qName, const QString &local, const OutsideXmlAttributes &atts) override
    {
        QString call = QStringLiteral("<|%1|%2").arg(local, qName);
        for (int i = 0; i < atts.count(); ++i)
            call += QStringLiteral(" %1|%2=%3").arg(atts.qName(i), atts.localName(i), atts.value(i));
        calls << call;
        return qName != stopAt;
    }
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

// A document read from a device whose reads give at most `first` bytes the first time, as
// a pipe or a socket may, and then fail with `failure` once `failAt` bytes were read (never
// when it is negative).
class PiecewiseDevice : public QIODevice
{
public:
    PiecewiseDevice(const QByteArray &data, qint64 first, qint64 failAt = -1)
        : data(data), first(first), failAt(failAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 size) override
    {
        if (failAt >= 0 && at >= failAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        qint64 n = qMin(size, qint64(data.size()) - at);
        if (at == 0)
            n = qMin(n, first);
        if (failAt >= 0)
            n = qMin(n, failAt - at);
        std::memcpy(out, data.constData() + at, size_t(n));
        at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    qint64 first;
    qint64 failAt;
    qint64 at = 0;
};

// The text of every element of a pull reading, one line each, and its error (empty when
// whole).
QStringList textsOf(OutsideXmlReader &reader)
{
    QStringList texts;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        if (type == QXmlStreamReader::Characters)
            texts << reader.token().text().toString();
    }
    texts << reader.errorString();
    return texts;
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
    void charactersAcrossAPieceEdge_data();
    void charactersAcrossAPieceEdge();
    void readFailureIsNoEnd_data();
    void readFailureIsNoEnd();
    void tolerantReading_data();
    void tolerantReading();
    void stepsBoundedByCharacters();
    void saxCalls();
    void saxStopsAtABoundOrAHandler();
    void attributesAsSaxHandsThem_data();
    void attributesAsSaxHandsThem();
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
    OutsideXmlReader replacing(document, nullptr, OutsideXmlReader::Tolerant);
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

void tst_OutsideXmlReader::charactersAcrossAPieceEdge_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<int>("offset");
    // U+1F600 (two UTF-16 units) at every byte offset around the 64 KiB edge of the first
    // piece: wholly before it, its halves on either side, wholly after it. A UTF-16
    // character begins at an even offset of its file; the odd offsets are those of a device
    // whose first read ends one byte short of the edge, in the middle of a unit.
    for (const char *codec : {"UTF-16LE", "UTF-16BE"}) {
        for (int offset = 65532; offset <= 65538; ++offset)
            QTest::addRow("%s at %d", codec, offset) << QByteArray(codec) << offset;
    }
}

// The character is read whole in the pull and SAX forms, from bytes and from a device, as
// Qt's reader reads the whole text (it became "?" when its halves fell into two pieces).
void tst_OutsideXmlReader::charactersAcrossAPieceEdge()
{
    QFETCH(QByteArray, codec);
    QFETCH(int, offset);
    const bool little = codec == "UTF-16LE";
    const int at = offset & ~1; // in the file
    // The mark, "<r a='…'>", then the text before the character, so that it starts at `at`.
    const QString head = QStringLiteral("<r a='\U0001F600'>");
    const QString text = QString(at / 2 - 1 - head.size(), QLatin1Char('x')) + QStringLiteral("\U0001F600 y");
    const QString whole = head + text + QStringLiteral("</r>");
    // Qt's UTF-16 encoders write a mark of their own unless told not to.
    const std::unique_ptr<QTextEncoder> wide(QTextCodec::codecForName(codec)->makeEncoder(QTextCodec::IgnoreHeader));
    const QByteArray document = QByteArray(little ? "\xff\xfe" : "\xfe\xff", 2) + wide->fromUnicode(whole);
    QCOMPARE(document.mid(at, 4), wide->fromUnicode(QStringLiteral("\U0001F600")));

    QXmlStreamReader plain(whole);
    const QStringList expected{text, QString()};
    QStringList plainTexts;
    while (!plain.atEnd()) {
        if (plain.readNext() == QXmlStreamReader::Characters)
            plainTexts << plain.text().toString();
    }
    plainTexts << plain.errorString();
    QCOMPARE(plainTexts, expected);

    // The first piece ends at the 64 KiB edge, or a byte short of it.
    const qint64 first = 65536 - (offset - at);
    OutsideXmlReader fromBytes(document);
    QCOMPARE(textsOf(fromBytes), expected);
    PiecewiseDevice device(document, first);
    OutsideXmlReader fromDevice(&device);
    QCOMPARE(textsOf(fromDevice), expected);

    Recorder sax;
    QVERIFY(parseInto(document, &sax));
    QVERIFY(sax.calls.contains(QStringLiteral("<|r|r a|a=\U0001F600")));
    PiecewiseDevice again(document, first);
    Recorder saxFromDevice;
    QVERIFY(parseInto(&again, &saxFromDevice));
    QCOMPARE(saxFromDevice.calls, sax.calls);
    QCOMPARE(sax.calls.filter(QStringLiteral("'")).join(QString()).remove(QLatin1Char('\'')), text);
}

void tst_OutsideXmlReader::readFailureIsNoEnd_data()
{
    QTest::addColumn<int>("failAt"); // bytes read before reads fail
    QTest::addColumn<int>("texts");  // element texts handed on before
    // 6,000 elements of 40 bytes: 1,638 in the first piece, the last 6 bytes of the file
    // the root's end.
    QTest::newRow("at the first read") << 0 << 0;
    QTest::newRow("after the first piece") << 65536 << 1638;
    QTest::newRow("after the second piece") << 131072 << 3276;
    QTest::newRow("at the last read, after every byte") << 240009 << 6000;
}

// A read that fails (-1 from the device: an I/O error) ends the reading as a fault that
// names the system's cause, not as a document that ended early; what came before is
// handed on, in the pull and SAX forms. A document whose every byte was read but whose
// last read failed is not taken for whole either.
void tst_OutsideXmlReader::readFailureIsNoEnd()
{
    QFETCH(int, failAt);
    QFETCH(int, texts);
    QByteArray document = "<r>\n";
    for (int i = 0; i < 6000; ++i)
        document += "<e>" + QByteArray::number(100000 + i) + "__________________________</e>\n";
    document += "</r>\n";
    QCOMPARE(document.size(), 240009);
    const QString expected = QStringLiteral("Could not read the document: Input/output error");

    PiecewiseDevice device(document, 65536, failAt);
    OutsideXmlReader reader(&device);
    QStringList read = textsOf(reader);
    QCOMPARE(read.takeLast(), expected);
    QVERIFY(reader.hasError());
    QCOMPARE(read.filter(QStringLiteral("__")).size(), texts);

    PiecewiseDevice again(document, 65536, failAt);
    Recorder recorder;
    QVERIFY(!parseInto(&again, &recorder));
    QVERIFY2(recorder.calls.last().endsWith(expected), qPrintable(recorder.calls.last()));
    QVERIFY(!recorder.calls.contains(QStringLiteral("end")));
    QCOMPARE(recorder.calls.filter(QStringLiteral("__")).size(), texts);
}

void tst_OutsideXmlReader::tolerantReading_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("texts"); // the texts and values read tolerantly, "|" between
    QTest::addColumn<QString>("fault"); // a word of the tolerant reading's fault, or empty
    const int most = OutsideXmlScanner::MaxEntityText;
    const QByteArray ten = "<!ENTITY ten \"" + QByteArray(10, 'x') + "\">";
    QTest::newRow("whitespace before the declaration")
        << QByteArray("\r\n  \t<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xe9</r>")
        << QStringLiteral("caf\u00e9") << QString();
    QTest::newRow("a & that starts no reference")
        << QByteArray("<r a=\"?x=1&y=2&#;&#x;&\">a & b &c d&&amp;&#65;&lt;&</r>")
        << QStringLiteral("?x=1&y=2&#;&#x;&|a & b &c d&&A<&") << QString();
    QTest::newRow("entities of plain text")
        << QByteArray("<!DOCTYPE r [\n <!-- kept out -->\n <!ENTITY nbsp \"&#160;\">\n <!ENTITY who 'Ann &#x22;Bo&#x22; "
                      "> ]]>'>\n<!ENTITY nbsp \"second\"><!ENTITY e ''>]>\n<r a=\"&who;&e;\">&nbsp;&who;&e;|</r>")
        << QStringLiteral("Ann \"Bo\" > ]]>|\u00a0Ann \"Bo\" > ]]>|") << QString();
    // A reference costs its entity's text and the question Qt's reader asks about it.
    const int references = OutsideXmlScanner::MaxToken / (10 + OutsideXmlScanner::ReferenceCost);
    QTest::newRow("entity texts as long as a text may be")
        << "<!DOCTYPE r [" + ten + "]><r>" + QByteArray("&ten;").repeated(references) + "</r>"
        << QString(references * 10, QLatin1Char('x')) << QString();
    QTest::newRow("entity texts longer than a text may be")
        << "<!DOCTYPE r [" + ten + "]><r><a>1</a><b>" + QByteArray("&ten;").repeated(references + 1) + "</b></r>"
        << QStringLiteral("1") << QStringLiteral("longer");
    QTest::newRow("entity texts longer than a tag may be")
        << "<!DOCTYPE r [" + ten + "]><r><a>1</a><b c=\"" + QByteArray("&ten;").repeated(references + 1) + "\"/></r>"
        << QStringLiteral("1") << QStringLiteral("longer");
    QTest::newRow("an entity text at its bound")
        << "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(most, 'x') + "\">]><r>&e;</r>" << QString(most, QLatin1Char('x'))
        << QString();
    QTest::newRow("an entity text past its bound")
        << "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(most + 1, 'x') + "\">]><r>&e;</r>" << QString()
        << QStringLiteral("declares");
    QByteArray declarations;
    for (int i = 0; i < OutsideXmlScanner::MaxEntities; ++i)
        declarations += "<!ENTITY e" + QByteArray::number(i) + " 'x'>";
    QTest::newRow("entities as many as may be") << "<!DOCTYPE r [" + declarations + "]><r>&e1023;</r>"
                                                 << QStringLiteral("x") << QString();
    QTest::newRow("one entity more") << "<!DOCTYPE r [" + declarations + "<!ENTITY f 'x'>]><r>&f;</r>" << QString()
                                     << QStringLiteral("declares");
    // Every other declaration is refused as in a strict reading.
    const QVector<QPair<const char *, QByteArray>> refused{
        {"an entity naming another", "<!ENTITY a 'x'><!ENTITY b '&a;'>"},
        {"an entity of markup", "<!ENTITY a '<b/>'>"},
        {"an entity of markup by a character reference", "<!ENTITY a '&#60;b/>'>"},
        {"an entity of a reference by a character reference", "<!ENTITY a '&#38;#38;'>"},
        {"a parameter entity", "<!ENTITY % a 'x'>"},
        {"a parameter entity named", "<!ENTITY a '%p;'>"},
        {"an outside entity", "<!ENTITY a SYSTEM 'a.txt'>"},
        {"an unparsed entity", "<!ENTITY a 'x' NDATA gif>"},
        {"an element", "<!ELEMENT r ANY>"},
        {"an attribute list", "<!ATTLIST r a CDATA 'x'>"},
        {"a notation", "<!NOTATION gif SYSTEM 'gif'>"},
        {"a character that is none", "<!ENTITY a '&#0;'>"},
    };
    for (const auto &row : refused) {
        QTest::newRow(row.first) << "<!DOCTYPE r [\n" + row.second + "]>\n<r>x</r>" << QString()
                                 << QStringLiteral("declares");
    }
}

// A tolerant reading takes what tolerant feed readers take, within every bound; the same
// documents are refused by a strict reading (but the first, of a known encoding).
void tst_OutsideXmlReader::tolerantReading()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, texts);
    QFETCH(QString, fault);
    QStringList read;
    OutsideXmlReader reader(document, nullptr, OutsideXmlReader::Tolerant);
    bool inText = false; // Qt's reader may give one text in several tokens
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        if (type == QXmlStreamReader::StartElement) {
            for (const QXmlStreamAttribute &attribute : reader.token().attributes())
                read << attribute.value().toString();
        } else if (type == QXmlStreamReader::Characters) {
            if (!inText)
                read << QString();
            read.last() += reader.token().text();
        }
        inText = type == QXmlStreamReader::Characters;
    }
    if (fault.isEmpty())
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    else
        QVERIFY2(reader.errorString().contains(fault), qPrintable(reader.errorString()));
    QCOMPARE(read.join(QLatin1Char('|')), texts);

    OutsideXmlReader strict(document);
    while (!strict.atEnd())
        strict.readNext();
    QVERIFY(strict.hasError());
}

// A step ends at the token with which it read its characters, however few tokens it read,
// and goes on one token at least.
void tst_OutsideXmlReader::stepsBoundedByCharacters()
{
    const QByteArray document = "<r>" + QByteArray("<a>" + QByteArray(1000, 'x') + "</a>").repeated(1000) + "</r>";
    QXmlDefaultHandler handler;
    OutsideXmlSax sax(document, &handler, QStringLiteral("doc.xml"));
    int steps = 0;
    while (sax.step(4096, 10000))
        ++steps;
    QVERIFY(sax.result());
    // 1,000,000 characters of text, each read and delivered: about 200 steps of 10,000.
    QVERIFY2(steps >= 190 && steps <= 210, qPrintable(QString::number(steps)));

    OutsideXmlSax oneByOne(document, &handler, QStringLiteral("doc.xml"));
    steps = 0;
    while (oneByOne.step(4096, 0))
        ++steps;
    QVERIFY(oneByOne.result());
    QCOMPARE(steps, 3003); // the start, 3,000 tokens of the elements, the root's end and the end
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

void tst_OutsideXmlReader::attributesAsSaxHandsThem_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("stopAt");

    QTest::newRow("prefixes and declarations")
        << QByteArray("<r xmlns=\"urn:d\" xmlns:y=\"urn:y\" y:a=\"1\" xmlnsx=\"2\"><y:b c=\"&lt;&#65;\"/></r>")
        << QString();
    // The list an element leaves behind is not the next one's: fewer attributes, none, an
    // empty value.
    QTest::newRow("fewer after more") << QByteArray("<r a=\"1\" b=\"2\" c=\"3\"><s d=\"4\"/><t/><u e=\"\" f=\"5\"/></r>")
                                      << QString();
    QTest::newRow("long names and values")
        << QByteArray("<r " + QByteArray("n").repeated(40) + "=\"" + QByteArray("v").repeated(40) + "\" a=\""
                      + QByteArray("w").repeated(40) + "\"><s a=\"1\"/></r>")
        << QString();
    QTest::newRow("refused by the handler") << QByteArray("<r a=\"1\">\n<s b=\"2\"/><t/></r>") << QStringLiteral("s");
    QTest::newRow("malformed") << QByteArray("<r a=\"1\"><s b=\"2\" b=\"3\"/></r>") << QString();
}

// A handler taking its start elements as OutsideXmlAttributes reads what a QXmlAttributes
// handler reads, with the same end, fault and place.
void tst_OutsideXmlReader::attributesAsSaxHandsThem()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, stopAt);

    Recorder sax;
    sax.stopAt = stopAt;
    const bool whole = parseInto(document, &sax);

    AttributesRecorder own;
    own.stopAt = stopAt;
    QBuffer buffer(&document);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const OutsideXmlResult read = OutsideXmlReader::parse(&buffer, &own, QStringLiteral("doc.xml"), &own);
    if (!read)
        own.calls << QStringLiteral("fatal %1:%2 %3").arg(read.line).arg(read.column).arg(read.message);
    QCOMPARE(own.calls, sax.calls);
    QCOMPARE(read.isWhole(), whole);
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
