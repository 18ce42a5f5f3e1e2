/*
 * Tests the device services under the command and phone providers. Each test runs against a
 * temporary device folder that initTestCase names through the environment. init deletes the
 * registry and journal files before every test, so counts and existence checks start from nothing.
 * cleanup clears the journal hook, whose lambdas capture test locals by reference. journalLines is
 * the shared reader of the journal: it returns an empty list when any line fails to parse, and the
 * callers' size comparisons then fail.
 */
#include "DeviceFolder.h"
#include "DevicePaths.h"
#include "FifoTrap.h"
#include "Journal.h"
#include "MessageBoxes.h"
#include "ProcessorClock.h"
#include "Registry.h"
#include "RegistryKey.h"
#include "ShellExecute.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The device services the command and phone providers stand on: the path rule and the
// special folders, shortcuts as the shell reads them, the journal of effects without a
// target (and the message-box log beside it), and the registry as the phone's key calls
// see it (opening never creates, kinds and sizes, reading and writing). The registry file
// format itself is covered by tst_PlatformRegistry.
class tst_PlatformCommandServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void localPath_data();
    void localPath();
    void specialFoldersLiveInTheDeviceFolder();
    void shortcutsAreReadWithinTheirBound_data();
    void shortcutsAreReadWithinTheirBound();

    void journalWritesOneJsonObjectPerLine();
    void journalLinesOfManyThreadsNeverMix();
    void logsAreNeverWrittenThroughAPipe_data();
    void logsAreNeverWrittenThroughAPipe();

    void rootNames_data();
    void rootNames();
    void openNeverCreates();
    void kindsAndSizes_data();
    void kindsAndSizes();
    void writesIntoAKeyThatWentAwayFail();

private:
    static QList<QJsonObject> journalLines();

    QTemporaryDir deviceDir;
};

void tst_PlatformCommandServices::initTestCase()
{
    QVERIFY(deviceDir.isValid());
    // The variable is set before DeviceFolder::reset, and every DeviceFolder path used below then
    // lies under this temporary directory, as specialFoldersLiveInTheDeviceFolder checks.
    qputenv("KESTRO_DEVICE_DIR", deviceDir.path().toLocal8Bit());
    DeviceFolder::reset();
}

void tst_PlatformCommandServices::init()
{
    // Without these removals the journal counts (2, 200) would include earlier tests' lines, and
    // openNeverCreates could find a registry file left by another test.
    QFile::remove(QString::fromStdString(DeviceFolder::file("registry.reg")));
    QFile::remove(QString::fromStdString(DeviceFolder::file("journal.jsonl")));
}

void tst_PlatformCommandServices::cleanup()
{
    // The hooks capture locals of the finished test by reference, so a hook left in place would
    // write into a dead stack frame on the next record.
    Journal::setHook(nullptr);
}

