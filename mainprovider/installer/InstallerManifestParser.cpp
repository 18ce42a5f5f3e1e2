/*
 * Turns the SAX events of a manifest into a WidgetManifest: startElement reads and checks the
 * WidgetDefinition, Widget, UniqueID and Requires elements, and fail stores the first error and
 * stops the reader by returning false. A Configuration or Uninstall element switches startElement
 * into a mode in which later elements are copied into a fragment owned by the parser's document,
 * until endElement sees the matching closing tag. The ids that Configuration names are checked
 * against the unique id both while they are gathered and when UniqueID is read, so either may come
 * first in the manifest. Uninstall paths are filtered, then made absolute under the application
 * directory.
 */
#include "InstallerManifestParser.h"

#include "Installer.h"
#include "Installer_p.h"
#include "ProviderRequirement.h"

#include <QStringList>

#include <cmath>

namespace {

// Names, descriptions and file names of the catalogue entry are short texts.
constexpr int AttributeLimit = 4096;

// An Icon or Widget value stays in "objects/" once joined to it and cleaned.
bool staysInObjects(const QString &value)
{
    // An empty value names no file, so there is nothing to keep inside.
    if (value.isEmpty())
        return true;
    QString path = value;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For example, "..\x.png" gives "objects/../x.png", which cleans to "x.png" and fails;
    // "a/../b.png" cleans to "objects/b.png" and passes; "." cleans to "objects", which lacks the
    // trailing "/" and fails.
    return QDir::cleanPath(QStringLiteral("objects/") + path).startsWith(QLatin1String("objects/"));
}

// An Uninstall value names a path inside the application directory: not absolute, no drive
// letter, no ".." segment, with "\" and "/" both separating folders, and not the
// application directory itself (".", "./", "a/."), whose removal would take every widget
// and setting with it.
bool staysInAppDir(const QString &value)
{
    // Refuses "/x", "\x" and a drive such as "C:x" before any cleaning.
    if (value.startsWith(QLatin1Char('\\')) || value.startsWith(QLatin1Char('/'))
        || (value.size() >= 2 && value.at(1) == QLatin1Char(':')))
        return false;
    QString path = value;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'));
    // The raw segments are checked, so any ".." is refused, even "a/../b", which would clean to a
    // path inside.
    if (parts.contains(QStringLiteral("..")))
        return false;
    const QString clean = QDir::cleanPath(path);
    // "./" and "a/.." clean to ".", the application directory itself.
    return !clean.isEmpty() && clean != QLatin1String(".");
}

} // namespace

InstallerManifestParser::InstallerManifestParser(const QDir &baseFolder)
    : appDir(QDir::cleanPath(baseFolder.absolutePath()))
{
    document.setContent(QStringLiteral("<Config />"));
}

bool InstallerManifestParser::namesOnlyItself() const
{
    // Called from both the Configuration Widget check and UniqueID; whichever comes second makes
    // the real comparison.
    if (manifest.uniqueId.isEmpty())
        return true; // compared once the id is read
    for (const QString &id : configurationIds) {
        if (id != manifest.uniqueId)
            return false;
    }
    return true;
}

bool InstallerManifestParser::fail(const char *text)
{
    error = packageText(text);
    // A false return from a handler callback makes the XML reader stop, so nothing after this
    // element is read.
    return false;
}

