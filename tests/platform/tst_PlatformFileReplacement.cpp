#include "FileReplacement.h"

#include "FifoTrap.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The one writer every file replacement goes through: what a replacement leaves in the
// folder (the new file whole, or the old one byte for byte and no temporary), what it
// does with whatever stands at the target or at the temporary's name, and how a failure
// is told. The callers' own full-disk cases are in the full-disk table of the manager's
// tests; nothing here asserts how long a write takes.
class tst_PlatformFileReplacement : public QObject
{
    Q_OBJECT

private slots:
    void replacesAsAWhole();
    void fullDiskKeepsTheOldFile();
    void whatStandsAtTheTarget_data();
    void whatStandsAtTheTarget();
    void followingALink();
    void ownTemporaryNameIsMadeAnew();
    void renameRefusedKeepsTheOldFile();
    void copiesAnOpenFile();
    void folderDescriptorForm();
    void modes_data();
    void modes();
    void staleTemporaries_data();
    void staleTemporaries();
    void killedWritersTemporaryGoesAtTheNextWrite();
    void sweepsLeaveLiveTemporariesAlone();
    void fixedNamesAndFolders();

private:
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }
    // The folder's entries but the ones named.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    static int modeOf(const QString &path)
    {
        struct stat st{};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
};

// Sets the process's umask for as long as it lives.
class Umask
{
public:
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }

private:
    mode_t before;
};

// A new file takes the old one's place, under a new inode, with the old one's permissions;
// a file made where none stood gets the mode asked for (less the umask), and no temporary
// stays beside either.
void tst_PlatformFileReplacement::replacesAsAWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.xml"));
    QVERIFY(writeFile(path, "old contents"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    struct stat before{};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    FileReplacement file(path.toStdString());
    QVERIFY(file.open());
    QVERIFY(file.descriptor() >= 0);
    QVERIFY(file.write("new ", 4));
    QVERIFY(file.write("contents", 8));
    // Until the commit the target is the old file and the temporary stands beside it.
    QCOMPARE(read(path), QByteArray("old contents"));
    QCOMPARE(entries(dir.path()).size(), 2);
    QVERIFY(file.commit());
    QCOMPARE(file.failedStep(), FileReplacement::NoFailure);
    QVERIFY(file.failure().empty());
    QCOMPARE(read(path), QByteArray("new contents"));
    struct stat after{};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(int(after.st_mode & 0777), 0640);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("state.xml")});

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    FileReplacement made(fresh.toStdString());
    made.setNewFileMode(0600);
    QVERIFY(made.replaceWith(std::string("x")));
    QCOMPARE(int(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    QCOMPARE(entries(dir.path()).size(), 2);
}

// On a disk that takes no more (a write past the file size limit fails with EFBIG), the
// old file stays byte for byte, the temporary goes, and the failure says the write failed
// and why. A failure is new once: again at the next try only after a replacement of the
// same file went through.
void tst_PlatformFileReplacement::fullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LayoutP0.xml"));
    const QByteArray old = "<Layout><Background FileName=\"a.png\"/></Layout>";
    QVERIFY(writeFile(path, old));
    const std::string larger(4096, 'n');

    // Whether a replacement on the full disk failed in its write, and whether that was new.
    auto tryOnFullDisk = [&]() {
        FileSizeLimit full(100);
        FileReplacement file(path.toStdString());
        const bool failed = !file.replaceWith(larger) && file.failedStep() == FileReplacement::Write
            && file.error() == EFBIG;
        return std::make_pair(failed, file.failureIsNew());
    };
    {
        FileSizeLimit full(100);
        QVERIFY(full.isSet());
        FileReplacement file(path.toStdString());
        QVERIFY(file.open());
        QVERIFY(!file.write(larger.data(), larger.size()));
        QVERIFY(!file.write("x", 1));
        QVERIFY(!file.commit());
        QCOMPARE(file.failedStep(), FileReplacement::Write);
        QCOMPARE(file.error(), EFBIG);
        QVERIFY2(file.failure().find("could not be written: ") == 0, file.failure().c_str());
        QVERIFY(file.failureIsNew());
    }
    QCOMPARE(read(path), old);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("LayoutP0.xml")});

    QCOMPARE(tryOnFullDisk(), std::make_pair(true, false));
    QCOMPARE(read(path), old);
    FileReplacement roomAgain(path.toStdString());
    QVERIFY(roomAgain.replaceWith(std::string("short")));
    QCOMPARE(tryOnFullDisk(), std::make_pair(true, true));
    QCOMPARE(read(path), QByteArray("short"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("LayoutP0.xml")});
}

