#include "DeviceFolder.h"
#include "fixtures/FaultShim.h"
#include "FileReplacement.h"
#include "InstallerFixture.h"
#include "LayoutStore.h"
#include "MessageBoxes.h"
#include "MessageSession.h"
#include "MessageStore.h"
#include "Registry.h"
#include "SettingsFile.h"
#include "WarningLog.h"
#include "WidgetsInstallWindow.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ZipFixture::file;

// The writers' single steps failing, through a preloaded library (the installer tests'
// fixtures/FaultShim.cpp) that fails or kills the process at its Nth file-changing call;
// each call is found first by what it does, in a run without a fault. The steps here are
// the ones no full disk reaches: the mode given to a temporary, the flush of the folder
// after the rename, and the removal of the settings file's second name at the end of a
// write. What a failed step leaves must be said, and a start after it must not undo a
// write that was said to have gone through.
class tst_WriteFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void temporaryIsPrivateBeforeItsFirstByte();
    void modeNotGivenRefusesTheWrite();
    void folderFlushFailing_data();
    void folderFlushFailing();
    void settingsSecondNameNotRemoved_data();
    void settingsSecondNameNotRemoved();

private:
    enum Fault { Count = 0, EioOnce = 1, FullFrom = 2, KillAt = 3 };

    // The calls `operation` makes, one line each ("number kind path"), with folder flushes.
    QStringList callsOf(const std::function<void()> &operation);
    // The number of the first call whose line matches `pattern`; 0 when none does.
    static long callMatching(const QStringList &lines, const QString &pattern);
    // Runs `operation` with EIO at the call `number`; whether the shim failed it.
    bool failingAt(long number, const std::function<void()> &operation);
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    // Runs `operation` with the error output (where the device's stand-ins say what they
    // did) going to the file `log`.
    static void errorOutputTo(const QString &log, const std::function<void()> &operation)
    {
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int out = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, 2);
        ::close(out);
        operation();
        ::dup2(saved, 2);
        ::close(saved);
    }
    // What the error output kept in `log` said of a folder not written to disk, or nothing.
    static QString notWrittenToDisk(const QString &log)
    {
        const QString text = QString::fromLocal8Bit(read(log));
        return text.contains(QLatin1String("could not be written to disk")) ? text : QString();
    }

    QTemporaryDir dir;
    QTemporaryDir device;
    WarningLog *warnings = nullptr;

    void (*arm)(long, int, int) = nullptr;
    void (*folderFlushes)(int) = nullptr;
    void (*disarm)() = nullptr;
    int (*fired)() = nullptr;
    const char *(*traced)() = nullptr;
};

void tst_WriteFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_WriteFaults"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(MessageBoxes::sinkActive());
    QVERIFY(dir.isValid() && device.isValid());
    qputenv("KESTRO_DEVICE_DIR", device.path().toLocal8Bit());
    DeviceFolder::reset();
    arm = FaultShim::function<void (*)(long, int, int)>("kestroxFaultArm");
    folderFlushes = FaultShim::function<void (*)(int)>("kestroxFaultFolderFlushes");
    disarm = FaultShim::function<void (*)()>("kestroxFaultDisarm");
    fired = FaultShim::function<int (*)()>("kestroxFaultFired");
    traced = FaultShim::function<const char *(*)()>("kestroxFaultTrace");
    QVERIFY(arm && folderFlushes && disarm && fired && traced);
    folderFlushes(1);
}

void tst_WriteFaults::init()
{
    warnings = new WarningLog;
}

void tst_WriteFaults::cleanup()
{
    disarm();
    delete warnings;
    warnings = nullptr;
}

