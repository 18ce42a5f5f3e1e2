/*
 * Handles each start tag of a package manifest: ProviderDefinition sets the record's library from
 * its Dll attribute, each Requires adds a requirement whose package path comes from AIP or else
 * Manifest, and every other element is passed over.
 */
#include "InstallerProviderManifestParser.h"

#include "Installer_p.h"
#include "ProviderRequirement.h"

bool InstallerProviderManifestParser::startElement(const QString &, const QString &, const QString &qName,
                                                   const QXmlAttributes &atts)
{
    if (qName == QLatin1String("ProviderDefinition")) {
        record.file = atts.value(QStringLiteral("Dll"));
        return true;
    }
    if (qName != QLatin1String("Requires"))
        return true;
    auto *requirement = requirementOf(atts, {QStringLiteral("AIP"), QStringLiteral("Manifest")}, appDirAbsolute());
    // The requirement is never appended here, so it is freed at once; returning false stops the
    // reader.
    if (requirement->file.isEmpty()) {
        delete requirement;
        error = packageText("Invalid provider install xml (missing Dll attribute on Requires Tag)");
        return false;
    }
    record.requirements.append(requirement);
    return true;
}
