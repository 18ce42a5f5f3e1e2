// The run command's update of a person's application directory from the build's: program
// files come up to date (renamed over the old ones, which a running engine keeps), while the
// person's catalogue, lists, layouts, records, waiting packages and installed widgets' files
// are never overwritten; the defaults fill in only what is missing, and into the lists go
// only the default entries new since the last run (or untouched since then).

#include "AppDirUpdate.h"
#include "HostileXml.h"
#include "InstanceLock.h"
#include "OutsideXmlReader.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

class tst_AppDirUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void personsStateSurvivesARun();
    void catalogueMerge_data();
    void catalogueMerge();
    void catalogueWrittenInAStableOrder();
    void listsOfOtherKinds();
    void hostileListsAreKept_data();
    void hostileListsAreKept();
    void runningEngineKeepsItsOpenFile();
    void killedRunsTemporariesGo();
    void unwritableFolderIsSaid();
    void folderOfARunningEngineIsLeftAlone();
    void anotherRunsUpdateIsWaitedFor();

private:
    QString built(const QString &file) const { return dir->filePath(QStringLiteral("build/app/") + file); }
    QString defaults(const QString &file) const { return dir->filePath(QStringLiteral("appdir/") + file); }
    QString mine(const QString &file) const { return dir->filePath(QStringLiteral("person/app/") + file); }
    bool update(int updateWaitMs = -1, bool *inUse = nullptr)
    {
        AppDirUpdate run(dir->filePath(QStringLiteral("build/app")), dir->filePath(QStringLiteral("appdir")),
                         dir->filePath(QStringLiteral("person/app")));
        if (updateWaitMs >= 0)
            run.setUpdateWait(updateWaitMs);
        const bool ok = run.run();
        report = run.report();
        errors = run.errors();
        if (inUse)
            *inUse = run.inUse();
        return ok;
    }

    static bool write(const QString &file, const QByteArray &bytes, const QDateTime &time = QDateTime())
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        return !time.isValid() ||
            (f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    // A catalogue of "id" or "id:attribute=value" entries.
    static QByteArray catalogue(const QString &entries)
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<!-- the catalogue -->\n<Widgets>\n";
        for (const QString &entry : entries.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            xml += "  <Widget UniqueId=\"" + parts.at(0).toUtf8() + "\" Widget=\"objects/" + parts.at(0).toUtf8() + ".xml\"";
            if (parts.size() > 1) {
                const QStringList pair = parts.at(1).split(QLatin1Char('='));
                xml += ' ' + pair.at(0).toUtf8() + "=\"" + pair.at(1).toUtf8() + '"';
            }
            xml += "/>\n";
        }
        return xml + "</Widgets>\n";
    }
    // The entries of a catalogue file in the form catalogue() takes (the object file left
    // out), in file order; "(unreadable)" for a file that is no XML.
    static QString entriesOf(const QString &file)
    {
        QDomDocument doc;
        if (!doc.setContent(read(file)))
            return QStringLiteral("(unreadable)");
        QStringList out;
        for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("Widget")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Widget"))) {
            QString entry = e.attribute(QStringLiteral("UniqueId"));
            const QDomNamedNodeMap attributes = e.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr a = attributes.item(i).toAttr();
                if (a.name() != QLatin1String("UniqueId") && a.name() != QLatin1String("Widget"))
                    entry += QLatin1Char(':') + a.name() + QLatin1Char('=') + a.value();
            }
            out << entry;
        }
        return out.join(QLatin1Char(' '));
    }

    std::unique_ptr<QTemporaryDir> dir;
    QStringList report;
    QStringList errors;
};

void tst_AppDirUpdate::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    report.clear();
    errors.clear();
}

