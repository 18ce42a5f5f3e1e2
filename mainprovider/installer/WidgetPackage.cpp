#include "WidgetPackage.h"

#include "ArchiveHandle.h"
#include "CaseInsensitivePath.h"
#include "CatalogueIds.h"
#include "IProgressHandler.h"
#include "IWidgetConfigutator.h"
#include "InstallJournal.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerManifestParser.h"
#include "InstallerMessageBox.h"
#include "Installer_p.h"
#include "PackageExtractor.h"
#include "PlatformTypes.h"
#include "PluginsParser.h"
#include "ProviderPackage.h"
#include "ProviderRecord.h"
#include "ProviderRequirement.h"
#include "SettingsFile.h"
#include "StateFile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <unistd.h>

QString configuratorPath(const QString &configurator)
{
    // Written the phone's way, "\" is a separator like "/".
    const QString path = configurator.startsWith(QLatin1Char('\\')) || configurator.startsWith(QLatin1Char('/'))
        ? QString(configurator).replace(QLatin1Char('\\'), QLatin1Char('/'))
        : installerAppPath() + QStringLiteral("configurators/") + configurator;
    return PluginsParser::libraryFile(path);
}

namespace {

const QLatin1String Catalogue("widgets.xml");
const QLatin1String CatalogueTemporary("widgets.tmp");
const QLatin1String Definitions("configurators/simple.xml");
const QLatin1String DefinitionsTemporary("configurators/simple.tmp");

bool isBuiltInConfigurator(const QString &configurator)
{
    return configurator.toLower() == QLatin1String("ksconfigurators.dll");
}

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

QString recordPathOf(const QString &uniqueId)
{
    return QStringLiteral("uninstall/") + uniqueId + QStringLiteral(".xml");
}

// Takes the elements out of their document.
void removeElements(const QList<QDomElement> &elements)
{
    for (QDomElement e : elements)
        e.parentNode().removeChild(e);
}

// The paths a record lists (File and Directory, or only one of them), relative to the
// application directory, resolved inside it, never the installer's own or the layouts.
QStringList recordedPaths(const QDomDocument &record, const QString &kind)
{
    const QString app = appDirAbsolute();
    QStringList paths;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != kind)
            continue;
        const QString path = QDir::cleanPath(e.attribute(QStringLiteral("Name")));
        if (!pathIsInside(path, app))
            continue;
        const QString relative = path.mid(app.size() + 1);
        if (!installerProtectsPath(relative) && !relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            paths << relative;
    }
    return paths;
}

// Writes one of the installer's documents through its temporary, noting both in the
// journal first: the temporary as made, the old file as kept.
bool writeJournaled(InstallJournal &journal, const QDomDocument &document, const QString &temporary,
                    const QString &target, qint64 limit = DocumentLimit)
{
    const QString app = appDirAbsolute() + QLatin1Char('/');
    const bool exists = QFileInfo::exists(app + target);
    return journal.willCreate(temporary) && (exists ? journal.keep(target) : journal.willCreate(target))
        && writeDocument(document, app + temporary, app + target, limit);
}

// Tells a configurator plug-in (not the built-in one) of a widget installed or
// uninstalled. A plug-in that does not load is passed over.
void tellConfigurator(const QString &configurator, const QString &uniqueId, bool installed)
{
    if (configurator.isEmpty() || isBuiltInConfigurator(configurator))
        return;
    QPluginLoader loader(configuratorPath(configurator));
    if (auto *plugin = qobject_cast<IWidgetConfigutator *>(loader.instance())) {
        if (installed)
            plugin->installed(uniqueId);
        else
            plugin->uninstall(uniqueId);
    }
    if (!installed)
        loader.unload();
}

