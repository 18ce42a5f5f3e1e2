#include "WidgetInstall.h"

#include "ArchiveHandle.h"
#include "CaseInsensitivePath.h"
#include "CatalogueIds.h"
#include "InstallerMessageBox.h"
#include "PackageExtractor.h"
#include "PlatformTypes.h"
#include "ProviderPackage.h"
#include "ProviderRequirement.h"
#include "StateFile.h"
#include "WidgetPackage_p.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <unistd.h>

namespace {

// Major, minor and build of a version text; missing parts and parts that are no number
// count as 0.
QList<int> versionParts(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    QList<int> numbers;
    for (int i = 0; i < 3; ++i)
        numbers << (i < parts.size() ? parts.at(i).toInt(nullptr, 10) : 0);
    return numbers;
}

bool needsInstall(const ProviderRequirement &requirement, const QHash<QString, ProviderRecord> &providers)
{
    const auto installed = providers.constFind(requirement.file.toLower());
    if (installed == providers.constEnd())
        return true;
    return QList<int>({installed->major, installed->minor, installed->build}) < versionParts(requirement.version);
}

// Kept free beside the manifest's copy, for the documents an install rewrites.
constexpr qint64 ManifestRoom = 64 * 1024;

// The folder of a package made by zipping the widget's folder itself: every entry lies in
// one top folder, which holds "manifest.xml" and "objects/" (any letter case) directly,
// "Clock/" for the entries Clock/, Clock/manifest.xml and Clock/objects/...; empty for any
// other package.
QString manifestFolder(ArchiveHandle *archive, int count)
{
    QString folder;
    bool manifest = false;
    bool objects = false;
    for (int i = 0; i < count; ++i) {
        ArchiveEntry entry;
        if (archiveGetEntry(archive, i, &entry) != ArchiveSuccess)
            return QString();
        const QString name = QString::fromStdU16String(entry.name);
        const int slash = name.indexOf(QLatin1Char('/'));
        if (slash <= 0 || (!folder.isEmpty() && name.left(slash + 1) != folder))
            return QString();
        folder = name.left(slash + 1);
        manifest = manifest
            || (!(entry.attributes & ArchiveEntry::Directory)
                && name.mid(slash + 1).compare(QLatin1String("manifest.xml"), Qt::CaseInsensitive) == 0);
        objects = objects || name.mid(slash + 1).startsWith(QLatin1String("objects/"), Qt::CaseInsensitive);
    }
    return manifest && objects ? folder : QString();
}

void freeRequirements(WidgetManifest &manifest)
{
    qDeleteAll(manifest.requirements);
    manifest.requirements.clear();
}

// The version of an installed widget; one that is no finite number (written by an older
// installer) reads as 0, so that the widget can be upgraded again.
float installedVersionOf(const InstalledWidgetRecord &record)
{
    const float version = record.version.toFloat();
    return std::isfinite(version) ? version : 0;
}

// The paths a record lists (File or Directory), relative to the application directory,
// resolved inside it (moved with it), never the installer's own, the layouts or what lies
// in "providers/".
QStringList recordedPaths(const QDomDocument &record, const QString &kind)
{
    const QString app = appDirAbsolute();
    const QString base = recordBase(record);
    QStringList paths;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != kind)
            continue;
        const QString path = QDir::cleanPath(recordedPath(e.attribute(QStringLiteral("Name")), base));
        if (!pathIsInside(path, app))
            continue;
        const QString relative = path.mid(app.size() + 1);
        if (!installerProtectsPath(relative) && !isUnderProviders(relative)
            && !relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            paths << relative;
    }
    return paths;
}

// Writes one of the installer's documents through its temporary, noting both in the
// journal first: the temporary as made, the old file as kept. False, with `cause` saying
// why in the system's words, when the journal or the document cannot be written.
bool writeJournaled(InstallJournal &journal, const QDomDocument &document, const QString &temporary,
                    const QString &target, QString *cause, qint64 limit = DocumentLimit)
{
    const QString app = appDirAbsolute() + QLatin1Char('/');
    const bool exists = QFileInfo::exists(app + target);
    if (!journal.willCreate(temporary) || !(exists ? journal.keep(target) : journal.willCreate(target))) {
        *cause = causeOf(journal.failureError());
        return false;
    }
    return writeDocument(document, app + temporary, app + target, limit, cause);
}

} // namespace

