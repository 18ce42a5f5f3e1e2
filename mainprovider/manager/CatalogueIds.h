#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QDomDocument;
class QDomElement;

// The unique ids of the Widget elements of widgets.xml, as a reading meets them. The first
// element of an id is the widget's entry for every reader and writer; a later one is a
// duplicate that is left out, and the first duplicate is kept to be shown with its line.
// The same rule holds for a catalogue read whole, and for the widgets' settings blocks.
class CatalogueIds
{
public:
    // The Widget elements of `document` whose attribute `key` is `uniqueId`, at any depth
    // and in document order: the first is the widget's entry (or block), a later one a
    // duplicate.
    static QList<QDomElement> elements(const QDomDocument &document, const QString &key, const QString &uniqueId);
    // The entry of `uniqueId` in the catalogue `document`: the first of its elements, or
    // a null element.
    static QDomElement entry(const QDomDocument &document, const QString &uniqueId);

    // Whether the element of `uniqueId` that ends at `line`, `column` is the first of it.
    bool first(const QString &uniqueId, int line, int column);
    bool contains(const QString &uniqueId) const { return lines.contains(uniqueId); }
    bool hasDuplicate() const { return duplicateLine > 0; }
    // What a person is told of the first duplicate: its id and the line of the entry taken.
    QString duplicateMessage() const;

    int duplicateLine = 0;   // line of the first duplicate; 0 for none
    int duplicateColumn = 0; // its column

private:
    QHash<QString, int> lines; // every id met, with the line of its first element
    QString duplicateId;       // the first duplicate's id
    int takenLine = 0;         // the line of the entry of that id that was taken
};