// Begins the journal of an install (of the package `packagePath`) or uninstall; false with
// the last error set to what failed when it cannot be written. `unfinished` is what kept
// the journal of an earlier operation that could not be finished, if that is the reason.
bool beginJournal(InstallJournal &journal, InstallJournal::Kind kind, const QString &uniqueId,
                  const QString &packagePath, const QString &unfinished)
{
    if (journal.begin(kind, uniqueId))
        return true;
    switch (journal.failure()) {
    case InstallJournal::NoFolder:
        setInstallerLastError(mainText("Could not write the uninstall record."));
        break;
    case InstallJournal::NoRoom:
        setInstallerLastError(kind == InstallJournal::Install
                                  ? packageText("There is not enough free space to install ") + packagePath
                                  : mainText("Could not write uninstall/install.journal."));
        break;
    case InstallJournal::NotWritable:
        setInstallerLastError(mainText("Could not write uninstall/install.journal."));
        break;
    case InstallJournal::Unfinished:
        setInstallerLastError(mainText("An earlier install or uninstall could not be finished: ")
                              + (unfinished.isEmpty() ? mainText("it is taken up again at the next start.") : unfinished));
        break;
    default:
        setInstallerLastError(mainText("Another install or uninstall is under way."));
        break;
    }
    return false;
}

// What the journal could not do, as the installer says it: after the commit, what is left
// for the next start; in a roll-back, what is not as it was.
QString journalProblemText(const InstallJournal &journal)
{
    switch (journal.problemKind()) {
    case InstallJournal::SettingsFailed:
        return mainText("Could not remove the settings of ") + journal.problem();
    case InstallJournal::JournalFailed:
        return mainText("Could not write uninstall/install.journal.")
            + (journal.committed() ? QString() : QLatin1Char(' ') + mainText("The roll-back is finished at the next start."));
    case InstallJournal::RemoveFailed:
        if (journal.committed())
            return mainText("Could not delete ") + journal.problem();
        break;
    default:
        break;
    }
    if (!journal.setAsideFolder().isEmpty())
        return mainText("Could not restore %1 as it was; what was kept of it is in %2.")
            .arg(journal.problem(), journal.setAsideFolder());
    return mainText("Could not restore %1 as it was; it is tried again at the next start.").arg(journal.problem());
}

// The steps of an uninstall after its checks, each one done again harmlessly when an
// interrupted uninstall is finished at the next start: the catalogue entry, the settings
// block or the configurator plug-in's part, the files and folders of the record, the
// widget's settings, and the record itself last. A file another widget's record lists is
// that widget's and stays. False, with `error` set, when the catalogue or the definitions
// cannot be written or a file cannot be deleted: the record stays, and with it what is
// left to do.
bool completeUninstall(const QString &uniqueId, QString *error)
{
    const QString app = installerAppPath();
    const QString recordFile = app + recordPathOf(uniqueId);
    QDomDocument record;
    if (!readDocument(recordFile, &record))
        return true; // its last step is done, or there never was one

    QDomDocument catalogue;
    if (!readDocument(app + Catalogue, &catalogue, CatalogueLimit)) {
        *error = mainText("Could not open widgets.xml.");
        return false;
    }
    QString configurator;
    // Every entry of the id goes: a duplicate left behind would become the widget's entry,
    // naming files that are gone.
    const QList<QDomElement> entries = CatalogueIds::elements(catalogue, QStringLiteral("UniqueId"), uniqueId);
    if (!entries.isEmpty()) {
        configurator = entries.first().attribute(QStringLiteral("Configurator"));
        removeElements(entries);
        if (!writeDocument(catalogue, app + CatalogueTemporary, app + Catalogue, CatalogueLimit)) {
            *error = mainText("Could not write widgets.xml.");
            return false;
        }
    }
    // The widget's settings blocks go whatever the catalogue said (an uninstall finished
    // at the next start may find the catalogue entry gone already).
    QDomDocument definitions;
    if (!readDocument(app + Definitions, &definitions)) {
        if (isBuiltInConfigurator(configurator)) {
            *error = mainText("Could not open configurators/simple.xml.");
            return false;
        }
    } else {
        const QList<QDomElement> blocks = CatalogueIds::elements(definitions, QStringLiteral("UniqueID"), uniqueId);
        removeElements(blocks);
        if (!blocks.isEmpty() && !writeDocument(definitions, app + DefinitionsTemporary, app + Definitions)) {
            *error = mainText("Could not write configurators/simple.xml.");
            return false;
        }
    }
    tellConfigurator(configurator, uniqueId, false);
    QString failed;
    if (!removeRecordedPaths(record, filesOfOtherRecords(uniqueId), &failed)) {
        *error = mainText("Could not delete ") + failed;
        return false;
    }
    QSettings settings;
    settings.remove(uniqueId);
    if (!SettingsFile::write(settings)) {
        *error = mainText("Could not remove the settings of ") + uniqueId;
        return false;
    }
    if (!QFile::remove(recordFile) && QFileInfo::exists(recordFile)) {
        *error = mainText("Could not delete ") + recordPathOf(uniqueId);
        return false;
    }
    return true;
}

