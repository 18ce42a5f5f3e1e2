/*
 * Runs KSCmd scripts through a CommandFixture that init() initialises and starts afresh for each
 * test and cleanup() tears down, then reads the outcome from one of several places: the arguments
 * of a script callback flattened to text, the texts of message boxes, files in the application
 * directory or the device registry file, or journal entries caught by a hook. Journal entries are
 * collected into a list under a mutex, because the hook and the test body may run on different
 * threads. Environment variables set by a test steer where launched programs log and which opener
 * takes documents, so cleanup() clears the opener again.
 */
#include "CommandFixture.h"
#include "DeviceFolder.h"
#include "FileSizeLimit.h"
#include "Journal.h"
#include "Registry.h"
#include "RegistryKey.h"
#include "WarningLog.h"

#include <QMap>
#include <QMutex>
#include <QtTest>

// The KSCmd commands for files, launching and the registry, run through the engine on the
// command thread: listing folders, deleting inside the application directory only, the
// registry paths, kinds and sizes, and launching through the shell stand-in, both as
// journalled and as really started (a helper program writes down what it received).
class tst_FilesAndRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getFilesFolders_data();
    void getFilesFolders();
    void getDirsListsSubFoldersOnly();

    void deleteFileRefusesOutside_data();
    void deleteFileRefusesOutside();
    void deleteFileInside();
    void deleteDirNotRecursive();
    void deleteDirRecursiveRemovesLinksNotTargets();

    void readRegPaths_data();
    void readRegPaths();
    void writeRegRoundTrips();
    void writeRegCreatesNothing();
    void writeRegThatCannotBeStoredIsSaid();

    void launchRecords_data();
    void launchRecords();
    void launchStartsPrograms();

private:
    // Runs a KSCmd call whose callback stores its arguments, joined, in `out`; `out` stays
    // "none" when no callback ran once the queue is empty.
    QString callBack(const QString &call);
    bool writeRegistry(const QByteArray &text);
    QString launchLog(const QString &name) const;
    static QStringList readLines(const QString &file);

    CommandFixture f;
    QMutex journalMutex;
    QList<Journal::Entry> journal;
};

// Runs once for the whole test program, before any init().
void tst_FilesAndRegistry::initTestCase()
{
    QVERIFY(ManagerFixture::initTestCase());
}

void tst_FilesAndRegistry::init()
{
    // Each test starts from a newly initialised and started fixture, so files, registry and boxes
    // from one test do not reach the next.
    QVERIFY(f.init());
    QVERIFY(f.start());
    journal.clear();
    // The hook is set only after f.start(), so anything journalled while the fixture starts is not
    // captured; launchRecords depends on this when it expects exactly one entry.
    Journal::setHook([this](const Journal::Entry &e) {
        // The same mutex guards the reads in launchRecords, since entries may be appended from the
        // command thread while the test thread looks at the list.
        QMutexLocker lock(&journalMutex);
        journal << e;
    });
}

void tst_FilesAndRegistry::cleanup()
{
    // The hook captures this, so it is removed before the fixture goes down and no later entry
    // reaches a finished test.
    Journal::setHook(nullptr);
    // launchStartsPrograms points the opener at its helper; clearing it keeps later document
    // launches from going there.
    qunsetenv("KESTRO_OPEN_WITH");
    f.cleanup();
}

QString tst_FilesAndRegistry::callBack(const QString &call)
{
    // Declaring `out` and `cb` anew on each call resets the result to 'none'. Arrays become
    // "[a|b]" and other values "typeof:value", joined by commas, e.g. cb(['x','y']) gives "[x|y]",
    // cb(42) gives "number:42" and cb(undefined) gives "undefined:undefined".
    f.run("var out = 'none'; function cb() {"
          "  var parts = [];"
          "  for (var i = 0; i < arguments.length; ++i) {"
          "    var v = arguments[i];"
          "    parts.push(v instanceof Array ? '[' + v.join('|') + ']' : typeof v + ':' + v);"
          "  }"
          "  out = parts.join(',');"
          "}");
    f.run(call);
    // The callback is delivered from the command thread, so the queue must settle before `out` is
    // read.
    f.settle();
    return f.run("out").toString();
}

