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
    auto *requirement = new ProviderRequirement;
    for (int i = 0; i < atts.count(); ++i) {
        const QString name = atts.qName(i);
        if (name == QLatin1String("Dll"))
            requirement->file = atts.value(i);
        else if (name == QLatin1String("Version"))
            requirement->version = atts.value(i);
        else if (name == QLatin1String("AIP") || name == QLatin1String("Manifest"))
            requirement->packagePath = packagePathOf(appDirAbsolute(), atts.value(i));
    }
    if (requirement->file.isEmpty()) {
        delete requirement;
        error = packageText("Invalid provider install xml (missing Dll attribute on Requires Tag)");
        return false;
    }
    record.requirements.append(requirement);
    return true;
}
