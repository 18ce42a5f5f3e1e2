#pragma once

#include "WidgetManifest.h"
#include "ksmainprovider_export.h"

#include <QDir>
#include <QDomDocument>
#include <QString>
#include <QXmlDefaultHandler>

// Reads a widget package's manifest.xml into a WidgetManifest. A manifest error (a missing
// FriendlyName, UniqueID Value or Requires Dll, a unique id that cannot name a widget, a
// version that is no finite number, an Icon or Widget file outside "objects/", a Widget
// attribute over 4096 characters, a Widget element in the Configuration section naming
// another widget) stops the reading and leaves its text in
// `error`; what was read until then stays. The Configuration section is copied flat into
// the widget's settings block, the Uninstall section's File and Directory paths inside the
// application directory into the uninstall fragment. The requirements are the caller's
// to free.
class KSMAINPROVIDER_EXPORT InstallerManifestParser : public QXmlDefaultHandler
{
public:
    // `baseFolder` is the application directory.
    explicit InstallerManifestParser(const QDir &baseFolder);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;

    WidgetManifest manifest; // what was read
    QString error;           // the manifest error, empty when none

private:
    bool fail(const char *text);
    // Whether every Widget element of the Configuration section that names an id names
    // this widget's.
    bool namesOnlyItself() const;

    QString appDir;          // the application directory's absolute path
    QDomDocument document;   // owns the two fragments
    bool inConfiguration = false;
    bool inUninstall = false;
    QStringList configurationIds; // the ids that Widget elements inside Configuration name
};
