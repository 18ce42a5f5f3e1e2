#include "ProviderPackage.h"

#include "ArchiveHandle.h"
#include "Installer.h"
#include "InstallerProviderManifestParser.h"
#include "Installer_p.h"
#include "ProviderRecord.h"
#include "ProviderRequirement.h"
#include "RegularFile.h"
#include "StateFile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The library goes into the provider list, which the core loads from "providers/": only a
// plain file name stays there.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Extracts the package's manifest entry to appPath + "pvmanifest.xml". False, with the
// last error set, when the package cannot be read or holds no manifest.
bool extractManifest(const QString &packagePath)
{
    int count = 0;
    ArchiveHandle *archive = openPackage(packagePath, &count);
    if (!archive)
        return false;
    archiveSetBaseDirectory(archive, appDirAbsolute().toStdU16String());
    removeInstallerScratch(installerAppPath() + QStringLiteral("pvmanifest.xml"));
    int index = -1;
    ArchiveEntry entry;
    // The manifest is a file: an entry of that name marked as a folder is none.
    bool found = archiveFindEntry(archive, u"manifest.xml", true, &index, &entry) == ArchiveSuccess
        && !(entry.attributes & ArchiveEntry::Directory);
    const bool tooLarge = found && (entry.uncompressedSize < 0 || entry.uncompressedSize > ManifestLimit);
    found = found && !tooLarge && archiveExtractToFile(archive, index, u"pvmanifest.xml") == ArchiveSuccess;
    const bool readFailed = archiveLastResult() == ArchiveReadFailed;
    archiveClose(archive);
    if (tooLarge) {
        setInstallerLastError(packageText("Invalid provider install xml (larger than 1 MB)"));
        return false;
    }
    if (!found) {
        setInstallerLastError(readFailed ? packageReadFailure(packagePath)
                                         : packageText("Could not get manifest.xml from ") + packagePath);
        removeInstallerScratch(installerAppPath() + QStringLiteral("pvmanifest.xml"));
    }
    return found;
}

// The manifest copy goes whatever stands there; a manifest named directly is a file.
void removeManifest(const QString &path, bool named)
{
    if (named)
        QFile::remove(path);
    else
        removeInstallerScratch(path);
}

void parseManifest(const QString &path, InstallerProviderManifestParser *parser)
{
    // Read as any file a package placed: a regular file within the bound.
    std::string contents;
    RegularFile::Problem problem = RegularFile::NoProblem;
    if (!RegularFile::read(QFile::encodeName(path).toStdString(), size_t(ManifestLimit), contents, problem)) {
        if (problem == RegularFile::TooLarge)
            parser->error = packageText("Invalid provider install xml (larger than 1 MB)");
        return;
    }
    // A manifest that does not read whole, a fault of its own or past the bounds of an
    // outside document, is refused with where it broke off.
    const QString fault = readManifestDocument(QByteArray::fromRawData(contents.data(), int(contents.size())), parser);
    if (!fault.isEmpty() && parser->error.isEmpty())
        parser->error = packageText("Invalid provider install xml (%1)").arg(fault);
}

// The version of the library `file` that the package would put in place: the package's
// entries under "providers/" named like the library (any suffix, letter case ignored) are
// extracted into "temp/providers/", read there without loading, and removed again.
// 0.0.0 when the package holds no such library. `unread` is set, with the last error,
// when the package could not be opened or read (an I/O error): its version is not known.
ProviderRecord packagedVersion(const QString &packagePath, const QString &file, bool *unread)
{
    ProviderRecord packaged;
    packaged.file = file;
    int count = 0;
    ArchiveHandle *archive = openPackage(packagePath, &count);
    *unread = !archive;
    if (!archive)
        return packaged;
    const QString app = installerAppPath();
    archiveSetBaseDirectory(archive, appDirAbsolute().toStdU16String());
    const QString stem = QFileInfo(file).completeBaseName();
    bool found = false;
    for (int i = 0; i < count; ++i) {
        ArchiveEntry entry;
        const ArchiveResult read = archiveGetEntry(archive, i, &entry);
        *unread = *unread || read == ArchiveReadFailed;
        if (read != ArchiveSuccess || (entry.attributes & ArchiveEntry::Directory))
            continue;
        const QString name = QString::fromStdU16String(entry.name);
        const QFileInfo info(name);
        if (info.path().compare(QLatin1String("providers"), Qt::CaseInsensitive) != 0
            || info.completeBaseName().compare(stem, Qt::CaseInsensitive) != 0)
            continue;
        const QString target = QStringLiteral("temp/providers/") + info.fileName();
        const ArchiveResult extracted = archiveExtractToFile(archive, i, target.toStdU16String());
        *unread = *unread || extracted == ArchiveReadFailed;
        found = extracted == ArchiveSuccess || found;
    }
    archiveClose(archive);
    if (*unread)
        setInstallerLastError(packageReadFailure(packagePath));
    if (found)
        readProviderDllVersionIn(app + QStringLiteral("temp/providers/"), &packaged);
    removeFolderTree(QDir(app + QStringLiteral("temp")));
    return packaged;
}

bool isOlder(const ProviderRecord &a, const ProviderRecord &b)
{
    return QList<int>({a.major, a.minor, a.build}) < QList<int>({b.major, b.minor, b.build});
}