void tst_PlatformFileReplacement::whatStandsAtTheTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("regularOnly");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nothing") << "nothing" << false << true;
    QTest::newRow("a file") << "file" << false << true;
    QTest::newRow("a link to a file") << "link" << false << true;
    QTest::newRow("a link to a pipe") << "link to pipe" << false << true;
    QTest::newRow("a link to nothing") << "dangling" << false << true;
    QTest::newRow("a pipe") << "pipe" << false << true;
    QTest::newRow("a folder") << "folder" << false << false;
    QTest::newRow("only a file: a file") << "file" << true << true;
    QTest::newRow("only a file: a link to a file") << "link" << true << false;
    QTest::newRow("only a file: a pipe") << "pipe" << true << false;
    QTest::newRow("only a file: a link to a pipe") << "link to pipe" << true << false;
}

// Whatever stands at the target is replaced by the new file as a name, never opened or
// written through: a link's file and a pipe stay as they were. A folder is never
// replaced; a writer of regular files only leaves anything else alone.
void tst_PlatformFileReplacement::whatStandsAtTheTarget()
{
    QFETCH(QString, kind);
    QFETCH(bool, regularOnly);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("target"));
    const QString other = dir.filePath(QStringLiteral("other"));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    std::unique_ptr<FifoTrap> fifo;
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(path, "old"));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(writeFile(other, "other's"));
        QVERIFY(QFile::link(other, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(other, path));
    } else if (kind == QLatin1String("pipe") || kind == QLatin1String("link to pipe")) {
        fifo = std::make_unique<FifoTrap>(kind == QLatin1String("pipe") ? path : pipe);
        QVERIFY(fifo->isMade());
        if (kind != QLatin1String("pipe"))
            QVERIFY(QFile::link(pipe, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    }
    struct stat before{};
    const bool existed = ::lstat(QFile::encodeName(path).constData(), &before) == 0;

    FileReplacement file(path.toStdString());
    file.setRegularOnly(regularOnly);
    QCOMPARE(file.replaceWith(std::string("new")), replaced);
    struct stat after{};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    if (replaced) {
        QVERIFY(S_ISREG(after.st_mode));
        QCOMPARE(read(path), QByteArray("new"));
    } else {
        QCOMPARE(file.failedStep(), FileReplacement::Target);
        QVERIFY(existed);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(int(after.st_mode), int(before.st_mode));
    }
    if (kind == QLatin1String("link"))
        QCOMPARE(read(other), QByteArray("other's"));
    if (kind == QLatin1String("dangling"))
        QVERIFY(!QFileInfo::exists(other));
    if (fifo)
        QVERIFY(!fifo->sprung());
    if (kind == QLatin1String("link to pipe"))
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    // Only the target and what the fixture put beside it: no temporary.
    for (const QString &name : entries(dir.path()))
        QVERIFY2(name == QLatin1String("target") || name == QLatin1String("other") || name == QLatin1String("pipe"),
                 qPrintable(name));
}

// Following a link to a file replaces that file in its own folder and keeps the link; a
// link to anything else is replaced itself.
void tst_PlatformFileReplacement::followingALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    const QString path = dir.filePath(QStringLiteral("LayoutP0.xml"));
    const QString kept = dir.filePath(QStringLiteral("elsewhere/LayoutP0.xml"));
    QVERIFY(writeFile(kept, "old"));
    QVERIFY(QFile::link(kept, path));
    FileReplacement file(path.toStdString());
    file.setFollowLinkToFile(true);
    QVERIFY(file.replaceWith(std::string("new")));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(read(kept), QByteArray("new"));
    QCOMPARE(entries(dir.filePath(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("LayoutP0.xml")});

    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    FifoTrap fifo(pipe);
    QVERIFY(fifo.isMade());
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(pipe, path));
    FileReplacement overPipe(path.toStdString());
    overPipe.setFollowLinkToFile(true);
    QVERIFY(overPipe.replaceWith(std::string("new")));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(read(path), QByteArray("new"));
    QVERIFY(!fifo.sprung());
}

