// The configurator definitions file: which blocks and entries the reader keeps, how the
// defaults are typed, and that the plug-in offers a panel only for a widget it has a
// block for. Nothing here shows a panel.

#include "FifoTrap.h"
#include "HostileXml.h"
#include "IConfiguratorPanel.h"
#include "IWidgetConfigutator.h"
#include "RecordingApplication.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorParser.h"
#include "WarningLog.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Qt Test runs these private slots in the order they are declared. describe() flattens a parsed
// table into strings, so that each data row is checked by a single QStringList compare.
class tst_SimpleConfigurators : public QObject
{
    Q_OBJECT

private slots:
    // Test mode moves the QStandardPaths locations to test-only directories, so no run touches the
    // user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void definitions_data();
    void definitions();
    void missingFile();
    void faultIsSaid();
    void fileItCannotUse_data();
    void fileItCannotUse();
    void panelsOnlyForDefinedWidgets();

private:
    // Every entry as "<id>: <text>|<type>|<key>|<default type>:<default>|<flags>", blocks
    // sorted by id, entries in file order; "<id>: (empty)" for a block without entries.
    static QStringList describe(const QHash<QString, SimpleConfigurator *> &table)
    {
        // A QHash gives its keys in no fixed order. Sorting them lets the expected rows list
        // blocks alphabetically: a table holding "x" and "w" always prints its "w" lines first.
        QStringList ids = table.keys();
        ids.sort();
        QStringList out;
        for (const QString &id : qAsConst(ids)) {
            const SimpleConfigurator *block = table.value(id);
            // A block with no entries still prints one line. This keeps a block that was read but
            // left empty distinct from a block that was never read, as the "Config outside a
            // block" row needs.
            if (block->items.isEmpty())
                out << id + QStringLiteral(": (empty)");
            // Flags are always collected in the same order, odd, native, blank, reset, items, so
            // expected strings such as "native:main,reset" are stable.
            for (const SimpleConfigItem *e : block->items) {
                QStringList flags;
                if (e->valuesOnOdd)
                    flags << QStringLiteral("odd");
                // The native flag carries the entry's key, so Native="true" Key="main" prints as
                // "native:main".
                if (e->native)
                    flags << QStringLiteral("native:") + e->key;
                if (e->allowBlank)
                    flags << QStringLiteral("blank");
                if (e->requiresReset)
                    flags << QStringLiteral("reset");
                if (!e->items.isEmpty())
                    flags << QStringLiteral("items:") + e->items;
                // A null default prints "null". Any other default prints its QVariant type name
                // and its text: DefaultValue="2.5" on a decimal entry gives "double:2.5", and "12"
                // on a text entry gives "QString:12".
                const QString def = e->defaultValue.isNull()
                    ? QStringLiteral("null")
                    : QString::fromLatin1(e->defaultValue.typeName()) + QLatin1Char(':') + e->defaultValue.toString();
                // An entry with no flags ends in a bare "|", as in "w: Run|text|go|null|".
                out << QStringLiteral("%1: %2|%3|%4|%5|%6")
                           .arg(id, e->text, e->type, e->configPath, def, flags.join(QLatin1Char(',')));
                // Each entry must point back to the block that lists it. A mismatch adds an extra
                // line, which makes the compare fail.
                if (e->owner != block)
                    out << QStringLiteral("wrong owner");
            }
        }
        return out;
    }
};