bool WidgetInstall::fail(const QString &text, InstallerErrorKind kind)
{
    if (installerStopRequested())
        return stopForNextStart();
    freeRequirements(parser.manifest);
    setInstallerLastError(text, kind);
    removeFolderTree(QDir(app + QStringLiteral("temp")));
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    report(progress, 20);
    rollBack();
    report(progress, 0);
    return false;
}

// The application quits: the journal stays as a kill would leave it, and the next start
// undoes what was done; the package stays in "install/" and installs then.
bool WidgetInstall::stopForNextStart()
{
    freeRequirements(parser.manifest);
    journal.keepForNextStart();
    setInstallerLastError(packageText("The install was stopped: it is taken up again at the next start."));
    return false;
}

// Undoes what the journal noted. What could not be put back stays noted, with the kept
// files, for the next start, and the last error says so beside the install's own.
bool WidgetInstall::rollBack()
{
    if (journal.rollBack())
        return true;
    const QString error = installerLastError();
    setInstallerLastError((error.isEmpty() ? QString() : error + QLatin1Char('\n')) + journalProblemText(journal));
    return false;
}

bool WidgetInstall::readManifest()
{
    int count = 0;
    ArchiveHandle *archive = openPackage(packagePath, &count);
    if (!archive)
        return false;
    archiveSetBaseDirectory(archive, appDir.toStdU16String());
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    int manifestIndex = -1;
    ArchiveEntry manifestEntry;
    // Names are case-sensitive here: the manifest lands under its fixed name. It is a
    // file: an entry of that name marked as a folder is none.
    const ArchiveResult search = archiveFindEntry(archive, u"manifest.xml", true, &manifestIndex, &manifestEntry);
    const bool found = search == ArchiveSuccess && !(manifestEntry.attributes & ArchiveEntry::Directory);
    const bool tooLarge = found && (manifestEntry.uncompressedSize < 0 || manifestEntry.uncompressedSize > ManifestLimit);
    // The copy is written only where there is room for it, beside what the install keeps
    // free for the documents it rewrites.
    const qint64 available = found && !tooLarge ? installerFreeSpace(appDir) : -1;
    const bool room = available < 0 || available >= qint64(manifestEntry.uncompressedSize) + ManifestRoom;
    ArchiveResult extracted = ArchiveNotFound;
    errno = 0;
    if (found && !tooLarge && room)
        extracted = archiveExtractToFile(archive, manifestIndex, u"manifest.xml");
    const int writeError = errno;
    const QString folder = found || search == ArchiveReadFailed ? QString() : manifestFolder(archive, count);
    // A read of the package that failed on the way (an I/O error) is no fault of the
    // package's: the install may pass later.
    const bool readFailed = search == ArchiveReadFailed || extracted == ArchiveReadFailed
        || archiveLastResult() == ArchiveReadFailed;
    archiveClose(archive);
    if (tooLarge) {
        setInstallerLastError(packageText("Invalid widget install xml (larger than 1 MB)"), InstallerErrorKind::PackageFault);
        return false;
    }
    if (extracted != ArchiveSuccess) {
        removeInstallerScratch(app + QStringLiteral("manifest.xml"));
        if (readFailed)
            setInstallerLastError(packageReadFailure(packagePath));
        else if (!found && !folder.isEmpty())
            setInstallerLastError(packageText("Could not get manifest.xml from ") + packagePath + QLatin1Char('\n')
                                      + packageText("It lies in the folder %1 of the package: make the package from "
                                                    "inside that folder, so that manifest.xml is at its top.")
                                            .arg(folder),
                                  InstallerErrorKind::PackageFault);
        else if (!found)
            setInstallerLastError(packageText("Could not get manifest.xml from ") + packagePath,
                                  InstallerErrorKind::PackageFault);
        else if (!room || writeError == ENOSPC || writeError == EDQUOT)
            setInstallerLastError(packageText("There is not enough free space to install ") + packagePath);
        else if (extracted == ArchiveInflateFailed || extracted == ArchiveCorrupt || extracted == ArchivePassword)
            setInstallerLastError(packageText("The package is damaged: the data of its entry %1 cannot be read.")
                                      .arg(QStringLiteral("manifest.xml")),
                                  InstallerErrorKind::PackageFault);
        else
            setInstallerLastError(packageText("Could not get manifest.xml from ") + packagePath);
        return false;
    }
    report(progress, 10);

    // The copy is read as any file a package placed: a regular file within the bound.
    QByteArray bytes;
    if (StateFile::read(app + QStringLiteral("manifest.xml"), ManifestLimit, bytes) == StateFile::Read) {
        // A manifest that does not read whole (its settings block too), a fault of its own
        // or past the bounds of an outside document, is refused with where it broke off.
        const QString fault = readManifestDocument(bytes, &parser);
        if (!fault.isEmpty() && parser.error.isEmpty())
            parser.error = packageText("Invalid widget install xml (%1)").arg(fault);
    }
    report(progress, 20);
    return true;
}