QList<QJsonObject> tst_PlatformCommandServices::journalLines()
{
    QList<QJsonObject> out;
    QFile f(QString::fromStdString(DeviceFolder::file("journal.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // A file ending in '\n' splits into a trailing empty element, which the loop skips; a missing
    // file gives an empty list.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {}; // a broken line fails the caller's comparison
        out << doc.object();
    }
    return out;
}

void tst_PlatformCommandServices::localPath_data()
{
    QTest::addColumn<QString>("devicePath");
    QTest::addColumn<QString>("local");
    // Each backslash becomes a slash and nothing else changes, so relative and empty paths stay
    // relative and empty.
    QTest::newRow("backslashes") << "\\tmp\\a" << "/tmp/a";
    QTest::newRow("mixed") << "/tmp\\b/c" << "/tmp/b/c";
    QTest::newRow("relative") << "images\\x.png" << "images/x.png";
    QTest::newRow("unchanged") << "/tmp/a" << "/tmp/a";
    QTest::newRow("empty") << "" << "";
}

void tst_PlatformCommandServices::localPath()
{
    QFETCH(QString, devicePath);
    QFETCH(QString, local);
    QCOMPARE(QString::fromStdString(DevicePaths::localPath(devicePath.toStdString())), local);
}

void tst_PlatformCommandServices::specialFoldersLiveInTheDeviceFolder()
{
    const QString device = deviceDir.path();
    const struct
    {
        DevicePaths::SpecialFolder folder;
        const char *relative;
    } rows[] = {{DevicePaths::Windows, "Windows"},
                {DevicePaths::ProgramFiles, "Program Files"},
                {DevicePaths::Programs, "Windows/Start Menu/Programs"}};
    // Each folder must both sit at the device directory plus its relative part and exist as a
    // directory. Programs is nested inside Windows.
    for (const auto &row : rows) {
        const QString path = QString::fromStdString(DevicePaths::specialFolder(row.folder));
        QCOMPARE(path, device + QLatin1Char('/') + QLatin1String(row.relative));
        QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
    }
}

void tst_PlatformCommandServices::shortcutsAreReadWithinTheirBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("started");
    QTest::newRow("a shortcut of the largest size") << "bound" << true;
    QTest::newRow("a byte more") << "beyond" << false;
    // Read whole, it took all the memory there is.
    QTest::newRow("64 GB, sparse") << "sparse" << false;
    QTest::newRow("a pipe") << "fifo" << false;
}

// A shortcut is read as the programs menu reads it: a regular file of at most 4 KB, whose
// size is known before a byte is read. The target, "true", is found on PATH.
void tst_PlatformCommandServices::shortcutsAreReadWithinTheirBound()
{
    QFETCH(QString, kind);
    QFETCH(bool, started);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tool.lnk"));
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("fifo")) {
        fifo = std::make_unique<FifoTrap>(path);
        QVERIFY(fifo->isMade());
    } else {
        const QByteArray target = "4#true\n";
        const qint64 bound = qint64(ShellExecute::MaxShortcutFile);
        // Q_INT64_C(64) << 30 is 68719476736 bytes; "bound" is exactly
        // ShellExecute::MaxShortcutFile and "beyond" is one byte more.
        const qint64 size = kind == QLatin1String("sparse") ? Q_INT64_C(64) << 30
                                                            : bound + (kind == QLatin1String("beyond") ? 1 : 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The target comes first; the rest is a comment line, or nothing (a hole).
        QVERIFY(file.write(target) == target.size());
        if (kind != QLatin1String("sparse"))
            QVERIFY(file.write("; " + QByteArray(int(size - target.size() - 3), 'x') + '\n') > 0);
        // For the sparse row this extends the 7 written bytes with a hole up to 64 GB, without
        // writing the data.
        QVERIFY(file.resize(size));
        file.close();
        QCOMPARE(QFileInfo(path).size(), size);
    }
    SHELLEXECUTEINFO info;
    const QByteArray file = QFile::encodeName(path);
    info.lpFile = file.constData();
    info.nShow = SW_SHOW;
    ProcessorClock clock;
    // Only the "bound" row may start the target. The clock check that follows requires the
    // refusals to come from the size known in advance, not from reading the file through.
    QCOMPARE(ShellExecute::execute(info), started);
    QVERIFY2(clock.elapsed() < 10000, "the shortcut was read whole");
    if (fifo)
        QVERIFY(!fifo->sprung());
}

void tst_PlatformCommandServices::journalWritesOneJsonObjectPerLine()
{
    std::vector<Journal::Entry> hooked;
    Journal::setHook([&](const Journal::Entry &e) { hooked.push_back(e); });
    // The fields hold a backslash, quotes, a newline, a tab and a control byte. Only escaping
    // keeps each record on its own line, so exactly two lines must come back with the values
    // intact.
    Journal::record("shell.execute", {{"file", "\\Windows\\a \"b\".exe"}, {"parameters", "x\ny\t\x01"}});
    Journal::record("empty", {});

    const QList<QJsonObject> lines = journalLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).value("kind").toString(), QStringLiteral("shell.execute"));
    const QJsonObject fields = lines.at(0).value("fields").toObject();
    QCOMPARE(fields.value("file").toString(), QStringLiteral("\\Windows\\a \"b\".exe"));
    QCOMPARE(fields.value("parameters").toString(), QStringLiteral("x\ny\t\x01"));
    QVERIFY(QDateTime::fromString(lines.at(0).value("time").toString(), Qt::ISODateWithMs).isValid());
    // A record with no fields still has a "fields" object, which is empty.
    QCOMPARE(lines.at(1).value("fields").toObject().size(), 0);

    QCOMPARE(hooked.size(), size_t(2));
    QCOMPARE(hooked.at(0).kind, std::string("shell.execute"));
    // The hook gets the entries in call order, with fields in their given order: index 1 is
    // "parameters".
    QCOMPARE(hooked.at(0).fields.at(1).second, std::string("x\ny\t\x01"));
}

void tst_PlatformCommandServices::journalLinesOfManyThreadsNeverMix()
{
    const std::string big(3000, 'x');
    std::vector<std::thread> threads;
    // Four threads write 50 records each, 200 in all, each carrying 3000 bytes. An interleaved
    // write would break a line's JSON, journalLines would then return nothing, and the count of
    // 200 would fail.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &big] {
            for (int i = 0; i < 50; ++i)
                Journal::record("load", {{"thread", std::to_string(t)}, {"data", big}});
        });
    }
    for (std::thread &t : threads)
        t.join();
    const QList<QJsonObject> lines = journalLines();
    QCOMPARE(lines.size(), 200);
    for (const QJsonObject &line : lines)
        QCOMPARE(line.value("fields").toObject().value("data").toString().size(), 3000);
}

