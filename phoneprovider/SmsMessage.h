#pragma once

#include <QByteArray>
#include <QVariantMap>

// What a script's SMS object is made of, read from the message store as plain values on
// whatever thread reads it; the script object itself is made on the GUI thread.
struct SmsMessage
{
    bool valid = false;     // the message's properties could be read
    quint32 flags = 0;      // message flags (read, fromMe, unsent, unmodified)
    QVariantMap properties; // the SMS object's properties but `id`, as plain values
    QByteArray entryId;     // becomes the object's `id`
};