bool WidgetInstall::upgradeAccepted(const QHash<QString, InstalledWidgetRecord> *widgets, bool *upgrade)
{
    const WidgetManifest &manifest = parser.manifest;
    *upgrade = false;
    const auto installed = widgets ? widgets->constFind(manifest.uniqueId) : decltype(widgets->constEnd())();
    if (!widgets || installed == widgets->constEnd())
        return true;
    const float installedVersion = installedVersionOf(*installed);
    // An older version is no fault of the package's: it installs once the newer one is
    // uninstalled, and stays until then.
    if (installedVersion > manifest.version) {
        fail(packageText("There is another widget with the same ID and higher version already installed.")
                 + QLatin1Char('\n')
                 + packageText("%1 %2 is installed; this package holds the older version %3. It stays in install/ "
                               "and installs once the installed version is uninstalled.")
                       .arg(manifest.friendlyName, QString::number(installedVersion), QString::number(manifest.version)),
             InstallerErrorKind::NotNow);
        return false;
    }
    if (!sameFileName(installed->iconPath, manifest.icon) || !sameFileName(installed->objectPath, manifest.objectFile)) {
        fail(packageText("There is another widget with the same ID already installed."), InstallerErrorKind::PackageFault);
        return false;
    }
    // The very package file this version was installed from (one the install window could
    // not delete) is installed already: it is not asked about again.
    if (!oldRecord.isNull() && !packageIdentity(packagePath).isEmpty()
        && oldRecord.documentElement().attribute(QStringLiteral("Package")) == packageIdentity(packagePath)) {
        fail(QString(), InstallerErrorKind::AlreadyInstalled);
        return false;
    }
    const QString question = packageText("Would you like to upgrade ") + manifest.friendlyName + QLatin1Char(' ')
        + packageText("widget current version?");
    if (installerMessageBox(QStringLiteral("Confirm"), question, MessageBoxes::Question) == IDNO) {
        fail(QString()); // the person's answer: no error text
        return false;
    }
    *upgrade = true;
    return true;
}

bool WidgetInstall::readDocuments()
{
    if (!readDocument(app + Catalogue, &catalogue, CatalogueLimit))
        return fail(mainText("Could not open widgets.xml."));
    oldConfigurator = CatalogueIds::entry(catalogue, parser.manifest.uniqueId).attribute(QStringLiteral("Configurator"));
    // The settings block changes when the package brings one, and goes with a forced
    // uninstall of an old version that had one.
    editDefinitions = (isBuiltInConfigurator(parser.manifest.configurator) && !parser.manifest.configuration.isNull())
        || (force && isBuiltInConfigurator(oldConfigurator));
    if ((editDefinitions || isBuiltInConfigurator(parser.manifest.configurator))
        && !readDocument(app + Definitions, &definitions))
        return fail(mainText("Could not open configurators/simple.xml."));
    return true;
}