void tst_SimpleConfigurators::definitions_data()
{
    // Each row holds bytes written to the file exactly as given, and the describe() lines expected
    // after reading it.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("entries");

    // Attributes are accepted in any order, so Type may come before Text. An unknown attribute
    // such as Other leaves no trace. Native together with Key shows up as "native:main".
    QTest::newRow("a block of each attribute")
        << QByteArray("<C><Widget UniqueID=\"w\">"
                      "<Config Text=\"On\" Type=\"boolean\" ConfigPath=\"on\" DefaultValue=\"true\" Native=\"true\" "
                      "Key=\"main\" RequiresReset=\"true\" Other=\"x\"/>"
                      "<Config Type=\"list\" Text=\"Pick\" ConfigPath=\"p\" Items=\"A;1;B;2\" ValuesOnOdd=\"true\"/>"
                      "<Config Text=\"File\" Type=\"file-list\" ConfigPath=\"f\" Items=\"*.wav\" AllowBlank=\"true\"/>"
                      "</Widget></C>")
        << QStringList{"w: On|boolean|on|bool:true|native:main,reset", "w: Pick|list|p|null|odd,items:A;1;B;2",
                       "w: File|file-list|f|null|blank,items:*.wav"};
    // The test expects no block at all when UniqueID is present but is not the Widget's first
    // attribute.
    QTest::newRow("first attribute is not UniqueID")
        << QByteArray("<C><Widget Name=\"x\" UniqueID=\"w\"><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></Widget>"
                      "</C>")
        << QStringList();
    QTest::newRow("Widget without attributes")
        << QByteArray("<C><Widget><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></Widget></C>") << QStringList();
    // A Config that follows the closed Widget is not added to it, so "w" is left with no entries.
    QTest::newRow("Config outside a block")
        << QByteArray("<C><Widget UniqueID=\"w\"/><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></C>")
        << QStringList{"w: (empty)"};
    // Execute fills the same key field that ConfigPath does.
    QTest::newRow("Execute alone is the key")
        << QByteArray("<C><Widget UniqueID=\"w\"><Config Text=\"Run\" Type=\"text\" Execute=\"go\"/></Widget></C>")
        << QStringList{"w: Run|text|go|null|"};
    QTest::newRow("the later of ConfigPath and Execute wins")
        << QByteArray("<C><Widget UniqueID=\"w\"><Config Text=\"Run\" Type=\"text\" ConfigPath=\"a\" Execute=\"b\"/>"
                      "</Widget></C>")
        << QStringList{"w: Run|text|b|null|"};
    // Only the lower-case "true" counts. With Native="True" there is no native flag, and a boolean
    // DefaultValue of "True" reads as bool:false.
    QTest::newRow("Native and True capitalised are false")
        << QByteArray("<C><Widget UniqueID=\"w\"><Config Text=\"A\" Type=\"boolean\" ConfigPath=\"a\" Native=\"True\" "
                      "Key=\"main\" DefaultValue=\"True\"/></Widget></C>")
        << QStringList{"w: A|boolean|a|bool:false|"};
    // A package's block naming another widget's id (the application's "main", say) neither
    // empties nor extends that widget's settings.
    QTest::newRow("two blocks with one id: the first, the later ignored whole")
        << QByteArray("<C><Widget UniqueID=\"w\"><Config Text=\"Old\" Type=\"text\" ConfigPath=\"a\"/></Widget>"
                      "<Widget UniqueID=\"w\"><Config Text=\"New\" Type=\"text\" ConfigPath=\"b\"/></Widget>"
                      "<Widget UniqueID=\"x\"><Config Text=\"X\" Type=\"text\" ConfigPath=\"x\"/></Widget></C>")
        << QStringList{"w: Old|text|a|null|", "x: X|text|x|null|"};
    // An empty later block under the same id changes nothing: main keeps its single entry instead
    // of being emptied.
    QTest::newRow("an empty later block of main leaves main whole")
        << QByteArray("<C><Widget UniqueID=\"main\"><Config Text=\"Snap\" Type=\"boolean\" ConfigPath=\"s\"/>"
                      "</Widget><Widget UniqueID=\"main\"/></C>")
        << QStringList{"main: Snap|boolean|s|null|"};
    // The default is typed by the entry's Type. An integer given "abc" becomes int:0, while a
    // missing or empty DefaultValue stays null. A text entry keeps "12" as a string.
    QTest::newRow("typed defaults")
        << QByteArray("<C><Widget UniqueID=\"w\">"
                      "<Config Text=\"I\" Type=\"integer\" ConfigPath=\"i\" DefaultValue=\"abc\"/>"
                      "<Config Text=\"J\" Type=\"integer\" ConfigPath=\"j\"/>"
                      "<Config Text=\"K\" Type=\"integer\" ConfigPath=\"k\" DefaultValue=\"\"/>"
                      "<Config Text=\"D\" Type=\"decimal\" ConfigPath=\"d\" DefaultValue=\"2.5\"/>"
                      "<Config Text=\"T\" Type=\"text\" ConfigPath=\"t\" DefaultValue=\"12\"/>"
                      "</Widget></C>")
        << QStringList{"w: I|integer|i|int:0|", "w: J|integer|j|null|", "w: K|integer|k|null|",
                       "w: D|decimal|d|double:2.5|", "w: T|text|t|QString:12|"};
    // An entry missing Text, Type or ConfigPath, or with an empty ConfigPath, is dropped. An
    // unrecognised Type such as colour is still kept exactly as written.
    QTest::newRow("incomplete entries are dropped")
        << QByteArray("<C><Widget UniqueID=\"w\">"
                      "<Config Type=\"text\" ConfigPath=\"a\"/>"
                      "<Config Text=\"B\" ConfigPath=\"b\"/>"
                      "<Config Text=\"C\" Type=\"text\"/>"
                      "<Config Text=\"D\" Type=\"text\" ConfigPath=\"\"/>"
                      "<Config Text=\"E\" Type=\"colour\" ConfigPath=\"e\"/>"
                      "</Widget></C>")
        << QStringList{"w: E|colour|e|null|"};
    // Lower-case widget and config elements are skipped. "a" never becomes a block, and "w" gets
    // no entry.
    QTest::newRow("element names are case-sensitive")
        << QByteArray("<C><widget UniqueID=\"a\"/><Widget UniqueID=\"w\"><config Text=\"A\" Type=\"text\" "
                      "ConfigPath=\"a\"/></Widget></C>")
        << QStringList{"w: (empty)"};
    // A values-on-odd list with an odd number of items is neither trimmed nor rejected.
    QTest::newRow("a values-on-odd list of three items is kept as written")
        << QByteArray("<C><Widget UniqueID=\"w\"><Config Text=\"L\" Type=\"list\" ConfigPath=\"l\" Items=\"A;1;B\" "
                      "ValuesOnOdd=\"true\"/></Widget></C>")
        << QStringList{"w: L|list|l|null|odd,items:A;1;B"};
    // The <oops> element is never closed before </Widget>, so reading stops there. read() still
    // returns true, a and b are kept, and c is never reached.
    QTest::newRow("reading stops at the first error, keeping what came before")
        << QByteArray("<C><Widget UniqueID=\"a\"><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></Widget>"
                      "<Widget UniqueID=\"b\"><Config Text=\"B\" Type=\"text\" ConfigPath=\"b\"/><oops></Widget>"
                      "<Widget UniqueID=\"c\"/></C>")
        << QStringList{"a: A|text|a|null|", "b: B|text|b|null|"};
    // Past the bounds of an outside document: broken off where the reader stopped.
    for (const HostileXml::Document &d : HostileXml::documents("Configurators", "Widget", int(SimpleConfiguratorParser::MaxFileSize)))
        QTest::newRow(d.name) << d.bytes << QStringList();
}

