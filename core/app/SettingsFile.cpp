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

#include <cerrno>
#include <climits>
#include <cstdlib>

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

// Whether the settings file `real` holds what `settings` meant to write. It is read by
// QSettings itself under a name of its own, which QSettings has never seen: under the
// file's own name it would answer from what it holds in memory. The name is a further link
// to the file (removed again), or, where no link can be made, a copy in a temporary folder;
// a file that cannot be read back does not hold what was meant, and no file at all holds
// no settings.
bool holdsAsMeant(QSettings &settings, const QByteArray &real)
{
    const QMap<QString, QVariant> meant = ownKeys(settings);
    QByteArray check;
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        check = real + CheckSuffix + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        linked = ::link(real.constData(), check.constData()) == 0;
        if (!linked && errno != EEXIST)
            break;
    }
    QMap<QString, QVariant> found;
    if (!linked && errno == ENOENT) {
        // No file: QSettings writes none for settings that hold nothing.
    } else if (linked) {
        found = keysIn(QFile::decodeName(check), settings.format());
        ::unlink(check.constData());
    } else {
        QByteArray bytes;
        const QTemporaryDir scratch;
        const QString copy = scratch.filePath(QStringLiteral("settings"));
        FileReplacement file(QFile::encodeName(copy).toStdString());
        if (!scratch.isValid() || StateFile::read(QFile::decodeName(real), SettingsFile::MaxSize, bytes) != StateFile::Read
            || !file.replaceWith(bytes.constData(), size_t(bytes.size())))
            return false;
        found = keysIn(copy, settings.format());
    }
    if (found.keys() != meant.keys())
        return false;
    for (auto it = meant.constBegin(); it != meant.constEnd(); ++it) {
        if (found.value(it.key()) != it.value())
            return false;
    }
    return true;
}

// Settings writes of all threads, one at a time: each keeps and maybe puts back the old file.
QMutex writeMutex;

} // namespace

SettingsFile::SettingsFile()
{
    QString suffix;
    userFolder = folderOf(QSettings::UserScope, &suffix);
    systemFolder = folderOf(QSettings::SystemScope, &suffix);
    const QStringList user = filesUnder(userFolder, suffix);
    if (!user.isEmpty())
        putBackKeptFile(user.first());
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

void SettingsFile::putBackKeptFile(const QString &file)
{
    // A write that was cut short (the engine killed) before it knew its file whole left the
    // file it replaced under this name: that file comes back, and the change, which its
    // writer never heard was made, is gone.
    const QByteArray real = realFileOf(file);
    // The further names a check of a write cut short left.
    const QFileInfo info(QFile::decodeName(real));
    const QStringList checks = info.dir().entryList({info.fileName() + QLatin1String(CheckSuffix) + QLatin1Char('*')},
                                                    QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &check : checks)
        ::unlink(QFile::encodeName(info.dir().filePath(check)).constData());
    const QByteArray kept = real + KeptSuffix;
    struct stat st{};
    if (::lstat(kept.constData(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode) && ::rename(kept.constData(), real.constData()) == 0) {
        RegularFile::syncFolderOf(real.toStdString());
        qCWarning(lcSettings).noquote() << "the settings file" << file
                                        << "was being written when the engine stopped: the settings before that write are back";
        return;
    }
    ::unlink(kept.constData());
}

bool SettingsFile::write(QSettings &settings)
{
    QMutexLocker lock(&writeMutex);
    const QString file = settings.fileName();
    const QByteArray real = realFileOf(file);
    const QByteArray kept = real + KeptSuffix;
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
        RegularFile::syncFolderOf(real.toStdString());
        if (!back)
            failure += QStringLiteral(" and the file it replaced could not be put back");
        // The settings in memory follow the file again.
        settings.sync();
    }
    ::unlink(kept.constData());
    const bool firstFailure = FileReplacement::noteOutcome(real.toStdString(), written);
    if (written)
        return true;
    if (firstFailure)
        qCWarning(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure
                                        << "- the changes are not kept";
    else
        qCDebug(lcSettings).noquote() << "cannot write the settings file" << file << "-" << failure;
    return false;
}
