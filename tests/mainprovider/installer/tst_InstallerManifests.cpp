/*
 * Drives the widget and provider manifest parsers through table-driven Qt tests. Each _data
 * function builds rows of manifest XML with the exact error text and the fields expected
 * afterwards. The matching test feeds that XML to a QXmlSimpleReader, with the parser as its
 * content handler, and compares the parser's error and its manifest or record. Expected paths
 * carry %A, which is replaced at comparison time by the absolute path of the fixture's application
 * directory, so the rows do not depend on where the fixture lives. The fixture is set up before
 * every row and torn down after it, and QStandardPaths test mode is switched on once before any
 * row runs.
 */
#include "InstallerFixture.h"
#include "InstallerManifestParser.h"
#include "InstallerProviderManifestParser.h"
#include "ProviderRequirement.h"

#include <QDomDocument>
#include <QXmlInputSource>
#include <QXmlSimpleReader>
#include <QtTest>

// The two manifest readers: widget manifests (fields, errors, the Configuration and
// Uninstall sections, refused ids and paths) and provider manifests. "%A" in the expected
// texts stands for the application directory's absolute path.
class tst_InstallerManifests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetManifest_data();
    void widgetManifest();
    void providerManifest_data();
    void providerManifest();

private:
    // Per-test fixture: init and cleanup wrap every row in setUp and tearDown, and its appDir is
    // the directory the widget parser resolves paths against.
    InstallerFixture fx;
};

namespace {

// The reader's return value is ignored, so each test checks only the state the handler was left
// in, including fields it filled before reporting an error.
template<typename Handler>
void parse(const QByteArray &xml, Handler *handler)
{
    QXmlInputSource source;
    source.setData(xml);
    QXmlSimpleReader reader;
    reader.setContentHandler(handler);
    reader.parse(&source);
}

// A null fragment gives the marker "<null>", which rows use for a manifest with no Configuration.
// Otherwise the fragment is imported into a fresh document so QDomDocument::toString can print it,
// and indent -1 adds no whitespace, which keeps the text on one line.
QString textOf(const QDomDocumentFragment &fragment)
{
    if (fragment.isNull())
        return QStringLiteral("<null>");
    QDomDocument d;
    d.appendChild(d.importNode(fragment, true));
    return d.toString(-1).trimmed();
}

// Gives each top-level element as "tag Name", for example "File /app/data/cache.txt". Expected
// uninstall rows are written in that form.
QStringList namesOf(const QDomDocumentFragment &fragment)
{
    QStringList names;
    for (QDomElement e = fragment.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName() + QLatin1Char(' ') + e.attribute(QStringLiteral("Name"));
    return names;
}

} // namespace

void tst_InstallerManifests::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so nothing that is looked up during the
    // tests uses the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_InstallerManifests::init()
{
    // A failed setUp fails the row before anything is parsed.
    QVERIFY(fx.setUp());
}

void tst_InstallerManifests::cleanup()
{
    fx.tearDown();
}

// Fields the parser reached before an error still hold values. For example, FriendlyName is
// "Clock" on a refused id, because def always puts the Widget element first.
void tst_InstallerManifests::widgetManifest_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("uniqueId");
    QTest::addColumn<float>("version");
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<QStringList>("uninstall");
    QTest::addColumn<QStringList>("requirements"); // "file version path"

    const QByteArray widget = "<Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>";
    // Wraps inner elements after one valid Widget element, so most rows vary only the UniqueID and
    // later sections and all expect FriendlyName "Clock".
    auto def = [&widget](const QByteArray &inner) { return "<WidgetDefinition>" + widget + inner + "</WidgetDefinition>"; };
    const QString none = QStringLiteral("<null>");
    const QString noError;

