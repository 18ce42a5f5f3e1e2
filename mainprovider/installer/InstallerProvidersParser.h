#pragma once

#include "ProviderRecord.h"

#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

// Reads the installed providers of providers/providers.xml: every element Provider names a
// library in its File attribute; its record is keyed by the lower-cased name, with the
// library's version. A later entry of the same name replaces an earlier one.
class InstallerProvidersParser : public QXmlDefaultHandler
{
public:
    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // The records read so far; the parser is left empty.
    QHash<QString, ProviderRecord> takeProviders();

private:
    QHash<QString, ProviderRecord> providers;
};
