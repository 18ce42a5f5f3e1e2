#include "InstallJournal.h"

#include "ControlCharacters.h"
#include "FileReplacement.h"
#include "Installer.h"
#include "Installer_p.h"
#include "NoFollowPaths.h"
#include "RegularFile.h"
#include "SettingsFile.h"
#include "UniqueFd.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char JournalFile[] = "install.journal";
const char KeptFolder[] = "install.kept";
const char TemporaryPrefix[] = ".kx-unzip-";
// The temporary a kept file is copied to when it cannot be linked back into its place.
const char RestoreTemporary[] = ".kx-unzip-restore";

// A path of the journal stays inside the application directory: relative, without empty,
// "." or ".." components and without control characters (which separate the journal's
// fields and lines).
bool isSafeRelative(const QString &relative)
{
    if (relative.isEmpty() || hasControlCharacter(relative))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Failures that say the disk has no room for what is written.
bool isNoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Removes the extraction temporaries in the open folder `folder` that no writer holds.
// False, with `failed` naming the first and `error` its system error, when one of them
// could not be deleted.
bool removeStaleTemporariesAt(int folder, QByteArray *failed = nullptr, int *error = nullptr)
{
    std::string name;
    if (FileReplacement::removeStaleTemporariesNamed(folder, TemporaryPrefix, &name))
        return true;
    const int removed = errno; // the failed deletion's
    qCWarning(lcInstaller) << "Could not delete the temporary" << name.c_str() << ":" << std::strerror(removed);
    if (failed)
        *failed = QByteArray::fromStdString(name);
    if (error)
        *error = removed;
    return false;
}

// Whether the kept file of the step is still the one the journal kept: its size and
// content, or (in a journal of an earlier version) its inode.
bool keptFileMatches(int folder, const QStringList &arguments)
{
    const QByteArray name = arguments.value(1).toLatin1();
    if (folder < 0)
        return false;
    if (arguments.size() == 3) {
        struct stat kept;
        return ::fstatat(folder, name.constData(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(kept.st_mode)
            && QString::number(kept.st_ino) == arguments.at(2);
    }
    bool numbered = false;
    const qint64 expected = arguments.value(2).toLongLong(&numbered);
    qint64 size = 0;
    QByteArray hash;
    return numbered && NoFollowPaths::contentOf(folder, name.constData(), &size, &hash, expected) && size == expected
        && QString::fromLatin1(hash) == arguments.value(3);
}

// Whether a step failed for good: what stands on the way of a kept file is a link or no
// folder, or a folder that holds something stands in its place; or the system refuses the
// step as things stand (another user's file, a protected one, a read-only disk).
bool isForGood(int error)
{
    return error == ELOOP || error == ENOTDIR || error == ENOTEMPTY || error == EEXIST || error == EISDIR
        || isLastingError(error);
}

// The folder of the kept files, opened without following a link (made when `create` is
// set); none when there is none, or when it is no plain folder.
UniqueFd openKeptFolder(const QString &appDir, bool create)
{
    const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDir);
    if (!folder.valid())
        return UniqueFd();
    if (create)
        ::mkdirat(folder.get(), KeptFolder, 0700);
    return NoFollowPaths::openFolderAt(folder.get(), KeptFolder);
}

// Moves the kept folder aside when it is no plain folder: a link to a folder would have
// the folder it names emptied with it.
void setAsideForeignKeptFolder(int uninstallFolder)
{
    struct stat st;
    if (::fstatat(uninstallFolder, KeptFolder, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return;
    qCWarning(lcInstaller) << "uninstall/install.kept is no folder of the installer's: moved aside as"
                           << "uninstall/install.kept.bad";
    NoFollowPaths::moveAside(uninstallFolder, KeptFolder);
}

// Whether the journal file of `folder` can be a journal of ours: a regular file within
// the bound. Moves anything else aside, with a log line.
bool journalFileFits(int folder, const struct stat &st)
{
    if (S_ISREG(st.st_mode) && st.st_size <= InstallJournal::JournalLimit)
        return true;
    qCWarning(lcInstaller) << "uninstall/install.journal is no journal of the installer's (mode" << Qt::oct
                           << st.st_mode << Qt::dec << ", size" << st.st_size
                           << "): moved aside as uninstall/install.journal.bad";
    NoFollowPaths::moveAside(folder, JournalFile);
    return false;
}

} // namespace

InstallJournal::InstallJournal(const QString &appDir) : appDir(appDir) {}

InstallJournal::~InstallJournal()
{
    if (!ended) {
        if (isCommitted)
            finish();
        else
            rollBack();
    }
    close();
}

void InstallJournal::close()
{
    fd.reset(); // releases the lock
}

void InstallJournal::noteFailure(int error)
{
    lastFailure = isNoRoom(error) ? NoRoom : NotWritable;
    lastError = error;
}

bool InstallJournal::begin(Kind kind, const QString &uniqueId)
{
    lastFailure = NoFailure;
    lastError = 0;
    const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDir);
    if (!folder.valid()) {
        lastFailure = NoFolder;
        return false;
    }
    for (int attempt = 0; attempt < 3 && !fd.valid() && lastFailure == NoFailure; ++attempt) {
        struct stat st;
        if (::fstatat(folder.get(), JournalFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && !journalFileFits(folder.get(), st))
            continue;
        UniqueFd opened(
            ::openat(folder.get(), JournalFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!opened.valid()) {
            noteFailure(errno);
            break;
        }
        if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0)
            lastFailure = Busy;
        else if (::fstat(opened.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            lastFailure = Unfinished;
        else if (S_ISREG(st.st_mode) && NoFollowPaths::isFileAt(opened.get(), folder.get(), JournalFile))
            fd = std::move(opened);
    }
    if (!fd.valid()) {
        if (lastFailure == NoFailure)
            lastFailure = Busy;
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // Kept files of an operation whose journal is gone are nobody's.
    setAsideForeignKeptFolder(folder.get());
    NoFollowPaths::removeTreeAt(folder.get(), KeptFolder);
    journalKind = kind;
    id = uniqueId;
    written = 0;
    isCommitted = false;
    keptCount = 0;
    steps.clear();
    tempsFolders.clear();
    ended = false;
    if (!append(kind == Install ? QStringLiteral("install") : QStringLiteral("uninstall"), {uniqueId})) {
        const Failure failure = lastFailure;
        dropJournal();
        lastFailure = failure;
        return false;
    }
    return true;
}

bool InstallJournal::setUniqueId(const QString &uniqueId)
{
    id = uniqueId;
    return append(QStringLiteral("id"), {uniqueId});
}

bool InstallJournal::append(const QString &verb, const QStringList &arguments)
{
    if (!fd.valid() || ended || damaged) {
        lastFailure = NotWritable;
        lastError = 0;
        return false;
    }
    QString line = verb;
    for (const QString &argument : arguments) {
        if (hasControlCharacter(argument)) {
            lastFailure = NotWritable;
            lastError = 0;
            return false;
        }
        line += QLatin1Char('\t') + argument;
    }
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    if (written + bytes.size() > JournalLimit) {
        lastFailure = NotWritable;
        lastError = 0;
        return false;
    }
    if (!RegularFile::writeAll(fd.get(), bytes.constData(), size_t(bytes.size()))) {
        noteFailure(errno);
        // A line written in part would run into the next one: the journal ends where its
        // last whole line does, or takes no further line.
        if (::ftruncate(fd.get(), written) == 0)
            ::lseek(fd.get(), written, SEEK_SET);
        else
            damaged = true;
        return false;
    }
    written += bytes.size();
    steps.append({verb, arguments});
    return true;
}

bool InstallJournal::willCreate(const QString &relative)
{
    return isSafeRelative(relative) && append(QStringLiteral("new"), {relative});
}

bool InstallJournal::willCreateFolder(const QString &relative)
{
    return isSafeRelative(relative) && append(QStringLiteral("dir"), {relative});
}

bool InstallJournal::keep(const QString &relative)
{
    if (!isSafeRelative(relative) || ended)
        return false;
    QByteArray leaf;
    UniqueFd parent;
    {
        const UniqueFd app = NoFollowPaths::openAppDir(appDir);
        if (!app.valid())
            return false;
        parent = NoFollowPaths::openParent(app.get(), relative, &leaf);
    }
    if (!parent.valid())
        return false;
    lastFailure = NoFailure;
    bool kept = false;
    struct stat st;
    const UniqueFd keptFolder = openKeptFolder(appDir, true);
    const int folder = keptFolder.get();
    if (folder < 0) {
        noteFailure(errno);
    } else if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        const QByteArray name = QByteArray::number(keptCount++);
        // A second name for the same file costs nothing and survives its replacement by a
        // rename; where the file system has no links, a copy stands in. The journal then
        // names the kept file by its size and content, so that only a file it kept is ever
        // put back, also from a copy of the directory (where the kept file is another).
        ::unlinkat(folder, name.constData(), 0);
        qint64 size = 0;
        QByteArray hash;
        kept = (::linkat(parent.get(), leaf.constData(), folder, name.constData(), 0) == 0
                || NoFollowPaths::copyAt(parent.get(), leaf.constData(), folder, (name + ".part").constData(), name.constData()))
            && NoFollowPaths::contentOf(folder, name.constData(), &size, &hash);
        if (!kept)
            noteFailure(errno);
        else if (!append(QStringLiteral("kept"), {relative, QString::fromLatin1(name), QString::number(size),
                                                  QString::fromLatin1(hash)}))
            kept = false;
        if (!kept)
            ::unlinkat(folder, name.constData(), 0);
    }
    return kept;
}

bool InstallJournal::willWriteIn(const QString &relativeFolder)
{
    if (tempsFolders.contains(relativeFolder))
        return true;
    if (!(relativeFolder.isEmpty() || isSafeRelative(relativeFolder))
        || !append(QStringLiteral("temps"), {relativeFolder}))
        return false;
    tempsFolders.insert(relativeFolder);
    return true;
}

bool InstallJournal::willRemoveFolder(const QString &relative)
{
    return isSafeRelative(relative) && append(QStringLiteral("removed"), {relative});
}

bool InstallJournal::afterCommitRemoveSettings(const QString &group)
{
    return !group.isEmpty() && append(QStringLiteral("settings"), {group});
}

bool InstallJournal::commit()
{
    if (!append(QStringLiteral("commit"), {}))
        return false;
    isCommitted = true;
    return true;
}

void InstallJournal::beginReplay()
{
    failedKind = NoProblem;
    failedPath.clear();
    failedError = 0;
    onlyLasting = true;
    asideFolder.clear();
}

void InstallJournal::fail(Problem kind, const QString &path, int error)
{
    onlyLasting = onlyLasting && isForGood(error);
    if (failedKind == NoProblem) {
        failedKind = kind;
        failedPath = path;
        failedError = error;
    }
}

bool InstallJournal::removeTemporaries()
{
    const UniqueFd app = NoFollowPaths::openAppDir(appDir);
    if (!app.valid())
        return true;
    QByteArray failed;
    int error = 0;
    bool removed = removeStaleTemporariesAt(app.get(), &failed, &error);
    if (!removed)
        fail(RemoveFailed, QFile::decodeName(failed), error);
    for (const Step &step : qAsConst(steps)) {
        if (step.verb != QLatin1String("temps") || step.arguments.value(0).isEmpty())
            continue;
        const UniqueFd folder = NoFollowPaths::openFolderPath(app.get(), step.arguments.value(0));
        if (folder.valid() && !removeStaleTemporariesAt(folder.get(), &failed, &error)) {
            fail(RemoveFailed, step.arguments.value(0) + QLatin1Char('/') + QFile::decodeName(failed), error);
            removed = false;
        }
    }
    return removed;
}

bool InstallJournal::finish()
{
    if (ended)
        return true;
    beginReplay();
    bool done = removeTemporaries();
    QStringList folders;
    for (const Step &step : qAsConst(steps)) {
        const QString argument = step.arguments.value(0);
        if (step.verb == QLatin1String("settings") && !argument.isEmpty()) {
            QSettings settings;
            settings.remove(argument);
            if (!SettingsFile::write(settings)) {
                done = false;
                fail(SettingsFailed, argument, 0);
            }
        } else if (step.verb == QLatin1String("rmdir") && isSafeRelative(argument)) {
            folders << argument;
        }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    const UniqueFd app = NoFollowPaths::openAppDir(appDir);
    for (const QString &folder : qAsConst(folders)) {
        QByteArray leaf;
        const UniqueFd parent = app.valid() ? NoFollowPaths::openParent(app.get(), folder, &leaf) : UniqueFd();
        // Only when empty, and a link is no folder: a folder that stays loses nothing.
        if (parent.valid() && ::unlinkat(parent.get(), leaf.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT
            && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) {
            const int error = errno;
            qCWarning(lcInstaller) << "Could not remove the folder" << folder << ":" << std::strerror(error);
            done = false;
            fail(RemoveFailed, folder, error);
        }
    }
    if (!done) {
        // What can never be done must not hold up every later install: the journal goes
        // aside, where the person finds it.
        if (onlyLasting && setAside()) {
            qCWarning(lcInstaller) << "The install of" << id << "can never be finished (" << failedPath
                                   << "): its journal is set aside in" << asideFolder;
            return false;
        }
        qCWarning(lcInstaller) << "The install of" << id << "could not be finished (" << failedPath
                               << "); it is finished at the next start";
        keepForNextStart();
        return false;
    }
    return dropJournal();
}

QSet<QString> InstallJournal::unverifiedKept(int keptFolder) const
{
    QSet<QString> unverified;
    for (const Step &step : qAsConst(steps)) {
        if (step.verb == QLatin1String("kept") && !keptFileMatches(keptFolder, step.arguments)) {
            qCWarning(lcInstaller) << "The kept file" << step.arguments.value(1) << "for" << step.arguments.value(0)
                                   << "is not the one the journal kept: left alone, and what stands there stays";
            unverified.insert(step.arguments.value(0));
        }
    }
    return unverified;
}

bool InstallJournal::undoMade(const QSet<QString> &unverified)
{
    const UniqueFd app = NoFollowPaths::openAppDir(appDir);
    if (!app.valid()) {
        fail(RemoveFailed, QStringLiteral("."), errno);
        return false;
    }
    bool undone = true;
    // Made files first, then made folders, the last made first: a folder a file was made
    // in is empty again by its turn. A made file whose kept predecessor cannot be put back
    // stays: the widget keeps a file there.
    for (const QLatin1String verb : {QLatin1String("new"), QLatin1String("dir")}) {
        for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
            if (it->verb != verb)
                continue;
            const QString relative = it->arguments.value(0);
            if (verb == QLatin1String("new") && unverified.contains(relative))
                continue;
            QByteArray leaf;
            const UniqueFd parent = NoFollowPaths::openParent(app.get(), relative, &leaf);
            if (!parent.valid()) {
                if (errno == ELOOP || errno == ENOTDIR)
                    qCWarning(lcInstaller) << "The journal's" << relative << "lies behind a link: left alone";
                continue; // not there, or not to be reached without following a link
            }
            struct stat st;
            if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (verb == QLatin1String("new") && !S_ISDIR(st.st_mode)
                    && ::unlinkat(parent.get(), leaf.constData(), 0) != 0 && errno != ENOENT) {
                    undone = false;
                    fail(RemoveFailed, relative, errno);
                }
                // A made folder goes when empty; anything left in it is another's.
                if (verb == QLatin1String("dir") && S_ISDIR(st.st_mode)
                    && ::unlinkat(parent.get(), leaf.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT
                    && errno != ENOTEMPTY && errno != EEXIST) {
                    undone = false;
                    fail(RemoveFailed, relative, errno);
                }
            }
        }
    }
    return undone;
}

bool InstallJournal::restoreKept(const QSet<QString> &unverified)
{
    const UniqueFd keptFolder = openKeptFolder(appDir, false);
    const int folder = keptFolder.get();
    const UniqueFd app = NoFollowPaths::openAppDir(appDir);
    bool restored = true;
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (it->verb != QLatin1String("kept") || unverified.contains(it->arguments.value(0)))
            continue;
        const QString relative = it->arguments.value(0);
        const QByteArray name = it->arguments.value(1).toLatin1();
        // The errno of the call that failed, 0 while none has.
        int error = 0;
        auto failed = [&error] {
            error = errno ? errno : EIO;
            return false;
        };
        struct stat kept;
        QByteArray leaf;
        UniqueFd parentFolder;
        bool back = (app.valid() && folder >= 0 && ::fstatat(folder, name.constData(), &kept, AT_SYMLINK_NOFOLLOW) == 0)
            || failed();
        if (back) {
            parentFolder = NoFollowPaths::openParent(app.get(), relative, &leaf, true);
            back = parentFolder.valid() || failed();
        }
        if (back) {
            // Put back as a further link: the kept file stays until the journal is dropped,
            // so a run of the roll-back cut short here and run again finds it still.
            const int parent = parentFolder.get();
            struct stat st;
            const bool exists = ::fstatat(parent, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool there = exists && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino;
            if (!there) {
                back = (!exists || ::unlinkat(parent, leaf.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0
                        || failed())
                    && (::linkat(folder, name.constData(), parent, leaf.constData(), 0) == 0
                        || NoFollowPaths::copyAt(folder, name.constData(), parent, RestoreTemporary, leaf.constData()) || failed());
            }
        }
        if (!back) {
            qCWarning(lcInstaller) << "Could not put" << relative << "back:" << std::strerror(error);
            restored = false;
            fail(RestoreFailed, relative, error);
        }
    }
    return restored;
}

bool InstallJournal::remakeRemovedFolders()
{
    const UniqueFd app = NoFollowPaths::openAppDir(appDir);
    bool remade = true;
    // Noted the deepest first: made again the other way round, each in a folder that stands.
    for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
        if (step->verb != QLatin1String("removed"))
            continue;
        const QString relative = step->arguments.value(0);
        QByteArray leaf;
        const UniqueFd parent = app.valid() ? NoFollowPaths::openParent(app.get(), relative, &leaf) : UniqueFd();
        if (parent.valid() && ::mkdirat(parent.get(), leaf.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            qCWarning(lcInstaller) << "Could not make the folder" << relative << "again:" << std::strerror(error);
            remade = false;
            fail(RestoreFailed, relative, error);
        }
    }
    return remade;
}

bool InstallJournal::rollBack()
{
    if (ended)
        return true;
    beginReplay();
    const bool swept = removeTemporaries();
    QSet<QString> unverified;
    {
        const UniqueFd keptFolder = openKeptFolder(appDir, false);
        unverified = unverifiedKept(keptFolder.get());
    }
    const bool undone = undoMade(unverified);
    const bool restored = restoreKept(unverified);
    const bool remade = remakeRemovedFolders();
    if (swept && undone && restored && remade)
        return dropJournal();
    // What can never go back must not hold up every later install: the journal and the
    // kept files go aside, where the person finds them.
    if (onlyLasting && setAside()) {
        qCWarning(lcInstaller) << "The roll-back of the install of" << id << "can never put" << failedPath
                               << "back: the journal and the kept files are set aside in" << asideFolder;
        return false;
    }
    qCWarning(lcInstaller) << "The roll-back of the install of" << id << "is not complete (" << failedPath
                           << "); it is taken up again at the next start";
    keepForNextStart();
    return false;
}

bool InstallJournal::setAside()
{
    const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDir);
    if (!folder.valid())
        return false;
    // A folder of its own for each journal set aside.
    const QByteArray stamp = "unrestored-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")).toLatin1();
    QByteArray name;
    for (int i = 0; i < 100 && name.isEmpty(); ++i) {
        const QByteArray candidate = i == 0 ? stamp : stamp + '-' + QByteArray::number(i);
        if (::mkdirat(folder.get(), candidate.constData(), 0700) == 0)
            name = candidate;
        else if (errno != EEXIST)
            return false;
    }
    const UniqueFd aside = name.isEmpty() ? UniqueFd() : NoFollowPaths::openFolderAt(folder.get(), name.constData());
    if (!aside.valid())
        return false;
    // The kept files go first: a journal without them puts nothing back, while kept files
    // without their journal would be dropped as nobody's.
    struct stat st;
    if (::fstatat(folder.get(), KeptFolder, &st, AT_SYMLINK_NOFOLLOW) == 0
        && ::renameat(folder.get(), KeptFolder, aside.get(), KeptFolder) != 0) {
        ::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR);
        return false;
    }
    if (::renameat(folder.get(), JournalFile, aside.get(), JournalFile) != 0) {
        qCWarning(lcInstaller) << "The kept files are set aside in uninstall/" << name
                               << ", but the journal could not follow them:" << std::strerror(errno);
        return false;
    }
    // Both folders are flushed, so that a crash of the machine does not bring the journal
    // back to be replayed again.
    if (!NoFollowPaths::flushFolder(aside.get()) || !NoFollowPaths::flushFolder(folder.get()))
        qCWarning(lcInstaller).nospace() << "The journal was set aside in uninstall/" << name
                                         << ", but its folder could not be written to disk: " << std::strerror(errno);
    asideFolder = QStringLiteral("uninstall/") + QString::fromLatin1(name);
    close();
    steps.clear();
    tempsFolders.clear();
    written = 0;
    ended = true;
    return true;
}

void InstallJournal::keepForNextStart()
{
    close();
    steps.clear();
    tempsFolders.clear();
    ended = true;
}

bool InstallJournal::dropJournal()
{
    if (fd.valid()) {
        // An empty journal is no operation: from here a run cut short leaves nothing to
        // replay, while the kept files go and the lock still holds. A journal that cannot
        // be emptied keeps its kept files: replayed without them it would undo what it
        // can no longer put back.
        if (::ftruncate(fd.get(), 0) != 0) {
            qCWarning(lcInstaller) << "Could not empty the install journal:" << std::strerror(errno)
                                   << "; it stays, with the kept files, for the next start";
            fail(JournalFailed, QStringLiteral("uninstall/install.journal"), errno);
            keepForNextStart();
            return false;
        }
        const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDir);
        if (folder.valid()) {
            NoFollowPaths::removeTreeAt(folder.get(), KeptFolder);
            if (NoFollowPaths::isFileAt(fd.get(), folder.get(), JournalFile))
                ::unlinkat(folder.get(), JournalFile, 0);
        }
    }
    close();
    steps.clear();
    tempsFolders.clear();
    written = 0;
    ended = true;
    return true;
}

bool InstallJournal::acceptsStep(const Step &step, const QSet<int> &keptNumbers) const
{
    const QString &verb = step.verb;
    const QStringList &arguments = step.arguments;
    if (verb == QLatin1String("commit"))
        return arguments.isEmpty();
    if (journalKind == Uninstall)
        return false;
    const QString path = arguments.value(0);
    if (verb == QLatin1String("id"))
        return arguments.size() == 1 && id.isEmpty() && installerAcceptsUniqueId(path);
    if (verb == QLatin1String("settings"))
        return arguments.size() == 1 && !id.isEmpty() && path == id;
    if (verb == QLatin1String("temps"))
        return arguments.size() == 1 && (path.isEmpty() || (isSafeRelative(path) && !installerProtectsPath(path)));
    // No widget's install makes, keeps or removes anything in "providers/": only provider
    // packages write there, and they note only where they leave temporaries.
    if (isUnderProviders(path))
        return false;
    if (verb == QLatin1String("dir") || verb == QLatin1String("rmdir") || verb == QLatin1String("removed"))
        return arguments.size() == 1 && isSafeRelative(path) && !installerProtectsPath(path);
    const bool made = verb == QLatin1String("new");
    if (!made && verb != QLatin1String("kept"))
        return false;
    if (!isSafeRelative(path) || (made ? arguments.size() != 1 : arguments.size() != 3 && arguments.size() != 4))
        return false;
    if (!made) {
        bool numbered = false;
        bool identity = false;
        const int number = arguments.at(1).toInt(&numbered);
        // The kept file's size and content hash; an earlier journal's inode.
        arguments.at(2).toULongLong(&identity);
        static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
        if (arguments.size() == 4)
            identity = identity && sha256.match(arguments.at(3)).hasMatch();
        if (!numbered || !identity || number < 0 || arguments.at(1) != QString::number(number)
            || keptNumbers.contains(number))
            return false;
    }
    if (!installerProtectsPath(path))
        return true;
    // Of the installer's own files, an install rewrites the catalogue and the definitions
    // (which it has read, so they were there) and writes its own record, each through a
    // temporary.
    const QString record = id.isEmpty() ? QString() : QStringLiteral("uninstall/") + id + QStringLiteral(".xml");
    if (!record.isEmpty() && path == record)
        return true;
    if (!made)
        return path == QLatin1String("widgets.xml") || path == QLatin1String("configurators/simple.xml");
    return path == QLatin1String("widgets.tmp") || path == QLatin1String("configurators/simple.tmp")
        || (!record.isEmpty() && path == record + QStringLiteral(".tmp"));
}

std::unique_ptr<InstallJournal> InstallJournal::adopt(const QString &appDir)
{
    const UniqueFd uninstallFolder = NoFollowPaths::openUninstallFolder(appDir);
    const int folder = uninstallFolder.get();
    if (folder < 0)
        return nullptr;
    struct stat st;
    UniqueFd opened;
    if (::fstatat(folder, JournalFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && journalFileFits(folder, st))
        opened.reset(::openat(folder, JournalFile, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (opened.valid()
        && (::fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(opened.get(), LOCK_EX | LOCK_NB) != 0
            || !NoFollowPaths::isFileAt(opened.get(), folder, JournalFile)))
        opened.reset();
    if (!opened.valid())
        return nullptr;
    ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);

    std::string bytes;
    RegularFile::Problem problem = RegularFile::NoProblem;
    const bool whole = RegularFile::readOpen(opened.get(), size_t(JournalLimit), bytes, problem);
    // A journal that cannot be read now stays for the next start; until then no other
    // operation begins beside it.
    if (!whole && problem == RegularFile::Unreadable) {
        qCWarning(lcInstaller) << "uninstall/install.journal cannot be read: left for the next start";
        return nullptr;
    }
    const QByteArray content = QByteArray::fromStdString(bytes);
    // Only whole lines count: a line cut short was never acted on.
    const int end = content.lastIndexOf('\n');
    const QList<QByteArray> lines = end < 0 ? QList<QByteArray>() : content.left(end).split('\n');
    const QStringList header = lines.isEmpty() ? QStringList() : QString::fromUtf8(lines.first()).split(QLatin1Char('\t'));
    const bool known = lines.isEmpty()
        || (header.size() == 2
            && (header.first() == QLatin1String("install") || header.first() == QLatin1String("uninstall")));
    if (!whole || !known) {
        qCWarning(lcInstaller) << "uninstall/install.journal is no journal of the installer's: moved aside as"
                               << "uninstall/install.journal.bad";
        NoFollowPaths::moveAside(folder, JournalFile);
        return nullptr;
    }
    setAsideForeignKeptFolder(folder);

    auto journal = std::make_unique<InstallJournal>(appDir);
    journal->fd = std::move(opened);
    journal->written = content.size();
    journal->ended = false;
    if (lines.isEmpty())
        return journal; // begun, and nothing noted: there is nothing to undo
    journal->journalKind = header.first() == QLatin1String("install") ? Install : Uninstall;
    if (installerAcceptsUniqueId(header.at(1)))
        journal->id = header.at(1);
    QSet<int> keptNumbers;
    for (int i = 1; i < lines.size(); ++i) {
        QStringList fields = QString::fromUtf8(lines.at(i)).split(QLatin1Char('\t'));
        Step step{fields.takeFirst(), fields};
        if (!journal->acceptsStep(step, keptNumbers)) {
            qCWarning(lcInstaller) << "The install journal's line" << i + 1 << "is no step the installer writes:"
                                   << "passed over";
            continue;
        }
        if (step.verb == QLatin1String("id")) {
            journal->id = step.arguments.first();
        } else if (step.verb == QLatin1String("commit")) {
            journal->isCommitted = true;
        } else if (step.verb == QLatin1String("kept")) {
            const int number = step.arguments.at(1).toInt();
            keptNumbers.insert(number);
            journal->keptCount = std::max(journal->keptCount, number + 1);
        }
        journal->steps.append(step);
    }
    // A file another widget's record lists is never one an install makes or keeps.
    if (journal->journalKind == Install) {
        const QSet<QString> others = filesOfOtherRecords(journal->id);
        for (auto it = journal->steps.begin(); it != journal->steps.end();) {
            if ((it->verb == QLatin1String("new") || it->verb == QLatin1String("kept"))
                && others.contains(it->arguments.value(0).toLower())) {
                qCWarning(lcInstaller) << "The install journal names" << it->arguments.value(0)
                                       << ", which another widget's record lists: passed over";
                it = journal->steps.erase(it);
            } else {
                ++it;
            }
        }
    }
    return journal;
}

void InstallJournal::removeStaleTemporaries(const QString &folder)
{
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid())
        removeStaleTemporariesAt(fd.get());
}
