#include "InstallJournal.h"

#include "Installer_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String JournalName("uninstall/install.journal");
const QLatin1String KeptFolder("uninstall/install.kept");
const char TemporaryPrefix[] = ".kx-unzip-";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A path of the journal stays inside the application directory: relative, without ".."
// and without the characters that separate the journal's fields and lines.
bool isSafeRelative(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : relative) {
        if (c.unicode() < 0x20)
            return false;
    }
    return !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Whether `fd` is still the file at `path` (another process may have removed it between
// our open and our lock).
bool isFileAt(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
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

QString InstallJournal::absolute(const QString &relative) const
{
    return appDir + QLatin1Char('/') + relative;
}

QString InstallJournal::keptPath(int number) const
{
    return absolute(KeptFolder) + QLatin1Char('/') + QString::number(number);
}

void InstallJournal::close()
{
    if (fd >= 0)
        ::close(fd); // releases the lock
    fd = -1;
}

bool InstallJournal::begin(Kind kind, const QString &uniqueId)
{
    const QByteArray path = encoded(absolute(JournalName));
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        const int opened = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (opened < 0)
            return false;
        struct stat st;
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0 || ::fstat(opened, &st) != 0 || st.st_size > 0) {
            // Another operation runs, or one cut short was not recovered.
            ::close(opened);
            return false;
        }
        if (isFileAt(opened, path))
            fd = opened;
        else
            ::close(opened);
    }
    if (fd < 0)
        return false;
    // Kept files of an operation whose journal is gone are nobody's.
    QDir(absolute(KeptFolder)).removeRecursively();
    journalKind = kind;
    id = uniqueId;
    isCommitted = false;
    keptCount = 0;
    steps.clear();
    ended = false;
    if (!append(kind == Install ? QStringLiteral("install") : QStringLiteral("uninstall"), {uniqueId})) {
        dropJournal();
        return false;
    }
    return true;
}

void InstallJournal::setUniqueId(const QString &uniqueId)
{
    id = uniqueId;
    append(QStringLiteral("id"), {uniqueId});
}

bool InstallJournal::append(const QString &verb, const QStringList &arguments)
{
    if (fd < 0)
        return false;
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1Char('\t')) || argument.contains(QLatin1Char('\n')))
            return false;
    }
    QString line = verb;
    for (const QString &argument : arguments)
        line += QLatin1Char('\t') + argument;
    line += QLatin1Char('\n');
    if (!writeAll(fd, line.toUtf8()))
        return false;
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
    if (!isSafeRelative(relative))
        return false;
    const int number = keptCount++;
    if (!append(QStringLiteral("kept"), {relative, QString::number(number)}))
        return false;
    QDir().mkpath(absolute(KeptFolder));
    const QByteArray from = encoded(absolute(relative));
    const QByteArray to = encoded(keptPath(number));
    // A second name for the same file costs nothing and survives its replacement by a
    // rename; where the file system has no links, a copy stands in.
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    const QString part = keptPath(number) + QStringLiteral(".part");
    QFile::remove(part);
    return QFile::copy(absolute(relative), part) && ::rename(encoded(part).constData(), to.constData()) == 0;
}

bool InstallJournal::willWriteIn(const QString &relativeFolder)
{
    for (const Step &step : qAsConst(steps)) {
        if (step.verb == QLatin1String("temps") && step.arguments.value(0) == relativeFolder)
            return true;
    }
    return (relativeFolder.isEmpty() || isSafeRelative(relativeFolder))
        && append(QStringLiteral("temps"), {relativeFolder});
}

bool InstallJournal::afterCommitRemoveSettings(const QString &group)
{
    return append(QStringLiteral("settings"), {group});
}

bool InstallJournal::afterCommitRemoveFolder(const QString &relative)
{
    return isSafeRelative(relative) && append(QStringLiteral("rmdir"), {relative});
}

bool InstallJournal::commit()
{
    if (!append(QStringLiteral("commit"), {}))
        return false;
    isCommitted = true;
    return true;
}