// A temporary of the caller's own name is made where nothing stands: a file left there by
// a killed writer goes, and a link put there is removed, never written through.
void tst_PlatformFileReplacement::ownTemporaryNameIsMadeAnew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("widgets.xml"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(path, "old"));
    QVERIFY(writeFile(outside, "not to be touched"));
    QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("widgets.tmp"))));

    FileReplacement file(path.toStdString());
    file.setTemporaryName("widgets.tmp");
    QVERIFY(file.open());
    struct stat st{};
    QCOMPARE(::lstat(QFile::encodeName(dir.filePath(QStringLiteral("widgets.tmp"))).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QVERIFY(file.write("new", 3));
    QVERIFY(file.commit());
    QCOMPARE(read(path), QByteArray("new"));
    QCOMPARE(read(outside), QByteArray("not to be touched"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("widgets.tmp"))));

    // A folder at the temporary's name cannot be removed: nothing is written.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("widgets.tmp/x"))));
    FileReplacement blocked(path.toStdString());
    blocked.setTemporaryName("widgets.tmp");
    QVERIFY(!blocked.replaceWith(std::string("newer")));
    QCOMPARE(blocked.failedStep(), FileReplacement::Temporary);
    QCOMPARE(read(path), QByteArray("new"));
}

// A folder put at the target between the open and the commit refuses the rename: it stays,
// the complete temporary goes, and the failure says the rename failed.
void tst_PlatformFileReplacement::renameRefusedKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("target"));
    FileReplacement file(path.toStdString());
    QVERIFY(file.open());
    QVERIFY(file.write("new", 3));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QVERIFY(!file.commit());
    QCOMPARE(file.failedStep(), FileReplacement::Rename);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("target")});

    FileReplacement nowhere(dir.filePath(QStringLiteral("missing/target")).toStdString());
    QVERIFY(!nowhere.replaceWith(std::string("x")));
    QCOMPARE(nowhere.failedStep(), FileReplacement::Folder);
    QCOMPARE(nowhere.error(), ENOENT);
}

// A copy takes what remains of an open file, over several reads; a source that cannot be
// read (a folder) fails the copy and leaves the old file.
void tst_PlatformFileReplacement::copiesAnOpenFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray large;
    for (int i = 0; i < 30000; ++i)
        large += QByteArray::number(i) + ' ';
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(writeFile(source, large));
    QVERIFY(writeFile(target, "old"));
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    QVERIFY(from >= 0);
    FileReplacement copy(target.toStdString());
    QVERIFY(copy.open() && copy.copyFrom(from) && copy.commit());
    ::close(from);
    QCOMPARE(read(target), large);

    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    FileReplacement fromFolder(target.toStdString());
    QVERIFY(fromFolder.open());
    QVERIFY(!fromFolder.copyFrom(folder));
    ::close(folder);
    QVERIFY(!fromFolder.commit());
    QCOMPARE(fromFolder.failedStep(), FileReplacement::Source);
    QCOMPARE(read(target), large);
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("source"), QStringLiteral("target")}));
}

