#include "SettingsFile.h"
#include "WarningLog.h"

#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The locks a settings write and a start take, held by a second process that does not let
// go (stopped, as by Ctrl+Z or a debugger) or that ended and left its lock where it cannot
// be removed: the start ends, goes on with the settings as they are and names the holder;
// a write fails and names it too; once the holder is gone, writes go through again.
class tst_CoreSettingsLocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void heldLockNamesItsHolder_data();
    void heldLockNamesItsHolder();
    void leftSettingsLockGoesAtOnce_data();
    void leftSettingsLockGoesAtOnce();
    void leftSettingsLockInAFolderNotWritable_data();
    void leftSettingsLockInAFolderNotWritable();

private:
    struct Child
    {
        pid_t pid = -1;
        bool ended = false; // within the bound
        bool reaped = false; // its status taken: its number may be another's now
        int status = 0;
        QByteArray said;    // what it wrote to its pipe
    };
    // Runs `body` in a child that ends with this process; its exit status is what `body`
    // returns, and what it writes to the descriptor it is given reaches `said`. Waits for it
    // to end (or, with `untilStopped`, to stop itself) for at most `seconds`.
    static Child run(const std::function<int(int out)> &body, int seconds, bool untilStopped = false);
    static void end(Child &child);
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
    static bool writeValue(const QString &value)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("main/value"), value);
        return SettingsFile::write(settings);
    }

    QTemporaryDir dir;
    QString file; // the settings file
};

void tst_CoreSettingsLocks::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_CoreSettingsLocks"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    file = QSettings().fileName();
    QVERIFY(file.startsWith(dir.path()));
}

void tst_CoreSettingsLocks::init()
{
    QVERIFY(writeValue(QStringLiteral("4asItIs")));
}

