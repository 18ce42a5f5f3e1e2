/*
 * Looks up catalogue Widget elements by an attribute and notes which unique ids have appeared, so
 * repeats can be left out and reported once.
 */
#include "CatalogueIds.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>

QList<QDomElement> CatalogueIds::elements(const QDomDocument &document, const QString &key, const QString &uniqueId)
{
    QList<QDomElement> found;
    const QDomNodeList widgets = document.elementsByTagName(QStringLiteral("Widget"));
    for (int i = 0; i < widgets.count(); ++i) {
        const QDomElement e = widgets.at(i).toElement();
        if (e.attribute(key) == uniqueId)
            found << e;
    }
    return found;
}

QDomElement CatalogueIds::entry(const QDomDocument &document, const QString &uniqueId)
{
    const QList<QDomElement> found = elements(document, QStringLiteral("UniqueId"), uniqueId);
    // When an id repeats, only the first match in document order counts.
    return found.isEmpty() ? QDomElement() : found.first();
}

bool CatalogueIds::first(const QString &uniqueId, int line, int column)
{
    const auto known = lines.constFind(uniqueId);
    if (known == lines.constEnd()) {
        // The first entry's line is what a later duplicate's message names.
        lines.insert(uniqueId, line);
        return true;
    }
    // Only the first duplicate is recorded; later ones return false without changing it.
    if (duplicateLine == 0) {
        duplicateId = uniqueId;
        takenLine = known.value();
        // Kept at least 1 so that a line of 0 still marks a duplicate as found.
        duplicateLine = qMax(1, line);
        duplicateColumn = column;
    }
    return false;
}

QString CatalogueIds::duplicateMessage() const
{
    return QCoreApplication::translate("KSMainProvider",
                                       "the widget id \"%1\" is taken by the entry on line %2: this entry is left out")
        .arg(duplicateId)
        .arg(takenLine);
}