    QTest::newRow("version absent") << def("<UniqueID Value=\"clock\"/>") << noError << "clock" << 0.0f << "Clock" << none
                                    << QStringList() << QStringList();
    QTest::newRow("version 1.5") << def("<UniqueID Value=\"clock\" Version=\"1.5\"/>") << noError << "clock" << 1.5f
                                 << "Clock" << none << QStringList() << QStringList();
    // A version with two dots is no float, so the row expects 0.0 and no error, as for "new"
    // below; only non-finite numbers are errors.
    QTest::newRow("version 1.2.3") << def("<UniqueID Value=\"clock\" Version=\"1.2.3\"/>") << noError << "clock" << 0.0f
                                   << "Clock" << none << QStringList() << QStringList();
    // With FriendlyName missing, the row expects an empty id even though UniqueID follows, so
    // fields after this error are expected to stay unset.
    QTest::newRow("missing FriendlyName")
        << QByteArray("<WidgetDefinition><Widget Widget=\"a.xml\" Icon=\"b.xml\"/><UniqueID Value=\"x\"/></WidgetDefinition>")
        << "Invalid widget install xml (missing FriendlyName)" << "" << 0.0f << "" << none << QStringList() << QStringList();
    QTest::newRow("missing UniqueID Value") << def("<UniqueID Version=\"2\"/>")
                                            << "Invalid widget install xml (missing UniqueID Value attribute)" << ""
                                            << 0.0f << "Clock" << none << QStringList() << QStringList();
    // Refused: both kinds of path separator, . and .., main in either case, the characters ; | % >
    // and tab, and a dotted id; dashes and underscores pass in the row after the loop.
    for (const char *id : {"../widgets", "a/b", "a\\b", "MAIN", "main", ".", "a;b", "a|b", "a%b", "a->b", "a\tb",
                           "com.example.clock"}) {
        // The tab is written as &#9; because XML turns a literal tab inside an attribute value
        // into a space, and the row would then test the wrong character.
        QTest::addRow("refused id %s", id)
            << def("<UniqueID Value=\"" + QByteArray(id).replace("\t", "&#9;") + "\"/>")
            << "Invalid widget install xml (invalid UniqueID Value attribute)" << "" << 0.0f << "Clock" << none
            << QStringList() << QStringList();
    }
    QTest::newRow("id with dashes") << def("<UniqueID Value=\"my-clock_2\"/>") << noError << "my-clock_2" << 0.0f
                                    << "Clock" << none << QStringList() << QStringList();
    // These rows have no UniqueID, hence the empty expected id. Icon climbs two levels above
    // objects and is refused.
    QTest::newRow("icon outside objects")
        << QByteArray("<Widget FriendlyName=\"C\" Widget=\"c.xml\" Icon=\"../../x\"/>")
        << "Invalid widget install xml (Icon or Widget outside objects)" << "" << 0.0f << "C" << none << QStringList()
        << QStringList();
    // Backslashes count as separators here too, so a\..\..\x.xml also leaves objects.
    QTest::newRow("widget outside objects")
        << QByteArray("<Widget FriendlyName=\"C\" Widget=\"a\\..\\..\\x.xml\" Icon=\"i.xml\"/>")
        << "Invalid widget install xml (Icon or Widget outside objects)" << "" << 0.0f << "C" << none << QStringList()
        << QStringList();
    // a/../c.xml resolves to c.xml, still inside objects, so a ".." that does not climb past the
    // start is accepted.
    QTest::newRow("inner dots stay in objects")
        << QByteArray("<Widget FriendlyName=\"C\" Widget=\"a/../c.xml\" Icon=\"i.xml\"/>") << noError << "" << 0.0f << "C"
        << none << QStringList() << QStringList();
    // Nested elements come out as siblings under one Widget root, so Text moves from inside Bool
    // to beside it. A Widget element without UniqueID is kept, and the test then expects
    // KSConfigurators.dll as configurator.
    QTest::newRow("configuration flattened")
        << def("<UniqueID Value=\"clock\"/><Configuration><Bool Key=\"a\"><Text Key=\"b\"/></Bool>"
               "<Widget FriendlyName=\"Other\"/></Configuration>")
        << noError << "clock" << 0.0f << "Clock"
        << "<Widget><Bool Key=\"a\"/><Text Key=\"b\"/><Widget FriendlyName=\"Other\"/></Widget>" << QStringList()
        << QStringList();
    // Only three entries are expected to survive, each rewritten with the resolved path in a Name
    // attribute. Dropped: paths that climb out, absolute paths, the C: drive form, empty or
    // missing values, and the directory itself; tags other than File and Directory are dropped
    // too. a\b.txt is kept, its backslash read as a separator, giving %A/a/b.txt.
    QTest::newRow("uninstall section")
        << def("<UniqueID Value=\"clock\"/><Uninstall><File Value=\"data/cache.txt\"/><Directory Value=\"data\"/>"
               "<File Value=\"../x\"/><File/><File Value=\"\"/><Other Value=\"o\"/><Configuration/>"
               "<File Value=\"..\\x\"/><File Value=\"/etc/x\"/><File Value=\"\\etc\\x\"/><File Value=\"C:x\"/>"
               "<File Value=\"a/../../x\"/><File Value=\"a\\b.txt\"/><Directory Value=\".\"/>"
               "<File Value=\"./\"/><Directory Value=\".\\\"/><Directory Value=\"./.\"/></Uninstall>")
        << noError << "clock" << 0.0f << "Clock" << none
        << QStringList{"File %A/data/cache.txt", "Directory %A/data", "File %A/a/b.txt"} << QStringList();
    // Each requirement reads "Dll Version path". A missing Version shows as "0", and an
    // InstallManifest that climbs out leaves the path empty. A leading slash is read relative to
    // the application directory, so /etc/p.zip becomes %A/etc/p.zip.
    QTest::newRow("requirements")
        << def("<UniqueID Value=\"clock\"/><Requires Dll=\"KSPhoneProvider.dll\" Version=\"1.2\" "
               "InstallManifest=\"install/phone.zip\"/><Requires Dll=\"Other.dll\"/>"
               "<Requires Dll=\"Far.dll\" InstallManifest=\"../../p.zip\"/>"
               "<Requires Dll=\"Abs.dll\" InstallManifest=\"/etc/p.zip\"/>")
        << noError << "clock" << 0.0f << "Clock" << none << QStringList()
        << QStringList{"KSPhoneProvider.dll 1.2 %A/install/phone.zip", "Other.dll 0 ", "Far.dll 0 ",
                       "Abs.dll 0 %A/etc/p.zip"};
    // The record "uninstall/<id>.xml" must be a name the disk takes: 200 bytes of UTF-8.
    const QByteArray e = "\xc3\xa9"; // é, two bytes
    // 200 ASCII bytes is the longest id accepted.
    QTest::newRow("id of 200 bytes") << def("<UniqueID Value=\"" + QByteArray(200, 'a') + "\"/>") << noError
                                     << QString(200, QLatin1Char('a')) << 0.0f << "Clock" << none << QStringList()
                                     << QStringList();
    // 100 copies of é are 200 UTF-8 bytes but only 100 characters, and they are accepted, so the
    // limit counts bytes.
    QTest::newRow("id of 200 bytes in 100 letters") << def("<UniqueID Value=\"" + e.repeated(100) + "\"/>") << noError
                                                    << QString(100, QChar(0xe9)) << 0.0f << "Clock" << none
                                                    << QStringList() << QStringList();
    // Each is refused: 201 bytes, 100 é plus one a (201 bytes in 101 characters), and 300 bytes.
    for (const QByteArray &id : {QByteArray(201, 'a'), e.repeated(100) + "a", QByteArray(300, 'a')}) {
        QTest::addRow("id of %d bytes", int(id.size()))
            << def("<UniqueID Value=\"" + id + "\"/>") << "Invalid widget install xml (invalid UniqueID Value attribute)"
            << "" << 0.0f << "Clock" << none << QStringList() << QStringList();
    }
    // A version reads as a float, and one that is no finite number can never compare.
    for (const char *version : {"nan", "NaN", "inf", "-inf", "1e40", "-1e40", "1e400"}) {
        // 1e40 is above the largest float (about 3.4e38) and becomes infinity, so it is refused
        // like inf and nan; 1e400 likewise.
        QTest::addRow("version %s", version)
            << def("<UniqueID Value=\"clock\" Version=\"" + QByteArray(version) + "\"/>")
            << "Invalid widget install xml (UniqueID Version is not a finite number)" << "" << 0.0f << "Clock" << none
            << QStringList() << QStringList();
    }
    // Same as "1.2.3": not a number, so 0.0 and no error.
    QTest::newRow("version no number") << def("<UniqueID Value=\"clock\" Version=\"new\"/>") << noError << "clock"
                                       << 0.0f << "Clock" << none << QStringList() << QStringList();
    // What goes into the catalogue is short.
    QTest::newRow("FriendlyName of 4096") << "<Widget FriendlyName=\"" + QByteArray(4096, 'n') + "\" Widget=\"a.xml\" Icon=\"b.xml\"/>"
                                          << noError << "" << 0.0f << QString(4096, QLatin1Char('n')) << none
                                          << QStringList() << QStringList();
    for (const char *attribute : {"FriendlyName", "About", "Template", "SnapPoints", "Icon"}) {
        QByteArray widgetElement = "<Widget FriendlyName=\"C\" Widget=\"a.xml\" Icon=\"b.xml\" ";
        // The attribute under test is renamed with a Was prefix in the base element, so the
        // 4097-character value appended after it is the only one of that name; otherwise the
        // element would hold a duplicate attribute, which XML forbids. Attributes absent from the
        // base, such as About, are left alone.
        widgetElement.replace(QByteArray(attribute) + "=", QByteArray("Was") + attribute + "=");
        // Only when FriendlyName itself is the long attribute is it expected stored whole, all
        // 4097 characters, beside the error; the others expect "C".
        QTest::addRow("%s of 4097", attribute)
            << widgetElement + attribute + "=\"" + QByteArray(4097, 'n') + "\"/>"
            << "Invalid widget install xml (an attribute of Widget is longer than 4096 characters)" << ""
            << 0.0f << (qstrcmp(attribute, "FriendlyName") == 0 ? QString(4097, QLatin1Char('n')) : QStringLiteral("C"))
            << none << QStringList() << QStringList();
    }
    // A package's settings block is its own: a Widget element naming another id (before
    // or after the UniqueID element) would take that widget's block.
    QTest::newRow("configuration naming another widget")
        << def("<UniqueID Value=\"clock\"/><Configuration><Config Key=\"a\"/><Widget UniqueID=\"main\"/>"
               "<Config Key=\"b\"/></Configuration>")
        << "Invalid widget install xml (Configuration names another widget)" << "clock" << 0.0f << "Clock"
        << "<Widget><Config Key=\"a\"/></Widget>" << QStringList() << QStringList();
    // In the row above, the fragment stops before the foreign Widget and Config b is never
    // collected. Here the Widget element was already collected when the id became known, and the
    // same error is expected.
    QTest::newRow("configuration naming another widget first")
        << def("<Configuration><Widget UniqueID=\"main\"/></Configuration><UniqueID Value=\"clock\"/>")
        << "Invalid widget install xml (Configuration names another widget)" << "clock" << 0.0f << "Clock"
        << "<Widget><Widget UniqueID=\"main\"/></Widget>" << QStringList() << QStringList();
    // A Widget naming the package's own id is allowed.
    QTest::newRow("configuration naming its own widget")
        << def("<UniqueID Value=\"clock\"/><Configuration><Widget UniqueID=\"clock\"/></Configuration>") << noError
        << "clock" << 0.0f << "Clock" << "<Widget><Widget UniqueID=\"clock\"/></Widget>" << QStringList()
        << QStringList();
    // After a Requires without Dll, no requirement is expected at all, not even Late.dll, so this
    // error ends collection.
    QTest::newRow("requires without Dll")
        << def("<UniqueID Value=\"clock\"/><Requires Version=\"1\"/><Requires Dll=\"Late.dll\"/>")
        << "Invalid widget install xml (missing Dll attribute on Requires Tag)" << "clock" << 0.0f << "Clock" << none
        << QStringList() << QStringList();
}