// A forced upgrade uninstalls the old version inside this install: its files are kept
// aside and its empty folders removed (both come back when the install fails), and its
// settings go once the install has committed. A file or folder that cannot be removed
// fails the install.
bool WidgetInstall::setAsideOldVersion()
{
    // A file another widget's record lists is that widget's, and one the journal cannot
    // keep (no regular file, or behind a link) is left alone (and stays in the record).
    for (const QString &relative : recordedPaths(oldRecord, QStringLiteral("File"))) {
        const QString path = appDir + QLatin1Char('/') + relative;
        const QFileInfo info(path);
        if (!(info.exists() || info.isSymLink()) || info.isDir() || othersFiles.contains(relative.toLower()))
            continue;
        if (journal.keep(relative)) {
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
                return fail(mainText("Could not delete ") + relative);
        } else if (journal.failure() != InstallJournal::NoFailure) {
            return fail(journal.failure() == InstallJournal::NoRoom
                            ? packageText("There is not enough free space to install ") + packagePath
                            : journalWriteError(journal));
        }
    }
    // The old folders left empty go before the new files come, the deepest first (a file
    // of the new version may stand where the old one had a folder); a roll-back makes them
    // again. One that holds something else stays.
    QStringList folders = recordedPaths(oldRecord, QStringLiteral("Directory"));
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &relative : qAsConst(folders)) {
        const QString path = appDir + QLatin1Char('/') + relative;
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink()
            || !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            continue;
        if (!journal.willRemoveFolder(relative))
            return fail(journalWriteError(journal));
        if (::rmdir(QFile::encodeName(path).constData()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            return fail(mainText("Could not delete ") + relative);
    }
    if (!journal.afterCommitRemoveSettings(parser.manifest.uniqueId))
        return fail(journalWriteError(journal));
    return true;
}

// The manifest's Uninstall values may name files the widget makes as it runs; a file that
// is already there and is neither the package's nor its earlier version's is another's,
// and so is one another widget's record lists: its name is dropped.
void WidgetInstall::filterUninstallValues(const QStringList &packageFiles)
{
    QDomDocumentFragment &values = parser.manifest.uninstall;
    if (values.isNull())
        return;
    QSet<QString> own;
    for (const QString &file : packageFiles + recordedPaths(oldRecord, QStringLiteral("File")))
        own.insert(file.toLower());
    CaseInsensitivePath existing;
    QDomElement e = values.firstChildElement(QStringLiteral("File"));
    while (!e.isNull()) {
        const QDomElement next = e.nextSiblingElement(QStringLiteral("File"));
        const QString path = QDir::cleanPath(e.attribute(QStringLiteral("Name")));
        const QString relative = path.mid(appDir.size() + 1).toLower();
        const QFileInfo found(existing.find(path));
        // A file that does not exist yet may still be another's: one its record lists.
        if (((found.exists() || found.isSymLink()) && !own.contains(relative)) || othersFiles.contains(relative)
            || isUnderProviders(relative)) {
            qCWarning(lcInstaller) << "The package's Uninstall section names" << path << ", which is not its own";
            values.removeChild(e);
        }
        e = next;
    }
}

bool WidgetInstall::hasObjectFiles()
{
    for (const QString &file : {parser.manifest.objectFile, parser.manifest.icon}) {
        const QString path = app + QStringLiteral("objects/") + QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!CaseInsensitivePath::isRegularFile(CaseInsensitivePath::resolve(path)))
            return fail(packageText("The package does not hold the file objects/") + file,
                        InstallerErrorKind::PackageFault);
    }
    return true;
}

// The record lists what this install wrote and the manifest's Uninstall values, and also
// what the old version's record listed and is still there (and not another widget's):
// after an upgrade without a forced uninstall the old files stay and are still the
// widget's; after a forced one only what could not be set aside (no regular file) and the
// old folders that hold something stand. A record lists what the install leaves on disk.
void WidgetInstall::completeRecord()
{
    QDomElement root = record.documentElement();
    if (!parser.manifest.uninstall.isNull())
        root.appendChild(record.importNode(parser.manifest.uninstall, true));
    if (oldRecord.isNull())
        return;
    QSet<QString> listed;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed.insert(e.tagName() + QDir::cleanPath(e.attribute(QStringLiteral("Name"))).toLower());
    for (const QString &kind : {QStringLiteral("File"), QStringLiteral("Directory")}) {
        const bool folder = kind == QLatin1String("Directory");
        for (const QString &relative : recordedPaths(oldRecord, kind)) {
            const QString path = appDir + QLatin1Char('/') + relative;
            const QFileInfo info(path);
            const bool there = folder ? info.isDir() && !info.isSymLink()
                                      : (info.exists() || info.isSymLink()) && !info.isDir()
                    && !othersFiles.contains(relative.toLower());
            if (!there || listed.contains(kind + path.toLower()))
                continue;
            listed.insert(kind + path.toLower());
            QDomElement element = record.createElement(kind);
            element.setAttribute(QStringLiteral("Name"), path);
            root.appendChild(element);
        }
    }
}