// A person's application directory after an update of the program: the person installed
// a widget, then a pull changed the default catalogue (and a rebuild left every file of the
// build newer). A run through the program the run command calls keeps all of the person's
// state and brings the program up to date.
void tst_AppDirUpdate::personsStateSurvivesARun()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime before = now.addSecs(-3600);
    const QString record =
        QStringLiteral("<Uninstall>\n <Directory Name=\"%1/objects/sample\"/>\n"
                       " <File Name=\"%1/objects/sample/sample.xml\"/>\n <File Name=\"%1/objects/Dice.xml\"/>\n"
                       "</Uninstall>\n")
            .arg(mine(QString()).chopped(1));
    const QByteArray personsCatalogue = catalogue(QStringLiteral("clock note sample:Version=1"));
    const QList<QPair<QString, QByteArray>> state{
        {QStringLiteral("widgets.xml"), personsCatalogue},
        {QStringLiteral("providers/providers.xml"),
         "<Providers><Provider File=\"KSMainProvider.dll\"/><Provider File=\"ksweather.dll\"/></Providers>"},
        {QStringLiteral("configurators/simple.xml"),
         "<Configurators><Widget UniqueID=\"sample\"><Config Text=\"R\" Type=\"boolean\" ConfigPath=\"r\"/></Widget>"
         "</Configurators>"},
        {QStringLiteral("layouts/LayoutP0.xml"), "saved by the person"},
        {QStringLiteral("uninstall/sample.xml"), record.toUtf8()},
        {QStringLiteral("install/waiting.zip"), "a package not installed yet"},
        {QStringLiteral("objects/sample/sample.xml"), "installed widget"},
        {QStringLiteral("objects/dice.xml"), "a default file a package replaced"},
    };
    for (const auto &file : state)
        QVERIFY(write(mine(file.first), file.second, before));
    QVERIFY(write(mine(QStringLiteral("KSTR")), "old program", before));
    QVERIFY(write(mine(QStringLiteral("objects/clock.xml")), "edited by the person since", now.addSecs(60)));
    QVERIFY(write(mine(QStringLiteral(".defaults/widgets.xml")), catalogue(QStringLiteral("clock note")), before));

    // The build: newer program files, and state files a test left in it, all newer.
    // The person's files in other letters are theirs all the same: the engine looks names up
    // ignoring case.
    for (const char *file : {"widgets.xml", "providers/providers.xml", "configurators/simple.xml",
                             "layouts/LayoutP0.xml", "layouts/LayoutL0.xml", "uninstall/sample.xml",
                             "install/waiting.zip", "objects/sample/sample.xml", "Widgets.XML",
                             "Layouts/LayoutP9.xml", "Install/other.zip"})
        QVERIFY(write(built(QLatin1String(file)), "written in the build", now));
    QVERIFY(write(built(QStringLiteral("KSTR")), "new program", now));
    QVERIFY(write(built(QStringLiteral("objects/dice.xml")), "new die", now));
    QVERIFY(write(built(QStringLiteral("objects/clock.xml")), "new clock", now));
    QVERIFY(write(built(QStringLiteral("providers/KSNew.so")), "new plug-in", now));
    // The defaults: a changed catalogue with a new entry, and the default layouts.
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("clock note dice")), now));
    QVERIFY(write(defaults(QStringLiteral("layouts/LayoutP0.xml")), "default portrait", now));
    QVERIFY(write(defaults(QStringLiteral("layouts/LayoutL0.xml")), "default landscape", now));

    QProcess tool;
    tool.start(QStringLiteral(APPDIRUPDATE_PROGRAM),
               {dir->filePath(QStringLiteral("build/app")), dir->filePath(QStringLiteral("appdir")),
                dir->filePath(QStringLiteral("person/app"))});
    QVERIFY(tool.waitForFinished(60000));
    const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, said.constData());

    // Program files: newer ones come, one the person changed since stays.
    QCOMPARE(read(mine(QStringLiteral("KSTR"))), QByteArray("new program"));
    QCOMPARE(read(mine(QStringLiteral("providers/KSNew.so"))), QByteArray("new plug-in"));
    QCOMPARE(read(mine(QStringLiteral("objects/clock.xml"))), QByteArray("edited by the person since"));
    // The person's state, byte for byte; only the catalogue gained the new default entry.
    for (const auto &file : state) {
        if (file.first != QLatin1String("widgets.xml"))
            QVERIFY2(read(mine(file.first)) == file.second, qPrintable(file.first));
    }
    QCOMPARE(entriesOf(mine(QStringLiteral("widgets.xml"))), QStringLiteral("clock note sample:Version=1 dice"));
    QVERIFY2(said.contains("new from the defaults: \"dice\""), said.constData());
    // A missing default layout is laid; the build's own layouts never come.
    QCOMPARE(read(mine(QStringLiteral("layouts/LayoutL0.xml"))), QByteArray("default landscape"));
    for (const char *file : {"Widgets.XML", "Layouts", "Install"})
        QVERIFY2(!QFileInfo::exists(mine(QLatin1String(file))), file);
    QVERIFY(QFileInfo(mine(QStringLiteral("uninstall"))).isDir());
}