// The form for a folder the caller holds open works in that folder, whatever its path
// becomes meanwhile, and leaves the caller's descriptor open.
void tst_PlatformFileReplacement::folderDescriptorForm()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    const int folder = ::open(QFile::encodeName(dir.filePath(QStringLiteral("a"))).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    QVERIFY(QDir().rename(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))));
    {
        FileReplacement file(folder, "kept.xml");
        QVERIFY(file.replaceWith(std::string("whole")));
    }
    QCOMPARE(read(dir.filePath(QStringLiteral("b/kept.xml"))), QByteArray("whole"));
    QVERIFY(::fcntl(folder, F_GETFD) >= 0);
    ::close(folder);
}

void tst_PlatformFileReplacement::modes_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing"); // the mode of the file replaced; -1 for none
    QTest::addColumn<int>("newFileMode");
    QTest::addColumn<int>("setMode"); // -1 for none
    QTest::addColumn<int>("expected");
    QTest::newRow("new file, umask 022") << 022 << -1 << 0666 << -1 << 0644;
    QTest::newRow("new file, umask 077") << 077 << -1 << 0666 << -1 << 0600;
    QTest::newRow("new file, umask 0") << 0 << -1 << 0640 << -1 << 0640;
    QTest::newRow("a private file replaced, umask 0") << 0 << 0600 << 0666 << -1 << 0600;
    QTest::newRow("a shared file replaced, umask 077") << 077 << 0644 << 0666 << -1 << 0644;
    QTest::newRow("a program copied over a private file") << 022 << 0600 << 0666 << 0755 << 0755;
}

// The temporary has the new file's mode before its first byte (a private file's contents are
// never readable by others, not even in its temporary), and the new file keeps it: a
// replaced file passes its own on, a new one gets the mode asked for less the umask, and a
// mode set for the copy wins over both.
void tst_PlatformFileReplacement::modes()
{
    QFETCH(int, umask);
    QFETCH(int, existing);
    QFETCH(int, newFileMode);
    QFETCH(int, setMode);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("secret.xml"));
    if (existing >= 0) {
        writeFile(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    const Umask mask{mode_t(umask)};
    FileReplacement file(path.toStdString());
    file.setNewFileMode(mode_t(newFileMode));
    if (setMode >= 0)
        file.setMode(mode_t(setMode));
    QVERIFY(file.open());
    struct stat st{};
    QCOMPARE(::fstat(file.descriptor(), &st), 0);
    QCOMPARE(st.st_size, off_t(0));
    QCOMPARE(int(st.st_mode & 07777), expected);
    QVERIFY(file.write("new", 3));
    QVERIFY(file.commit());
    QCOMPARE(modeOf(path), expected);
}

void tst_PlatformFileReplacement::staleTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("goesAtWrite");   // at the next replacement of state.xml
    QTest::addColumn<bool>("goesInSweep");   // in a sweep of the whole folder
    QTest::addColumn<bool>("goesByPrefix");  // in a sweep of the names beginning with ".kx-"
    QTest::newRow("the file's own, left") << "state.xml.tmpAb3XyZ" << "file" << true << true << false;
    QTest::newRow("held by a live writer") << "state.xml.tmpHeLd42" << "locked" << false << false << false;
    QTest::newRow("another file's") << "other.xml.tmp0a1B2c" << "file" << false << true << false;
    QTest::newRow("seven letters") << "state.xml.tmpAb3XyZ7" << "file" << false << false << false;
    QTest::newRow("not letters") << "state.xml.tmpAb-XyZ" << "file" << false << false << false;
    QTest::newRow("nothing drawn") << "state.xml.tmp" << "file" << false << false << false;
    QTest::newRow("a link") << "state.xml.tmpLinkAb" << "link" << false << false << false;
    QTest::newRow("a pipe") << "state.xml.tmpPipeAb" << "pipe" << false << false << false;
    QTest::newRow("a folder") << "state.xml.tmpDirAbc" << "folder" << false << false << false;
    QTest::newRow("a caller's own") << ".kx-unzip-Ab3XyZ" << "file" << false << false << true;
    QTest::newRow("a caller's own, held") << ".kx-unzip-HeLd42" << "locked" << false << false << false;
}