bool tst_FilesAndRegistry::writeRegistry(const QByteArray &text)
{
    // Truncating replaces the whole registry, so each readRegPaths row sees only the text it
    // passes.
    QFile file(QString::fromStdString(DeviceFolder::file("registry.reg")));
    // The REGEDIT4 header and blank line are added here, so callers pass only sections and values.
    const QByteArray bytes = "REGEDIT4\n\n" + text;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

QString tst_FilesAndRegistry::launchLog(const QString &name) const
{
    return f.path(QStringLiteral("launched-") + name + QStringLiteral(".txt"));
}

QStringList tst_FilesAndRegistry::readLines(const QString &file)
{
    // A single trailing newline is chopped so that "a\nb\n" gives ["a", "b"] rather than a last
    // empty line; an empty file still gives [""].
    QString text = QString::fromUtf8(ManagerFixture::read(file));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void tst_FilesAndRegistry::getFilesFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filters");
    // Expected names come in the order the command gives them, upper case before lower ("B.png"
    // before "a.jpg"); the hidden file and the folder "sub.png" never appear although they match
    // "*.png".
    QTest::addColumn<QString>("expected"); // names in pics/, or "none" for no callback
    QTest::newRow("relative") << "pics" << "*.png;*.jpg" << "B.png a.jpg b.png";
    QTest::newRow("written with backslashes") << "pics\\" << "*.png" << "B.png b.png";
    QTest::newRow("absolute with backslashes") << "<app>\\pics" << "*.jpg" << "a.jpg";
    QTest::newRow("empty filter piece matches nothing more") << "pics" << "*.gif;" << "c.gif";
    // A missing folder still calls back, with an empty array "[]", whereas an empty folder text
    // gives no callback at all.
    QTest::newRow("missing folder") << "nothing" << "*" << "";
    QTest::newRow("empty folder text") << "" << "*" << "none";
}

void tst_FilesAndRegistry::getFilesFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, filters);
    QFETCH(QString, expected);
    for (const char *name : {"b.png", "a.jpg", "B.png", "c.gif", ".hidden.png"})
        QVERIFY(ManagerFixture::write(f.path("pics/") + QLatin1String(name), "x"));
    QVERIFY(QDir().mkpath(f.path("pics/sub.png")));
    // "<app>" becomes the absolute application directory, so the row tests an absolute path
    // written with backslashes.
    folder.replace(QStringLiteral("<app>"), f.path());
    // Backslashes are doubled because the folder sits inside a script string literal: "pics\"
    // would otherwise escape the closing quote.
    const QString got = callBack(QStringLiteral("KSCmd.getFiles('%1', '%2', this, cb)")
                                     .arg(QString(folder).replace(QLatin1String("\\"), QLatin1String("\\\\")),
                                          filters));
    if (expected == QLatin1String("none")) {
        QCOMPARE(got, expected);
        return;
    }
    QStringList paths;
    // SkipEmptyParts turns the empty "missing folder" expectation into no paths, so the comparison
    // becomes "[]".
    for (const QString &name : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        paths << f.path("pics/") + name;
    QCOMPARE(got, QStringLiteral("[") + paths.join(QLatin1Char('|')) + QStringLiteral("]"));
}

void tst_FilesAndRegistry::getDirsListsSubFoldersOnly()
{
    for (const char *name : {"tree/b", "tree/A", "tree/a", "tree/.hidden"})
        QVERIFY(QDir().mkpath(f.path(name)));
    QVERIFY(ManagerFixture::write(f.path("tree/file"), "x"));
    const QString tree = f.path("tree/");
    // Only the three plain folders are listed, sorted with "A" before "a"; ".hidden" and the file
    // "file" are left out, and an empty folder text gives no callback.
    QCOMPARE(callBack("KSCmd.getDirs('tree', this, cb)"),
             QStringLiteral("[%1A|%1a|%1b]").arg(tree));
    QCOMPARE(callBack("KSCmd.getDirs('', this, cb)"), QStringLiteral("none"));
}