void tst_AppDirUpdate::catalogueMerge_data()
{
    QTest::addColumn<QString>("last");  // the defaults the last run laid; "-": no record
    QTest::addColumn<QString>("fresh"); // the defaults now
    QTest::addColumn<QString>("held");  // the person's catalogue
    QTest::addColumn<QString>("after");

    QTest::newRow("a new default entry is added") << "clock" << "clock dice" << "clock sample" << "clock sample dice";
    QTest::newRow("an entry the person removed stays away") << "clock dice" << "clock dice" << "clock" << "clock";
    QTest::newRow("an untouched default entry follows the defaults")
        << "clock:About=old" << "clock:About=new" << "clock:About=old" << "clock:About=new";
    QTest::newRow("an entry the person changed is theirs")
        << "clock" << "clock:About=new" << "clock:Disabled=true" << "clock:Disabled=true";
    QTest::newRow("an installed upgrade of a default entry is theirs")
        << "dice" << "dice:About=new" << "dice:Version=2" << "dice:Version=2";
    QTest::newRow("no record: only the missing defaults come")
        << "-" << "clock:About=new dice" << "clock:Disabled=true" << "clock:Disabled=true dice";
}

void tst_AppDirUpdate::catalogueMerge()
{
    QFETCH(QString, last);
    QFETCH(QString, fresh);
    QFETCH(QString, held);
    QFETCH(QString, after);
    QVERIFY(QDir().mkpath(built(QString())));
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(fresh)));
    QVERIFY(write(mine(QStringLiteral("widgets.xml")), catalogue(held)));
    if (last != QLatin1String("-"))
        QVERIFY(write(mine(QStringLiteral(".defaults/widgets.xml")), catalogue(last)));

    QVERIFY2(update(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(entriesOf(mine(QStringLiteral("widgets.xml"))), after);
    // The comment of the person's file stays; the next run starts from these defaults.
    if (after != held)
        QVERIFY(read(mine(QStringLiteral("widgets.xml"))).contains("<!-- the catalogue -->"));
    else
        QCOMPARE(read(mine(QStringLiteral("widgets.xml"))), catalogue(held));
    QCOMPARE(read(mine(QStringLiteral(".defaults/widgets.xml"))), catalogue(fresh));
}

// A catalogue the update writes again has each element's attributes in the order of their
// names, however the person or the defaults wrote them, so that the same content makes the
// same file at every run (the order of a hash would differ from one run to the next).
void tst_AppDirUpdate::catalogueWrittenInAStableOrder()
{
    QVERIFY(QDir().mkpath(built(QString())));
    QVERIFY(write(mine(QStringLiteral("widgets.xml")),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- mine -->\n<Widgets>\n"
                  "  <Widget Widget=\"objects/clock.xml\" UniqueId=\"clock\" Version=\"1\" Icon=\"objects/clock.icon.xml\" "
                  "FriendlyName=\"Clock\" Generator=\"false\"/>\n</Widgets>\n"));
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")),
                  "<Widgets><Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\"/>"
                  "<Widget Widget=\"objects/dice.xml\" UniqueId=\"dice\" Icon=\"objects/dice.icon.xml\" "
                  "Generator=\"true\" FriendlyName=\"Dice &amp; co\" About=\"a &quot;die&quot;\"/></Widgets>"));
    QVERIFY2(update(), qPrintable(errors.join(QLatin1Char('\n'))));
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- mine -->\n<Widgets>\n"
                                " <Widget FriendlyName=\"Clock\" Generator=\"false\" Icon=\"objects/clock.icon.xml\" "
                                "UniqueId=\"clock\" Version=\"1\" Widget=\"objects/clock.xml\"/>\n"
                                " <Widget About=\"a &quot;die&quot;\" FriendlyName=\"Dice &amp; co\" Generator=\"true\" "
                                "Icon=\"objects/dice.icon.xml\" UniqueId=\"dice\" Widget=\"objects/dice.xml\"/>\n"
                                "</Widgets>\n";
    QCOMPARE(read(mine(QStringLiteral("widgets.xml"))), expected);
}