// Everything one install needs beside its manifest: the journal that undoes it, the
// documents it edits, and what belongs to the widget already.
class WidgetInstall
{
public:
    WidgetInstall(const QString &packagePath, IProgressHandler *progress)
        : packagePath(packagePath), progress(progress), app(installerAppPath()), appDir(appDirAbsolute()),
          journal(appDirAbsolute()), parser(QDir(installerAppPath()))
    {
        record.setContent(QStringLiteral("<Uninstall />"));
        context.journal = &journal;
    }

    bool run(QHash<QString, ProviderRecord> *providers, const QHash<QString, InstalledWidgetRecord> *widgets,
             const QString &unfinished);

private:
    bool readManifest();
    bool fail(const QString &text);
    bool rollBack();
    bool upgradeAccepted(const QHash<QString, InstalledWidgetRecord> *widgets, bool *upgrade);
    bool readDocuments();
    bool setAsideOldVersion();
    void filterUninstallValues(const QStringList &packageFiles);
    bool hasObjectFiles();
    void completeRecord();
    bool writeRecord();
    bool writeDefinitions();
    bool writeCatalogue();

    QString packagePath;
    IProgressHandler *progress;
    QString app;     // ending in "/"
    QString appDir;  // absolute, without a closing "/"
    InstallJournal journal;
    InstallContext context;      // the journal, for the provider packages inside
    InstallerManifestParser parser;
    QDomDocument record;
    QDomDocument oldRecord;      // the widget's record before this install, if any
    QDomDocument catalogue;
    QDomDocument definitions;    // read when they change
    bool editDefinitions = false;
    bool force = false;          // an upgrade that uninstalls the old version first
    QString oldConfigurator;     // the catalogue's configurator of the old version
    QSet<QString> othersFiles;   // files other widgets' records list, relative, lower-cased
    QSet<QString> othersFolders; // folders other widgets' records list, relative, lower-cased
};