bool WidgetInstall::writeRecord()
{
    // Where the record is written, so that its paths move with the directory; and the
    // package file it came from, so that the same file is not installed twice over.
    record.documentElement().setAttribute(QStringLiteral("Base"), appDir);
    const QString identity = packageIdentity(packagePath);
    if (!identity.isEmpty())
        record.documentElement().setAttribute(QStringLiteral("Package"), identity);
    const QString file = recordPathOf(parser.manifest.uniqueId);
    QString cause;
    if (!writeJournaled(journal, record, file + QStringLiteral(".tmp"), file, &cause))
        return fail(withCause(mainText("Could not write the uninstall record."), cause));
    return true;
}

bool WidgetInstall::writeDefinitions()
{
    if (!editDefinitions)
        return true;
    const WidgetManifest &manifest = parser.manifest;
    // The widget has one settings block: a new one replaces the old ones, which a forced
    // uninstall removes in any case.
    removeElements(CatalogueIds::elements(definitions, QStringLiteral("UniqueID"), manifest.uniqueId));
    if (isBuiltInConfigurator(manifest.configurator) && !manifest.configuration.isNull()) {
        QDomNode block = definitions.importNode(manifest.configuration, true);
        block.firstChildElement().setAttribute(QStringLiteral("UniqueID"), manifest.uniqueId);
        definitions.documentElement().appendChild(block);
    }
    QString cause;
    if (!writeJournaled(journal, definitions, DefinitionsTemporary, Definitions, &cause))
        return fail(withCause(mainText("Could not write configurators/simple.xml."), cause));
    return true;
}

bool WidgetInstall::writeCatalogue()
{
    const WidgetManifest &manifest = parser.manifest;
    QDomElement root = catalogue.documentElement();
    QDomElement widget;
    if (force) {
        // The old entry went with the old version, its marks (such as Disabled) too.
        removeElements(CatalogueIds::elements(catalogue, QStringLiteral("UniqueId"), manifest.uniqueId));
    } else {
        widget = CatalogueIds::entry(catalogue, manifest.uniqueId);
    }
    if (widget.isNull()) {
        widget = catalogue.createElement(QStringLiteral("Widget"));
        root.appendChild(widget);
    }
    const QList<QPair<const char *, QString>> optional{{"Template", manifest.templateName},
                                                       {"Configurator", manifest.configurator},
                                                       {"DragBoundBox", manifest.dragBoundBox},
                                                       {"About", manifest.about},
                                                       {"SnapKey", manifest.snapKey},
                                                       {"SnapPoints", manifest.snapPoints},
                                                       {"SnapForcedDistance", manifest.snapForcedDistance}};
    for (const auto &attribute : optional) {
        if (!attribute.second.isEmpty())
            widget.setAttribute(QString::fromLatin1(attribute.first), attribute.second);
    }
    widget.setAttribute(QStringLiteral("Version"), manifest.version);
    widget.setAttribute(QStringLiteral("FriendlyName"), manifest.friendlyName);
    widget.setAttribute(QStringLiteral("Widget"), QStringLiteral("objects/") + manifest.objectFile);
    widget.setAttribute(QStringLiteral("Icon"), QStringLiteral("objects/") + manifest.icon);
    widget.setAttribute(QStringLiteral("UniqueId"), manifest.uniqueId);
    QString cause;
    if (!writeJournaled(journal, catalogue, CatalogueTemporary, Catalogue, &cause, CatalogueLimit))
        return fail(withCause(mainText("Could not write widgets.tmp."), cause));
    return true;
}

