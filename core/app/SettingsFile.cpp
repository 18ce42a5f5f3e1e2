#include "SettingsFile.h"

#include "FileLock.h"
#include "FileReplacement.h"
#include "RegularFile.h"
#include "StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "kestrox.core.settings", QtWarningMsg)

const qint64 SettingsFile::MaxSize = 16 * 1024 * 1024;

namespace {

// A name no program uses for its settings.
const char *const ProbeOrganization = "KestroX settings folder";

// The folder in which QSettings keeps the files of a scope, as it says itself: the file of
// the probe's name lies at "<folder>/<organisation>/probe<suffix>". It does not exist, so
// nothing is opened for it.
QString folderOf(QSettings::Scope scope, QString *suffix)
{
    const QString organization = QLatin1String(ProbeOrganization);
    const QSettings probe(QSettings::defaultFormat(), scope, organization, QStringLiteral("probe"));
    const QString file = probe.fileName();
    const QString middle = QLatin1Char('/') + organization + QStringLiteral("/probe");
    const int at = file.lastIndexOf(middle);
    if (at < 0)
        return QString();
    *suffix = file.mid(at + middle.size());
    return file.left(at);
}

// The files QSettings reads for this application under a folder: the application's own and
// its organisation's (read for keys the first lacks).
QStringList filesUnder(const QString &folder, const QString &suffix)
{
    if (folder.isEmpty())
        return QStringList();
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty())
        organization = QStringLiteral("Unknown Organization");
    return {folder + QLatin1Char('/') + organization + QLatin1Char('/') + QCoreApplication::applicationName() + suffix,
            folder + QLatin1Char('/') + organization + suffix};
}

// The name beside the settings file under which a write keeps the old file (a second link
// to it, which takes no room) until the new one is known to be whole.
const char KeptSuffix[] = ".kept";
// The name beside the settings file of the mark a write makes before it keeps the old file
// and removes only once the write is acknowledged: a start puts the kept file back only
// for a write it finds marked, one it can tell was cut short. The mark names the file the
// write kept (its device and number), so a kept file of another write is not taken for it.
const char MarkSuffix[] = ".writing";
const char MarkHeader[] = "KestroX settings write";
// The beginning of the names under which earlier versions read the new file back.
const char CheckSuffix[] = ".check";
// How long a start waits for a lock on the settings (the folder's, then QSettings' own):
// it can go on without them, reading the settings as they are.
const int StartLockWait = 2000;
// How long a write waits for them: without them it fails.
const int WriteLockWait = 5000;

// The file QSettings really writes: it replaces the file a link leads to, not the link.
QByteArray realFileOf(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    char resolved[PATH_MAX];
    return ::realpath(name.constData(), resolved) ? QByteArray(resolved) : name;
}

QByteArray folderPathOf(const QByteArray &real)
{
    const int slash = real.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : real.left(slash);
}

// The keys the settings hold for their own file, with their values: what a write of them
// means the file to hold.
QMap<QString, QVariant> ownKeys(QSettings &settings)
{
    const bool fallbacks = settings.fallbacksEnabled();
    settings.setFallbacksEnabled(false);
    QMap<QString, QVariant> keys;
    for (const QString &key : settings.allKeys())
        keys.insert(key, settings.value(key));
    settings.setFallbacksEnabled(fallbacks);
    return keys;
}

// Reads `bytes` as QSettings reads a settings file, under a name QSettings has never seen
// (under the file's own name it would answer from what it holds in memory): a temporary
// beside the settings file `real`, of the name the settings file's replacements give
// theirs, so that one a kill leaves is swept by their rule, or where none can be made
// there, a file in a temporary folder. The keys and values go to `keys`, how QSettings
// found the file to `status`; false when no copy could be made.
bool readAsSettings(const QByteArray &real, const QByteArray &bytes, QSettings::Format format,
                    QMap<QString, QVariant> *keys, QSettings::Status *status = nullptr)
{
    const QByteArray fileName = real.mid(real.lastIndexOf('/') + 1);
    // The temporary is never renamed over anything: its target is a name of its own, so
    // that a failure to make it counts for no file of the person's.
    FileReplacement beside((real + ".readback").toStdString());
    beside.setTemporaryName((fileName + ".tmpXXXXXX").toStdString());
    beside.setMode(0600);
    std::unique_ptr<QTemporaryDir> scratch;
    QString path;
    if (beside.open() && beside.write(bytes.constData(), size_t(bytes.size()))) {
        path = QFile::decodeName(folderPathOf(real) + '/' + QByteArray::fromStdString(beside.temporary()));
    } else {
        scratch = std::make_unique<QTemporaryDir>();
        path = scratch->filePath(QStringLiteral("settings"));
        FileReplacement copy(QFile::encodeName(path).toStdString());
        if (!scratch->isValid() || !copy.replaceWith(bytes.constData(), size_t(bytes.size())))
            return false;
    }
    QSettings read(path, format);
    if (keys) {
        for (const QString &key : read.allKeys())
            keys->insert(key, read.value(key));
    }
    if (status)
        *status = read.status();
    return true;
}