// The provider list names libraries in any case, and the settings definitions key their
// blocks by "UniqueID"; a catalogue that cannot be read stays as it is, and the next run
// (once it is mended) still adds what is new.
void tst_AppDirUpdate::listsOfOtherKinds()
{
    QVERIFY(QDir().mkpath(built(QString())));
    QVERIFY(write(defaults(QStringLiteral("providers/providers.xml")),
                  "<Providers><Provider File=\"KSMainProvider.dll\"/><Provider File=\"KSPhoneProvider.dll\"/></Providers>"));
    QVERIFY(write(mine(QStringLiteral("providers/providers.xml")), "<Providers><Provider File=\"ksmainprovider.dll\"/></Providers>"));
    QVERIFY(write(mine(QStringLiteral(".defaults/providers/providers.xml")),
                  "<Providers><Provider File=\"KSMainProvider.dll\"/></Providers>"));
    QVERIFY(write(defaults(QStringLiteral("configurators/simple.xml")),
                  "<Configurators><Widget UniqueID=\"clock\"><Config Text=\"Show seconds\" Type=\"boolean\" "
                  "ConfigPath=\"seconds\"/></Widget></Configurators>"));
    QVERIFY(write(mine(QStringLiteral("configurators/simple.xml")),
                  "<Configurators><Widget UniqueID=\"clock\"><Config Text=\"Size\" Type=\"decimal\" ConfigPath=\"scale\"/>"
                  "<Config Text=\"Show seconds\" Type=\"boolean\" ConfigPath=\"seconds\"/></Widget>"
                  "<Widget UniqueID=\"sample\"/></Configurators>"));
    QVERIFY(write(mine(QStringLiteral(".defaults/configurators/simple.xml")),
                  "<Configurators><Widget UniqueID=\"clock\"><Config Text=\"Size\" Type=\"decimal\" ConfigPath=\"scale\"/>"
                  "<Config Text=\"Show seconds\" Type=\"boolean\" ConfigPath=\"seconds\"/></Widget></Configurators>"));
    const QByteArray broken = "<Widgets><Widget UniqueId=\"mine\"";
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("clock"))));
    QVERIFY(write(mine(QStringLiteral("widgets.xml")), broken));

    QVERIFY2(update(), qPrintable(errors.join(QLatin1Char('\n'))));
    const QByteArray providers = read(mine(QStringLiteral("providers/providers.xml")));
    QCOMPARE(providers.count("Provider File="), 2);
    QVERIFY(providers.contains("ksmainprovider.dll") && providers.contains("KSPhoneProvider.dll"));
    // The clock's block, untouched by the person, takes the new definitions, children and all.
    const QByteArray definitions = read(mine(QStringLiteral("configurators/simple.xml")));
    QVERIFY(!definitions.contains("Size"));
    QVERIFY(definitions.contains("Show seconds") && definitions.contains("UniqueID=\"sample\""));
    QCOMPARE(read(mine(QStringLiteral("widgets.xml"))), broken);
    QVERIFY2(report.join(QLatin1Char('\n')).contains(QLatin1String("widgets.xml is kept as it is")),
             qPrintable(report.join(QLatin1Char('\n'))));

    QVERIFY(write(mine(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("mine"))));
    QVERIFY(update());
    QCOMPARE(entriesOf(mine(QStringLiteral("widgets.xml"))), QStringLiteral("mine clock"));
}