void tst_InstallerManifests::widgetManifest()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    QFETCH(QString, uniqueId);
    QFETCH(float, version);
    QFETCH(QString, friendlyName);
    QFETCH(QString, configuration);
    QFETCH(QStringList, uninstall);
    QFETCH(QStringList, requirements);
    // Absolute form of the fixture directory, used to expand %A in expected uninstall and
    // requirement rows.
    const QString app = QDir(fx.appDir()).absolutePath();

    InstallerManifestParser parser{QDir(fx.appDir())};
    parse(xml, &parser);
    QCOMPARE(parser.error, error);
    QCOMPARE(parser.manifest.uniqueId, uniqueId);
    QCOMPARE(parser.manifest.version, version);
    QCOMPARE(parser.manifest.friendlyName, friendlyName);
    QCOMPARE(textOf(parser.manifest.configuration), configuration);
    // configurator is checked only when a Configuration was parsed.
    if (configuration != QLatin1String("<null>"))
        QCOMPARE(parser.manifest.configurator, QStringLiteral("KSConfigurators.dll"));
    QStringList expectedUninstall;
    for (const QString &u : uninstall)
        expectedUninstall << QString(u).replace(QLatin1String("%A"), app);
    QCOMPARE(namesOf(parser.manifest.uninstall), expectedUninstall);
    QStringList got;
    for (ProviderRequirement *r : parser.manifest.requirements)
        got << r->file + QLatin1Char(' ') + r->version + QLatin1Char(' ') + r->packagePath;
    // The requirements are heap objects, deleted here once read, so no row leaves them behind.
    qDeleteAll(parser.manifest.requirements);
    QStringList expectedRequirements;
    for (const QString &r : requirements)
        expectedRequirements << QString(r).replace(QLatin1String("%A"), app);
    QCOMPARE(got, expectedRequirements);
}