// The keys and values of the settings file `real`, as QSettings reads them. False when the
// file cannot be read; no file at all holds no settings.
bool readBack(const QByteArray &real, QSettings::Format format, QMap<QString, QVariant> *keys)
{
    QByteArray bytes;
    const StateFile::Status read = StateFile::read(QFile::decodeName(real), SettingsFile::MaxSize, bytes);
    if (read == StateFile::Missing)
        return true; // QSettings writes no file for settings that hold nothing
    return read == StateFile::Read && readAsSettings(real, bytes, format, keys);
}

// Whether the settings file `real` holds what `settings` meant to write.
bool holdsAsMeant(QSettings &settings, const QByteArray &real)
{
    const QMap<QString, QVariant> meant = ownKeys(settings);
    QMap<QString, QVariant> found;
    if (!readBack(real, settings.format(), &found) || found.keys() != meant.keys())
        return false;
    for (auto it = meant.constBegin(); it != meant.constEnd(); ++it) {
        if (found.value(it.key()) != it.value())
            return false;
    }
    return true;
}

// Whether the regular file `real` is a whole settings file, as a write that went through
// leaves it: readable within the bound, not empty unless the file it replaced was
// (`keptSize`), ending where a line ends (QSettings ends every line it writes, and a write
// cut short by a full disk breaks off anywhere), with no zero byte (a torn block), and
// well-formed to QSettings.
bool isWholeSettingsFile(const QByteArray &real, qint64 keptSize)
{
    QByteArray bytes;
    if (StateFile::read(QFile::decodeName(real), SettingsFile::MaxSize, bytes) != StateFile::Read)
        return false;
    if (bytes.isEmpty())
        return keptSize == 0;
    if (!bytes.endsWith('\n') || bytes.contains('\0'))
        return false;
    QSettings::Status status = QSettings::NoError;
    if (!readAsSettings(real, bytes, QSettings::defaultFormat(), nullptr, &status))
        return true; // nothing tells it is not: what the person has stays
    return status == QSettings::NoError;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool notOlder(const struct timespec &time, const struct timespec &than)
{
    return time.tv_sec > than.tv_sec || (time.tv_sec == than.tv_sec && time.tv_nsec >= than.tv_nsec);
}

// Makes the mark of a write beside the settings file, naming the file the write keeps
// (`kept`, none when there was no file); false when it cannot be made.
bool makeMark(const QByteArray &mark, const struct stat *kept)
{
    ::unlink(mark.constData());
    const UniqueFd fd(::open(mark.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QByteArray text = QByteArray(MarkHeader) + ' '
        + QByteArray::number(kept ? static_cast<qulonglong>(kept->st_dev) : 0) + ' '
        + QByteArray::number(kept ? static_cast<qulonglong>(kept->st_ino) : 0) + '\n';
    return fd.valid() && RegularFile::writeAll(fd.get(), text.constData(), size_t(text.size()));
}

// The mark of a write left in `folder` under `name`: a regular file of this user and no
// other name, holding what a write puts there, or nothing (the machine stopped before its
// bytes reached the disk). Its status goes to `st`, the file it names to `keptDevice` and
// `keptInode` (0 when it names none).
bool findMark(int folder, const QByteArray &name, struct stat *st, qulonglong *keptDevice, qulonglong *keptInode)
{
    *keptDevice = 0;
    *keptInode = 0;
    const UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid()
        || st->st_nlink != 1 || st->st_size > 256)
        return false;
    char text[257] = {};
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n == 0)
        return true;
    const size_t header = sizeof MarkHeader - 1;
    if (n <= 0 || std::strncmp(text, MarkHeader, header) != 0)
        return false;
    return std::sscanf(text + header, " %llu %llu", keptDevice, keptInode) == 2;
}

// Whether `entry` is a name under which an earlier version read the settings file
// `fileName` back: ".check" and up to eight hex digits after it.
bool isCheckName(const std::string &entry, const std::string &fileName)
{
    const std::string prefix = fileName + CheckSuffix;
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 8
        || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + long(prefix.size()), entry.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Settings writes of all threads, one at a time: each keeps and maybe puts back the old file.
QMutex writeMutex;

// Takes the lock on the settings folder `folder`, open, within `wait` milliseconds: the
// writes of other processes to the same settings file (another engine, on other folders,
// shares it) take turns, and a start settles nothing a write that still runs left. False,
// with `holder` saying who holds it, when it cannot be had.
bool lockFolder(int folder, int wait, QString *holder)
{
    if (FileLock::take(folder, wait))
        return true;
    if (errno == EWOULDBLOCK)
        *holder = QStringLiteral("held locked by ") + QString::fromStdString(FileLock::holderOf(folder));
    else
        *holder = QStringLiteral("cannot be locked: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Qt's lock files (QSettings' own beside the settings file, and the one Qt takes while it
// removes a stale one) are made (O_EXCL) and at once locked (flock) by their holder, which
// then writes its process's number, name and host into them and keeps the lock until it
// removes the file. Qt takes a file that names a holder that has ended for stale at once,
// but one that names none (a kill between its making and its writing leaves it empty) only
// once it is older than Qt's stale time (30 s), and every settings write fails until then.
// Such a file was left by a holder that has ended when no process holds its lock: the
// engine's writers make QSettings' lock only under the settings folder's lock, which the
// caller holds, so none of them stands between the making and the locking.

// What stands at the name of one of Qt's lock files once removeUnclaimedLock has looked.
enum class LeftLock {
    Absent,     // there is no such file
    Removed,    // it named no holder, none held it, and it is gone
    Claimed,    // it names a holder, a process holds it, or nothing proves the contrary
    Unremovable // it named no holder, none held it, and it cannot be removed
};

// A lock file of Qt's is a few lines; this bound is far beyond them.
const size_t MaxLockFile = 4096;

// Whether the lock file's `contents` name a holder: a process number on their first line.
bool namesHolder(const std::string &contents)
{
    const size_t end = std::min(contents.find('\n'), contents.size());
    if (end == 0 || end > 18)
        return false;
    long long pid = 0;
    for (size_t i = 0; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(contents[i])))
            return false;
        pid = pid * 10 + (contents[i] - '0');
    }
    return pid > 0;
}

LeftLock removeUnclaimedLock(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT ? LeftLock::Absent : LeftLock::Claimed;
    // The lock is held until the file is gone: a remover of Qt's takes it too before it
    // removes the file, so the name still leads to this file at the removal. A file system
    // without such locks proves nothing.
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return LeftLock::Claimed;
    std::string contents;
    RegularFile::Problem problem = RegularFile::NoProblem;
    if (!RegularFile::readOpen(fd.get(), MaxLockFile, contents, problem) || namesHolder(contents))
        return LeftLock::Claimed;
    struct stat named{};
    if (::lstat(path.constData(), &named) != 0 || !sameFile(named, opened))
        return LeftLock::Claimed;
    if (::unlink(path.constData()) == 0)
        return LeftLock::Removed;
    return errno == ENOENT ? LeftLock::Absent : LeftLock::Unremovable;
}

// Who holds Qt's lock file `name` that names no holder of its own, as the system's list of
// locks tells.
QString holderOfLockFile(const QString &name)
{
    const UniqueFd fd(::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return QString::fromStdString(fd.valid() ? FileLock::holderOf(fd.get()) : std::string("another process"));
}

// QSettings' own lock beside the settings file `file`, which it takes for every write and
// waits for without end where it cannot remove one a holder that ended left (a folder it
// may not write to). True when there is none, or it is taken and let go within `wait`
// milliseconds (one a holder that ended left is removed then, as QSettings would, and,
// with the settings folder's lock held, `folderLocked`, one that names no holder and that
// no process holds), or it cannot be taken at all (QSettings then fails at once itself).
// Otherwise false, `holder` saying who holds it and `stale` whether that holder has ended.
bool settingsLockFree(const QString &file, int wait, bool folderLocked, QString *holder, bool *stale)
{
    const QString name = file + QStringLiteral(".lock");
    const QString removal = name + QStringLiteral(".rmlock");
    struct stat st{};
    // Anything but a regular file is left to the check of the files at start.
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    *stale = false;
    QLockFile lock(name);
    QElapsedTimer waited;
    waited.start();
    unsigned pause = 5;
    for (;;) {
        if (lock.tryLock(0)) {
            lock.unlock();
            return true;
        }
        if (lock.error() != QLockFile::LockFailedError)
            return true;
        bool removed = false;
        if (folderLocked) {
            // Qt's lock of the removal first: one a kill left keeps Qt from removing the
            // stale lock of a holder that ended.
            const LeftLock removing = removeUnclaimedLock(removal);
            const LeftLock left = removeUnclaimedLock(name);
            if (left == LeftLock::Unremovable) {
                *stale = true;
                *holder = QStringLiteral("a process that ended before it wrote to it");
                return false;
            }
            removed = left == LeftLock::Removed || removing == LeftLock::Removed;
        }
        const qint64 remaining = wait - waited.elapsed();
        if (remaining <= 0)
            break;
        if (removed)
            continue; // taken again at once
        ::usleep(useconds_t(std::min<qint64>(pause, remaining)) * 1000);
        pause = std::min(pause * 2, 200U);
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0) {
        *holder = holderOfLockFile(name);
    } else if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        *holder = QStringLiteral("process %1 on %2").arg(pid).arg(host);
    } else {
        const std::string described = FileLock::describeProcess(pid_t(pid));
        *holder = QString::fromStdString(described);
        *stale = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
    return false;
}

// Removes the lock file `name` of Qt's, which Qt leaves where a process ended while it held
// it and removes only when it meets it again, if Qt finds it left so, or if it names no
// holder and none holds it (the settings folder's lock held).
void removeStaleLockFile(const QString &name)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    QLockFile lock(name);
    if (lock.tryLock(0)) {
        lock.unlock();
        return;
    }
    removeUnclaimedLock(name);
}

} // namespace

SettingsFile::SettingsFile()
{
    QString suffix;
    userFolder = folderOf(QSettings::UserScope, &suffix);
    systemFolder = folderOf(QSettings::SystemScope, &suffix);
    const QStringList user = filesUnder(userFolder, suffix);
    const QString unwritable = user.isEmpty() ? QString() : settleAtStart(user.first());
    // The lock file beside the application's file is read by the first write of a run.
    QStringList files = user + filesUnder(systemFolder, suffix);
    if (!user.isEmpty())
        files << user.first() + QStringLiteral(".lock");
    for (const QString &file : qAsConst(files)) {
        QString problem;
        if (StateFile::check(file, MaxSize, &problem) != StateFile::Unusable)
            continue;
        // Without a folder of its own, a place under the file itself, where nothing can be
        // read or made: the settings are then the defaults and no change is kept.
        session = std::make_unique<QTemporaryDir>();
        const QString folder = session->isValid() ? session->path() : file + QStringLiteral("/unused");
        QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, folder + QStringLiteral("/user"));
        QSettings::setPath(QSettings::defaultFormat(), QSettings::SystemScope, folder + QStringLiteral("/system"));
        qCWarning(lcSettings).noquote() << "the settings file" << file << problem
                                        << "- the engine runs on the default settings and keeps no change to them";
        return;
    }
    if (unwritable.isEmpty())
        return;
    // A write would wait for ever: the run reads and changes a copy of the files, made in
    // a folder of its own.
    session = std::make_unique<QTemporaryDir>();
    const QString folder = session->isValid() ? session->path() + QStringLiteral("/user")
                                              : user.first() + QStringLiteral("/unused");
    for (const QString &file : user) {
        QByteArray bytes;
        const QString copy = folder + file.mid(userFolder.size());
        if (StateFile::read(file, MaxSize, bytes) != StateFile::Read || !QDir().mkpath(QFileInfo(copy).absolutePath()))
            continue;
        FileReplacement(QFile::encodeName(copy).toStdString()).replaceWith(bytes.constData(), size_t(bytes.size()));
    }
    QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, folder);
    qCWarning(lcSettings).noquote() << "the settings file" << user.first() << unwritable
                                    << "- the engine runs on the settings as they are and keeps no change to them";
}