bool WidgetInstall::fail(const QString &text)
{
    freeRequirements(parser.manifest);
    setInstallerLastError(text);
    removeFolderTree(QDir(app + QStringLiteral("temp")));
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    report(progress, 20);
    rollBack();
    report(progress, 0);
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
    bool found = archiveFindEntry(archive, u"manifest.xml", true, &manifestIndex, &manifestEntry) == ArchiveSuccess
        && !(manifestEntry.attributes & ArchiveEntry::Directory);
    const bool tooLarge = found && (manifestEntry.uncompressedSize < 0 || manifestEntry.uncompressedSize > ManifestLimit);
    found = found && !tooLarge && archiveExtractToFile(archive, manifestIndex, u"manifest.xml") == ArchiveSuccess;
    archiveClose(archive);
    if (tooLarge) {
        setInstallerLastError(packageText("Invalid widget install xml (larger than 1 MB)"));
        return false;
    }
    if (!found) {
        setInstallerLastError(packageText("Could not get manifest.xml from ") + packagePath);
        removeInstallerScratch(app + QStringLiteral("manifest.xml"));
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
    if (!sameFileName(installed->iconPath, manifest.icon) || !sameFileName(installed->objectPath, manifest.objectFile)
        || installedVersion > manifest.version) {
        fail(installedVersion > manifest.version
                 ? packageText("There is another widget with the same ID and higher version already installed.")
                 : packageText("There is another widget with the same ID already installed."));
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
    const QString journalError = mainText("Could not write uninstall/install.journal.");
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
                            : journalError);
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
            return fail(journalError);
        if (::rmdir(QFile::encodeName(path).constData()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            return fail(mainText("Could not delete ") + relative);
    }
    if (!journal.afterCommitRemoveSettings(parser.manifest.uniqueId))
        return fail(mainText("Could not write uninstall/install.journal."));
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
    QDomElement e = values.firstChildElement(QStringLiteral("File"));
    while (!e.isNull()) {
        const QDomElement next = e.nextSiblingElement(QStringLiteral("File"));
        const QString path = QDir::cleanPath(e.attribute(QStringLiteral("Name")));
        const QString relative = path.mid(appDir.size() + 1).toLower();
        const QFileInfo existing(CaseInsensitivePath::resolve(path));
        // A file that does not exist yet may still be another's: one its record lists.
        if (((existing.exists() || existing.isSymLink()) && !own.contains(relative)) || othersFiles.contains(relative)) {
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
            return fail(packageText("The package does not hold the file objects/") + file);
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
    const QString file = recordPathOf(parser.manifest.uniqueId);
    if (!writeJournaled(journal, record, file + QStringLiteral(".tmp"), file))
        return fail(mainText("Could not write the uninstall record."));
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
    if (!writeJournaled(journal, definitions, DefinitionsTemporary, Definitions))
        return fail(mainText("Could not write configurators/simple.xml."));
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
    if (!writeJournaled(journal, catalogue, CatalogueTemporary, Catalogue, CatalogueLimit))
        return fail(mainText("Could not write widgets.tmp."));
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
        return fail(mainText("Could not write uninstall/install.journal."));
    InstallJournal::removeStaleTemporaries(appDir);
    if (!readManifest()) {
        rollBack();
        return false;
    }

    WidgetManifest &manifest = parser.manifest;
    if (!parser.error.isEmpty())
        return fail(parser.error);
    if (manifest.icon.isEmpty() || manifest.objectFile.isEmpty()) {
        // The manifest copy stays until the install window's next run removes it.
        freeRequirements(manifest);
        setInstallerLastError(packageText("Widget definition file does not specify Icon o Widget file."));
        rollBack();
        return false;
    }
    // Without an id the widget could have no record, and its settings block no owner.
    if (manifest.uniqueId.isEmpty())
        return fail(packageText("Invalid widget install xml (missing UniqueID Value attribute)"));
    if (!journal.setUniqueId(manifest.uniqueId))
        return fail(mainText("Could not write uninstall/install.journal."));
    bool upgrade = false;
    if (!upgradeAccepted(widgets, &upgrade))
        return false;
    force = upgrade && manifest.forceUninstall;
    const QString recordFile = app + recordPathOf(manifest.uniqueId);
    if (QFileInfo(recordFile).isFile() && !readDocument(recordFile, &oldRecord))
        oldRecord.clear();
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
    extractor.setOthers(othersFiles, othersFolders);
    QString error;
    if (!extractor.plan(packagePath, true, &error))
        return fail(error);
    filterUninstallValues(extractor.plannedFiles());
    if (force && !setAsideOldVersion())
        return false;
    const bool extracted = extractor.extract(record, &error);
    context.brought.unite(extractor.writtenFiles());
    if (!extracted)
        return fail(error);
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
        return fail(mainText("Could not write uninstall/install.journal."));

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

// Finds an install or uninstall cut short and undoes or finishes it; empty when all is
// done, else what could not be done (the journal then stays for the next start).
QString recoverJournal()
{
    if (installerAppPath().isEmpty())
        return QString();
    const QString app = installerAppPath();
    std::unique_ptr<InstallJournal> journal = InstallJournal::adopt(appDirAbsolute());
    if (!journal) {
        // Kept files whose journal is gone are nobody's: a journal of no steps drops them
        // under the journal's lock.
        const QFileInfo kept(app + QStringLiteral("uninstall/install.kept"));
        InstallJournal empty(appDirAbsolute());
        if ((kept.exists() || kept.isSymLink()) && empty.begin(InstallJournal::Install))
            empty.rollBack();
        return QString();
    }
    // The scratch goes while the journal still stands (and holds off other installs):
    // should this run be cut short too, or a deletion fail, the next one finds it still to
    // do.
    QString problem;
    for (const char *scratch : {"manifest.xml", "pvmanifest.xml"}) {
        if (!removeInstallerScratch(app + QLatin1String(scratch)) && problem.isEmpty())
            problem = mainText("Could not delete ") + QLatin1String(scratch);
    }
    if (QFileInfo(app + QStringLiteral("temp")).isDir() && !removeFolderTree(QDir(app + QStringLiteral("temp")))
        && problem.isEmpty())
        problem = mainText("Could not delete ") + QStringLiteral("temp");
    if (!problem.isEmpty()) {
        journal->keepForNextStart();
    } else if (journal->kind() == InstallJournal::Uninstall && journal->committed() && !journal->uniqueId().isEmpty()) {
        QString error;
        if (!completeUninstall(journal->uniqueId(), &error)) {
            problem = error;
            journal->keepForNextStart();
        } else if (!journal->finish()) {
            problem = journalProblemText(*journal);
        }
    } else if (journal->committed() && journal->kind() == InstallJournal::Install) {
        if (!journal->finish())
            problem = journalProblemText(*journal);
    } else if (!journal->rollBack()) {
        // Without its commit nothing of an uninstall was done.
        problem = journalProblemText(*journal);
        if (!journal->setAsideFolder().isEmpty()) {
            // What can never be put back is said once; the journal no longer holds up the
            // installer.
            qCWarning(lcInstaller) << "An install cut short could not be undone wholly:" << problem;
            installerMessageBox(QStringLiteral("Install Error"), problem, MessageBoxes::Information);
            return QString();
        }
    }
    if (!problem.isEmpty())
        qCWarning(lcInstaller) << "An install or uninstall cut short cannot be finished:" << problem;
    return problem;
}

} // namespace

bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord> *providers,
                          const QHash<QString, InstalledWidgetRecord> *widgets, IProgressHandler *progress)
{
    setInstallerLastError(QString());
    const QString unfinished = recoverJournal();
    QFile::remove(installerAppPath() + QStringLiteral("uninst.xml"));
    WidgetInstall install(packagePath, progress);
    return install.run(providers, widgets, unfinished);
}

bool uninstallWidget(const QString &uniqueId)
{
    setInstallerLastError(QString());
    const QString unfinished = recoverJournal();
    // The id becomes a path and a settings group: only ids an install accepts have records.
    const QString app = installerAppPath();
    const QString recordFile = app + recordPathOf(uniqueId);
    if (!installerAcceptsUniqueId(uniqueId) || !QFileInfo(recordFile).isFile()) {
        setInstallerLastError(mainText("This widget cannot be uninstalled."));
        return false;
    }
    // Every file is read before anything changes: a failure here changes nothing.
    QDomDocument record;
    if (!readDocument(recordFile, &record)) {
        setInstallerLastError(mainText("Could not open ") + uniqueId + QStringLiteral(".xml"));
        return false;
    }
    QDomDocument catalogue;
    if (!readDocument(app + Catalogue, &catalogue, CatalogueLimit)) {
        setInstallerLastError(mainText("Could not open widgets.xml."));
        return false;
    }
    const QDomElement entry = CatalogueIds::entry(catalogue, uniqueId);
    QDomDocument definitions;
    if (!entry.isNull() && isBuiltInConfigurator(entry.attribute(QStringLiteral("Configurator")))
        && !readDocument(app + Definitions, &definitions)) {
        setInstallerLastError(mainText("Could not open configurators/simple.xml."));
        return false;
    }

    // Once committed, an uninstall is finished: what fails now keeps the journal, and the
    // next start takes it up again until every step is done.
    InstallJournal journal(appDirAbsolute());
    if (!beginJournal(journal, InstallJournal::Uninstall, uniqueId, QString(), unfinished))
        return false;
    if (!journal.commit()) {
        journal.rollBack();
        setInstallerLastError(mainText("Could not write uninstall/install.journal."));
        return false;
    }
    QString error;
    if (!completeUninstall(uniqueId, &error))
        journal.keepForNextStart();
    else if (!journal.finish())
        error = journalProblemText(journal);
    if (!error.isEmpty()) {
        qCWarning(lcInstaller) << "The uninstall of" << uniqueId << "is finished at the next start:" << error;
        setInstallerLastError(error + QLatin1Char('\n') + mainText("The uninstall is finished at the next start."));
        return false;
    }
    return true;
}

void recoverInterruptedInstall()
{
    recoverJournal();
}
