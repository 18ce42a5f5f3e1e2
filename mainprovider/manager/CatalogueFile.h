#pragma once

// The widget catalogue file "widgets.xml" as its readers in the widget manager open it (the
// Today screen's catalogue and the widget selector's list); not exported. A catalogue
// within the bounds starts in well under a second; a larger file is refused whole, and the
// widgets beyond the count are not read, each as a malformed catalogue is.

#include "StateFile.h"

#include <QByteArray>
#include <QString>

namespace CatalogueFile {

constexpr qint64 MaxSize = 1024 * 1024;
const int MaxWidgets = 2000;

// The catalogue of the application directory `appPath`. For a file that stands there but
// cannot be used, `problem` holds the words of its note, "the file is not a regular file",
// say.
inline StateFile::Status read(const QString &appPath, QByteArray &bytes, QString *problem)
{
    QString why;
    const StateFile::Status status = StateFile::read(appPath + QStringLiteral("widgets.xml"), MaxSize, bytes, &why);
    if (problem)
        *problem = QStringLiteral("the file ") + why;
    return status;
}

// The words for a catalogue that goes on past MaxWidgets widgets.
inline QString tooManyWidgets()
{
    return QStringLiteral("more than %1 widgets; the rest are not read").arg(MaxWidgets);
}

} // namespace CatalogueFile
