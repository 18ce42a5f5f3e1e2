#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class QXmlAttributes;
struct ArchiveHandle;
struct ProviderRequirement;

Q_DECLARE_LOGGING_CATEGORY(lcInstaller)

// Texts about packages and manifests.
inline QString packageText(const char *text)
{
    return QCoreApplication::translate("KSCommandProvider", text);
}

// Texts about the catalogue, the settings definitions, the provider list and uninstalling.
inline QString mainText(const char *text)
{
    return QCoreApplication::translate("KSMainProvider", text);
}

// Whether `path` (cleaned, absolute) lies inside `folder` (cleaned, absolute), compared
// by whole path components.
inline bool pathIsInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// The application directory's absolute path, with no closing "/".
QString appDirAbsolute();
// A package path named by a manifest, joined to the application directory `appDir`
// (absolute, cleaned); empty when the value is empty or the path leaves that directory.
QString packagePathOf(const QString &appDir, const QString &value);
// A Requires element's requirement: Dll, Version and the package path from the first of
// `packageAttributes` present, joined to `appDir`. The caller owns it.
ProviderRequirement *requirementOf(const QXmlAttributes &atts, const QStringList &packageAttributes,
                                   const QString &appDir);
// Opens a package and reads its entry count. Null, with the installer's last error set
// ("Error opening the file " or "Error reading the file " and the path), on failure.
ArchiveHandle *openPackage(const QString &packagePath, int *count);