SettingsFile::~SettingsFile()
{
    if (!session)
        return;
    QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, userFolder);
    QSettings::setPath(QSettings::defaultFormat(), QSettings::SystemScope, systemFolder);
}

QString SettingsFile::settleAtStart(const QString &file)
{
    const QByteArray real = realFileOf(file);
    const UniqueFd folder(::open(folderPathOf(real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return QString();
    QString holder;
    if (!lockFolder(folder.get(), StartLockWait, &holder)) {
        qCWarning(lcSettings).noquote() << "the folder of the settings file" << file << "is" << holder
                                        << "- the settings are read as they are, and what an earlier write left "
                                           "there is settled at a later start";
        return QString();
    }
    settleCutShortWrite(folder.get(), real, file);
    // Lock files of Qt's that a kill left: QSettings' own, and the one Qt takes to remove it.
    bool stale = false;
    const bool free = settingsLockFree(file, StartLockWait, true, &holder, &stale);
    removeStaleLockFile(file + QStringLiteral(".lock.rmlock"));
    if (free)
        return QString();
    if (stale) {
        QString why;
        if (::access(folderPathOf(real).constData(), W_OK) != 0)
            why = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return QStringLiteral("cannot be written: its lock file %1.lock, left by %2, cannot be removed%3")
            .arg(file, holder, why);
    }
    qCWarning(lcSettings).noquote() << "the settings file" << file << "is being written by" << holder
                                    << "- the settings are read as they are";
    return QString();
}

void SettingsFile::settleCutShortWrite(int folder, const QByteArray &real, const QString &file)
{
    // A write that was cut short (the engine killed) before it knew its file whole left the
    // file it replaced under a second name, beside its mark. That file comes back only for
    // a marked write, and only when the write is known to have been cut short in the
    // middle: the settings file is missing or not whole. Otherwise the settings file stays
    // as it is, whether the write went through before it was cut short, never began to
    // replace the file (both names are then one file), or the file was replaced by other
    // means since (an editor, a restore). A kept file without its write's mark is left
    // from an acknowledged write whose last step failed, and goes.
    const std::string fileName = real.mid(real.lastIndexOf('/') + 1).toStdString();
    FileReplacement::removeStaleTemporaries(folder, fileName);
    const std::string kept = fileName + KeptSuffix;
    const std::string markName = fileName + MarkSuffix;
    struct stat mark{};
    qulonglong markedDevice = 0;
    qulonglong markedInode = 0;
    const bool marked = findMark(folder, QByteArray::fromStdString(markName), &mark, &markedDevice, &markedInode);
    struct stat keptStatus{};
    const bool hasKept = ::fstatat(folder, kept.c_str(), &keptStatus, AT_SYMLINK_NOFOLLOW) == 0;
    struct stat st{};
    const bool exists = ::fstatat(folder, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool neverReplaced = hasKept && exists && sameFile(st, keptStatus);

    // QSettings' new file, which it renames into place, of a write cut short before that:
    // a file of its name and no other name, last written since that write began (its mark
    // was made, or, by an earlier version, the old file kept under a second name). A file
    // of such a name from before is a person's.
    const struct timespec *since = marked ? &mark.st_mtim : neverReplaced ? &keptStatus.st_ctim : nullptr;
    if (since) {
        FileReplacement::removeStaleEntries(
            folder, [&fileName](const std::string &name) { return FileReplacement::isDrawnName(name, fileName + '.'); },
            [since](const std::string &, const struct stat &entry) {
                return entry.st_nlink == 1 && notOlder(entry.st_mtim, *since);
            });
    }
    // The names earlier versions read the new file back under: only where they are still a
    // second name of the settings file or of the kept one, whose bytes stay.
    FileReplacement::removeStaleEntries(
        folder, [&fileName](const std::string &name) { return isCheckName(name, fileName); },
        [&](const std::string &, const struct stat &entry) {
            return (exists && sameFile(entry, st)) || (hasKept && sameFile(entry, keptStatus));
        });

    if (hasKept) {
        const bool ofTheMarkedWrite = marked
            && ((markedDevice == 0 && markedInode == 0)
                || (markedDevice == qulonglong(keptStatus.st_dev) && markedInode == qulonglong(keptStatus.st_ino)));
        const bool whole = exists && S_ISREG(st.st_mode) && isWholeSettingsFile(real, keptStatus.st_size);
        if (!S_ISREG(keptStatus.st_mode) || !ofTheMarkedWrite || neverReplaced || whole) {
            ::unlinkat(folder, kept.c_str(), 0);
        } else if (::renameat(folder, kept.c_str(), folder, fileName.c_str()) != 0) {
            qCWarning(lcSettings).noquote() << "the settings file" << file
                                            << "was being written when the engine stopped, and the settings before "
                                               "that write could not be put back:"
                                            << std::strerror(errno);
            return; // the mark stays: the next start tries again
        } else {
            QString said =
                QStringLiteral("was being written when the engine stopped: the settings before that write are back");
            if (::fsync(folder) != 0 && errno != EINVAL)
                said += QStringLiteral(", but the folder could not be flushed to disk: ")
                    + QString::fromLocal8Bit(std::strerror(errno));
            qCWarning(lcSettings).noquote() << "the settings file" << file << said;
        }
    }
    if (marked)
        ::unlinkat(folder, markName.c_str(), 0);
}

bool SettingsFile::write(QSettings &settings)
{
    QMutexLocker lock(&writeMutex);
    const QString file = settings.fileName();
    const QByteArray real = realFileOf(file);
    const QByteArray kept = real + KeptSuffix;
    const QByteArray mark = real + MarkSuffix;
    const UniqueFd folder(::open(folderPathOf(real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString holder;
    bool stale = false;
    QString failure;
    if (folder.valid() && !lockFolder(folder.get(), WriteLockWait, &holder))
        failure = QStringLiteral("its folder is ") + holder;
    else if (!settingsLockFree(file, WriteLockWait, folder.valid(), &holder, &stale))
        failure = QStringLiteral("its lock file %1.lock is %2 by %3")
                      .arg(file, stale ? QStringLiteral("left") : QStringLiteral("held"), holder);
    if (!failure.isEmpty()) {
        // The changes stay in `settings`, which QSettings may still write when it closes.
        if (FileReplacement::noteOutcome(real.toStdString(), false))
            qCWarning(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure
                                            << "- the changes may not be kept";
        else
            qCDebug(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure;
        return false;
    }
    // The old file stays under a second name until the new one is known to be whole: a write
    // that fails unseen (QSettings renames a temporary whose buffered write failed over the
    // file and reports no error) puts it back. The mark, made first, tells a start after a
    // kill that the write was not acknowledged.
    ::unlink(kept.constData());
    struct stat st{};
    const bool existed = ::lstat(real.constData(), &st) == 0 && S_ISREG(st.st_mode);
    const bool marked = makeMark(mark, existed ? &st : nullptr);
    const bool keptAside = existed && marked && ::link(real.constData(), kept.constData()) == 0;
    QByteArray old;
    const bool oldRead = existed && !keptAside && StateFile::read(file, MaxSize, old) == StateFile::Read;
    settings.sync();
    bool written = settings.status() != QSettings::AccessError;
    bool settled = true; // the file is the new one or the old one again
    failure = QStringLiteral("could not be written");
    QString outcome = QStringLiteral("the changes are not kept");
    if (written && !holdsAsMeant(settings, real)) {
        written = false;
        failure = QStringLiteral("was not written whole");
        if (keptAside) {
            settled = ::rename(kept.constData(), real.constData()) == 0;
        } else if (existed) {
            FileReplacement restore(real.toStdString());
            settled = oldRead && restore.replaceWith(old.constData(), size_t(old.size()));
        } else {
            settled = ::unlink(real.constData()) == 0 || errno == ENOENT;
        }
        if (!settled)
            failure += QStringLiteral(" and the file it replaced could not be put back");
        else if (!RegularFile::syncFolderOf(real.toStdString()))
            failure += QStringLiteral(" and the file it replaced, put back, could not be flushed to disk");
        // The settings in memory follow the file again.
        settings.sync();
    } else if (written && !RegularFile::syncFolderOf(real.toStdString()) && errno != ENOENT) {
        // The new file is in place, but its name may not outlive a crash of the machine. (No
        // folder: QSettings wrote no file for settings that hold nothing.)
        written = false;
        failure = QStringLiteral("was written, but its folder could not be flushed to disk: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        outcome = QStringLiteral("the changes may be lost if the machine stops");
    }
    // The mark goes, then the second name. The write is acknowledged once either is gone:
    // a start puts the kept file back only beside the mark of its write. With neither
    // removed, the next start may still put it back. (Where the old file could not be put
    // back, both stay for the next start.)
    if (settled) {
        const bool unmarked = !marked || ::unlink(mark.constData()) == 0 || errno == ENOENT;
        const int why = errno;
        const bool keptGone = ::unlink(kept.constData()) == 0 || errno == ENOENT;
        if (written && !unmarked && !keptGone) {
            written = false;
            failure = QStringLiteral("was written, but the file it replaced could not be removed from beside it: ")
                + QString::fromLocal8Bit(std::strerror(why));
            outcome = QStringLiteral("the next start may put the settings before this write back");
        }
    }
    const bool firstFailure = FileReplacement::noteOutcome(real.toStdString(), written);
    if (written)
        return true;
    if (firstFailure)
        qCWarning(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure << "-" << outcome;
    else
        qCDebug(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure;
    return false;
}