tst_CoreSettingsLocks::Child tst_CoreSettingsLocks::run(const std::function<int(int)> &body, int seconds,
                                                        bool untilStopped)
{
    Child child;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    const pid_t parent = ::getpid();
    child.pid = ::fork();
    if (child.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(99);
        ::close(pipeFds[0]);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    if (child.pid < 0) {
        ::close(pipeFds[0]);
        return child;
    }
    // A bound for a run that hangs, not a measure of its speed: far beyond what the child
    // needs on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    bool open = true;
    while (!child.ended && waited.elapsed() < seconds * 1000LL) {
        struct pollfd p{pipeFds[0], POLLIN, 0};
        if (open && ::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                child.said.append(buffer, int(n));
            open = n > 0;
        } else if (!open) {
            ::usleep(20000);
        }
        const pid_t done = ::waitpid(child.pid, &child.status, WNOHANG | (untilStopped ? WUNTRACED : 0));
        child.reaped = done == child.pid && !WIFSTOPPED(child.status);
        child.ended = done == child.pid && (!untilStopped || WIFSTOPPED(child.status));
    }
    // What it wrote last.
    char buffer[4096];
    ssize_t n = 0;
    struct pollfd p{pipeFds[0], POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        child.said.append(buffer, int(n));
    ::close(pipeFds[0]);
    return child;
}

void tst_CoreSettingsLocks::end(Child &child)
{
    if (child.pid <= 0 || child.reaped)
        return;
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    child.pid = -1;
}

void tst_CoreSettingsLocks::heldLockNamesItsHolder_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("startSays");
    QTest::newRow("the settings folder's lock") << "folder" << "is held locked by";
    QTest::newRow("QSettings' lock") << "settings" << "is being written by";
    // Qt makes its lock file, locks it, then writes its number into it: a holder stopped
    // between the two has an empty lock file, which is still its lock.
    QTest::newRow("QSettings' lock before its holder wrote to it") << "settings made" << "is being written by";
}

// A second process takes the lock and stops. A start ends, settles nothing under a folder
// lock it does not have, and names the holder; a write fails and names it; after the holder
// is killed, what the start left is settled and a write goes through (an empty lock file the
// holder left goes at once, where Qt would take it for held for half a minute).
void tst_CoreSettingsLocks::heldLockNamesItsHolder()
{
    QFETCH(QString, lock);
    QFETCH(QString, startSays);
    const QString folder = QFileInfo(file).absolutePath();
    // What an acknowledged write whose last step failed leaves: a start that may settle removes it.
    const QString kept = file + QStringLiteral(".kept");
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()), 0);

    Child holder = run(
        [&](int out) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QLockFile settingsLock(file + QStringLiteral(".lock"));
            const int made = lock == QLatin1String("settings made")
                ? ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                : -1;
            const bool held = lock == QLatin1String("folder") ? ::flock(fd, LOCK_EX) == 0
                : made >= 0                                   ? ::flock(made, LOCK_EX | LOCK_NB) == 0
                                                              : settingsLock.tryLock(0);
            if (!held)
                return 3;
            ::raise(SIGSTOP);
            ::pause();
            (void)out;
            return 0;
        },
        60, true);
    // The holder ends with the row, whatever fails in it: later rows need its lock.
    const struct Ending
    {
        Child &child;
        ~Ending() { end(child); }
    } ending{holder};
    QVERIFY2(holder.ended, "the holder did not stop");
    const QString named = QStringLiteral("process %1 (").arg(holder.pid);

    WarningLog log;
    {
        const SettingsFile start;
    }
    const QString atStart = log.matching(startSays);
    QVERIFY2(atStart.contains(named) && atStart.contains(QLatin1String("stopped")),
             qPrintable(log.texts().join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo::exists(file + QStringLiteral(".lock")), lock != QLatin1String("folder"));
    QCOMPARE(QFileInfo::exists(kept), lock == QLatin1String("folder"));
    QCOMPARE(QSettings().value(QStringLiteral("main/value")).toString(), QStringLiteral("4asItIs"));

    QSettings settings;
    settings.setValue(QStringLiteral("main/value"), QStringLiteral("4new"));
    QVERIFY(!SettingsFile::write(settings));
    const QString atWrite = log.matching(QStringLiteral("cannot write the settings file"));
    QVERIFY2(atWrite.contains(named), qPrintable(log.texts().join(QLatin1Char('\n'))));

    end(holder);
    {
        const SettingsFile start;
        QVERIFY(!QFileInfo::exists(kept));
    }
    QVERIFY(SettingsFile::write(settings));
    QVERIFY(read(file).contains("value=4new"));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
}

void tst_CoreSettingsLocks::leftSettingsLockGoesAtOnce_data()
{
    QTest::addColumn<QByteArray>("lock");  // what the lock file holds; "ended": a process that has ended
    QTest::addColumn<bool>("removalLocked"); // Qt's lock of its removal left beside it, empty
    QTest::newRow("empty, its maker killed before it wrote to it") << QByteArray() << false;
    QTest::newRow("naming no process") << QByteArray("unknown\n") << false;
    QTest::newRow("of a process that ended, its removal's lock left empty") << QByteArray("ended") << true;
}

