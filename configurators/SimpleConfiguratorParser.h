#pragma once

#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

struct SimpleConfigurator;

// Reads the configurator definitions file "configurators/simple.xml" into a table of
// widget blocks by unique id. A "Widget" element whose first attribute is "UniqueID"
// opens a block (a later one with the same id opens none); its "Config" elements are its
// settings. Entries without a type, a label or a key are dropped; everything else the
// file holds is passed over. Reading stops quietly at the first XML error.
class SimpleConfiguratorParser : public QXmlDefaultHandler
{
public:
    explicit SimpleConfiguratorParser(QHash<QString, SimpleConfigurator *> *table);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;

    // The largest definitions file read: a block for each of a full catalogue's widgets.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // Reads the file at `path` into the table; false when it is missing or is no regular
    // file, cannot be read or is larger than MaxFileSize (said in a warning).
    static bool read(const QString &path, QHash<QString, SimpleConfigurator *> *table);
    // Frees every block of the table with its settings and empties it.
    static void release(QHash<QString, SimpleConfigurator *> *table);

private:
    void readConfig(const QXmlAttributes &atts);

    QHash<QString, SimpleConfigurator *> *table; // receives the blocks
    SimpleConfigurator *current = nullptr;        // the open block; null outside one
};
