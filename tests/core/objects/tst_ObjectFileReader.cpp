/*
 * Checks the quick object-file reader against Qt's reader. Each reader records the calls it makes
 * into a ReaderCalls log, and the test compares the two logs line by line. A document the quick
 * reader takes must give exactly Qt's lines. A document it declines must make parse return false
 * and leave its log empty. The sample object files under the source tree's appdir go through the
 * same comparison as the hand-written rows.
 */
#include "KSObjectFileReader.h"
#include "ReaderCalls.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

// The quick object-file reader must make the very calls Qt's reader makes, locator
// positions included, for every document it takes, and take none it is unsure of.
class tst_ObjectFileReader : public QObject
{
    Q_OBJECT

private slots:
    void sameCallsAsQt_data();
    void sameCallsAsQt();
    void declines_data();
    void declines();
    void sampleFilesTakenAlike();
};

// Each row is a document both readers must take. The rows cover declarations, line ends, entities,
// CDATA, comments, odd names and deep nesting.
void tst_ObjectFileReader::sameCallsAsQt_data()
{
    QTest::addColumn<QByteArray>("document");

    // Line feeds and indentation after every element give each call a distinct line and column, so
    // the comparison checks locator positions as well as names.
    QTest::newRow("declaration, elements a line, indented")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root Size=\"10;10\">\n  <Group Id=\"g\">\n"
                      "    <Shape Id=\"s\" Values=\"0;0;4;4\"/>\n  </Group>\n</Root>\n");
    QTest::newRow("declaration in single quotes, spaced, standalone")
        << QByteArray("<?xml version = '1.0'  encoding='utf-8' standalone=\"no\" ?><Root/>");
    QTest::newRow("declaration without encoding") << QByteArray("<?xml version=\"1.0\" standalone='yes'?>\n<Root/>");
    QTest::newRow("no declaration, spaces before") << QByteArray("\n \n<Root></Root>\n\n");
    // Mixes lone CR, lone LF and CRLF, inside a start tag and in Script text, so both readers must
    // count lines and hand over text alike.
    QTest::newRow("carriage returns and line feeds")
        << QByteArray("<Root>\r\n<Group\r\n Id=\"a\"\r\n>\r<Text Text=\"x\"\r/>\r\r\n<Script>a\r\nb\rc</Script></Group></Root>");
    QTest::newRow("start tag over lines, column at its end")
        << QByteArray("<Root>\n  <Shape Id=\"s\"\n         Type=\"Ellipse\"\n         Values=\"1;2;3;4\">\n  </Shape>\n</Root>");
    QTest::newRow("line breaks inside attribute values")
        << QByteArray("<Root><Text Text=\"one\ntwo\r\nthree\rfour\ttab\" Color='0000FF'/></Root>");
    QTest::newRow("predefined entities and character references")
        << QByteArray("<Root><Text Text=\"&lt;&gt;&amp;&quot;&apos; &#65;&#x42;&#x43;\"/>"
                      "<Script>if (a &lt; b &amp;&amp; c &gt; d) x = '&#233;&#x20AC;&#9;';</Script></Root>");
    QTest::newRow("CDATA sections and comments inside text")
        << QByteArray("<Root><Script>a<![CDATA[ <b> & ]] ]]>b<!-- note -->c<![CDATA[]]></Script></Root>");
    QTest::newRow("comments around the root")
        << QByteArray("<?xml version=\"1.0\"?>\n<!-- head -->\n<Root><!-- in --></Root>\n<!-- tail -->\n");
    // Repeated attributes are expected to be taken, with each occurrence reported in order.
    QTest::newRow("repeated attributes, both reported") << QByteArray("<Root><Group Id=\"a\" Id=\"b\" X=\"1\" X=\"2\"/></Root>");
    QTest::newRow("empty values, spaces around =, quotes in values")
        << QByteArray("<Root><Text Text = \"\" Color= 'say \"hi\"' FontFamily =\"it's\"/></Root>");
    QTest::newRow("names with digits, dots, dashes") << QByteArray("<Root><a.b-c_1 d-e.f=\"1\"/></Root>");
    QTest::newRow("text with > and ]") << QByteArray("<Root><Script>if (a > b) c[d] = e;]</Script></Root>");
    QTest::newRow("unicode text and values")
        << QByteArray("<Root><Text Text=\"Grüße ÄÖÜ 日本\"/><Script>x = \"héllo\";</Script></Root>");
    // Builds 200 nested Groups by repetition, so with Root the elements go 201 deep.
    QTest::newRow("deep nesting")
        << QByteArray("<Root>") + QByteArray("<Group>").repeated(200) + QByteArray("</Group>").repeated(200) +
               QByteArray("</Root>");
}

