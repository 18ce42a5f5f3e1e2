#include "WidgetPackage.h"

#include "ArchiveHandle.h"
#include "IProgressHandler.h"
#include "IWidgetConfigutator.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerManifestParser.h"
#include "InstallerMessageBox.h"
#include "Installer_p.h"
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

QString configuratorPath(const QString &configurator)
{
    // Written the phone's way, "\" is a separator like "/".
    const QString path = configurator.startsWith(QLatin1Char('\\')) || configurator.startsWith(QLatin1Char('/'))
        ? QString(configurator).replace(QLatin1Char('\\'), QLatin1Char('/'))
        : installerAppPath() + QStringLiteral("configurators/") + configurator;
    return PluginsParser::libraryFile(path);
}

namespace {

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

// Adds the widget's settings block to configurators/simple.xml, or tells its own
// configurator plug-in. False, with the last error set, when the definitions file cannot
// be read or written.
bool installConfigurator(const WidgetManifest &manifest)
{
    if (manifest.configurator.isEmpty())
        return true;
    if (!isBuiltInConfigurator(manifest.configurator)) {
        QPluginLoader loader(configuratorPath(manifest.configurator));
        if (auto *configurator = qobject_cast<IWidgetConfigutator *>(loader.instance()))
            configurator->installed(manifest.uniqueId);
        return true;
    }
    const QString app = installerAppPath();
    QDomDocument definitions;
    if (!readDocument(app + QStringLiteral("configurators/simple.xml"), &definitions)) {
        setInstallerLastError(mainText("Could not open configurators/simple.xml."));
        return false;
    }
    if (!manifest.configuration.isNull()) {
        QDomNode block = definitions.importNode(manifest.configuration, true);
        block.firstChildElement().setAttribute(QStringLiteral("UniqueID"), manifest.uniqueId);
        definitions.documentElement().appendChild(block);
    }
    if (!writeDocument(definitions, app + QStringLiteral("configurators/simple.tmp"),
                       app + QStringLiteral("configurators/simple.xml"))) {
        setInstallerLastError(mainText("Could not write configurators/simple.xml."));
        return false;
    }
    return true;
}

// The catalogue entry of the widget, added or brought up to date.
bool updateCatalogue(const WidgetManifest &manifest, IProgressHandler *progress, QString *error)
{
    const QString app = installerAppPath();
    QDomDocument catalogue;
    if (!readDocument(app + QStringLiteral("widgets.xml"), &catalogue)) {
        *error = mainText("Could not open widgets.xml.");
        return false;
    }
    report(progress, 80);
    QDomElement root = catalogue.documentElement();
    QDomElement widget;
    for (QDomElement e = root.firstChildElement(QStringLiteral("Widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Widget"))) {
        if (e.attribute(QStringLiteral("UniqueId")) == manifest.uniqueId) {
            widget = e;
            break;
        }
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
    if (!writeDocument(catalogue, app + QStringLiteral("widgets.tmp"), app + QStringLiteral("widgets.xml"))) {
        *error = mainText("Could not write widgets.tmp.");
        return false;
    }
    return true;
}

} // namespace

bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord *> *providers,
                          QHash<QString, InstalledWidgetRecord *> *widgets, IProgressHandler *progress)
{
    setInstallerLastError(QString());
    // The requirements' manifests named directly must come from this install's packages.
    struct BroughtFilesScope
    {
        BroughtFilesScope() { beginBroughtFiles(); }
        ~BroughtFilesScope() { endBroughtFiles(); }
    } broughtFiles;
    const QString app = installerAppPath();
    QFile::remove(app + QStringLiteral("uninst.xml"));
    QDomDocument record;
    record.setContent(QStringLiteral("<Uninstall />"));

    int count = 0;
    ArchiveHandle *archive = openPackage(packagePath, &count);
    if (!archive)
        return false;
    archiveSetBaseDirectory(archive, QDir::cleanPath(QDir(app).absolutePath()).toStdU16String());
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    int manifestIndex = -1;
    ArchiveEntry manifestEntry;
    // Names are case-sensitive here: the manifest lands under its fixed name. It is a
    // file: an entry of that name marked as a folder is none.
    const bool manifestFound =
        archiveFindEntry(archive, u"manifest.xml", true, &manifestIndex, &manifestEntry) == ArchiveSuccess
        && !(manifestEntry.attributes & ArchiveEntry::Directory)
        && archiveExtractToFile(archive, manifestIndex, u"manifest.xml") == ArchiveSuccess;
    archiveClose(archive);
    if (!manifestFound) {
        setInstallerLastError(packageText("Could not get manifest.xml from ") + packagePath);
        removeInstallerScratch(app + QStringLiteral("manifest.xml"));
        return false;
    }
    report(progress, 10);

    InstallerManifestParser parser{QDir(app)};
    {
        QFile file(app + QStringLiteral("manifest.xml"));
        if (file.open(QIODevice::ReadOnly)) {
            QXmlInputSource source(&file);
            QXmlSimpleReader reader;
            reader.setContentHandler(&parser);
            reader.parse(&source);
        }
    }
    WidgetManifest &manifest = parser.manifest;
    report(progress, 20);

    QString error;
    bool failed = false;
    if (!parser.error.isEmpty()) {
        error = parser.error;
        failed = true;
    } else if (manifest.icon.isEmpty() || manifest.objectFile.isEmpty()) {
        setInstallerLastError(packageText("Widget definition file does not specify Icon o Widget file."));
        freeRequirements(manifest);
        return false;
    }

    if (!failed && widgets && widgets->contains(manifest.uniqueId)) {
        const InstalledWidgetRecord *installed = widgets->value(manifest.uniqueId);
        const float installedVersion = installed->version.toFloat();
        if (sameFileName(installed->iconPath, manifest.icon) && sameFileName(installed->objectPath, manifest.objectFile)
            && installedVersion <= manifest.version) {
            const QString question = packageText("Would you like to upgrade ") + manifest.friendlyName
                + QLatin1Char(' ') + packageText("widget current version?");
            if (installerMessageBox(QStringLiteral("Confirm"), question, MessageBoxes::Question) == IDNO) {
                failed = true; // refused: no error text
            } else if (manifest.forceUninstall) {
                uninstallWidget(manifest.uniqueId);
            }
        } else {
            error = installedVersion > manifest.version
                ? packageText("There is another widget with the same ID and higher version already installed.")
                : packageText("There is another widget with the same ID already installed.");
            failed = true;
        }
    }

    if (!failed) {
        report(progress, 30);
        for (ProviderRequirement *requirement : qAsConst(manifest.requirements))
            requirement->needsInstall = !providers || needsInstall(*requirement, *providers);
        report(progress, 50);
        extractPackageWithRecord(packagePath, record, QDir(app));
        for (ProviderRequirement *requirement : qAsConst(manifest.requirements)) {
            if (requirement->needsInstall && requirementPathAllowed(requirement->packagePath))
                installProvider(requirement->packagePath, providers, true, nullptr);
        }
        freeRequirements(manifest);
        report(progress, 60);
        failed = !updateCatalogue(manifest, progress, &error);
    }
    if (!failed) {
        report(progress, 90);
        if (!manifest.uninstall.isNull())
            record.documentElement().appendChild(record.importNode(manifest.uninstall, true));
        const QString recordFile = QDir::cleanPath(QDir(app).absolutePath()) + QStringLiteral("/uninstall/")
            + manifest.uniqueId + QStringLiteral(".xml");
        if (!writeDocument(record, recordFile + QStringLiteral(".tmp"), recordFile)) {
            error = mainText("Could not write the uninstall record.");
            failed = true;
        }
    }
    freeRequirements(manifest);

    if (failed) {
        setInstallerLastError(error);
        removeFolderTree(QDir(app + QStringLiteral("temp")));
        removeInstallerScratch(app + QStringLiteral("manifest.xml"));
        report(progress, 20);
        rollBackFromRecord(record);
        report(progress, 0);
        return false;
    }

    // The catalogue entry and the record stay when the configurator cannot be set up.
    if (!installConfigurator(manifest))
        return false;
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    // A provider that failed inside is not reported: the install succeeded.
    setInstallerLastError(QString());
    report(progress, 100);
    if (QFileInfo(app + QStringLiteral("temp")).isDir())
        removeFolderTree(QDir(app + QStringLiteral("temp")));
    return true;
}