QStringList tst_WriteFaults::callsOf(const std::function<void()> &operation)
{
    arm(0, Count, 1);
    operation();
    disarm();
    return QString::fromLocal8Bit(traced()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

long tst_WriteFaults::callMatching(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    for (const QString &line : lines) {
        if (expression.match(line.section(QLatin1Char(' '), 1)).hasMatch())
            return line.section(QLatin1Char(' '), 0, 0).toLong();
    }
    return 0;
}

bool tst_WriteFaults::failingAt(long number, const std::function<void()> &operation)
{
    arm(number, EioOnce, 0);
    operation();
    const bool failed = fired() != 0;
    disarm();
    return failed;
}

// The replacement of a file only its owner may read, killed just before its temporary is
// given the file's mode: the temporary it leaves was never readable by others, from its
// first byte on (it is made private, whatever the umask). The next replacement of the file
// removes it.
void tst_WriteFaults::temporaryIsPrivateBeforeItsFirstByte()
{
    const QString path = dir.filePath(QStringLiteral("private/secret.xml"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const mode_t before = ::umask(0);
    const auto replace = [&path] {
        FileReplacement file(path.toStdString());
        file.replaceWith(std::string("new secret"));
    };
    const long chmod = callMatching(callsOf(replace), QStringLiteral("^chmod \\S*/secret\\.xml\\.tmp\\w{6}$"));
    QVERIFY(chmod > 0);
    QCOMPARE(read(path), QByteArray("new secret"));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        arm(chmod, KillAt, 0);
        replace();
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::umask(before);
    QVERIFY(WIFSIGNALED(status));
    QStringList left = entries(QFileInfo(path).absolutePath());
    QCOMPARE(left.size(), 2);
    left.removeOne(QStringLiteral("secret.xml"));
    struct stat st{};
    const QString temporary = QFileInfo(path).absolutePath() + QLatin1Char('/') + left.first();
    QCOMPARE(::stat(QFile::encodeName(temporary).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    FileReplacement next(path.toStdString());
    QVERIFY(next.replaceWith(std::string("newer")));
    QCOMPARE(entries(QFileInfo(path).absolutePath()), QStringList{QStringLiteral("secret.xml")});
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
}

// A temporary that cannot be given the file's mode is not written: the replacement fails
// at that step and says so, and the old file stays, without a temporary beside it.
void tst_WriteFaults::modeNotGivenRefusesTheWrite()
{
    const QString path = dir.filePath(QStringLiteral("mode/state.xml"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    FileReplacement::Step step = FileReplacement::NoFailure;
    std::string failure;
    const auto replace = [&] {
        FileReplacement file(path.toStdString());
        file.replaceWith(std::string("new"));
        step = file.failedStep();
        failure = file.failure();
    };
    const long chmod = callMatching(callsOf(replace), QStringLiteral("^chmod \\S*/state\\.xml\\.tmp\\w{6}$"));
    QVERIFY(chmod > 0);
    QVERIFY(writeFile(path, "old"));
    QVERIFY(failingAt(chmod, replace));
    QCOMPARE(step, FileReplacement::Temporary);
    QVERIFY2(failure.find("Input/output error") != std::string::npos, failure.c_str());
    QCOMPARE(read(path), QByteArray("old"));
    QCOMPARE(entries(QFileInfo(path).absolutePath()), QStringList{QStringLiteral("state.xml")});
}

void tst_WriteFaults::folderFlushFailing_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("a file replaced") << "file";
    QTest::newRow("a layout") << "layout";
    QTest::newRow("the settings") << "settings";
    QTest::newRow("the catalogue by an install") << "install";
    // Renames of other kinds: a file moved aside, a message moved to another folder.
    QTest::newRow("an unusable layout moved aside") << "layoutAside";
    QTest::newRow("a registry too large moved aside") << "registryAside";
    QTest::newRow("a message moved") << "message";
    QTest::newRow("the message stores made") << "stores";
    QTest::newRow("a foreign install journal moved aside") << "journalAside";
    QTest::newRow("a package that is no ZIP moved aside") << "packageAside";
}

// The flush of the folder after the rename fails (EIO): the writer says so as it says any
// other failed step, instead of taking the write for done. A layout stays to be saved
// again; an install does not go through and the next start leaves the directory as it was.
// A file moved aside says that its folder could not be written to disk, and a message
// moved fails the move.
void tst_WriteFaults::folderFlushFailing()
{
    QFETCH(QString, writer);
    const QString folder = dir.filePath(writer);
    QVERIFY(QDir().mkpath(folder));
    // Each row: how the folder is made ready (before the counting run and before the
    // failing one), the operation, what it said ("" for nothing), the folder it flushes and
    // the name of the file whose rename the flush follows.
    std::function<void()> prepare = [] {};
    std::function<void()> operation;
    std::function<QString()> said;
    std::function<QString()> flushed = [folder] { return folder; };
    QString renamed = QStringLiteral("[^/]*\\.xml");
    InstallerFixture fx;
    auto package = std::make_shared<QString>();

    if (writer == QLatin1String("file")) {
        const QString path = folder + QStringLiteral("/state.xml");
        auto result = std::make_shared<std::string>();
        operation = [path, result] {
            FileReplacement file(path.toStdString());
            *result = file.replaceWith(std::string("new")) ? std::string() : file.failure();
        };
        said = [result] { return QString::fromStdString(*result); };
    } else if (writer == QLatin1String("layout")) {
        const QString path = folder + QStringLiteral("/LayoutP0.xml");
        auto dirty = std::make_shared<bool>(false);
        operation = [path, dirty] {
            LayoutStore store;
            store.add(QStringLiteral("clock1W"), "10", "20", "1", 0);
            store.save(path, false);
            *dirty = store.isDirty();
        };
        said = [this, dirty] { return *dirty ? warnings->matching(QStringLiteral("the layout file ")) : QString(); };
    } else if (writer == QLatin1String("settings")) {
        auto written = std::make_shared<bool>(true);
        prepare = [] {
            QSettings settings;
            settings.setValue(QStringLiteral("main/value"), QStringLiteral("4old"));
            SettingsFile::write(settings);
        };
        operation = [written] {
            QSettings settings;
            settings.setValue(QStringLiteral("main/value"), QStringLiteral("4new"));
            *written = SettingsFile::write(settings);
        };
        said = [this, written] {
            return *written ? QString() : warnings->matching(QStringLiteral("cannot write the settings file"));
        };
        flushed = [] { return QFileInfo(QSettings().fileName()).canonicalPath(); };
        renamed = QStringLiteral("[^/]*\\.ini");
    } else if (writer == QLatin1String("install")) {
        auto error = std::make_shared<QString>();
        prepare = [&fx, package] {
            fx.tearDown();
            fx.setUp();
            *package = fx.package(QStringLiteral("clock.zip"),
                                  {file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Clock\" "
                                                        "Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
                                                        "<UniqueID Value=\"clock\" Version=\"1\"/></WidgetDefinition>"),
                                   file("objects/clock/clock.xml", "<Group/>"),
                                   file("objects/clock/icon.xml", "<Image/>")});
        };
        operation = [package, error] {
            *error = InstallerFixture::install(*package) ? QString() : installerLastError();
        };
        said = [error] { return *error; };
        flushed = [&fx] { return QFileInfo(fx.appDir()).canonicalFilePath(); };
        renamed = QStringLiteral("widgets\\.xml");
    } else if (writer == QLatin1String("layoutAside")) {
        const QString path = folder + QStringLiteral("/LayoutP0.xml");
        prepare = [folder, path] {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        };
        operation = [path] {
            LayoutStore store;
            store.load(path);
            store.add(QStringLiteral("clock1W"), "10", "20", "1", 0);
            store.save(path, false);
        };
        said = [this] { return warnings->matching(QStringLiteral("was moved aside, but its folder")); };
        renamed = QStringLiteral("LayoutP0\\.xml\\.bad");
    } else if (writer == QLatin1String("registryAside")) {
        const QString path = QString::fromStdString(DeviceFolder::file("registry.reg"));
        const QString log = dir.filePath(QStringLiteral("stderr.txt"));
        prepare = [path] {
            QFile::remove(path + QStringLiteral(".bad"));
            writeFile(path, QByteArray(16 * 1024 * 1024 + 1, 'x'));
        };
        operation = [log] { errorOutputTo(log, [] { Registry::keyExists(Registry::HKEY_LOCAL_MACHINE, "Software"); }); };
        said = [log] { return notWrittenToDisk(log); };
        flushed = [] { return QFileInfo(QString::fromStdString(DeviceFolder::path())).canonicalFilePath(); };
        renamed = QStringLiteral("registry\\.reg\\.bad");
    } else if (writer == QLatin1String("message")) {
        const QString messages = QString::fromStdString(MessageSession::folderPath());
        auto moved = std::make_shared<bool>(true);
        prepare = [messages] {
            MessageSession session;
            session.logon();
            QFile::remove(messages + QStringLiteral("/SMS/Drafts/1.eml"));
            writeFile(messages + QStringLiteral("/SMS/Inbox/1.eml"), "Subject: moved\n\nbody");
        };
        operation = [moved] {
            MessageSession session;
            const std::unique_ptr<MessageStore> store = session.logon() ? session.openStore("S:SMS") : nullptr;
            *moved = store && store->moveMessages("F:Inbox", {"M:Inbox/1"}, "F:Drafts");
        };
        said = [moved] { return *moved ? QString() : QStringLiteral("the move failed"); };
        flushed = [messages] { return QFileInfo(messages + QStringLiteral("/SMS/Drafts")).canonicalFilePath(); };
        renamed = QStringLiteral("1\\.eml");
    } else if (writer == QLatin1String("stores")) {
        const QString messages = QString::fromStdString(MessageSession::folderPath());
        const QString log = dir.filePath(QStringLiteral("stderr.txt"));
        prepare = [messages] { QDir(messages).removeRecursively(); };
        operation = [log] {
            errorOutputTo(log, [] {
                MessageSession session;
                session.logon();
            });
        };
        said = [log] { return notWrittenToDisk(log); };
        flushed = [] { return QFileInfo(QString::fromStdString(DeviceFolder::path())).canonicalFilePath(); };
        renamed = QStringLiteral("messages");
    } else if (writer == QLatin1String("journalAside")) {
        prepare = [&fx] {
            fx.tearDown();
            fx.setUp();
            fx.write(QStringLiteral("uninstall/install.journal"), "not a journal of the installer's\n");
        };
        operation = [] { recoverInterruptedInstall(); };
        said = [this] { return warnings->matching(QStringLiteral("but its folder could not be written to disk")); };
        flushed = [&fx] { return QFileInfo(fx.path(QStringLiteral("uninstall"))).canonicalFilePath(); };
        renamed = QStringLiteral("install\\.journal\\.bad");
    } else if (writer == QLatin1String("packageAside")) {
        prepare = [&fx] {
            fx.tearDown();
            fx.setUp();
            QDir().mkpath(fx.path(QStringLiteral("install")));
            fx.write(QStringLiteral("install/clock.zip"), "not a ZIP package");
        };
        operation = [] {
            MessageBoxes::clearRecords();
            WidgetsInstallWindow window(nullptr);
            window.install();
        };
        said = [] {
            for (const MessageBoxes::Record &r : MessageBoxes::records()) {
                const QString text = QString::fromStdString(r.text);
                if (text.contains(QLatin1String("could not be written to disk")))
                    return text;
            }
            return QString();
        };
        flushed = [&fx] { return QFileInfo(fx.path(QStringLiteral("install"))).canonicalFilePath(); };
        renamed = QStringLiteral("clock\\.zip\\.bad");
    }

    prepare();
    const QStringList calls = callsOf(operation);
    QVERIFY2(said().isEmpty(), qPrintable(said()));
    const QString where = flushed();
    const long rename =
        callMatching(calls, QStringLiteral("^rename %1/%2$").arg(QRegularExpression::escape(where), renamed));
    // The flush that follows the rename, before any other rename (whose own flush would
    // stand in for it).
    long flush = 0;
    for (const QString &line : calls) {
        const long number = line.section(QLatin1Char(' '), 0, 0).toLong();
        if (rename <= 0 || number <= rename)
            continue;
        if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String("rename"))
            break;
        if (line.section(QLatin1Char(' '), 1) == QStringLiteral("fsync ") + where) {
            flush = number;
            break;
        }
    }
    QVERIFY2(flush > 0, qPrintable(calls.join(QLatin1Char('\n'))));

    prepare();
    const QMap<QString, QByteArray> before =
        writer == QLatin1String("install") ? fx.snapshot() : QMap<QString, QByteArray>();
    QVERIFY(failingAt(flush, operation));
    const QString text = said();
    QVERIFY2(!text.isEmpty(), "the failed flush was not said");
    if (writer == QLatin1String("install")) {
        recoverInterruptedInstall();
        removeInstallerScratch(fx.path(QStringLiteral("manifest.xml")));
        QCOMPARE(InstallerFixture::differences(before, fx.snapshot()), QStringList());
        fx.tearDown();
    } else if (writer != QLatin1String("message")) {
        QVERIFY2(text.contains(QLatin1String("Input/output error")), qPrintable(text));
    }
    if (writer == QLatin1String("journalAside") || writer == QLatin1String("packageAside"))
        fx.tearDown();
}

void tst_WriteFaults::settingsSecondNameNotRemoved_data()
{
    QTest::addColumn<QString>("edit"); // what the person does to the file before the next start
    QTest::newRow("no edit") << "none";
    QTest::newRow("saved without a final newline") << "no final newline";
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("deleted (a reset)") << "deleted";
    QTest::newRow("an unclosed section added") << "unclosed section";
}

// A settings write whose last step, the removal of the old file's second name, fails has
// gone through: it says so, and the next start keeps the settings it wrote, and whatever
// the person made of the file since (it removes the second name instead of putting the
// older settings back), without saying that a write was cut short.
void tst_WriteFaults::settingsSecondNameNotRemoved()
{
    QFETCH(QString, edit);
    const QString path = QSettings().fileName();
    const auto write = [](const QString &value) {
        QSettings settings;
        settings.setValue(QStringLiteral("main/value"), value);
        settings.setValue(QStringLiteral("w1/colour"), QStringLiteral("4red"));
        return SettingsFile::write(settings);
    };
    QVERIFY(write(QStringLiteral("4old")));
    const QStringList calls = callsOf([&] { write(QStringLiteral("4newer")); });
    QVERIFY(write(QStringLiteral("4old")));
    long last = 0;
    const QRegularExpression kept(QStringLiteral("^\\d+ unlink \\S*\\.kept$"));
    for (const QString &line : calls) {
        if (kept.match(line).hasMatch())
            last = line.section(QLatin1Char(' '), 0, 0).toLong();
    }
    QVERIFY2(last > 0, qPrintable(calls.join(QLatin1Char('\n'))));
    bool written = false;
    QVERIFY(failingAt(last, [&] { written = write(QStringLiteral("4new")); }));
    QVERIFY(written);
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".kept")));
    const QByteArray acknowledged = read(path);
    QVERIFY(acknowledged.contains("value=4new"));

    QByteArray edited = acknowledged;
    if (edit == QLatin1String("no final newline"))
        edited.chop(1);
    else if (edit == QLatin1String("emptied"))
        edited.clear();
    else if (edit == QLatin1String("unclosed section"))
        edited += "[w2\ncolour=4blue\n";
    if (edit == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(path));
    } else if (edit != QLatin1String("none")) {
        QFile file(path + QStringLiteral(".edited"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
        file.close();
        QCOMPARE(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()), 0);
    }

    {
        const SettingsFile start;
        QCOMPARE(QFileInfo::exists(path), edit != QLatin1String("deleted"));
        if (edit != QLatin1String("deleted"))
            QCOMPARE(read(path), edited);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".kept")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".writing")));
        QVERIFY2(!warnings->contains(QStringLiteral("was being written")),
                 qPrintable(warnings->texts().join(QLatin1Char('\n'))));
        QVERIFY(!warnings->contains(QStringLiteral("were back")) && !warnings->contains(QStringLiteral("are back")));
    }
    if (edit == QLatin1String("none") || edit == QLatin1String("no final newline")
        || edit == QLatin1String("unclosed section"))
        QCOMPARE(QSettings().value(QStringLiteral("main/value")).toString(), QStringLiteral("4new"));
}

int main(int argc, char **argv)
{
    if (!FaultShim::preloaded(argv, FAULT_SHIM))
        return 127;
    QApplication app(argc, argv);
    tst_WriteFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WriteFaults.moc"
