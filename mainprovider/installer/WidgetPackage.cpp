#include "WidgetPackage.h"

#include "ArchiveHandle.h"
#include "CaseInsensitivePath.h"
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

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSettings>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include <cmath>

QString configuratorPath(const QString &configurator)
{
    // Written the phone's way, "\" is a separator like "/".
    const QString path = configurator.startsWith(QLatin1Char('\\')) || configurator.startsWith(QLatin1Char('/'))
        ? QString(configurator).replace(QLatin1Char('\\'), QLatin1Char('/'))
        : installerAppPath() + QStringLiteral("configurators/") + configurator;
    return PluginsParser::libraryFile(path);
}

namespace {

// A manifest is a short description: a larger one is refused before it is read.
constexpr int ManifestLimit = 1024 * 1024;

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

bool needsInstall(const ProviderRequirement &requirement, const QHash<QString, ProviderRecord *> &providers)
{
    const ProviderRecord *installed = providers.value(requirement.file.toLower());
    if (!installed)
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

// The root's children `Widget` whose attribute `key` is `uniqueId`.
QList<QDomElement> widgetElements(const QDomDocument &document, const QString &key, const QString &uniqueId)
{
    QList<QDomElement> found;
    for (QDomElement e = document.documentElement().firstChildElement(QStringLiteral("Widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Widget"))) {
        if (e.attribute(key) == uniqueId)
            found << e;
    }
    return found;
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
                    const QString &target)
{
    const QString app = appDirAbsolute() + QLatin1Char('/');
    const bool exists = QFileInfo::exists(app + target);
    return journal.willCreate(temporary) && (exists ? journal.keep(target) : journal.willCreate(target))
        && writeDocument(document, app + temporary, app + target);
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

// Begins the journal of an install or uninstall; false with the last error set when it
// cannot be written.
bool beginJournal(InstallJournal &journal, InstallJournal::Kind kind, const QString &uniqueId)
{
    if (journal.begin(kind, uniqueId))
        return true;
    if (!QFileInfo(installerAppPath() + QStringLiteral("uninstall")).isDir())
        setInstallerLastError(mainText("Could not write the uninstall record."));
    else
        setInstallerLastError(mainText("Another install or uninstall is under way."));
    return false;
}

// The steps of an uninstall after its checks, each one done again harmlessly when an
// interrupted uninstall is finished at the next start: the catalogue entry, the settings
// block or the configurator plug-in's part, the files and folders of the record, the
// widget's settings, and the record itself last. False, with `error` set, when the
// catalogue or the definitions cannot be written.
bool completeUninstall(const QString &uniqueId, QString *error)
{
    const QString app = installerAppPath();
    const QString recordFile = app + recordPathOf(uniqueId);
    QDomDocument record;
    if (!readDocument(recordFile, &record))
        return true; // its last step is done, or there never was one

    QDomDocument catalogue;
    if (!readDocument(app + Catalogue, &catalogue)) {
        *error = mainText("Could not open widgets.xml.");
        return false;
    }
    QString configurator;
    const QList<QDomElement> entries = widgetElements(catalogue, QStringLiteral("UniqueId"), uniqueId);
    if (!entries.isEmpty()) {
        configurator = entries.first().attribute(QStringLiteral("Configurator"));
        catalogue.documentElement().removeChild(entries.first());
        if (!writeDocument(catalogue, app + CatalogueTemporary, app + Catalogue)) {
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
        const QList<QDomElement> blocks = widgetElements(definitions, QStringLiteral("UniqueID"), uniqueId);
        for (const QDomElement &block : blocks)
            definitions.documentElement().removeChild(block);
        if (!blocks.isEmpty() && !writeDocument(definitions, app + DefinitionsTemporary, app + Definitions)) {
            *error = mainText("Could not write configurators/simple.xml.");
            return false;
        }
    }
    tellConfigurator(configurator, uniqueId, false);
    rollBackFromRecord(record);
    QSettings().remove(uniqueId);
    QFile::remove(recordFile);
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
    }

    bool run(QHash<QString, ProviderRecord *> *providers, QHash<QString, InstalledWidgetRecord *> *widgets);

private:
    bool readManifest();
    bool fail(const QString &text);
    bool upgradeAccepted(QHash<QString, InstalledWidgetRecord *> *widgets, bool *upgrade);
    bool readDocuments();
    void setAsideOldVersion();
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
    InstallerManifestParser parser;
    QDomDocument record;
    QDomDocument oldRecord;      // the widget's record before this install, if any
    QDomDocument catalogue;
    QDomDocument definitions;    // read when they change
    bool editDefinitions = false;
    bool force = false;          // an upgrade that uninstalls the old version first
    QString oldConfigurator;     // the catalogue's configurator of the old version
};

bool WidgetInstall::fail(const QString &text)
{
    freeRequirements(parser.manifest);
    setInstallerLastError(text);
    removeFolderTree(QDir(app + QStringLiteral("temp")));
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    report(progress, 20);
    journal.rollBack();
    report(progress, 0);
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

    QFile file(app + QStringLiteral("manifest.xml"));
    if (file.open(QIODevice::ReadOnly)) {
        QXmlInputSource source(&file);
        QXmlSimpleReader reader;
        reader.setContentHandler(&parser);
        reader.parse(&source);
    }
    report(progress, 20);
    return true;
}

bool WidgetInstall::upgradeAccepted(QHash<QString, InstalledWidgetRecord *> *widgets, bool *upgrade)
{
    const WidgetManifest &manifest = parser.manifest;
    *upgrade = false;
    if (!widgets || !widgets->contains(manifest.uniqueId))
        return true;
    const InstalledWidgetRecord *installed = widgets->value(manifest.uniqueId);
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
    if (!readDocument(app + Catalogue, &catalogue))
        return fail(mainText("Could not open widgets.xml."));
    const QList<QDomElement> entries = widgetElements(catalogue, QStringLiteral("UniqueId"), parser.manifest.uniqueId);
    if (!entries.isEmpty())
        oldConfigurator = entries.first().attribute(QStringLiteral("Configurator"));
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
// aside (and come back when the install fails), its folders and settings go once the
// install has committed.
void WidgetInstall::setAsideOldVersion()
{
    for (const QString &relative : recordedPaths(oldRecord, QStringLiteral("File"))) {
        const QString path = appDir + QLatin1Char('/') + relative;
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !info.isDir() && journal.keep(relative))
            QFile::remove(path);
    }
    for (const QString &relative : recordedPaths(oldRecord, QStringLiteral("Directory")))
        journal.afterCommitRemoveFolder(relative);
    journal.afterCommitRemoveSettings(parser.manifest.uniqueId);
}

// The manifest's Uninstall values may name files the widget makes as it runs; a file that
// is already there and is neither the package's nor its earlier version's is another's,
// and its name is dropped.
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
        const QFileInfo existing(CaseInsensitivePath::resolve(path));
        if ((existing.exists() || existing.isSymLink()) && !own.contains(path.mid(appDir.size() + 1).toLower())) {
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

// The record lists what this install wrote and the manifest's Uninstall values; after an
// upgrade without a forced uninstall it also keeps what the old version's record listed,
// since those files stay and are still the widget's. After a forced one only the old
// folders stay listed, as the new files may land in them.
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
        if (force && kind == QLatin1String("File"))
            continue;
        for (const QString &relative : recordedPaths(oldRecord, kind)) {
            const QString path = appDir + QLatin1Char('/') + relative;
            if (listed.contains(kind + path.toLower()))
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
    for (const QDomElement &block : widgetElements(definitions, QStringLiteral("UniqueID"), manifest.uniqueId))
        definitions.documentElement().removeChild(block);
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
    QList<QDomElement> entries = widgetElements(catalogue, QStringLiteral("UniqueId"), manifest.uniqueId);
    QDomElement widget;
    if (force) {
        // The old entry went with the old version, its marks (such as Disabled) too.
        for (const QDomElement &entry : entries)
            root.removeChild(entry);
    } else if (!entries.isEmpty()) {
        widget = entries.first();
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
    if (!writeJournaled(journal, catalogue, CatalogueTemporary, Catalogue))
        return fail(mainText("Could not write widgets.tmp."));
    return true;
}

// The install: nothing but the manifest copy is written until the manifest, the upgrade
// question, the documents and the package's entries have all been checked. From then on
// every step is in the journal, the catalogue is written last, and the journal's commit
// makes the install final; a failure before it, or a process that dies before it, leaves
// exactly what was there.
bool WidgetInstall::run(QHash<QString, ProviderRecord *> *providers, QHash<QString, InstalledWidgetRecord *> *widgets)
{
    if (!beginJournal(journal, InstallJournal::Install, QString()))
        return false;
    // The requirements' manifests named directly must come from this install's packages,
    // and the provider packages tell the journal where they write.
    struct Scope
    {
        explicit Scope(InstallJournal *journal)
        {
            beginBroughtFiles();
            setCurrentInstallJournal(journal);
        }
        ~Scope()
        {
            setCurrentInstallJournal(nullptr);
            endBroughtFiles();
        }
    } scope(&journal);
    journal.willWriteIn(QString()); // the manifest copy
    InstallJournal::removeStaleTemporaries(appDir);
    if (!readManifest()) {
        journal.rollBack();
        return false;
    }

    WidgetManifest &manifest = parser.manifest;
    if (!parser.error.isEmpty())
        return fail(parser.error);
    if (manifest.icon.isEmpty() || manifest.objectFile.isEmpty()) {
        // The manifest copy stays until the install window's next run removes it.
        freeRequirements(manifest);
        setInstallerLastError(packageText("Widget definition file does not specify Icon o Widget file."));
        journal.rollBack();
        return false;
    }
    // Without an id the widget could have no record, and its settings block no owner.
    if (manifest.uniqueId.isEmpty())
        return fail(packageText("Invalid widget install xml (missing UniqueID Value attribute)"));
    journal.setUniqueId(manifest.uniqueId);
    bool upgrade = false;
    if (!upgradeAccepted(widgets, &upgrade))
        return false;
    force = upgrade && manifest.forceUninstall;
    const QString recordFile = app + recordPathOf(manifest.uniqueId);
    if (QFileInfo(recordFile).isFile() && !readDocument(recordFile, &oldRecord))
        oldRecord.clear();
    if (!readDocuments())
        return false;

    report(progress, 30);
    for (ProviderRequirement *requirement : qAsConst(manifest.requirements))
        requirement->needsInstall = !providers || needsInstall(*requirement, *providers);
    report(progress, 50);

    // A package writes new files, and replaces only what its earlier version recorded.
    PackageExtractor extractor(appDir, &journal, true);
    QSet<QString> replaceable;
    for (const QString &file : recordedPaths(oldRecord, QStringLiteral("File")))
        replaceable.insert(file.toLower());
    extractor.setReplaceable(replaceable);
    QString error;
    if (!extractor.plan(packagePath, true, &error))
        return fail(error);
    filterUninstallValues(extractor.plannedFiles());
    if (force)
        setAsideOldVersion();
    extractor.extract(record);
    if (!hasObjectFiles())
        return false;

    for (ProviderRequirement *requirement : qAsConst(manifest.requirements)) {
        if (requirement->needsInstall && requirementPathAllowed(requirement->packagePath))
            installProvider(requirement->packagePath, providers, true, nullptr);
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
        return fail(mainText("Could not write the uninstall record."));

    // The scratch goes while the journal still stands, which finishes the job after a kill.
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    if (QFileInfo(app + QStringLiteral("temp")).isDir())
        removeFolderTree(QDir(app + QStringLiteral("temp")));
    if (force)
        tellConfigurator(oldConfigurator, manifest.uniqueId, false);
    tellConfigurator(manifest.configurator, manifest.uniqueId, true);
    journal.finish();
    // A provider that failed inside is not reported: the install succeeded.
    setInstallerLastError(QString());
    report(progress, 100);
    return true;
}

} // namespace

bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord *> *providers,
                          QHash<QString, InstalledWidgetRecord *> *widgets, IProgressHandler *progress)
{
    setInstallerLastError(QString());
    recoverInterruptedInstall();
    QFile::remove(installerAppPath() + QStringLiteral("uninst.xml"));
    WidgetInstall install(packagePath, progress);
    return install.run(providers, widgets);
}

bool uninstallWidget(const QString &uniqueId)
{
    setInstallerLastError(QString());
    recoverInterruptedInstall();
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
    if (!readDocument(app + Catalogue, &catalogue)) {
        setInstallerLastError(mainText("Could not open widgets.xml."));
        return false;
    }
    const QList<QDomElement> entries = widgetElements(catalogue, QStringLiteral("UniqueId"), uniqueId);
    QDomDocument definitions;
    if (!entries.isEmpty() && isBuiltInConfigurator(entries.first().attribute(QStringLiteral("Configurator")))
        && !readDocument(app + Definitions, &definitions)) {
        setInstallerLastError(mainText("Could not open configurators/simple.xml."));
        return false;
    }

    // Once begun, an uninstall is finished, at the next start if need be.
    InstallJournal journal(appDirAbsolute());
    if (!beginJournal(journal, InstallJournal::Uninstall, uniqueId))
        return false;
    QString error;
    const bool done = completeUninstall(uniqueId, &error);
    journal.finish();
    if (!done)
        setInstallerLastError(error);
    return done;
}

void recoverInterruptedInstall()
{
    if (installerAppPath().isEmpty())
        return;
    std::unique_ptr<InstallJournal> journal = InstallJournal::adopt(appDirAbsolute());
    if (!journal)
        return;
    if (journal->kind() == InstallJournal::Uninstall) {
        QString error;
        if (installerAcceptsUniqueId(journal->uniqueId()) && !completeUninstall(journal->uniqueId(), &error))
            qCWarning(lcInstaller) << "The uninstall of" << journal->uniqueId() << "cannot be finished:" << error;
        journal->finish();
    } else if (journal->committed()) {
        journal->finish();
    } else {
        journal->rollBack();
    }
    const QString app = installerAppPath();
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    removeInstallerScratch(app + QStringLiteral("pvmanifest.xml"));
    if (QFileInfo(app + QStringLiteral("temp")).isDir())
        removeFolderTree(QDir(app + QStringLiteral("temp")));
}
