#pragma once

#include "CatalogueIds.h"

#include <QtGlobal>

// The SAX classes are what every file reader of the system uses; Qt marks them
// deprecated in favour of the stream reader.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

class KSMainProvider;

// Reads widgets.xml into the main provider's catalogue. Every element named Widget, at
// any depth, is one installed widget; reading only adds: an id already in the catalogue
// keeps its entry, and a second element of an id in the file is a duplicate, left out
// even when the first is disabled. Disabled widgets, ids that Widget::isValidUniqueId refuses and files
// outside the application directory are left out. While the widgets bar exists, every
// widget added also gets its icon there. Reading stops, as at a fault of the file, at a
// Widget element beyond the catalogue's bound.
class WidgetsParser : public QXmlDefaultHandler
{
public:
    explicit WidgetsParser(KSMainProvider *provider);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // Keeps the reader's position, which tells where each element stands.
    void setDocumentLocator(QXmlLocator *locator) override;
    // Keeps where the file broke off, to show it.
    bool fatalError(const QXmlParseException &exception) override;
    // The words for a catalogue that holds too many widgets.
    QString errorString() const override;

    int errorLine = 0;     // line of the fault that stopped the reading; 0 for none
    int errorColumn = 0;   // its column
    QString errorMessage;  // the reader's words for it
    CatalogueIds ids;      // the ids met, and the first duplicate entry, left out

private:
    QXmlLocator *locator = nullptr; // the reader's position, while it reads
    int widgets = 0;                // Widget elements met so far
    KSMainProvider *provider; // whose catalogue is filled; not owned
};
QT_WARNING_POP