void tst_ObjectFileReader::sameCallsAsQt()
{
    QFETCH(QByteArray, document);
    ReaderCalls qt;
    // Qt's reader is the reference. If it fails on a row, the row itself is wrong, and its logged
    // lines are printed to show where it stopped.
    QVERIFY2(ReaderCalls::readWithQt(document, &qt), qPrintable(qt.lines().join(QLatin1Char('\n'))));
    ReaderCalls quick;
    // The logs are compared only after both readers succeed. QCOMPARE on the string lists reports
    // the first line that differs.
    QVERIFY(KSObjectFileReader::parse(document, &quick));
    QCOMPARE(quick.lines(), qt.lines());
}

void tst_ObjectFileReader::declines_data()
{
    // Each row holds something the quick reader must refuse: a BOM, other encodings or versions,
    // non-UTF-8 bytes, control characters, characters beyond the first plane, DOCTYPE, processing
    // instructions, namespaces and malformed markup.
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only spaces") << QByteArray("  \n");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf<Root/>");
    QTest::newRow("other encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root/>");
    QTest::newRow("other version") << QByteArray("<?xml version=\"1.1\"?><Root/>");
    QTest::newRow("bytes that are no UTF-8") << QByteArray("<Root><Text Text=\"\xe9\"/></Root>");
    QTest::newRow("control character") << QByteArray("<Root><Script>a\x01</Script></Root>");
    QTest::newRow("character beyond the first plane") << QByteArray("<Root><Text Text=\"\xf0\x9f\x98\x80\"/></Root>");
    QTest::newRow("reference to character 0") << QByteArray("<Root><Text Text=\"&#0;\"/></Root>");
    QTest::newRow("reference beyond the first plane") << QByteArray("<Root><Text Text=\"&#x1F600;\"/></Root>");
    QTest::newRow("undefined entity") << QByteArray("<Root><Text Text=\"&nbsp;\"/></Root>");
    QTest::newRow("DOCTYPE") << QByteArray("<!DOCTYPE Root><Root/>");
    QTest::newRow("processing instruction") << QByteArray("<?xml version=\"1.0\"?><?style x?><Root/>");
    // A declaration is taken only at the very first byte; one after a space is declined.
    QTest::newRow("declaration after spaces") << QByteArray(" <?xml version=\"1.0\"?><Root/>");
    QTest::newRow("prefixed element") << QByteArray("<Root><k:Group/></Root>");
    QTest::newRow("prefixed attribute") << QByteArray("<Root><Group k:Id=\"a\"/></Root>");
    QTest::newRow("namespace declaration") << QByteArray("<Root xmlns=\"urn:k\"/>");
    QTest::newRow("no space between attributes") << QByteArray("<Root><Group Id=\"a\"X=\"1\"/></Root>");
    QTest::newRow("< in a value") << QByteArray("<Root><Text Text=\"a<b\"/></Root>");
    QTest::newRow("unclosed element") << QByteArray("<Root><Group></Root>");
    QTest::newRow("mismatched end tag") << QByteArray("<Root><Group></Grup></Root>");
    QTest::newRow("text after the root") << QByteArray("<Root/>x");
    QTest::newRow("second root") << QByteArray("<Root/><Root/>");
    QTest::newRow("-- in a comment") << QByteArray("<Root><!-- a -- b --></Root>");
    QTest::newRow("]]> in text") << QByteArray("<Root>]]></Root>");
    QTest::newRow("unquoted value") << QByteArray("<Root><Group Id=a/></Root>");
    // The document breaks off inside an attribute value, before any element closes.
    QTest::newRow("broken off") << QByteArray("<Root><Group Id=\"a");
}

void tst_ObjectFileReader::declines()
{
    QFETCH(QByteArray, document);
    ReaderCalls quick;
    // Declining must leave no calls behind. A false return with a partly filled log fails the next
    // check.
    QVERIFY(!KSObjectFileReader::parse(document, &quick));
    QVERIFY(quick.lines().isEmpty());
}

// The files widgets are written as: every sample object file is read quickly, alike.
void tst_ObjectFileReader::sampleFilesTakenAlike()
{
    // KESTROX_SOURCE_DIR is pasted into the string literal, so it must expand to a literal path.
    // Subfolders are searched too.
    QDirIterator it(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"), {QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Only XML files on a path with an objects folder are compared; other XML in the tree is
        // passed over.
        if (!path.contains(QLatin1String("/objects/")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray document = file.readAll();
        ReaderCalls qt;
        QVERIFY2(ReaderCalls::readWithQt(document, &qt), qPrintable(path));
        ReaderCalls quick;
        QVERIFY2(KSObjectFileReader::parse(document, &quick), qPrintable(path));
        QCOMPARE(quick.lines(), qt.lines());
        ++files;
    }
    // Keeps the test from passing with no files compared when the path or filter matches nothing.
    QVERIFY(files > 0);
}

QTEST_GUILESS_MAIN(tst_ObjectFileReader)
#include "tst_ObjectFileReader.moc"