void tst_AppDirUpdate::hostileListsAreKept_data()
{
    QTest::addColumn<QByteArray>("list");
    // At a list's bound; a list read as a tree is refused once its tree would be far
    // larger than a list's.
    const int size = 16 * 1024 * 1024;
    for (const HostileXml::Document &d : HostileXml::documents("Widgets", "a", size)
             + HostileXml::trees("Widgets", "a", size, OutsideXmlReader::MaxAttributes))
        QTest::newRow(d.name) << d.bytes;
}

// A catalogue of the person's, or an uninstall record, past the bounds of an outside
// document is one that cannot be read: the catalogue stays as it is and is said so, the
// record lists no file, and the run goes on.
void tst_AppDirUpdate::hostileListsAreKept()
{
    QFETCH(QByteArray, list);
    QVERIFY(QDir().mkpath(built(QString())));
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("clock"))));
    QVERIFY(write(mine(QStringLiteral("widgets.xml")), list));
    QVERIFY(write(mine(QStringLiteral("uninstall/hostile.xml")), list));
    QVERIFY2(update(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(read(mine(QStringLiteral("widgets.xml"))), list);
    QVERIFY2(report.join(QLatin1Char('\n')).contains(QLatin1String("widgets.xml is kept as it is")),
             qPrintable(report.join(QLatin1Char('\n'))));
}

// A program file is renamed over, not written into: an engine that runs on the old
// library keeps reading it whole.
void tst_AppDirUpdate::runningEngineKeepsItsOpenFile()
{
    QVERIFY(write(mine(QStringLiteral("libKestroCore.so")), "old library", QDateTime::currentDateTime().addSecs(-60)));
    QVERIFY(write(built(QStringLiteral("libKestroCore.so")), "new library, longer than the old"));
    QFile running(mine(QStringLiteral("libKestroCore.so")));
    QVERIFY(running.open(QIODevice::ReadOnly));
    QVERIFY(update());
    QCOMPARE(running.readAll(), QByteArray("old library"));
    QCOMPARE(read(mine(QStringLiteral("libKestroCore.so"))), QByteArray("new library, longer than the old"));
    QVERIFY(!QFile::exists(mine(QStringLiteral("libKestroCore.so.kestrox-new"))));
}

// What a run killed before its renames left goes at the next run, in every folder the run
// writes, whether or not it writes the same file again; another program's file stays.
void tst_AppDirUpdate::killedRunsTemporariesGo()
{
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    QVERIFY(write(built(QStringLiteral("libKestroCore.so")), "library", old));
    QVERIFY(write(built(QStringLiteral("objects/clock.xml")), "<Group/>", old));
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("clock"))));
    QVERIFY(write(defaults(QStringLiteral("layouts/LayoutP0.xml")), "<Layout/>"));
    QVERIFY(update());
    const QStringList left{QStringLiteral("libKestroCore.so.kestrox-new"), QStringLiteral("objects/clock.xml.kestrox-new"),
                           QStringLiteral("widgets.xml.kestrox-new"), QStringLiteral("layouts/LayoutP0.xml.kestrox-new"),
                           QStringLiteral(".defaults/widgets.xml.kestrox-new")};
    for (const QString &file : left)
        QVERIFY(write(mine(file), "half a "));
    QVERIFY(write(mine(QStringLiteral("objects/clock.kestrox-new.xml")), "another program's"));
    QVERIFY2(update(), qPrintable(errors.join(QLatin1Char('\n'))));
    for (const QString &file : left)
        QVERIFY2(!QFileInfo::exists(mine(file)), qPrintable(file));
    QCOMPARE(read(mine(QStringLiteral("libKestroCore.so"))), QByteArray("library"));
    QCOMPARE(read(mine(QStringLiteral("objects/clock.kestrox-new.xml"))), QByteArray("another program's"));
}