// Provider requirements take their package from AIP or from Manifest. A Manifest that climbs out
// leaves the path empty, and a missing Version reads as 0.
void tst_InstallerManifests::providerManifest_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("requirements");
    QTest::newRow("library and requirements")
        << QByteArray("<ProviderDefinition Dll=\"KSPhoneProvider.dll\"><Requires Dll=\"A.dll\" Version=\"1.0\" "
                      "AIP=\"install/a.zip\"/><Requires Dll=\"B.dll\" Manifest=\"b.xml\"/>"
                      "<Requires Dll=\"C.dll\" Manifest=\"../../c.xml\"/></ProviderDefinition>")
        << QString() << "KSPhoneProvider.dll"
        << QStringList{"A.dll 1.0 %A/install/a.zip", "B.dll 0 %A/b.xml", "C.dll 0 "};
    QTest::newRow("requires without Dll")
        << QByteArray("<ProviderDefinition Dll=\"P.dll\"><Requires Version=\"1\"/></ProviderDefinition>")
        << "Invalid provider install xml (missing Dll attribute on Requires Tag)" << "P.dll" << QStringList();
    // A definition without Dll is no error; file just stays empty.
    QTest::newRow("no library") << QByteArray("<ProviderDefinition/>") << QString() << QString() << QStringList();
}

// This parser is given no directory, yet its expected paths lie under the fixture's application
// directory.
void tst_InstallerManifests::providerManifest()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    QFETCH(QString, file);
    QFETCH(QStringList, requirements);
    const QString app = QDir(fx.appDir()).absolutePath();
    InstallerProviderManifestParser parser;
    parse(xml, &parser);
    QCOMPARE(parser.error, error);
    QCOMPARE(parser.record.file, file);
    QStringList got;
    for (ProviderRequirement *r : parser.record.requirements)
        got << r->file + QLatin1Char(' ') + r->version + QLatin1Char(' ') + r->packagePath;
    qDeleteAll(parser.record.requirements);
    QStringList expected;
    for (const QString &r : requirements)
        expected << QString(r).replace(QLatin1String("%A"), app);
    QCOMPARE(got, expected);
}

QTEST_MAIN(tst_InstallerManifests)
#include "tst_InstallerManifests.moc"
