#include "CatalogueIds.h"

#include <QCoreApplication>

bool CatalogueIds::first(const QString &uniqueId, int line, int column)
{
    const auto known = lines.constFind(uniqueId);
    if (known == lines.constEnd()) {
        lines.insert(uniqueId, line);
        return true;
    }
    if (duplicateLine == 0) {
        duplicateId = uniqueId;
        takenLine = known.value();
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