void tst_SimpleConfigurators::definitions()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, entries);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("simple.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(xml);
    out.close();

    QHash<QString, SimpleConfigurator *> table;
    // read() is expected to succeed for every row, including the broken ones. Only the table
    // contents tell the rows apart.
    QVERIFY(SimpleConfiguratorParser::read(file, &table));
    QCOMPARE(describe(table), entries);
    SimpleConfiguratorParser::release(&table);
}

// A file that breaks off keeps the blocks before the fault and says where it broke off in
// a warning; a whole file says nothing.
void tst_SimpleConfigurators::faultIsSaid()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("simple.xml"));
    const QByteArray whole = "<C>\n<Widget UniqueID=\"a\"><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></Widget>\n"
                             "<Widget UniqueID=\"b\"><Config Text=\"B\" Type=\"text\" ConfigPath=\"b\"/></Widget>\n</C>";
    for (const QByteArray &content : {whole, whole.left(whole.indexOf("<Config Text=\"B\"") + 10)}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        out.close();
        // A new WarningLog is made on each pass, before the read, so each pass checks only the
        // warnings from its own read.
        const WarningLog warnings;
        QHash<QString, SimpleConfigurator *> table;
        QVERIFY(SimpleConfiguratorParser::read(file, &table));
        // Block "a" ends before the cut, so it must survive in both passes.
        QVERIFY(table.contains(QStringLiteral("a")));
        SimpleConfiguratorParser::release(&table);
        if (content == whole)
            QCOMPARE(warnings.matching(file), QString());
        else
            QVERIFY2(warnings.matching(file + QStringLiteral(", line 3, column ")).contains(QLatin1String("Premature")),
                     qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    }
}

void tst_SimpleConfigurators::missingFile()
{
    QHash<QString, SimpleConfigurator *> table;
    // A path that does not exist makes read() return false and leaves the table untouched.
    QVERIFY(!SimpleConfiguratorParser::read(QStringLiteral("/nonexistent/simple.xml"), &table));
    QVERIFY(table.isEmpty());
}

void tst_SimpleConfigurators::fileItCannotUse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    // The said column is the text the warning must contain. An empty value marks the one case
    // where the file is usable.
    QTest::newRow("pipe") << QStringLiteral("pipe") << QStringLiteral("is not a regular file");
    QTest::newRow("link to a pipe") << QStringLiteral("link") << QStringLiteral("is not a regular file");
    QTest::newRow("past its bound") << QStringLiteral("past") << QStringLiteral("is larger than");
    QTest::newRow("at its bound") << QStringLiteral("at") << QString();
}