// QSettings' lock as a kill leaves it: no process holds Qt's lock on the file, which ends
// with its holder. Qt takes one that names no holder, or whose removal is locked, for held
// for half a minute, every write failing meanwhile. Found by a start and by a write of a
// run: it goes at once and the write goes through, without a word.
void tst_CoreSettingsLocks::leftSettingsLockGoesAtOnce()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, removalLocked);
    const QString lockFile = file + QStringLiteral(".lock");
    const QString removal = lockFile + QStringLiteral(".rmlock");
    if (lock == "ended") {
        Child ended = run([](int) { return 0; }, 60);
        QVERIFY(ended.reaped);
        lock = QByteArray::number(ended.pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    for (const bool atStart : {true, false}) {
        const QString value = atStart ? QStringLiteral("4afterStart") : QStringLiteral("4inRun");
        QVERIFY(writeFile(lockFile, lock));
        QVERIFY(!removalLocked || writeFile(removal, QByteArray()));
        WarningLog log;
        if (atStart) {
            const SettingsFile start;
            QVERIFY(!QFileInfo::exists(lockFile));
        }
        QVERIFY2(writeValue(value), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QVERIFY(read(file).contains("value=" + value.toUtf8()));
        QVERIFY(!QFileInfo::exists(lockFile));
        QVERIFY(!QFileInfo::exists(removal));
    }
}

void tst_CoreSettingsLocks::leftSettingsLockInAFolderNotWritable_data()
{
    QTest::addColumn<bool>("written"); // whether the killed process wrote its number into the lock
    QTest::addColumn<QString>("leftBy");
    QTest::newRow("killed holding it") << true << "left by process %1, which has ended";
    QTest::newRow("killed before it wrote to it") << false << "left by a process that ended before it wrote to it";
}

// A kill in the middle of a write left QSettings' lock, and the folder may no longer be
// written to while the settings file still may (QSettings would wait for ever to remove
// the lock). The start ends, names the process that left it and runs on the settings as
// they are, its changes kept for the run; the file and the lock stay as they were.
void tst_CoreSettingsLocks::leftSettingsLockInAFolderNotWritable()
{
    QFETCH(bool, written);
    QFETCH(QString, leftBy);
    const QString folder = QFileInfo(file).absolutePath();
    const QString lockFile = file + QStringLiteral(".lock");
    Child killed = run(
        [&](int) {
            // Qt makes the file, locks it, then writes to it.
            QLockFile settingsLock(lockFile);
            const int made = written ? -1
                                     : ::open(QFile::encodeName(lockFile).constData(),
                                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return (written ? settingsLock.tryLock(0) : made >= 0 && ::flock(made, LOCK_EX | LOCK_NB) == 0)
                ? (::raise(SIGKILL), 0)
                : 3;
        },
        60);
    QVERIFY(killed.ended && WIFSIGNALED(killed.status));
    QVERIFY(QFileInfo::exists(lockFile));

    // Root writes where it likes: another user, for whom the folder is readable only,
    // stands in for it.
    const bool asRoot = ::geteuid() == 0;
    QStringList opened{dir.path(), dir.filePath(QStringLiteral("config"))};
    for (const QString &path : opened)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), asRoot ? 0755 : 0555), 0);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    const QByteArray before = read(file);

    Child engine = run(
        [&](int out) {
            static int said = -1;
            said = out;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
                const QByteArray line = message.toLocal8Bit() + '\n';
                if (::write(said, line.constData(), size_t(line.size())) < 0)
                    return;
            });
            if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 5;
            const SettingsFile start;
            if (QSettings().value(QStringLiteral("main/value")).toString() != QLatin1String("4asItIs"))
                return 3;
            QSettings settings;
            settings.setValue(QStringLiteral("main/value"), QStringLiteral("4changed"));
            SettingsFile::write(settings);
            return QSettings().value(QStringLiteral("main/value")).toString() == QLatin1String("4changed") ? 0 : 4;
        },
        120);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    end(engine);
    const QString said = QString::fromLocal8Bit(engine.said);
    QVERIFY2(engine.ended, qPrintable(QStringLiteral("the start did not end; it said: ") + said));
    QVERIFY2(WIFEXITED(engine.status) && WEXITSTATUS(engine.status) == 0, qPrintable(said));
    if (leftBy.contains(QLatin1String("%1")))
        leftBy = leftBy.arg(killed.pid);
    QVERIFY2(said.contains(leftBy) && said.contains(QLatin1String("cannot be removed")),
             qPrintable(said));
    QCOMPARE(read(file), before);
    QVERIFY(QFileInfo::exists(lockFile));
    QVERIFY(QFile::remove(lockFile));
}

QTEST_GUILESS_MAIN(tst_CoreSettingsLocks)
#include "tst_CoreSettingsLocks.moc"
