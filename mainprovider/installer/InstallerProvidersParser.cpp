/*
 * Collects one record per Provider element of the installed provider list, keyed by its
 * lower-cased File name, and takeProviders hands the collection out whole.
 */
#include "InstallerProvidersParser.h"

#include "Installer.h"

#include <utility>

bool InstallerProvidersParser::startElement(const QString &, const QString &, const QString &qName,
                                            const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Provider"))
        return true;
    ProviderRecord record;
    for (int i = 0; i < atts.count(); ++i) {
        if (atts.qName(i) == QLatin1String("File"))
            record.file = atts.value(i).toLower();
    }
    // The version is read after the attributes because it depends on the file name just set.
    readProviderDllVersion(&record);
    providers.insert(record.file, record);
    return true;
}

QHash<QString, ProviderRecord> InstallerProvidersParser::takeProviders()
{
    // std::exchange moves the hash out and leaves an empty one, so a second call returns nothing
    // new.
    return std::exchange(providers, QHash<QString, ProviderRecord>());
}
