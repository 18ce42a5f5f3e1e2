#pragma once

#include <QString>
#include <QXmlDefaultHandler>

#include "kestrocore_export.h"

class Application;

// Reads the provider list providers/providers.xml: every element named Provider, at any
// depth, names provider libraries in its File attributes; each one is loaded while the list
// is read. One bad entry never stops the reading.
//
// The path helpers are shared with the installer, which writes the same entries.
class KESTROCORE_EXPORT PluginsParser : public QXmlDefaultHandler
{
public:
    explicit PluginsParser(Application *application);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;

    // The library path of a File value, as the list names it: a value beginning with "/"
    // or "\" is a full path, any other lies under `providersDir`. Empty for a value the
    // list ignores: one that does not end in ".dll" (case-sensitive), or a relative one
    // that leaves `providersDir` once cleaned. Backslashes count as folder separators.
    static QString providerPath(const QString &providersDir, const QString &file);
    // Stored lists and packages name providers "<stem>.dll"; on this platform the plug-in
    // is "<stem>" with the platform's library suffix. Returns that file when it exists,
    // otherwise `path` unchanged.
    static QString libraryFile(const QString &path);

private:
    Application *application; // loads each provider the list names
};