void tst_FilesAndRegistry::deleteFileRefusesOutside_data()
{
    QTest::addColumn<QString>("path");
    // "<sibling>" and "<outside>" are filled in by the test with paths it makes for each row.
    QTest::newRow("climbing out") << "../<sibling>";
    QTest::newRow("climbing out with backslashes") << "sub\\..\\..\\<sibling>";
    QTest::newRow("the application directory") << "";
    QTest::newRow("the application directory as .") << ".";
    QTest::newRow("absolute outside") << "<outside>";
    QTest::newRow("through a link to an outside folder") << "out/outside.txt";
}

void tst_FilesAndRegistry::deleteFileRefusesOutside()
{
    QFETCH(QString, path);
    // The victim lives in its own temporary directory, wholly outside the application directory.
    QTemporaryDir outside;
    const QString victim = outside.filePath("outside.txt");
    QVERIFY(ManagerFixture::write(victim, "keep"));
    // A file beside the application directory, named after it so that it is ours alone.
    const QString siblingName = QFileInfo(f.path()).fileName() + QStringLiteral("-outside.txt");
    const QString sibling = QFileInfo(f.path()).absolutePath() + QLatin1Char('/') + siblingName;
    QVERIFY(ManagerFixture::write(sibling, "keep"));
    // This link inside the application directory points outside, so "out/outside.txt" looks inside
    // by its text but names the victim.
    QVERIFY(QFile::link(outside.path(), f.path("out")));
    path.replace(QStringLiteral("<outside>"), victim);
    path.replace(QStringLiteral("<sibling>"), siblingName);
    // Doubling backslashes keeps "sub\..\..\" intact through the script string literal.
    f.run(QStringLiteral("KSCmd.deleteFile('%1')").arg(path.replace(QLatin1String("\\"), QLatin1String("\\\\"))));
    // The error box arrives from the command thread, so the text is waited for instead of checked
    // once.
    QTRY_COMPARE(f.boxTexts(),
                 QStringList{QStringLiteral("Error: Cannot delete a path outside the application directory.")});
    QVERIFY(QFile::exists(victim));
    QVERIFY(QFile::exists(sibling));
    // The "" and "." rows must not remove the application directory itself.
    QVERIFY(QFileInfo(f.path()).isDir());
    // The sibling sits beside the application directory rather than inside it, so it is removed
    // here.
    QFile::remove(sibling);
}

