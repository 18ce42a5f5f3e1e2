/*
 * Checks how the main provider reads widgets.xml into its catalogue. Each test writes bytes into a
 * fresh temporary application directory, calls readCatalogue on a ProviderAccess attached to a
 * RecordingApplication rooted there, and compares a sorted text rendering of the catalogue with
 * the expected lines. init builds the directory, application and provider for every test function,
 * and cleanup releases them in reverse order, so no catalogue carries over from one test to the
 * next. The data rows cover attribute and snap point parsing, refused ids and paths, repeated
 * reads, and the bounds on file size, widget count and file kind.
 */
#include "FifoTrap.h"
#include "KSObject.h"
#include "ProviderAccess.h"
#include "RecordingApplication.h"
#include "WarningLog.h"
#include "Widget.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

// Reading widgets.xml into the main provider's catalogue.
class tst_WidgetsParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetElements_data();
    void widgetElements();
    void secondReadAddsOnlyNewIds();
    void catalogueBounds_data();
    void catalogueBounds();

private:
    bool writeCatalogue(const QByteArray &bytes);
    QStringList describeCatalogue() const;

    // Rebuilt by init for each test function; the provider is given app, and app is rooted at
    // dir's path.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingApplication> app;
    std::unique_ptr<ProviderAccess> provider;
};

void tst_WidgetsParser::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so the runs do not touch the user's real
    // standard directories.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_WidgetsParser::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // If the directory cannot be made, QVERIFY returns before the application and provider are
    // built, and QtTest does not run the test function.
    QVERIFY(dir->isValid());
    app = std::make_unique<RecordingApplication>(dir->path());
    provider = std::make_unique<ProviderAccess>();
    provider->InitializeScript(app.get());
}

void tst_WidgetsParser::cleanup()
{
    // Released in reverse of init: the provider goes before the application it was given, and the
    // directory is removed last.
    provider.reset();
    app.reset();
    dir.reset();
}