// What a killed writer left goes: at the next replacement of the same file, in a sweep of
// the whole folder, or in a sweep of a caller's own names. Never a temporary a live writer
// holds, a name that only looks like one, or anything but a regular file (a link's file
// and a pipe stay untouched).
void tst_PlatformFileReplacement::staleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, goesAtWrite);
    QFETCH(bool, goesInSweep);
    QFETCH(bool, goesByPrefix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("state.xml"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString entry = dir.filePath(name);
    writeFile(target, "old");
    writeFile(outside, "not to be touched");
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    std::unique_ptr<FifoTrap> fifo;
    int held = -1;

    // Puts the entry in place (again); false when it is no longer there.
    auto make = [&]() {
        if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink())
            return true;
        if (kind == QLatin1String("file") || kind == QLatin1String("locked")) {
            writeFile(entry, "half a fi");
        } else if (kind == QLatin1String("link")) {
            QFile::link(outside, entry);
        } else if (kind == QLatin1String("pipe")) {
            fifo = std::make_unique<FifoTrap>(entry);
        } else if (kind == QLatin1String("folder")) {
            QDir().mkpath(entry + QStringLiteral("/inside"));
        }
        if (kind == QLatin1String("locked") && held < 0) {
            held = ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_CLOEXEC);
            ::flock(held, LOCK_EX);
        }
        return false;
    };
    auto present = [&]() { return QFileInfo::exists(entry) || QFileInfo(entry).isSymLink(); };

    make();
    FileReplacement file(target.toStdString());
    QVERIFY(file.replaceWith(std::string("new")));
    QCOMPARE(present(), !goesAtWrite);
    make();
    QVERIFY(FileReplacement::removeStaleTemporaries(folder));
    QCOMPARE(present(), !goesInSweep);
    make();
    QVERIFY(FileReplacement::removeStaleTemporariesNamed(folder, ".kx-"));
    QCOMPARE(present(), !goesByPrefix);

    if (held >= 0)
        ::close(held);
    ::close(folder);
    QCOMPARE(read(target), QByteArray("new"));
    QCOMPARE(read(outside), QByteArray("not to be touched"));
    if (fifo)
        QVERIFY(!fifo->sprung());
}

// A writer killed between its temporary's first byte and the rename leaves the temporary,
// private as the file, and no longer locked; the next replacement of the file removes it.
void tst_PlatformFileReplacement::killedWritersTemporaryGoesAtTheNextWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LayoutP0.xml"));
    writeFile(path, "old");
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        FileReplacement file(path.toStdString());
        if (file.open() && file.write("half a ", 7))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QStringList left = entries(dir.path());
    QCOMPARE(left.size(), 2);
    left.removeOne(QStringLiteral("LayoutP0.xml"));
    QVERIFY2(left.first().startsWith(QLatin1String("LayoutP0.xml.tmp")), qPrintable(left.first()));
    QCOMPARE(modeOf(dir.filePath(left.first())), 0600);
    QCOMPARE(read(path), QByteArray("old"));

    FileReplacement next(path.toStdString());
    QVERIFY(next.replaceWith(std::string("new")));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("LayoutP0.xml")});
    QCOMPARE(read(path), QByteArray("new"));
}

