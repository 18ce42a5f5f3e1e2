#pragma once

#include <QByteArray>
#include <QObject>

// A copy of a message's entry id, handed to scripts as the `id` of an SMS object. Scripts
// only pass it back to the phone commands; it has no properties of its own.
class POLENTRYID : public QObject
{
    Q_OBJECT
public:
    explicit POLENTRYID(const QByteArray &entryId, QObject *parent = nullptr);

    QByteArray entryId; // the id's bytes, owned
};