bool tst_WidgetsParser::writeCatalogue(const QByteArray &bytes)
{
    QFile file(dir->filePath(QStringLiteral("widgets.xml")));
    // Returns true only when the open, the whole write and the flush all succeed; a short write
    // returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// One line per catalogue entry, sorted by id: the fields, the files relative to the
// application directory (marked "!" when they do not start with it) and the snap points
// as x,y/row key/column key/forced distance.
QStringList tst_WidgetsParser::describeCatalogue() const
{
    // A file equal to root followed by objects/clock.xml prints as objects/clock.xml; a path
    // outside root keeps its full form behind "!".
    const QString root = app->appPath();
    const auto relative = [&root](const QString &file) {
        return file.startsWith(root) ? file.mid(root.size()) : QStringLiteral("!") + file;
    };
    QStringList lines;
    for (const Widget *w : provider->catalogue.widgets()) {
        QStringList points;
        // Only the first snapPointCount entries of snapPoints are read.
        for (int i = 0; i < w->snapPointCount; ++i) {
            const SnapPoint &p = w->snapPoints[i];
            points << QStringLiteral("%1,%2/%3/%4/%5")
                          .arg(p.position.x())
                          .arg(p.position.y())
                          .arg(p.rowKey)
                          .arg(p.columnKey)
                          .arg(p.forcedDistance);
        }
        // The multi-argument arg fills %3 to %9 in one pass, so a "%" inside a friendly name or
        // description is never substituted again.
        lines << QStringLiteral("%1 gen=%2 obj=%3 icon=%4 name=%5 about=%6 conf=%7 key=%8 points=%9")
                     .arg(w->uniqueId)
                     .arg(int(w->generator))
                     .arg(relative(w->objectFile), relative(w->iconFile), w->friendlyName, w->about,
                          w->configurator, w->snapKey, points.join(QLatin1Char(' ')));
        if (w->barIcon)
            lines.last() += QStringLiteral(" with an icon");
    }
    // Sorting makes the comparison independent of the order in which the catalogue returns its
    // widgets.
    lines.sort();
    return lines;
}

void tst_WidgetsParser::widgetElements_data()
{
    // Only a null QByteArray skips writing; an empty but non-null one would still write an empty
    // file.
    QTest::addColumn<QByteArray>("file"); // widgets.xml; null for no file
    QTest::addColumn<QStringList>("catalogue");

    const auto one = [](const char *attributes) {
        return QByteArray("<Widgets><Widget ") + attributes + "/></Widgets>";
    };
    // The tail of the line for a widget that has nothing but an id.
    const QString bare = QStringLiteral(" gen=0 obj= icon= name= about= conf= key= points=");
    const auto plain = [&bare](const char *id) { return QStringList{QString::fromUtf8(id) + bare}; };

    QTest::newRow("every attribute")
        << one("UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clockicon.xml\" "
               "FriendlyName=\"Clock\" About=\"Tells the time\" Version=\"3\" Configurator=\"simple\" "
               "Disabled=\"false\" Generator=\"false\" SnapKey=\"round\" Template=\"t\" DragBoundBox=\"b\"")
        << QStringList{"clock gen=0 obj=objects/clock.xml icon=objects/clockicon.xml name=Clock "
                       "about=Tells the time conf=simple key=round points="};
    QTest::newRow("only an id") << one("UniqueId=\"clock\"") << plain("clock");
    QTest::newRow("Disabled true leaves it out") << one("UniqueId=\"clock\" Disabled=\"true\"") << QStringList();
    QTest::newRow("Disabled TRUE does not") << one("UniqueId=\"clock\" Disabled=\"TRUE\"") << plain("clock");
    QTest::newRow("Generator true")
        << one("UniqueId=\"notes\" Generator=\"true\"")
        << QStringList{"notes gen=1 obj= icon= name= about= conf= key= points="};
    QTest::newRow("Generator yes is no generator") << one("UniqueId=\"notes\" Generator=\"yes\"") << plain("notes");
    // Each point takes four semicolon-separated items, x;y;row key;column key; here Black gives
    // row key 1 and White gives 2, and with no SnapForcedDistance the distance is -1.
    QTest::newRow("one snap point")
        << one("UniqueId=\"a\" SnapPoints=\"0;0;Black;White\"")
        << QStringList{"a gen=0 obj= icon= name= about= conf= key= points=0,0/1/2/-1"};
    // A list shorter than four items gives no point at all.
    QTest::newRow("three items are ignored") << one("UniqueId=\"a\" SnapPoints=\"0;0;Black\"") << plain("a");
    QTest::newRow("empty SnapPoints is ignored") << one("UniqueId=\"a\" SnapPoints=\"\"") << plain("a");
    // Twenty-eight items make seven points, but the catalogue keeps only the first five.
    QTest::newRow("seven points give five")
        << one("UniqueId=\"a\" SnapPoints=\"1;1;;;2;2;;;3;3;;;4;4;;;5;5;;;6;6;;;7;7;;\"")
        << QStringList{"a gen=0 obj= icon= name= about= conf= key= "
                       "points=1,1/0/0/-1 2,2/0/0/-1 3,3/0/0/-1 4,4/0/0/-1 5,5/0/0/-1"};
    // The non-numeric y reads as 0; the empty and the unknown key names read as key 0.
    QTest::newRow("no numbers and unknown keys")
        << one("UniqueId=\"a\" SnapPoints=\"10;x;;Grey\"")
        << QStringList{"a gen=0 obj= icon= name= about= conf= key= points=10,0/0/0/-1"};
    // Eight items give two points, and the distance of 6 goes on both, although the attribute
    // stands before SnapPoints.
    QTest::newRow("forced distance on every point, wherever it stands")
        << one("UniqueId=\"a\" SnapForcedDistance=\"6\" SnapPoints=\"0;0;White;Black;-5;40;Black;\"")
        << QStringList{"a gen=0 obj= icon= name= about= conf= key= points=0,0/2/1/6 -5,40/1/0/6"};
    QTest::newRow("forced distance without points") << one("UniqueId=\"a\" SnapForcedDistance=\"6\"") << plain("a");
    // The second entry is dropped whole: its Generator is not merged into the first.
    QTest::newRow("same id twice: the first wins")
        << QByteArray("<W><Widget UniqueId=\"a\" FriendlyName=\"First\"/><Widget UniqueId=\"a\" FriendlyName=\"Second\" "
                      "Generator=\"true\"/></W>")
        << QStringList{"a gen=0 obj= icon= name=First about= conf= key= points="};
    // The disabled first entry still claims the id, so the enabled second one is dropped too.
    QTest::newRow("a disabled first entry holds the id all the same")
        << QByteArray("<W><Widget UniqueId=\"a\" Disabled=\"true\"/><Widget UniqueId=\"a\" FriendlyName=\"B\"/></W>")
        << QStringList();
    // Elements are matched by the exact, case-sensitive name "Widget" at any nesting depth;
    // "Widgets" and "widget" are skipped.
    QTest::newRow("Widget elements at any depth, others ignored")
        << QByteArray("<W><Group><Widget UniqueId=\"a\"/></Group><Widgets UniqueId=\"b\"/><widget UniqueId=\"c\"/></W>")
        << plain("a");
    // The file breaks off inside an attribute; entries parsed before the break stay in the
    // catalogue.
    QTest::newRow("broken file keeps what was read")
        << QByteArray("<W><Widget UniqueId=\"a\"/><Widget UniqueId=\"b\"/><Widget UniqueId=") << QStringList{
               QStringLiteral("a") + bare, QStringLiteral("b") + bare};
    QTest::newRow("no file") << QByteArray() << QStringList();

    // Ids that instance names (object ids, part of dotted object paths), settings groups
    // and "main/loadAtStartup" cannot carry; control characters come as character
    // references.
    for (const char *id : {"", "a%b", "a;b", "a|b", "a/b", "a\\b", "a->b", ".", "a.b", "MAIN.HiddenWidgets.clock",
                           "a&#x9;b", "a&#xA;", "&#x1F;a", "a&#x1;b"})
        QTest::addRow("id \"%s\" is refused", id) << one(QByteArray("UniqueId=\"") + id + "\"") << QStringList();
    // Hyphens, angle brackets, spaces, colons and a non-ASCII UTF-8 character are all accepted as
    // ids.
    for (const char *id : {"a-b", "a>b", "a b", "a:b", "\xc3\xa4" "b"})
        QTest::addRow("id \"%s\" is taken", id) << one(QByteArray("UniqueId=\"") + id + "\"")
                                                 << plain(id);

    // Files outside the application directory.
    QTest::newRow("object file leaving the folder") << one("UniqueId=\"a\" Widget=\"../a.xml\"") << QStringList();
    // The path goes up twice from objects, which ends outside the application directory.
    QTest::newRow("icon leaving the folder") << one("UniqueId=\"a\" Icon=\"objects/../../a.png\"") << QStringList();
    // Backslashes count as separators when the path is checked for leaving the directory.
    QTest::newRow("backslashes leaving the folder") << one("UniqueId=\"a\" Widget=\"objects\\..\\..\\a.xml\"")
                                                    << QStringList();
    // A path that goes up and back inside is kept as written, without being normalised.
    QTest::newRow("dots that stay inside")
        << one("UniqueId=\"a\" Widget=\"objects/../objects/a.xml\"")
        << QStringList{"a gen=0 obj=objects/../objects/a.xml icon= name= about= conf= key= points="};
}

void tst_WidgetsParser::widgetElements()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, catalogue);
    // For the "no file" row nothing is written, so the read finds no widgets.xml.
    if (!file.isNull())
        QVERIFY(writeCatalogue(file));
    provider->readCatalogue();
    QCOMPARE(describeCatalogue(), catalogue);
}

