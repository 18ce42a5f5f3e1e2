#include "KSRawRequest.h"

#include <QByteArray>
#include <QTextStream>

QVariantList KSRawRequest::resultValues(const QByteArray &body)
{
    // The stream's defaults: the locale's codec, switched by a byte-order mark.
    QTextStream stream(body);
    return {false, stream.readAll()};
}

void KSRawRequest::networkFinished()
{
    answer(resultValues(takeBody()));
}
