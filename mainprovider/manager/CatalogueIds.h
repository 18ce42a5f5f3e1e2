#pragma once

#include <QHash>
#include <QString>

// The unique ids of the Widget elements of widgets.xml, as a reading meets them. The first
// element of an id is the widget's entry for every reader and writer; a later one is a
// duplicate that is left out, and the first duplicate is kept to be shown with its line.
class CatalogueIds
{
public:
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