void tst_WidgetsParser::secondReadAddsOnlyNewIds()
{
    QVERIFY(writeCatalogue("<W><Widget UniqueId=\"a\" FriendlyName=\"A\"/></W>"));
    provider->readCatalogue();
    // A QPointer becomes null if the second read deletes the widget, which would fail the checks
    // below.
    QPointer<Widget> a = provider->catalogue.value(QStringLiteral("a"));
    QVERIFY(a);

    QVERIFY(writeCatalogue("<W><Widget UniqueId=\"a\" FriendlyName=\"A2\" Generator=\"true\"/>"
                           "<Widget UniqueId=\"b\" FriendlyName=\"B\"/></W>"));
    provider->readCatalogue();
    // The same object is kept, and its fields are not refreshed from the changed entry.
    QCOMPARE(provider->catalogue.value(QStringLiteral("a")), a.data());
    QCOMPARE(a->friendlyName, QStringLiteral("A"));
    QVERIFY(!a->generator);
    QCOMPARE(describeCatalogue().size(), 2);
    QCOMPARE(provider->catalogue.value(QStringLiteral("b"))->friendlyName, QStringLiteral("B"));

    // Reading never removes: a widget gone from the file stays.
    QVERIFY(writeCatalogue("<W/>"));
    provider->readCatalogue();
    // The empty catalogue file removes neither widget.
    QCOMPARE(provider->catalogue.size(), 2);
}