// The install: nothing but the manifest copy is written until the manifest, the upgrade
// question, the documents and the package's entries have all been checked. From then on
// every step is in the journal, the catalogue is written last, and the journal's commit
// makes the install final; a failure before it, or a process that dies before it, leaves
// exactly what was there.
bool WidgetInstall::run(QHash<QString, ProviderRecord> *providers, const QHash<QString, InstalledWidgetRecord> *widgets,
                        const QString &unfinished)
{
    if (!beginJournal(journal, InstallJournal::Install, QString(), packagePath, unfinished))
        return false;
    if (!journal.willWriteIn(QString())) // the manifest copy
        return fail(journalWriteError(journal));
    InstallJournal::removeStaleTemporaries(appDir);
    if (!readManifest()) {
        rollBack();
        return false;
    }

    WidgetManifest &manifest = parser.manifest;
    if (!parser.error.isEmpty())
        return fail(parser.error, InstallerErrorKind::PackageFault);
    if (manifest.icon.isEmpty() || manifest.objectFile.isEmpty()) {
        // The manifest copy stays until the install window's next run removes it.
        freeRequirements(manifest);
        setInstallerLastError(packageText("Widget definition file does not specify Icon o Widget file."),
                              InstallerErrorKind::PackageFault);
        rollBack();
        return false;
    }
    // Without an id the widget could have no record, and its settings block no owner.
    if (manifest.uniqueId.isEmpty())
        return fail(packageText("Invalid widget install xml (missing UniqueID Value attribute)"),
                    InstallerErrorKind::PackageFault);
    if (!journal.setUniqueId(manifest.uniqueId))
        return fail(journalWriteError(journal));
    const QString recordFile = app + recordPathOf(manifest.uniqueId);
    if (QFileInfo(recordFile).isFile() && !readDocument(recordFile, &oldRecord))
        oldRecord.clear();
    bool upgrade = false;
    if (!upgradeAccepted(widgets, &upgrade))
        return false;
    force = upgrade && manifest.forceUninstall;
    othersFiles = filesOfOtherRecords(manifest.uniqueId, &othersFolders);
    if (!readDocuments())
        return false;

    report(progress, 30);
    for (ProviderRequirement *requirement : qAsConst(manifest.requirements))
        requirement->needsInstall = !providers || needsInstall(*requirement, *providers);
    report(progress, 50);

    // A package writes new files, and replaces only what its earlier version recorded and
    // no other widget's record lists.
    PackageExtractor extractor(appDir, &journal, true);
    QSet<QString> replaceable;
    for (const QString &file : recordedPaths(oldRecord, QStringLiteral("File"))) {
        if (!othersFiles.contains(file.toLower()))
            replaceable.insert(file.toLower());
    }
    // A forced upgrade removes the old folders first: a file may take the place of one.
    if (force) {
        for (const QString &folder : recordedPaths(oldRecord, QStringLiteral("Directory")))
            replaceable.insert(folder.toLower());
    }
    extractor.setReplaceable(replaceable);
    extractor.setReplaceableGoFirst(force);
    extractor.setOthers(othersFiles, othersFolders);
    QString error;
    if (!extractor.plan(packagePath, true, &error))
        return fail(error, extractor.errorKind());
    filterUninstallValues(extractor.plannedFiles());
    if (force && !setAsideOldVersion())
        return false;
    const bool extracted = extractor.extract(record, &error);
    context.brought.unite(extractor.writtenFiles());
    if (!extracted)
        return fail(error, extractor.errorKind());
    if (!hasObjectFiles())
        return false;

    for (ProviderRequirement *requirement : qAsConst(manifest.requirements)) {
        if (requirement->needsInstall && requirementPathAllowed(requirement->packagePath, context))
            installProviderWithin(requirement->packagePath, providers, true, nullptr, context);
    }
    freeRequirements(manifest);
    report(progress, 60);

    completeRecord();
    if (!writeRecord())
        return false;
    report(progress, 80);
    if (!writeDefinitions() || !writeCatalogue())
        return false;
    report(progress, 90);
    if (!journal.commit())
        return fail(journalWriteError(journal));

    // The scratch goes while the journal still stands, which finishes the job after a kill.
    QString leftOver;
    if (!removeInstallerScratch(app + QStringLiteral("manifest.xml")))
        leftOver = mainText("Could not delete ") + QStringLiteral("manifest.xml");
    else if (QFileInfo(app + QStringLiteral("temp")).isDir() && !removeFolderTree(QDir(app + QStringLiteral("temp"))))
        leftOver = mainText("Could not delete ") + QStringLiteral("temp");
    if (force)
        tellConfigurator(oldConfigurator, manifest.uniqueId, false);
    tellConfigurator(manifest.configurator, manifest.uniqueId, true);
    // What the commit left to do and could not be done is done at the next start; the
    // widget is installed, and the person is told what is left.
    if (!leftOver.isEmpty())
        journal.keepForNextStart();
    else if (!journal.finish())
        leftOver = journalProblemText(journal);
    // A provider that failed inside is not reported: the install succeeded.
    setInstallerLastError(leftOver.isEmpty() ? QString()
                                             : leftOver + QLatin1Char('\n') + mainText("The install is finished at the next start."));
    report(progress, 100);
    return true;
}
