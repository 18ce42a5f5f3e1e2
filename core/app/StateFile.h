#pragma once

#include <QByteArray>
#include <QString>

#include "kestrocore_export.h"

// The files the engine reads at start and keeps for itself (the provider list, the widget
// catalogue, the layout files, the widgets-bar file, the settings): only a regular file
// (after links) within its bound is read, opened once and without waiting, so a pipe, a
// device or a huge file standing in one's place never holds start-up or fills the memory.
// The caller says so and goes on as without the file.
class KESTROCORE_EXPORT StateFile
{
public:
    enum Status {
        Read,    // the whole file is in `bytes`
        Missing, // nothing stands at the path (or a link leads nowhere)
        Unusable // something stands there that is no regular file, is larger than the bound or cannot be read
    };

    // Reads `path` whole into `bytes` (left empty unless Read). For Unusable, `problem`
    // says why in a few words that follow the file's name in a message.
    static Status read(const QString &path, qint64 limit, QByteArray &bytes, QString *problem = nullptr);
    // What read() would find, without reading.
    static Status check(const QString &path, qint64 limit, QString *problem = nullptr);
};