void tst_AppDirUpdate::unwritableFolderIsSaid()
{
    QVERIFY(write(built(QStringLiteral("KSTR")), "program"));
    QVERIFY(write(dir->filePath(QStringLiteral("person/app")), "a plain file where the folder should be"));
    QVERIFY(!update());
    QVERIFY(!errors.isEmpty());
}

// An engine runs on the person's folder (its Today screen holds the folder's lock): the
// run command's update changes nothing there, says which engine holds it and ends with the
// Today screen's status for "already runs". The lock file of an engine that ran on the
// build's folder is never copied.
void tst_AppDirUpdate::folderOfARunningEngineIsLeftAlone()
{
    QVERIFY(write(built(QStringLiteral("KSTR")), "program"));
    QVERIFY(write(built(QStringLiteral(".engine.lock")), "1 0\n"));
    QVERIFY(write(defaults(QStringLiteral("widgets.xml")), catalogue(QStringLiteral("clock"))));
    QVERIFY(QDir().mkpath(mine(QString())));
    InstanceLock engine;
    QCOMPARE(engine.acquireFile(InstanceLock::appFolderLock(QFile::encodeName(mine(QString()).chopped(1)).toStdString())),
             InstanceLock::Acquired);

    QProcess run;
    run.start(QStringLiteral(APPDIRUPDATE_PROGRAM),
              {dir->filePath(QStringLiteral("build/app")), dir->filePath(QStringLiteral("appdir")),
               dir->filePath(QStringLiteral("person/app"))});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 6);
    const QByteArray said = run.readAllStandardError();
    QVERIFY2(said.contains("already runs"), said.constData());
    QVERIFY2(said.contains("process " + QByteArray::number(QCoreApplication::applicationPid())), said.constData());
    QVERIFY2(said.contains(qgetenv("KESTRO_DEVICE_DIR")), said.constData());
    QCOMPARE(QDir(mine(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral(".engine.lock")});

    engine.release();
    QVERIFY(update());
    QCOMPARE(read(mine(QStringLiteral("KSTR"))), QByteArray("program"));
    QCOMPARE(entriesOf(mine(QStringLiteral("widgets.xml"))), QStringLiteral("clock"));
    // The update's own hold of the lock, emptied as it ended: not the build's copy.
    QCOMPARE(read(mine(QStringLiteral(".engine.lock"))), QByteArray());
}

// Two runs started a moment apart: the second run's update finds the first one's holding
// the folder's lock (here this process, the same program, holds it) and waits for it
// instead of taking it for a running engine; one that is still at work when the wait ends
// is named as another run's update, and nothing is changed.
void tst_AppDirUpdate::anotherRunsUpdateIsWaitedFor()
{
    QVERIFY(write(built(QStringLiteral("KSTR")), "program"));
    QVERIFY(QDir().mkpath(mine(QString())));
    const std::string lockFile = InstanceLock::appFolderLock(QFile::encodeName(mine(QString()).chopped(1)).toStdString());
    InstanceLock first;
    QCOMPARE(first.acquireFile(lockFile), InstanceLock::Acquired);

    bool inUse = false;
    QVERIFY(!update(500, &inUse));
    QVERIFY(inUse);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("another run is updating"))
                 && errors.first().contains(QString::number(QCoreApplication::applicationPid())),
             qPrintable(errors.first()));
    QVERIFY(!QFile::exists(mine(QStringLiteral("KSTR"))));

    std::thread ends([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.release();
    });
    const bool done = update(-1, &inUse);
    ends.join();
    QVERIFY2(done, qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(!inUse);
    QCOMPARE(read(mine(QStringLiteral("KSTR"))), QByteArray("program"));
}

QTEST_GUILESS_MAIN(tst_AppDirUpdate)
#include "tst_AppDirUpdate.moc"