void InstallJournal::finish()
{
    QStringList folders;
    for (const Step &step : qAsConst(steps)) {
        const QString argument = step.arguments.value(0);
        if (step.verb == QLatin1String("settings") && !argument.isEmpty())
            QSettings().remove(argument);
        else if (step.verb == QLatin1String("rmdir") && isSafeRelative(argument))
            folders << argument;
        else if (step.verb == QLatin1String("temps"))
            removeStaleTemporaries(absolute(argument));
    }
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &folder : qAsConst(folders))
        ::rmdir(encoded(absolute(folder)).constData()); // only when empty; never through a link
    dropJournal();
}

void InstallJournal::rollBack()
{
    removeStaleTemporaries(appDir);
    for (const Step &step : qAsConst(steps)) {
        if (step.verb == QLatin1String("temps"))
            removeStaleTemporaries(absolute(step.arguments.value(0)));
    }
    // Made files go, then kept files come back (a file removed and made again is both),
    // then made folders go when empty, the last made first.
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const QString relative = it->arguments.value(0);
        if (it->verb != QLatin1String("new") || !isSafeRelative(relative))
            continue;
        const QByteArray path = encoded(absolute(relative));
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(path.constData());
    }
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const QString relative = it->arguments.value(0);
        bool numbered = false;
        const int number = it->arguments.value(1).toInt(&numbered);
        if (it->verb != QLatin1String("kept") || !isSafeRelative(relative) || !numbered)
            continue;
        const QByteArray kept = encoded(keptPath(number));
        if (::access(kept.constData(), F_OK) != 0)
            continue; // never set aside: the file was not touched
        QDir().mkpath(QFileInfo(absolute(relative)).absolutePath());
        ::rename(kept.constData(), encoded(absolute(relative)).constData());
    }
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (it->verb == QLatin1String("dir") && isSafeRelative(it->arguments.value(0)))
            ::rmdir(encoded(absolute(it->arguments.value(0))).constData());
    }
    dropJournal();
}

void InstallJournal::dropJournal()
{
    QDir(absolute(KeptFolder)).removeRecursively();
    if (fd >= 0)
        ::unlink(encoded(absolute(JournalName)).constData());
    close();
    steps.clear();
    ended = true;
}

std::unique_ptr<InstallJournal> InstallJournal::adopt(const QString &appDir)
{
    auto journal = std::make_unique<InstallJournal>(appDir);
    const QByteArray path = encoded(journal->absolute(JournalName));
    const int opened = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (opened < 0)
        return nullptr;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(opened, LOCK_EX | LOCK_NB) != 0
        || !isFileAt(opened, path)) {
        ::close(opened);
        return nullptr;
    }
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    journal->fd = opened;
    journal->ended = false;

    QFile file;
    QByteArray content;
    if (file.open(opened, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        content = file.read(std::min<qint64>(st.st_size, 64 * 1024 * 1024)); // read() makes room for all it is asked
    // Only whole lines count: a line cut short was never acted on.
    const int end = content.lastIndexOf('\n');
    const QList<QByteArray> lines = end < 0 ? QList<QByteArray>() : content.left(end).split('\n');
    for (const QByteArray &bytes : lines) {
        QStringList fields = QString::fromUtf8(bytes).split(QLatin1Char('\t'));
        const QString verb = fields.takeFirst();
        if (verb == QLatin1String("install") || verb == QLatin1String("uninstall")) {
            journal->journalKind = verb == QLatin1String("install") ? Install : Uninstall;
            journal->id = fields.value(0);
        } else if (verb == QLatin1String("id")) {
            journal->id = fields.value(0);
        } else if (verb == QLatin1String("commit")) {
            journal->isCommitted = true;
        } else if (verb == QLatin1String("kept")) {
            journal->keptCount = std::max(journal->keptCount, fields.value(1).toInt() + 1);
        }
        journal->steps.append({verb, fields});
    }
    return journal;
}

void InstallJournal::removeStaleTemporaries(const QString &folder)
{
    const QByteArray path = encoded(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, TemporaryPrefix, sizeof TemporaryPrefix - 1) != 0)
            continue;
        const QByteArray file = path + '/' + e->d_name;
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A writer holds its temporary locked until it has its final name.
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(file.constData());
        ::close(fd);
    }
    ::closedir(dir);
}
