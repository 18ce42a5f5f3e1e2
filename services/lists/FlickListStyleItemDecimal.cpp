/*
 * Reads a decimal style value, bounded by listsBoundedNumber, and sets it on rows as a double.
 */
#include "FlickListStyleItemDecimal.h"

#include "Lists_p.h"

#include <QVariant>

void FlickListStyleItemDecimal::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemDecimal::parse(const QString &text)
{
    value = listsBoundedNumber(text.toDouble()); // 0 when the text is no number
}
