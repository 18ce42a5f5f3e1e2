#pragma once

#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

struct InstalledWidgetRecord;

// Reads the installed widgets of the catalogue widgets.xml: every element Widget, at any
// depth and disabled or not, gives a record keyed by its unique id; a later entry of the
// same id replaces an earlier one.
class InstallerWidgetsParser : public QXmlDefaultHandler
{
public:
    InstallerWidgetsParser();
    ~InstallerWidgetsParser() override;

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // The hash read so far; the caller owns it and its records.
    QHash<QString, InstalledWidgetRecord *> *takeWidgets();

private:
    QHash<QString, InstalledWidgetRecord *> *widgets; // owned until taken
};