void tst_WidgetsParser::catalogueBounds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("widgets");  // in the file, for a file of widgets
    QTest::addColumn<int>("read");     // in the catalogue
    QTest::addColumn<QString>("said"); // in the warning; empty for none
    QTest::newRow("2,000 widgets") << "widgets" << 2000 << 2000 << QString();
    // The read stops at 2000 widgets, warns, and marks the catalogue incomplete.
    QTest::newRow("2,001 widgets: the last is not read")
        << "widgets" << 2001 << 2000 << QStringLiteral("more than 2000 widgets");
    // One widget padded to 1048577 bytes: the size bound rejects the whole file, so nothing is
    // read.
    QTest::newRow("a megabyte and a byte") << "large" << 1 << 0 << QStringLiteral("is larger than 1048576 bytes");
    // A sparse 64 GiB file must be refused by its size alone, before any read.
    QTest::newRow("64 GB, sparse") << "sparse" << 0 << 0 << QStringLiteral("is larger than 1048576 bytes");
    QTest::newRow("a pipe") << "fifo" << 0 << 0 << QStringLiteral("is not a regular file");
}

// A catalogue starts in well under a second within its bounds (size and widgets), and one
// beyond them is read as a malformed one: what comes before the bound, nothing of a file
// too large, and the widgets keep their places in the layouts (the read is not complete).
void tst_WidgetsParser::catalogueBounds()
{
    QFETCH(QString, kind);
    QFETCH(int, widgets);
    QFETCH(int, read);
    QFETCH(QString, said);
    const QString path = dir->filePath(QStringLiteral("widgets.xml"));
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("fifo")) {
        fifo = std::make_unique<FifoTrap>(path);
        QVERIFY(fifo->isMade());
    } else {
        QByteArray file = "<Widgets>\n";
        for (int i = 0; i < widgets; ++i)
            file += "<Widget UniqueId=\"w" + QByteArray::number(i) + "\" FriendlyName=\"W\"/>\n";
        const QByteArray end = "</Widgets>\n";
        if (kind == QLatin1String("large"))
            file += "<!--" + QByteArray(1024 * 1024 + 1 - file.size() - 7 - end.size(), ' ') + "-->";
        file += end;
        QVERIFY(writeCatalogue(file));
        if (kind == QLatin1String("large"))
            QCOMPARE(QFileInfo(path).size(), qint64(1024 * 1024 + 1));
        if (kind == QLatin1String("sparse"))
            QVERIFY(QFile::resize(path, Q_INT64_C(64) << 30));
    }
    WarningLog warnings;
    provider->readCatalogue();
    QCOMPARE(provider->catalogue.size(), read);
    // Exactly the rows that expect a warning leave the catalogue marked incomplete.
    QCOMPARE(provider->catalogue.complete(), said.isEmpty());
    if (said.isEmpty())
        QVERIFY(warnings.texts().isEmpty());
    else
        QVERIFY2(warnings.matching(path).contains(said), qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    if (fifo)
        QVERIFY(!fifo->sprung());
}

QTEST_MAIN(tst_WidgetsParser)
#include "tst_WidgetsParser.moc"
