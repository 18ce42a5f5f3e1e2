#pragma once

#include "CatalogueIds.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The SAX classes are what every file reader of the system uses; Qt marks them
// deprecated in favour of the stream reader.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

class Widget;

// Reads widgets.xml into a widget catalogue's table. Every element named Widget, at
// any depth, is one installed widget; reading only adds: an id already in the catalogue
// keeps its entry, and a second element of an id in the file is a duplicate, left out
// even when the first is disabled. Disabled widgets, ids that Widget::isValidUniqueId refuses
// and files outside the application directory are left out. The ids of the widgets added
// are kept in file order, for their icons to be loaded once the reading is done. Reading
// stops, as at a fault of the file, at a Widget element beyond the catalogue's bound.
class WidgetsParser : public QXmlDefaultHandler
{
public:
    // Fills `table` (which takes the new widgets) with the widgets of the catalogue of
    // the application directory `appPath`.
    WidgetsParser(const QString &appPath, QHash<QString, Widget *> &table);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // Keeps the reader's position, which tells where each element stands.
    void setDocumentLocator(QXmlLocator *locator) override;
    // The words for a catalogue that holds too many widgets.
    QString errorString() const override;

    CatalogueIds ids;      // the ids met, and the first duplicate entry, left out
    QStringList added;     // ids of the widgets added, in file order

private:
    QXmlLocator *locator = nullptr;  // the reader's position, while it reads
    int widgets = 0;                 // Widget elements met so far
    QString appPath;                 // the application directory
    QHash<QString, Widget *> &table; // the table filled; not owned
};
QT_WARNING_POP
