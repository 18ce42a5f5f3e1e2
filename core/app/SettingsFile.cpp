#include "SettingsFile.h"

#include "StateFile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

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

} // namespace

SettingsFile::SettingsFile()
{
    QString suffix;
    userFolder = folderOf(QSettings::UserScope, &suffix);
    systemFolder = folderOf(QSettings::SystemScope, &suffix);
    const QStringList user = filesUnder(userFolder, suffix);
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

bool SettingsFile::write(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return true;
    qCWarning(lcSettings).noquote() << "cannot write the settings file" << settings.fileName()
                                    << "- the changes are not kept";
    return false;
}