bool uninstallWidget(const QString &uniqueId)
{
    setInstallerLastError(QString());
    // The id becomes a path and a settings group: only ids an install accepts have records.
    const QString app = installerAppPath();
    const QString recordFile = app + QStringLiteral("uninstall/") + uniqueId + QStringLiteral(".xml");
    if (!installerAcceptsUniqueId(uniqueId) || !QFileInfo(recordFile).isFile()) {
        setInstallerLastError(mainText("This widget cannot be uninstalled."));
        return false;
    }
    QDomDocument record;
    if (!readDocument(recordFile, &record)) {
        setInstallerLastError(mainText("Could not open ") + uniqueId + QStringLiteral(".xml"));
        return false;
    }
    rollBackFromRecord(record);

    QDomDocument catalogue;
    if (!readDocument(app + QStringLiteral("widgets.xml"), &catalogue)) {
        setInstallerLastError(mainText("Could not open widgets.xml."));
        return false;
    }
    QString configurator;
    QDomElement root = catalogue.documentElement();
    for (QDomElement e = root.firstChildElement(QStringLiteral("Widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Widget"))) {
        if (e.attribute(QStringLiteral("UniqueId")) == uniqueId) {
            configurator = e.attribute(QStringLiteral("Configurator"));
            root.removeChild(e);
            break;
        }
    }
    if (!writeDocument(catalogue, app + QStringLiteral("widgets.tmp"), app + QStringLiteral("widgets.xml"))) {
        setInstallerLastError(mainText("Could not write widgets.xml."));
        return false;
    }

    if (!configurator.isEmpty() && isBuiltInConfigurator(configurator)) {
        QDomDocument definitions;
        if (!readDocument(app + QStringLiteral("configurators/simple.xml"), &definitions)) {
            setInstallerLastError(mainText("Could not open configurators/simple.xml."));
            return false;
        }
        QDomElement definitionsRoot = definitions.documentElement();
        for (QDomElement e = definitionsRoot.firstChildElement(QStringLiteral("Widget")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Widget"))) {
            if (e.attribute(QStringLiteral("UniqueID")) == uniqueId) {
                definitionsRoot.removeChild(e);
                break;
            }
        }
        if (!writeDocument(definitions, app + QStringLiteral("configurators/simple.tmp"),
                           app + QStringLiteral("configurators/simple.xml"))) {
            setInstallerLastError(mainText("Could not write configurators/simple.xml."));
            return false;
        }
    } else if (!configurator.isEmpty()) {
        QPluginLoader loader(configuratorPath(configurator));
        if (auto *plugin = qobject_cast<IWidgetConfigutator *>(loader.instance()))
            plugin->uninstall(uniqueId);
        loader.unload();
    }

    QFile::remove(recordFile);
    QSettings().remove(uniqueId);
    return true;
}
