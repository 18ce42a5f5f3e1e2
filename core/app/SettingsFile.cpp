#include "SettingsFile.h"

#include "FileReplacement.h"
#include "RegularFile.h"
#include "StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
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
// The beginning of the further name under which a write reads the new file back.
const char CheckSuffix[] = ".check";

// The file QSettings really writes: it replaces the file a link leads to, not the link.
QByteArray realFileOf(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    char resolved[PATH_MAX];
    return ::realpath(name.constData(), resolved) ? QByteArray(resolved) : name;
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

// The keys and values QSettings reads from the file `path`.
QMap<QString, QVariant> keysIn(const QString &path, QSettings::Format format)
{
    QMap<QString, QVariant> keys;
    QSettings written(path, format);
    for (const QString &key : written.allKeys())
        keys.insert(key, written.value(key));
    return keys;
}

// Whether `entry` is a name under which a write read `fileName` back: ".check" and up to
// eight hex digits after it.
bool isCheckName(const char *entry, const QByteArray &fileName)
{
    const QByteArray prefix = fileName + CheckSuffix;
    const size_t length = std::strlen(entry);
    if (length <= size_t(prefix.size()) || length > size_t(prefix.size()) + 8
        || std::strncmp(entry, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    for (const char *c = entry + prefix.size(); *c; ++c) {
        if (!std::isxdigit(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// Whether `entry` is a name QSettings gives the new file of `fileName` before it renames it
// into place: a dot and six letters or digits after it.
bool isSettingsTemporary(const char *entry, const QByteArray &fileName)
{
    const size_t length = std::strlen(entry);
    if (length != size_t(fileName.size()) + 7 || std::strncmp(entry, fileName.constData(), size_t(fileName.size())) != 0
        || entry[fileName.size()] != '.')
        return false;
    for (const char *c = entry + fileName.size() + 1; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// The keys and values of the settings file `real`, read by QSettings itself under a name of
// its own, which QSettings has never seen: under the file's own name it would answer from
// what it holds in memory. The name is a further link to the file (removed again), or,
// where no link can be made, a copy in a temporary folder. False when the file cannot be
// read; no file at all holds no settings.
bool readBack(const QByteArray &real, QSettings::Format format, QMap<QString, QVariant> *keys)
{
    QByteArray check;
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        check = real + CheckSuffix + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        linked = ::link(real.constData(), check.constData()) == 0;
        if (!linked && errno != EEXIST)
            break;
    }
    if (!linked && errno == ENOENT)
        return true; // No file: QSettings writes none for settings that hold nothing.
    if (linked) {
        *keys = keysIn(QFile::decodeName(check), format);
        ::unlink(check.constData());
        return true;
    }
    QByteArray bytes;
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("settings"));
    FileReplacement file(QFile::encodeName(copy).toStdString());
    if (!scratch.isValid() || StateFile::read(QFile::decodeName(real), SettingsFile::MaxSize, bytes) != StateFile::Read
        || !file.replaceWith(bytes.constData(), size_t(bytes.size())))
        return false;
    *keys = keysIn(copy, format);
    return true;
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
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("settings"));
    FileReplacement file(QFile::encodeName(copy).toStdString());
    if (!scratch.isValid() || !file.replaceWith(bytes.constData(), size_t(bytes.size())))
        return true; // nothing tells it is not: what the person has stays
    const QSettings read(copy, QSettings::defaultFormat());
    return read.status() == QSettings::NoError;
}

// Removes from `folder` the further names of the settings file `fileName` that writes cut
// short left: those it was read back under, and when `cutShortBefore` is given (the write
// was cut short before QSettings renamed its new file into place), QSettings' new file: a
// regular file of this user with no other name, last written after that write began (it
// kept the old file under a second name at `cutShortBefore`, the change time of that file).
void removeLeftNames(int folder, const QByteArray &fileName, const struct timespec *cutShortBefore)
{
    UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
    if (!dir)
        return;
    listed.release(); // the listing owns it now
    while (const dirent *e = ::readdir(dir)) {
        const bool check = isCheckName(e->d_name, fileName);
        if (!check && !(cutShortBefore && isSettingsTemporary(e->d_name, fileName)))
            continue;
        struct stat st{};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        const bool newer = cutShortBefore
            && (st.st_mtim.tv_sec > cutShortBefore->tv_sec
                || (st.st_mtim.tv_sec == cutShortBefore->tv_sec && st.st_mtim.tv_nsec >= cutShortBefore->tv_nsec));
        if (check || (st.st_nlink == 1 && newer))
            ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}

// Settings writes of all threads, one at a time: each keeps and maybe puts back the old file.
QMutex writeMutex;

// The folder of the file `real`, open, and locked for as long as it stays open: the writes of
// other processes to the same settings file (another engine, on other folders, shares it)
// take turns, and a start settles nothing a write that still runs left. Not locked where
// the file system has no such locks.
UniqueFd lockedFolderOf(const QByteArray &real)
{
    const int slash = real.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : real.left(slash);
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (fd.valid() && ::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    return fd;
}

} // namespace

SettingsFile::SettingsFile()
{
    QString suffix;
    userFolder = folderOf(QSettings::UserScope, &suffix);
    systemFolder = folderOf(QSettings::SystemScope, &suffix);
    const QStringList user = filesUnder(userFolder, suffix);
    if (!user.isEmpty())
        settleCutShortWrite(user.first());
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
        break;
    }
}

SettingsFile::~SettingsFile()
{
    if (!session)
        return;
    QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, userFolder);
    QSettings::setPath(QSettings::defaultFormat(), QSettings::SystemScope, systemFolder);
}

void SettingsFile::settleCutShortWrite(const QString &file)
{
    // A write that was cut short (the engine killed) before it knew its file whole left the
    // file it replaced under a second name. That file comes back only when the write is
    // known to have been cut short in the middle: the settings file is missing or not
    // whole. Otherwise the settings file stays as it is, whether the write went through
    // before it was cut short, never began to replace the file (both names are then one
    // file), or the file was replaced by other means since (an editor, a restore).
    const QByteArray real = realFileOf(file);
    const QByteArray fileName = real.mid(real.lastIndexOf('/') + 1);
    const UniqueFd folder = lockedFolderOf(real);
    if (!folder.valid())
        return;
    FileReplacement::removeStaleTemporaries(folder.get(), fileName.toStdString());
    const QByteArray kept = fileName + KeptSuffix;
    struct stat keptStatus{};
    const bool hasKept = ::fstatat(folder.get(), kept.constData(), &keptStatus, AT_SYMLINK_NOFOLLOW) == 0;
    struct stat st{};
    const bool exists = ::fstatat(folder.get(), fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sameFile = hasKept && exists && st.st_dev == keptStatus.st_dev && st.st_ino == keptStatus.st_ino;
    removeLeftNames(folder.get(), fileName, sameFile ? &keptStatus.st_ctim : nullptr);
    if (!hasKept)
        return;
    const bool whole = exists && S_ISREG(st.st_mode) && isWholeSettingsFile(real, keptStatus.st_size);
    if (!S_ISREG(keptStatus.st_mode) || sameFile || whole) {
        ::unlinkat(folder.get(), kept.constData(), 0);
        return;
    }
    if (::renameat(folder.get(), kept.constData(), folder.get(), fileName.constData()) != 0) {
        qCWarning(lcSettings).noquote() << "the settings file" << file
                                        << "was being written when the engine stopped, and the settings before that "
                                           "write could not be put back:"
                                        << std::strerror(errno);
        return;
    }
    QString said = QStringLiteral("was being written when the engine stopped: the settings before that write are back");
    if (::fsync(folder.get()) != 0 && errno != EINVAL)
        said += QStringLiteral(", but the folder could not be flushed to disk: ")
            + QString::fromLocal8Bit(std::strerror(errno));
    qCWarning(lcSettings).noquote() << "the settings file" << file << said;
}

bool SettingsFile::write(QSettings &settings)
{
    QMutexLocker lock(&writeMutex);
    const QString file = settings.fileName();
    const QByteArray real = realFileOf(file);
    const QByteArray kept = real + KeptSuffix;
    const UniqueFd folder = lockedFolderOf(real);
    // The old file stays under a second name until the new one is known to be whole: a write
    // that fails unseen (QSettings renames a temporary whose buffered write failed over the
    // file and reports no error) puts it back.
    ::unlink(kept.constData());
    struct stat st{};
    const bool existed = ::lstat(real.constData(), &st) == 0 && S_ISREG(st.st_mode);
    const bool keptAside = existed && ::link(real.constData(), kept.constData()) == 0;
    QByteArray old;
    const bool oldRead = existed && !keptAside && StateFile::read(file, MaxSize, old) == StateFile::Read;
    settings.sync();
    bool written = settings.status() != QSettings::AccessError;
    QString failure = QStringLiteral("could not be written");
    QString outcome = QStringLiteral("the changes are not kept");
    if (written && !holdsAsMeant(settings, real)) {
        written = false;
        failure = QStringLiteral("was not written whole");
        bool back = true;
        if (keptAside) {
            back = ::rename(kept.constData(), real.constData()) == 0;
        } else if (existed) {
            FileReplacement restore(real.toStdString());
            back = oldRead && restore.replaceWith(old.constData(), size_t(old.size()));
        } else {
            back = ::unlink(real.constData()) == 0 || errno == ENOENT;
        }
        if (!back)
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
    // The second name goes last. Should that fail, the next start finds the settings file
    // whole and removes it then.
    ::unlink(kept.constData());
    const bool firstFailure = FileReplacement::noteOutcome(real.toStdString(), written);
    if (written)
        return true;
    if (firstFailure)
        qCWarning(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure << "-" << outcome;
    else
        qCDebug(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure;
    return false;
}
