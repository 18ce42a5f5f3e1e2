#pragma once

#include "StateFile.h"

#include <QtGlobal>

class QByteArray;
class QString;

// The widget catalogue file "widgets.xml" as its readers open it: the Today screen's
// catalogue, the widget selector's list and the installer. A catalogue within the bounds
// starts in well under a second; a larger file is refused whole, and the widgets beyond
// the count are not read, each as a malformed catalogue is.
class CatalogueFile
{
public:
    static constexpr qint64 MaxSize = 1024 * 1024;
    static constexpr int MaxWidgets = 2000;

    // The catalogue of the application directory `appPath`. For a file that stands there
    // but cannot be used, `problem` holds the words of its note, "the file is not a regular
    // file", say.
    static StateFile::Status read(const QString &appPath, QByteArray &bytes, QString *problem);
    // The words for a catalogue that goes on past MaxWidgets widgets.
    static QString tooManyWidgets();
};
