/*
 * Reads the catalogue under the shared size cap and words its limits for notes.
 */
#include "CatalogueFile.h"

#include <QByteArray>
#include <QString>

StateFile::Status CatalogueFile::read(const QString &appPath, QByteArray &bytes, QString *problem)
{
    QString why;
    const StateFile::Status status = StateFile::read(appPath + QStringLiteral("widgets.xml"), MaxSize, bytes, &why);
    if (problem)
        *problem = QStringLiteral("the file ") + why;
    return status;
}

QString CatalogueFile::tooManyWidgets()
{
    return QStringLiteral("more than %1 widgets; the rest are not read").arg(MaxWidgets);
}