// A sweep that runs while a writer makes its temporary, writes it and renames it never
// takes the temporary from under it: every replacement goes through, and only the
// replaced file stays. (A sweep may find a temporary in the moment between its making and
// its lock; the writer then finds it gone and makes another.)
void tst_PlatformFileReplacement::sweepsLeaveLiveTemporariesAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    std::atomic<bool> done{false};
    std::thread sweeper([&]() {
        while (!done.load())
            FileReplacement::removeStaleTemporaries(folder);
    });
    int failed = 0;
    std::string failure;
    for (int i = 0; i < 300; ++i) {
        FileReplacement file(path.toStdString());
        if (!file.replaceWith(std::to_string(i))) {
            ++failed;
            failure = file.failure();
        }
    }
    done = true;
    sweeper.join();
    ::close(folder);
    QVERIFY2(failed == 0, failure.c_str());
    QCOMPARE(read(path), QByteArray("299"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("registry.reg")});
}

// The sweeps of a caller's fixed temporary names and of folders made by mkdtemp() keep the
// one rule: what a killed writer or maker left goes (a folder with the empty folders in
// it); a name that is only like it, one held locked, a link, a pipe or anything of another
// kind stays, and so does a folder holding a file, which the sweep names.
void tst_PlatformFileReplacement::fixedNamesAndFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    QVERIFY(folder.mkpath(QStringLiteral("outside/inside")));
    for (const char *name : {"widgets.tmp", "mywidgets.tmp", "widgets.tmp2", "a.kestrox-new", ".kestrox-new",
                             "held.kestrox-new", "messages.tmpAb3XyZ"})
        writeFile(folder.filePath(QLatin1String(name)), "left");
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("outside")), folder.filePath(QStringLiteral("link.kestrox-new"))));
    FifoTrap pipe(folder.filePath(QStringLiteral("pipe.kestrox-new")));
    // Folders: left whole, left half made, held by a live maker, holding a file, a link,
    // and names that are not the pattern's.
    for (const char *made : {"messages.tmp0a1B2c/SMS/Inbox", "messages.tmp0a1B2c/SMS/Drafts", "messages.tmpHalf12",
                             "messages.tmpHeLd42/SMS", "messages.tmpFuLl12/SMS", "messages.tmpAb3XyZ7", "messages.tmp"})
        QVERIFY(folder.mkpath(QLatin1String(made)));
    writeFile(folder.filePath(QStringLiteral("messages.tmpFuLl12/SMS/1.msg")), "a message");
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("outside")), folder.filePath(QStringLiteral("messages.tmpLinkAb"))));
    const int heldFile = ::open(QFile::encodeName(folder.filePath(QStringLiteral("held.kestrox-new"))).constData(),
                                O_RDONLY | O_CLOEXEC);
    const int heldFolder = ::open(QFile::encodeName(folder.filePath(QStringLiteral("messages.tmpHeLd42"))).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(heldFile >= 0 && heldFolder >= 0);
    QCOMPARE(::flock(heldFile, LOCK_EX), 0);
    QCOMPARE(::flock(heldFolder, LOCK_EX), 0);
    const QStringList before = entries(dir.path());

    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(FileReplacement::removeStaleTemporariesNamed(fd, FileReplacement::NameIs, "widgets.tmp"));
    QVERIFY(FileReplacement::removeStaleTemporariesNamed(fd, FileReplacement::NameEndsIn, ".kestrox-new"));
    std::string failed;
    QVERIFY(!FileReplacement::removeStaleTemporaryFolders(fd, "messages.tmp", &failed));
    QCOMPARE(failed, std::string("messages.tmpFuLl12"));
    ::close(fd);
    ::close(heldFile);
    ::close(heldFolder);

    QStringList gone = before;
    for (const QString &left : entries(dir.path()))
        gone.removeOne(left);
    gone.sort();
    QCOMPARE(gone, QStringList({"a.kestrox-new", "messages.tmp0a1B2c", "messages.tmpHalf12", "widgets.tmp"}));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("messages.tmpFuLl12/SMS/1.msg"))));
    QVERIFY(QDir(folder.filePath(QStringLiteral("outside/inside"))).exists());
    QVERIFY(!pipe.sprung());
}

QTEST_GUILESS_MAIN(tst_PlatformFileReplacement)
#include "tst_PlatformFileReplacement.moc"
