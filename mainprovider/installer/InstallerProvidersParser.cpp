#include "InstallerProvidersParser.h"

#include "Installer.h"
#include "ProviderRecord.h"

InstallerProvidersParser::InstallerProvidersParser() : providers(new QHash<QString, ProviderRecord *>) {}

InstallerProvidersParser::~InstallerProvidersParser()
{
    if (providers)
        qDeleteAll(*providers);
    delete providers;
}

bool InstallerProvidersParser::startElement(const QString &, const QString &, const QString &qName,
                                            const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Provider"))
        return true;
    auto *record = new ProviderRecord;
    for (int i = 0; i < atts.count(); ++i) {
        if (atts.qName(i) == QLatin1String("File"))
            record->file = atts.value(i).toLower();
    }
    readProviderDllVersion(record);
    delete providers->take(record->file);
    providers->insert(record->file, record);
    return true;
}

QHash<QString, ProviderRecord *> *InstallerProvidersParser::takeProviders()
{
    QHash<QString, ProviderRecord *> *taken = providers;
    providers = new QHash<QString, ProviderRecord *>;
    return taken;
}
