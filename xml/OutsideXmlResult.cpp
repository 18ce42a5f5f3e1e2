/*
 * Builds the result of reading an outside document and renders it as "whole" or the fault's file,
 * place and message.
 */
#include "OutsideXmlResult.h"

// An empty message becomes a default one, since an empty message is what marks a reading as whole.
OutsideXmlResult::OutsideXmlResult(const QString &f, int l, int c, const QString &m)
    : file(f), line(l), column(c), message(m.isEmpty() ? QStringLiteral("The document could not be read.") : m)
{
}

QString OutsideXmlResult::toString() const
{
    if (isWhole())
        return QStringLiteral("whole");
    return QStringLiteral("%1, line %2, column %3: %4").arg(file).arg(line).arg(column).arg(message);
}