// The definitions are read once, without waiting, from a regular file within the bound: a
// pipe in its place (or a link to one) held the reader in open() until somebody wrote to
// it, and a file of any size was read whole. One it cannot use reads as a missing one, and
// is said in a warning. The large files are sparse: zero bytes after the document.
void tst_SimpleConfigurators::fileItCannotUse()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("simple.xml"));
    // The FIFO is held until the end of the test, so the pipe still exists while read() runs and
    // can be checked afterwards.
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("pipe") || kind == QLatin1String("link")) {
        // In the "link" row the pipe sits beside simple.xml, and simple.xml is a symlink to it.
        // The reader has to recognise the pipe behind the link.
        const QString pipe = kind == QLatin1String("pipe") ? file : dir.filePath(QStringLiteral("pipe"));
        fifo = std::make_unique<FifoTrap>(pipe);
        QVERIFY(fifo->isMade());
        if (pipe != file)
            QVERIFY(QFile::link(pipe, file));
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<C><Widget UniqueID=\"a\"><Config Text=\"A\" Type=\"text\" ConfigPath=\"a\"/></Widget></C>");
        // Resizing pads the file with zero bytes after </C>. The "at" row makes the file exactly
        // MaxFileSize bytes, and "past" makes it one byte more.
        QVERIFY(out.resize(SimpleConfiguratorParser::MaxFileSize + (kind == QLatin1String("past") ? 1 : 0)));
    }

    const WarningLog warnings;
    QHash<QString, SimpleConfigurator *> table;
    // read() must return true only for the "at" row. That row must also yield block "a", so the
    // zero padding after the document does not cost the block.
    QCOMPARE(SimpleConfiguratorParser::read(file, &table), said.isEmpty());
    QCOMPARE(describe(table), said.isEmpty() ? QStringList{"a: A|text|a|null|"} : QStringList());
    SimpleConfiguratorParser::release(&table);
    if (fifo)
        QVERIFY(!fifo->sprung());
    if (!said.isEmpty())
        QVERIFY2(warnings.matching(file).contains(said), qPrintable(warnings.texts().join(QLatin1Char('\n'))));
}

void tst_SimpleConfigurators::panelsOnlyForDefinedWidgets()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingApplication app(dir.path());
    // The plug-in is loaded afresh and unloaded on every call, so each lookup sees the definitions
    // file as it stands at that moment. A load failure comes back as a string that includes the
    // loader's error, so it shows up in the compare output.
    const auto panelFor = [](const QString &id) {
        QPluginLoader loader(QStringLiteral(KSCONFIGURATORS_PLUGIN));
        auto *plugin = qobject_cast<IWidgetConfigutator *>(loader.instance());
        if (!plugin)
            return QStringLiteral("no plug-in: ") + loader.errorString();
        // The panel is deleted before unload(), because its code lives in the plug-in library.
        IConfiguratorPanel *panel = plugin->instancePanel(id, 240, 40);
        const QString answer = panel ? QStringLiteral("panel") : QStringLiteral("none");
        delete panel;
        loader.unload();
        return answer;
    };
    // No definitions file: no panel for anyone.
    QCOMPARE(panelFor(QStringLiteral("main")), QStringLiteral("none"));

    // The definitions file goes into a configurators directory under the application's directory.
    // The next lookup shows that the plug-in finds it there.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("configurators")));
    QFile file(dir.filePath(QStringLiteral("configurators/simple.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<C><Widget UniqueID=\"main\"><Config Text=\"A\" Type=\"boolean\" ConfigPath=\"a\"/></Widget></C>");
    file.close();
    QCOMPARE(panelFor(QStringLiteral("main")), QStringLiteral("panel"));
    // The log is made only after the successful lookup for "main", so it captures just the two
    // failed lookups that follow.
    const WarningLog warnings;
    // "Main" differs from the defined id only by case, and still gets no panel.
    QCOMPARE(panelFor(QStringLiteral("Main")), QStringLiteral("none"));
    QCOMPARE(panelFor(QStringLiteral("clock")), QStringLiteral("none"));
    // The log names the file and the id looked for, and a block whose id differs in case.
    const QString path = dir.filePath(QStringLiteral("configurators/simple.xml"));
    // Each failed lookup adds one warning, in call order, and the matching warnings come back
    // joined by a newline. Only "Main" gets the note about the block with the differently cased
    // id.
    QCOMPARE(warnings.matching(QStringLiteral("settings panel")),
             path + QStringLiteral(" has no <Widget UniqueID=\"Main\"> block (there is one for \"main\": ids are "
                                   "case-sensitive), so the widget Main has no settings panel\n")
                 + path + QStringLiteral(" has no <Widget UniqueID=\"clock\"> block, so the widget clock has no "
                                         "settings panel"));
}

// QTEST_MAIN supplies main(). The moc include is needed because a Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(tst_SimpleConfigurators)
#include "tst_SimpleConfigurators.moc"
