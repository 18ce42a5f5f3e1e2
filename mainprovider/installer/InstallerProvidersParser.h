#pragma once

#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

struct ProviderRecord;

// Reads the installed providers of providers/providers.xml: every element Provider names a
// library in its File attribute; its record is keyed by the lower-cased name, with the
// library's version. A later entry of the same name replaces an earlier one.
class InstallerProvidersParser : public QXmlDefaultHandler
{
public:
    InstallerProvidersParser();
    ~InstallerProvidersParser() override;

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // The hash read so far; the caller owns it and its records.
    QHash<QString, ProviderRecord *> *takeProviders();

private:
    QHash<QString, ProviderRecord *> *providers; // owned until taken
};