void tst_FilesAndRegistry::deleteFileInside()
{
    QVERIFY(ManagerFixture::write(f.path("data/a.txt"), "x"));
    QVERIFY(ManagerFixture::write(f.path("data/b.txt"), "x"));
    // In the script, 'data\\b.txt' reads as data\b.txt, so both separators are covered; deleting
    // the folder "data" is ignored without any box.
    f.run("KSCmd.deleteFile('data/a.txt'); KSCmd.deleteFile('data\\\\b.txt'); KSCmd.deleteFile('data');");
    f.settle();
    QVERIFY(!QFile::exists(f.path("data/a.txt")));
    QVERIFY(!QFile::exists(f.path("data/b.txt")));
    QVERIFY(QFileInfo(f.path("data")).isDir()); // a folder is not removed by deleteFile
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_FilesAndRegistry::deleteDirNotRecursive()
{
    QVERIFY(ManagerFixture::write(f.path("full/a.txt"), "x"));
    QVERIFY(QDir().mkpath(f.path("empty")));
    // Neither a bare call nor a second argument of 1 removes a folder that still holds a file, and
    // no error box is shown; an empty folder goes even when named with a trailing slash.
    f.run("KSCmd.deleteDir('full'); KSCmd.deleteDir('full', 1); KSCmd.deleteDir('empty/');");
    f.settle();
    QVERIFY(QFile::exists(f.path("full/a.txt")));
    QVERIFY(!QFileInfo::exists(f.path("empty")));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_FilesAndRegistry::deleteDirRecursiveRemovesLinksNotTargets()
{
    QTemporaryDir outside;
    QVERIFY(ManagerFixture::write(outside.filePath("inner/keep.txt"), "keep"));
    QVERIFY(ManagerFixture::write(f.path("tree/a/b.txt"), "x"));
    QVERIFY(ManagerFixture::write(f.path("tree/c.txt"), "x"));
    // A link to a folder outside and a link to a file outside sit inside the tree; the recursive
    // delete must remove the links and never descend into or delete what they name.
    QVERIFY(QFile::link(outside.path(), f.path("tree/a/link")));
    QVERIFY(QFile::link(outside.filePath("inner/keep.txt"), f.path("tree/filelink")));
    QVERIFY(ManagerFixture::write(f.path("hidden/.dot"), "x"));
    QVERIFY(ManagerFixture::write(f.path("hidden/shown"), "x"));
    // Only `true` is given as the recursive flag here; deleteDirNotRecursive shows that 1 does not
    // empty a folder.
    f.run("KSCmd.deleteDir('tree', true); KSCmd.deleteDir('hidden', true);");
    f.settle();
    QVERIFY(!QFileInfo::exists(f.path("tree")));
    QVERIFY(QFile::exists(outside.filePath("inner/keep.txt")));
    // A hidden entry is not listed, so it and its folder stay.
    QVERIFY(QFile::exists(f.path("hidden/.dot")));
    QVERIFY(!QFile::exists(f.path("hidden/shown")));

    // A link given as the folder itself is removed as a link.
    QVERIFY(QFile::link(outside.path(), f.path("dirlink")));
    f.run("KSCmd.deleteDir('dirlink', true);");
    f.settle();
    // The check is on the link itself, so a link left behind still counts as a failure even though
    // its target exists.
    QVERIFY(!QFileInfo(f.path("dirlink")).isSymLink());
    QVERIFY(QFile::exists(outside.filePath("inner/keep.txt")));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_FilesAndRegistry::readRegPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The last path component is the value name, so "HKLM\Software" reads the value "Software"
    // under the root key itself.
    QTest::newRow("value of the root") << "HKLM\\Software" << "string:root value";
    QTest::newRow("long root") << "HKEY_LOCAL_MACHINE\\Software\\KestroX\\Name" << "string:kx";
    QTest::newRow("dword") << "HKLM\\Software\\KestroX\\Count" << "number:42";
    // A DWORD of ffffffff comes back as the signed number -1.
    QTest::newRow("dword all bits") << "HKLM\\Software\\KestroX\\All" << "number:-1";
    QTest::newRow("empty string") << "HKLM\\Software\\KestroX\\Empty" << "string:";
    QTest::newRow("HKCU") << "HKCU\\A\\C" << "string:cu";
    QTest::newRow("HKCR") << "HKCR\\.txt\\Type" << "string:text";
    QTest::newRow("HKUS") << "HKUS\\Default\\U" << "string:users";
    QTest::newRow("HKEY_USERS") << "HKEY_USERS\\Default\\U" << "string:users";
    // A key that cannot be opened, including a root name in the wrong case, calls back with
    // undefined; a missing or binary value, a root alone or an empty path gives no callback.
    QTest::newRow("root names are case-sensitive") << "hklm\\x" << "undefined:undefined";
    QTest::newRow("missing key") << "HKLM\\Nothing\\Here\\V" << "undefined:undefined";
    QTest::newRow("missing value") << "HKLM\\Software\\KestroX\\Missing" << "none";
    QTest::newRow("binary value") << "HKLM\\Software\\KestroX\\Blob" << "none";
    QTest::newRow("root alone") << "HKLM" << "none";
    QTest::newRow("empty path") << "" << "none";
}

void tst_FilesAndRegistry::readRegPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The registry file is rewritten after init() has already started the fixture, so readReg must
    // see the file as it stands at call time.
    QVERIFY(writeRegistry("[HKEY_LOCAL_MACHINE]\n\"Software\"=\"root value\"\n\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\KestroX]\n\"Name\"=\"kx\"\n\"Count\"=dword:0000002a\n"
                          "\"All\"=dword:ffffffff\n\"Empty\"=\"\"\n\"Blob\"=hex:01,02\n\n"
                          "[HKEY_CURRENT_USER\\A]\n\"C\"=\"cu\"\n\n"
                          "[HKEY_CLASSES_ROOT\\.txt]\n\"Type\"=\"text\"\n\n"
                          "[HKEY_USERS\\Default]\n\"U\"=\"users\"\n"));
    QCOMPARE(callBack(QStringLiteral("KSCmd.readReg('%1', this, cb)")
                          .arg(path.replace(QLatin1String("\\"), QLatin1String("\\\\")))),
             expected);
}

void tst_FilesAndRegistry::writeRegRoundTrips()
{
    // The key is created first because writeReg makes no missing keys (see
    // writeRegCreatesNothing).
    QVERIFY(Registry::createKey(Registry::HKEY_CURRENT_USER, "Software\\T"));
    // The string holds a non-ASCII letter, double quotes and a backslash, which must survive the
    // registry file's quoting and come back unchanged.
    f.run(QString::fromUtf8("KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\S', 'h\u00e9llo \"q\" \\\\x');"
                            "KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\E', '');"
                            "KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\N', -1);"
                            "KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\F', 7.9);"));
    f.settle();
    QCOMPARE(callBack("KSCmd.readReg('HKCU\\\\Software\\\\T\\\\S', this, cb)"),
             QString::fromUtf8("string:h\u00e9llo \"q\" \\x"));
    QCOMPARE(callBack("KSCmd.readReg('HKCU\\\\Software\\\\T\\\\E', this, cb)"), QStringLiteral("string:"));
    QCOMPARE(callBack("KSCmd.readReg('HKCU\\\\Software\\\\T\\\\N', this, cb)"), QStringLiteral("number:-1"));
    // 7.9 is stored as a whole number and reads back as 7, the fraction dropped.
    QCOMPARE(callBack("KSCmd.readReg('HKCU\\\\Software\\\\T\\\\F', this, cb)"), QStringLiteral("number:7"));

    RegistryKey key;
    QVERIFY(key.open(Registry::HKEY_CURRENT_USER, "Software\\T"));
    DWORD kind = 0;
    DWORD size = 0;
    QVERIFY(key.query("E", kind, size));
    QCOMPARE(kind, DWORD(RegistryKey::KindString));
    QCOMPARE(size, DWORD(2)); // the terminator alone
    QVERIFY(key.query("N", kind, size));
    QCOMPARE(kind, DWORD(RegistryKey::KindDWord));
    DWORD number = 0;
    QVERIFY(key.readDWord("N", number));
    // -1 is stored as the DWORD 0xFFFFFFFF, which readReg turns back into -1.
    QCOMPARE(number, DWORD(0xFFFFFFFF));
    QVERIFY(f.boxTexts().isEmpty());

    // Neither a string nor a number.
    f.run("KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\B', true);");
    // A boolean is neither string nor number: an error box appears and no value "B" is stored.
    QTRY_COMPARE(f.boxTexts(), QStringList{QStringLiteral("Error: writeReg: Invalid function arguments.")});
    QVERIFY(!key.query("B", kind, size));
}

void tst_FilesAndRegistry::writeRegCreatesNothing()
{
    // A missing key, an unknown root and an empty path are each refused without a box.
    f.run("KSCmd.writeReg('HKLM\\\\Software\\\\NotThere\\\\V', 'x');"
          "KSCmd.writeReg('HKXX\\\\Software\\\\V', 1);"
          "KSCmd.writeReg('', 1);");
    f.settle();
    QVERIFY(!Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, "Software\\NotThere"));
    // Not even the registry file gets created by these refused writes.
    QVERIFY(!QFile::exists(QString::fromStdString(DeviceFolder::file("registry.reg"))));
    QVERIFY(f.boxTexts().isEmpty());
}

