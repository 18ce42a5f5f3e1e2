// The widget authors' command reference, docs/commands.md and docs/phone.md, against the
// commands the three providers really register: every registered command has exactly one entry
// and every entry names a registered command; each entry gives the arguments, the arguments of
// its callback when it takes one, what it returns when it returns a value, the thread it runs
// on as registered, and an example that calls that command and is valid script.

#include "IProvider.h"
#include "RecordingApplication.h"

#include <QFile>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QScriptEngine>
#include <QSet>
#include <QtTest>

namespace {

struct Entry
{
    QString object;    // "VIRiv", "KSCmd" or "PhoneAPI"
    QString command;   // the command's name
    QString signature; // the heading's argument list
    QString body;      // the text up to the next heading
};

// Entries are headed "### `Object.command(arguments)`".
QList<Entry> referenceEntries(QString *error)
{
    QString text;
    for (const char *page : {"/docs/commands.md", "/docs/phone.md"}) {
        QFile file(QStringLiteral(KESTROX_SOURCE_DIR) + QLatin1String(page));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return {};
        }
        text += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    static const QRegularExpression heading(QStringLiteral("^### `(\\w+)\\.(\\w+)\\((.*)\\)`$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression anyHeading(QStringLiteral("^#{1,3} "), QRegularExpression::MultilineOption);
    QList<Entry> entries;
    auto it = heading.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int start = m.capturedEnd();
        const QRegularExpressionMatch next = anyHeading.match(text, start);
        const int end = next.hasMatch() ? next.capturedStart() : text.size();
        entries << Entry{m.captured(1), m.captured(2), m.captured(3), text.mid(start, end - start)};
    }
    return entries;
}

QString examplesOf(const QString &body)
{
    static const QRegularExpression block(QStringLiteral("^```js\\n(.*?)^```$"),
                                          QRegularExpression::MultilineOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QStringList examples;
    auto it = block.globalMatch(body);
    while (it.hasNext())
        examples << it.next().captured(1);
    return examples.join(QLatin1Char('\n'));
}

} // namespace

class tst_CommandReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRegisteredCommandHasOneEntry();
    void entriesDescribeTheirCommand_data();
    void entriesDescribeTheirCommand();

private:
    QList<Registration> registered;
};

// Each provider registers its commands with the stand-in core, as it does with the real one.
void tst_CommandReference::initTestCase()
{
    RecordingApplication app;
    for (const char *plugin : {KSMAINPROVIDER_PLUGIN, KSCOMMANDPROVIDER_PLUGIN, KSPHONEPROVIDER_PLUGIN}) {
        QPluginLoader loader(QString::fromUtf8(plugin));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        auto *provider = qobject_cast<IProvider *>(loader.instance());
        QVERIFY(provider);
        provider->InitializeScript(&app);
    }
    registered = app.registered;
    QVERIFY(registered.size() > 60);
}

void tst_CommandReference::everyRegisteredCommandHasOneEntry()
{
    QString error;
    const QList<Entry> entries = referenceEntries(&error);
    QVERIFY2(!entries.isEmpty(), qPrintable(error));

    QStringList documented;
    for (const Entry &e : entries)
        documented << e.object + QLatin1Char('.') + e.command;
    QStringList known;
    for (const Registration &r : qAsConst(registered))
        known << r.provider + QLatin1Char('.') + r.function;

    QStringList missing;
    for (const QString &name : qAsConst(known)) {
        if (documented.count(name) != 1)
            missing << name + QStringLiteral(" (%1 entries)").arg(documented.count(name));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not documented once: ") + missing.join(QStringLiteral(", "))));
    QStringList unknown;
    for (const QString &name : qAsConst(documented)) {
        if (!known.contains(name))
            unknown << name;
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("no such command: ") + unknown.join(QStringLiteral(", "))));
}

void tst_CommandReference::entriesDescribeTheirCommand_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("returnsValue");
    QTest::addColumn<bool>("gui");
    for (const Registration &r : qAsConst(registered))
        QTest::newRow(qPrintable(r.provider + QLatin1Char('.') + r.function))
            << r.provider << r.function << r.returnsValue << r.usesKSObjects;
}

void tst_CommandReference::entriesDescribeTheirCommand()
{
    QFETCH(QString, object);
    QFETCH(QString, command);
    QFETCH(bool, returnsValue);
    QFETCH(bool, gui);
    QString error;
    Entry entry;
    for (const Entry &e : referenceEntries(&error)) {
        if (e.object == object && e.command == command)
            entry = e;
    }
    QVERIFY2(!entry.command.isEmpty(), "no entry");

    QVERIFY2(entry.body.contains(QLatin1String("\n- Arguments: ")), "no arguments");
    // A command given a function calls it back: the entry says with what.
    const bool callsBack = entry.signature.contains(QLatin1String("callback"))
        || entry.signature.contains(QLatin1String("handler"));
    QCOMPARE(entry.body.contains(QLatin1String("\n- Callback: ")), callsBack);
    QCOMPARE(entry.body.contains(QLatin1String("\n- Returns: ")), returnsValue);
    // The thread as registered: a command that touches no widget object is queued.
    QVERIFY2(entry.body.contains(gui ? QLatin1String("\n- Runs at once on the GUI thread")
                                     : QLatin1String("\n- Queued for the command thread")),
             gui ? "should say it runs at once on the GUI thread" : "should say it is queued for the command thread");

    const QString example = examplesOf(entry.body);
    QVERIFY2(example.contains(object + QLatin1Char('.') + command + QLatin1Char('(')), "no example calling it");
    const QScriptSyntaxCheckResult syntax = QScriptEngine::checkSyntax(example);
    QVERIFY2(syntax.state() == QScriptSyntaxCheckResult::Valid,
             qPrintable(QStringLiteral("example, line %1: %2").arg(syntax.errorLineNumber()).arg(syntax.errorMessage())));
}

QTEST_MAIN(tst_CommandReference)
#include "tst_CommandReference.moc"
