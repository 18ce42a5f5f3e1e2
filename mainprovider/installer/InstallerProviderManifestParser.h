#pragma once

#include "ProviderRecord.h"
#include "ksmainprovider_export.h"

#include <QString>
#include <QXmlDefaultHandler>

// Reads a provider package's manifest: the library it installs (ProviderDefinition Dll)
// and the providers it needs (Requires, with the package that supplies each, kept only
// when it lies in the application directory). A Requires without Dll stops the reading
// with its text in `error`. The requirements are the caller's to free.
class KSMAINPROVIDER_EXPORT InstallerProviderManifestParser : public QXmlDefaultHandler
{
public:
    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;

    ProviderRecord record; // the library and its requirements
    QString error;         // the manifest error, empty when none
};