// On a full disk the registry file cannot be written: the command has no answer to give,
// so the warning says it, and the file holds what it held.
void tst_FilesAndRegistry::writeRegThatCannotBeStoredIsSaid()
{
    // Storing "old" first gives the registry file content to compare against once the failing
    // write is over.
    QVERIFY(Registry::setString(Registry::HKEY_CURRENT_USER, "Software\\T", "S", "old"));
    const QString file = QString::fromStdString(DeviceFolder::file("registry.reg"));
    const QByteArray before = ManagerFixture::read(file);
    WarningLog warnings;
    {
        // The size limit holds only inside this block, so the readReg below runs without it.
        FileSizeLimit full(0);
        QVERIFY(full.isSet());
        f.run("KSCmd.writeReg('HKCU\\\\Software\\\\T\\\\S', 'new');");
        f.settle();
    }
    // On failure the message lists every warning caught, to show what was said instead.
    QVERIFY2(warnings.contains(QStringLiteral("writeReg: cannot store the registry value HKCU\\Software\\T\\S")),
             qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    QCOMPARE(ManagerFixture::read(file), before);
    QCOMPARE(callBack("KSCmd.readReg('HKCU\\\\Software\\\\T\\\\S', this, cb)"), QStringLiteral("string:old"));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_FilesAndRegistry::launchRecords_data()
{
    QTest::addColumn<QString>("call");
    // Absent fields are shown as "-", so an entry without parameters or without a directory can
    // still be compared as one string.
    QTest::addColumn<QString>("record"); // file | parameters or - | directory or -
    // Each double quote in the parameters is journalled tripled, so "hi there" becomes """hi
    // there""", and the directory is the program's folder.
    QTest::newRow("program with quoted arguments")
        << "KSCmd.launch('\\\\Windows\\\\app.exe', 'say \"hi there\" now')"
        << "\\Windows\\app.exe|say \"\"\"hi there\"\"\" now|\\Windows";
    QTest::newRow("program without arguments") << "KSCmd.launch('\\\\Windows\\\\app.exe')"
                                               << "\\Windows\\app.exe|-|\\Windows";
    QTest::newRow("program, empty arguments") << "KSCmd.launch('\\\\Windows\\\\app.exe', '')"
                                             << "\\Windows\\app.exe|-|\\Windows";
    // A document keeps no parameters, whatever the script passes; its directory is still the
    // folder it is in.
    QTest::newRow("document gets no parameters") << "KSCmd.launch('\\\\My Documents\\\\a.txt', 'x \"y\"')"
                                                << "\\My Documents\\a.txt|-|\\My Documents";
    QTest::newRow("slashes become backslashes") << "KSCmd.launch('/Windows/sub/app.exe', 'a')"
                                               << "\\Windows\\sub\\app.exe|a|\\Windows\\sub";
    // With no folder, or only the root, no directory field is journalled.
    QTest::newRow("no folder") << "KSCmd.launch('app.exe', 'a')" << "app.exe|a|-";
    QTest::newRow("folder is the root") << "KSCmd.launch('\\\\app.exe', 'a')" << "\\app.exe|a|-";
    // A bare name found on PATH is treated as a program, so it keeps its parameters.
    QTest::newRow("a name found on PATH is a program") << "KSCmd.launch('true', 'a b')" << "true|a b|-";
    QTest::newRow("further arguments are ignored") << "KSCmd.launch('x.exe', 'a', 5, {})" << "x.exe|a|-";
}

void tst_FilesAndRegistry::launchRecords()
{
    QFETCH(QString, call);
    QFETCH(QString, record);
    f.run(call);
    f.settle();
    QMutexLocker lock(&journalMutex);
    // Exactly one entry per launch; more would mean a launch journalled twice or something else
    // journalled.
    QCOMPARE(journal.size(), 1);
    const Journal::Entry e = journal.first();
    QCOMPARE(e.kind, std::string("shell.execute"));
    QMap<QString, QString> fields;
    for (const auto &field : e.fields)
        fields.insert(QString::fromStdString(field.first), QString::fromStdString(field.second));
    const QString got = fields.value("file") + QLatin1Char('|') + fields.value("parameters", "-")
        + QLatin1Char('|') + fields.value("directory", "-");
    QCOMPARE(got, record);
    // Every launch journals the show value 5, so each row checks it.
    QCOMPARE(fields.value("show"), QStringLiteral("5"));
    QVERIFY(f.boxTexts().isEmpty());
}

void tst_FilesAndRegistry::launchStartsPrograms()
{
    // The helper lives in a folder with blanks; it writes its working folder and arguments.
    const QString tools = f.path("my tools");
    // The blank in "my tools" checks that the helper's path is not split when the program is
    // started.
    QVERIFY(QDir().mkpath(tools));
    const QString helper = tools + QStringLiteral("/helper");
    QVERIFY(QFile::copy(QStringLiteral(LAUNCH_HELPER), helper));
    // A copy may not keep the execute bit, so it is set here for the owner.
    QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A program: each script quote arrives as a literal quote, blanks split arguments.
    qputenv("KESTRO_LAUNCH_LOG", launchLog("program").toLocal8Bit());
    // Quotes in the script's arguments do not group: 'one "two words" ""' arrives as one, "two,
    // words" and "" with the quote characters kept.
    f.run(QStringLiteral("KSCmd.launch('%1', 'one \"two words\" \"\"')").arg(helper));
    // A real process is started, so the log is waited for with a long timeout rather than after
    // settle().
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launchLog("program")), 60000);
    // The first line is the helper's working folder, compared in canonical form because the
    // temporary path may pass through links.
    QCOMPARE(readLines(launchLog("program")),
             QStringList({QFileInfo(tools).canonicalFilePath(), "one", "\"two", "words\"", "\"\""}));

    // A document goes, as one argument, to the opener.
    QVERIFY(ManagerFixture::write(f.path("my docs/read me.txt"), "x"));
    qputenv("KESTRO_OPEN_WITH", helper.toLocal8Bit());
    qputenv("KESTRO_LAUNCH_LOG", launchLog("document").toLocal8Bit());
    // A document's path goes to the opener named by KESTRO_OPEN_WITH as one argument despite its
    // blank; 'ignored' is not passed on, and the working folder is the document's own folder.
    f.run(QStringLiteral("KSCmd.launch('%1', 'ignored')").arg(f.path("my docs/read me.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launchLog("document")), 60000);
    QCOMPARE(readLines(launchLog("document")),
             QStringList({QFileInfo(f.path("my docs")).canonicalFilePath(), f.path("my docs/read me.txt")}));

    // A shortcut starts its target's program with the rest of the target as parameters.
    QVERIFY(ManagerFixture::write(f.path("links/tool.lnk"),
                                  QStringLiteral("; a shortcut\n23#\"%1\" -x \"y z\"\n").arg(helper).toUtf8()));
    qputenv("KESTRO_LAUNCH_LOG", launchLog("shortcut").toLocal8Bit());
    f.run(QStringLiteral("KSCmd.launch('%1')").arg(f.path("links/tool.lnk")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launchLog("shortcut")), 60000);
    QCOMPARE(readLines(launchLog("shortcut")),
             QStringList({QFileInfo(f.path("links")).canonicalFilePath(), "-x", "y z"}));
    // The log variable is cleared so later tests' launches write no helper logs.
    qunsetenv("KESTRO_LAUNCH_LOG");
}

QTEST_MAIN(tst_FilesAndRegistry)
#include "tst_FilesAndRegistry.moc"