void tst_PlatformCommandServices::logsAreNeverWrittenThroughAPipe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("standing"); // what stands in the log's place
    // Two logs times three standings give six rows.
    for (const char *log : {"journal.jsonl", "messageboxes.log"}) {
        QTest::addRow("%s is a pipe", log) << log << "pipe";
        QTest::addRow("%s is a link to a pipe", log) << log << "link to a pipe";
        QTest::addRow("%s is a link to a file", log) << log << "link to a file";
    }
}

// A pipe in a log's place would hold every launch or box until somebody read it, and a
// link would have the line appended to whatever file it names: the line is left out, and
// what calls for it goes on at once.
void tst_PlatformCommandServices::logsAreNeverWrittenThroughAPipe()
{
    QFETCH(QString, name);
    QFETCH(QString, standing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = QString::fromStdString(DeviceFolder::file(name.toStdString()));
    QFile::remove(log);
    const bool link = standing.startsWith(QLatin1String("link"));
    // For a link, the pipe or file is made in the temporary directory and the log path becomes a
    // symlink to it. Otherwise the pipe itself takes the log's path.
    const QString target = link ? dir.filePath(QStringLiteral("target")) : log;
    std::unique_ptr<FifoWriterTrap> trap;
    if (standing.endsWith(QLatin1String("pipe"))) {
        trap = std::make_unique<FifoWriterTrap>(target);
        QVERIFY(trap->isMade());
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    if (link)
        QVERIFY(QFile::link(target, log));
    // The guard removes the pipe or link when the test leaves, even on an early QVERIFY return, so
    // later tests find no log in the way.
    const auto removeLog = qScopeGuard([&log] { QFile::remove(log); });

    QVERIFY(MessageBoxes::sinkActive());
    bool hooked = false;
    Journal::setHook([&hooked](const Journal::Entry &) { hooked = true; });
    if (name == QLatin1String("journal.jsonl"))
        Journal::record("shell.execute", {{"file", "a.exe"}});
    else
        MessageBoxes::show("Error", "a box");
    // The journal hook still fires although the line is not written. A message box never goes
    // through the hook, so it stays false for that log.
    QCOMPARE(hooked, name == QLatin1String("journal.jsonl"));
    if (trap) {
        trap->finish();
        QVERIFY(!trap->sprung());
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Nothing may have been appended through the link: the target still holds only its own
        // line.
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }
    // The log is not replaced by a regular file: a link stays a link, and a pipe is not turned
    // into a file.
    QVERIFY(link ? QFileInfo(log).isSymLink() : !QFileInfo(log).isFile());
}

void tst_PlatformCommandServices::rootNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("root");
    QTest::newRow("HKLM") << "HKLM" << true << int(Registry::HKEY_LOCAL_MACHINE);
    QTest::newRow("HKEY_LOCAL_MACHINE") << "HKEY_LOCAL_MACHINE" << true << int(Registry::HKEY_LOCAL_MACHINE);
    QTest::newRow("HKCR") << "HKCR" << true << int(Registry::HKEY_CLASSES_ROOT);
    QTest::newRow("HKEY_CLASSES_ROOT") << "HKEY_CLASSES_ROOT" << true << int(Registry::HKEY_CLASSES_ROOT);
    QTest::newRow("HKCU") << "HKCU" << true << int(Registry::HKEY_CURRENT_USER);
    QTest::newRow("HKEY_CURRENT_USER") << "HKEY_CURRENT_USER" << true << int(Registry::HKEY_CURRENT_USER);
    QTest::newRow("HKUS") << "HKUS" << true << int(Registry::HKEY_USERS);
    QTest::newRow("HKEY_USERS") << "HKEY_USERS" << true << int(Registry::HKEY_USERS);
    // Matching is case-sensitive, and the short name for users is HKUS, so "HKU" and the empty
    // name are unknown.
    QTest::newRow("lower case") << "hklm" << false << 0;
    QTest::newRow("HKU") << "HKU" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void tst_PlatformCommandServices::rootNames()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(int, root);
    // found is preset and compared only for known names, so what a failed lookup leaves in it is
    // not checked.
    Registry::Root found = Registry::HKEY_LOCAL_MACHINE;
    QCOMPARE(RegistryKey::rootFromName(name.toStdString(), found), known);
    if (known)
        QCOMPARE(int(found), root);
}

void tst_PlatformCommandServices::openNeverCreates()
{
    RegistryKey key;
    // A failed open leaves the key closed, so later writes through it fail. Neither the key nor
    // the registry file comes into being.
    QVERIFY(!key.open(Registry::HKEY_CURRENT_USER, "Software\\Missing"));
    QVERIFY(!key.isOpen());
    QVERIFY(!key.writeString("v", "x"));
    QVERIFY(!Registry::keyExists(Registry::HKEY_CURRENT_USER, "Software\\Missing"));
    QVERIFY(!QFile::exists(QString::fromStdString(DeviceFolder::file("registry.reg"))));

    // A root always opens, also with nothing stored under it yet.
    QVERIFY(key.open(Registry::HKEY_USERS, ""));
    QVERIFY(key.writeDWord("Top", 7));
    DWORD n = 0;
    QVERIFY(key.readDWord("Top", n));
    QCOMPARE(n, DWORD(7));
}

void tst_PlatformCommandServices::kindsAndSizes_data()
{
    QTest::addColumn<QString>("registryLine");
    QTest::addColumn<uint>("kind");
    QTest::addColumn<uint>("size");
    // The expected sizes count UTF-16 units plus a terminating one, two bytes each: "abc" is (3 +
    // 1) * 2 = 8 and the empty string is 2. A character beyond the basic plane takes two units, so
    // (2 + 1) * 2 = 6. A dword is 4 bytes, and binary is its byte count, 3.
    QTest::newRow("empty string") << "\"v\"=\"\"" << uint(RegistryKey::KindString) << 2u;
    QTest::newRow("ascii") << "\"v\"=\"abc\"" << uint(RegistryKey::KindString) << 8u;
    QTest::newRow("two-byte utf-8") << "\"v\"=\"\xc3\xa9t\xc3\xa9\"" << uint(RegistryKey::KindString) << 8u;
    QTest::newRow("beyond the basic plane") << "\"v\"=\"\xf0\x9f\x98\x80\"" << uint(RegistryKey::KindString) << 6u;
    QTest::newRow("dword") << "\"v\"=dword:ffffffff" << uint(RegistryKey::KindDWord) << 4u;
    QTest::newRow("binary") << "\"v\"=hex:01,02,03" << uint(RegistryKey::KindBinary) << 3u;
}

void tst_PlatformCommandServices::kindsAndSizes()
{
    QFETCH(QString, registryLine);
    QFETCH(uint, kind);
    QFETCH(uint, size);
    QFile file(QString::fromStdString(DeviceFolder::file("registry.reg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds a REGEDIT4 header, one key and the row's single value, and it is read when
    // the key is opened.
    file.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\T]\n" + registryLine.toUtf8() + "\n");
    file.close();

    RegistryKey key;
    QVERIFY(key.open(Registry::HKEY_LOCAL_MACHINE, "Software\\T"));
    DWORD k = 0;
    DWORD s = 0;
    QVERIFY(key.query("v", k, s));
    QCOMPARE(uint(k), kind);
    QCOMPARE(uint(s), size);
    QVERIFY(!key.query("missing", k, s));
    std::string text;
    // Each typed read succeeds only on a value of its own kind, so the binary row fails both
    // reads.
    QCOMPARE(key.readString("v", text), kind == RegistryKey::KindString);
    DWORD number = 0;
    QCOMPARE(key.readDWord("v", number), kind == RegistryKey::KindDWord);
}

void tst_PlatformCommandServices::writesIntoAKeyThatWentAwayFail()
{
    QVERIFY(Registry::createKey(Registry::HKEY_LOCAL_MACHINE, "Software\\Gone"));
    RegistryKey key;
    QVERIFY(key.open(Registry::HKEY_LOCAL_MACHINE, "Software\\Gone"));
    QVERIFY(key.writeString("s", "\xc3\xa9"));
    std::string text;
    QVERIFY(key.readString("s", text));
    QCOMPARE(text, std::string("\xc3\xa9"));

    QVERIFY(Registry::deleteKey(Registry::HKEY_LOCAL_MACHINE, "Software\\Gone"));
    // The key object opened earlier stays usable in the program, but writes through it fail once
    // the key is deleted, and they do not bring the key back.
    QVERIFY(!key.writeString("s", "x"));
    QVERIFY(!key.writeDWord("d", 1));
    QVERIFY(!Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, "Software\\Gone"));
}

QTEST_GUILESS_MAIN(tst_PlatformCommandServices)
#include "tst_PlatformCommandServices.moc"