bool InstallerManifestParser::startElement(const QString &, const QString &, const QString &qName,
                                           const QXmlAttributes &atts)
{
    // Inside Uninstall, only File and Directory elements count; any other element, at any depth,
    // is passed over without an error.
    if (inUninstall) {
        if (qName != QLatin1String("File") && qName != QLatin1String("Directory"))
            return true;
        QString value;
        // Only the first Value attribute is used.
        for (int i = 0; i < atts.count(); ++i) {
            if (atts.qName(i) == QLatin1String("Value")) {
                value = atts.value(i);
                break;
            }
        }
        // Never the installer's own files or the person's layouts.
        if (value.isEmpty() || !staysInAppDir(value) || installerProtectsPath(value))
            return true;
        // The separators are made "/" only after the checks; "data\cfg.ini" becomes appDir +
        // "/data/cfg.ini".
        value.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QDomElement element = document.createElement(qName);
        element.setAttribute(QStringLiteral("Name"), appDir + QLatin1Char('/') + value);
        manifest.uninstall.appendChild(element);
        return true;
    }
    // Every element of the section, however deeply nested, is appended straight to the one Widget
    // element, so its nesting is lost. An Uninstall element here is copied too, not treated as a
    // section.
    if (inConfiguration) {
        // The block is this widget's own: a Widget element naming another id would take
        // that widget's block in the definitions.
        if (qName == QLatin1String("Widget")) {
            for (int i = 0; i < atts.count(); ++i) {
                const QString name = atts.qName(i);
                // An id given under a namespace prefix, such as "x:UniqueID", is caught as well.
                if (atts.localName(i) == QLatin1String("UniqueID") || name == QLatin1String("UniqueID")
                    || name.endsWith(QLatin1String(":UniqueID")))
                    configurationIds << atts.value(i);
            }
            if (!namesOnlyItself())
                return fail("Invalid widget install xml (Configuration names another widget)");
        }
        QDomElement element = document.createElement(qName);
        for (int i = 0; i < atts.count(); ++i)
            element.setAttribute(atts.qName(i), atts.value(i));
        // The first child is the Widget element created when the Configuration element began.
        manifest.configuration.firstChildElement().appendChild(element);
        return true;
    }
    if (qName == QLatin1String("WidgetDefinition")) {
        for (int i = 0; i < atts.count(); ++i) {
            // Only the exact text "true" sets it, and an attribute that is missing leaves the
            // earlier value.
            if (atts.qName(i) == QLatin1String("ForceUninstall"))
                manifest.forceUninstall = atts.value(i) == QLatin1String("true");
        }
    } else if (qName == QLatin1String("Widget")) {
        for (int i = 0; i < atts.count(); ++i) {
            const QString name = atts.qName(i);
            const QString value = atts.value(i);
            if (name == QLatin1String("FriendlyName"))
                manifest.friendlyName = value;
            else if (name == QLatin1String("Widget"))
                manifest.objectFile = value;
            else if (name == QLatin1String("Icon"))
                manifest.icon = value;
            else if (name == QLatin1String("Template"))
                manifest.templateName = value;
            else if (name == QLatin1String("About"))
                manifest.about = value;
            else if (name == QLatin1String("DragBoundBox"))
                manifest.dragBoundBox = value;
            else if (name == QLatin1String("Configurator"))
                manifest.configurator = value;
            else if (name == QLatin1String("SnapKey"))
                manifest.snapKey = value;
            else if (name == QLatin1String("SnapPoints"))
                manifest.snapPoints = value;
            else if (name == QLatin1String("SnapForcedDistance"))
                manifest.snapForcedDistance = value;
        }
        if (manifest.friendlyName.isEmpty())
            return fail("Invalid widget install xml (missing FriendlyName)");
        // Each goes into the catalogue, which every start reads whole.
        for (int i = 0; i < atts.count(); ++i) {
            // The length is counted in UTF-16 units, not in bytes.
            if (atts.value(i).size() > AttributeLimit)
                return fail("Invalid widget install xml (an attribute of Widget is longer than 4096 characters)");
        }
        if (!staysInObjects(manifest.icon) || !staysInObjects(manifest.objectFile))
            return fail("Invalid widget install xml (Icon or Widget outside objects)");
    } else if (qName == QLatin1String("UniqueID")) {
        const QString value = atts.value(QStringLiteral("Value"));
        const int versionAt = atts.index(QStringLiteral("Version"));
        // A missing Version is read as "0", so it becomes version 0.
        const QString version = versionAt >= 0 ? atts.value(versionAt) : QStringLiteral("0");
        if (value.isEmpty())
            return fail("Invalid widget install xml (missing UniqueID Value attribute)");
        // The id names the uninstall record, a settings group and object paths.
        if (!installerAcceptsUniqueId(value))
            return fail("Invalid widget install xml (invalid UniqueID Value attribute)");
        // A version that is no number reads as 0; one that is no finite number could
        // never be compared with another.
        const float number = version.toFloat();
        // A version written as "inf" or "nan" would parse to a value that is not finite.
        if (!std::isfinite(number))
            return fail("Invalid widget install xml (UniqueID Version is not a finite number)");
        manifest.uniqueId = value;
        manifest.version = number;
        if (!namesOnlyItself())
            return fail("Invalid widget install xml (Configuration names another widget)");
    } else if (qName == QLatin1String("Requires")) {
        auto *requirement = requirementOf(atts, {QStringLiteral("InstallManifest")}, appDir);
        if (requirement->file.isEmpty()) {
            // Freed here because it never reaches the list that the caller frees.
            delete requirement;
            return fail("Invalid widget install xml (missing Dll attribute on Requires Tag)");
        }
        manifest.requirements.append(requirement);
    } else if (qName == QLatin1String("Configuration")) {
        // Overrides any Configurator attribute that an earlier Widget element set.
        manifest.configurator = QStringLiteral("KSConfigurators.dll");
        // A second Configuration section replaces the first section's fragment and starts again
        // with an empty Widget element.
        manifest.configuration = document.createDocumentFragment();
        manifest.configuration.appendChild(document.createElement(QStringLiteral("Widget")));
        inConfiguration = true;
    } else if (qName == QLatin1String("Uninstall")) {
        // A second Uninstall section likewise replaces the first one's paths.
        manifest.uninstall = document.createDocumentFragment();
        inUninstall = true;
    }
    return true;
}

bool InstallerManifestParser::endElement(const QString &, const QString &, const QString &qName)
{
    // Until Uninstall closes, every closing tag is ignored, even one named Configuration.
    if (inUninstall) {
        if (qName == QLatin1String("Uninstall"))
            inUninstall = false;
    } else if (inConfiguration && qName == QLatin1String("Configuration")) {
        inConfiguration = false;
    }
    return true;
}