// Adds the library's element to the provider list unless it is there, through a
// temporary file renamed over the list, so a crash while writing leaves the old list
// whole. False, with the last error set, when the list cannot be read or written.
bool registerProvider(const QString &file)
{
    const QString providers = installerAppPath() + QStringLiteral("providers/");
    QDomDocument list;
    if (!readDocument(providers + QStringLiteral("providers.xml"), &list, ProviderListLimit)) {
        setInstallerLastError(mainText("Could not open providers.xml."));
        return false;
    }
    QDomElement root = list.documentElement();
    for (QDomElement e = root.firstChildElement(QStringLiteral("Provider")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Provider"))) {
        if (e.attribute(QStringLiteral("File")) == file)
            return true;
    }
    QDomElement element = list.createElement(QStringLiteral("Provider"));
    root.appendChild(element);
    element.setAttribute(QStringLiteral("File"), file);
    if (!writeDocument(list, providers + QStringLiteral("providers.tmp"), providers + QStringLiteral("providers.xml"),
                       ProviderListLimit)) {
        setInstallerLastError(mainText("Could not write providers.xml."));
        return false;
    }
    return true;
}

// The install of one package, once it is known not to be under way further up.
bool installPackage(const QString &packagePath, QHash<QString, ProviderRecord> *providers, bool force,
                    IProgressHandler *progress, InstallContext &context)
{
    report(progress, 2);

    const QString app = installerAppPath();
    // A manifest named directly is read, and deleted at the end, where it is.
    const bool namedManifest = packagePath.endsWith(QLatin1String(".xml"));
    const QString manifestPath = namedManifest ? packagePath : app + QStringLiteral("pvmanifest.xml");
    if (!namedManifest && !extractManifest(packagePath))
        return false;

    report(progress, 10);
    InstallerProviderManifestParser parser;
    parseManifest(manifestPath, &parser);
    ProviderRecord &manifest = parser.record;
    report(progress, 20);

    QDomDocument record;
    record.setContent(QStringLiteral("<Uninstall />"));
    QString error = parser.error;
    if (error.isEmpty() && !isPlainFileName(manifest.file))
        error = packageText("Invalid provider install xml (missing or invalid Dll attribute on ProviderDefinition Tag)");

    bool failed = !error.isEmpty();
    const QString key = manifest.file.toLower();
    if (!failed && !force && providers && providers->contains(key)) {
        // A manifest named directly, or a package that extracts nothing, leaves the
        // installed library in place: it is as new as itself.
        const bool extracts = packagePath.endsWith(QLatin1String(".zip"));
        bool unread = false;
        const ProviderRecord packaged = extracts ? packagedVersion(packagePath, manifest.file, &unread) : ProviderRecord();
        if (unread) {
            error = installerLastError();
            failed = true;
        } else if (!extracts || !isOlder(providers->value(key), packaged)) {
            qDeleteAll(manifest.requirements);
            return true;
        }
    }

    // The provider list must be there, and be one that can be read, before anything is
    // extracted: a missing or unusable one then costs no file (a library replaced and then
    // rolled back would be lost).
    if (!failed
        && StateFile::check(app + QStringLiteral("providers/providers.xml"), ProviderListLimit) != StateFile::Read) {
        setInstallerLastError(mainText("Could not open providers.xml."));
        failed = true;
    }
    if (!failed) {
        report(progress, 40);
        // A package that cannot be extracted (it does not fit on the disk) is not
        // registered either.
        if (packagePath.endsWith(QLatin1String(".zip")) && !extractProviderPackage(packagePath, record, QDir(app), context))
            failed = true;
    }
    if (!failed) {
        for (ProviderRequirement *requirement : qAsConst(manifest.requirements)) {
            if (requirementPathAllowed(requirement->packagePath, context))
                installProviderWithin(requirement->packagePath, providers, false, nullptr, context);
        }
        qDeleteAll(manifest.requirements);
        manifest.requirements.clear();
        report(progress, 60);
        failed = !registerProvider(manifest.file);
    }
    qDeleteAll(manifest.requirements);

    if (failed) {
        if (!error.isEmpty())
            setInstallerLastError(error);
        removeManifest(manifestPath, namedManifest);
        rollBackFromRecord(record);
        return false;
    }
    report(progress, 80);
    removeManifest(manifestPath, namedManifest);

    if (providers) {
        ProviderRecord installed;
        installed.file = key;
        readProviderDllVersion(&installed);
        providers->insert(key, installed);
    }
    report(progress, 100);
    return true;
}

} // namespace

bool installProvider(const QString &packagePath, QHash<QString, ProviderRecord> *providers, bool force,
                     IProgressHandler *progress)
{
    InstallContext context;
    return installProviderWithin(packagePath, providers, force, progress, context);
}

bool installProviderWithin(const QString &packagePath, QHash<QString, ProviderRecord> *providers, bool force,
                           IProgressHandler *progress, InstallContext &context)
{
    setInstallerLastError(QString());
    if (packagePath.isEmpty())
        return false;
    const QString package = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    if (context.packagesInProgress.contains(package)) {
        qCWarning(lcInstaller) << "Provider package" << packagePath << "needs itself";
        return false;
    }
    context.packagesInProgress.insert(package);
    const bool installed = installPackage(packagePath, providers, force, progress, context);
    context.packagesInProgress.remove(package);
    return installed;
}
