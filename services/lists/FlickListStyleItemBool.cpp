/*
 * Parses a boolean from style text and writes it to a row's named property.
 */
#include "FlickListStyleItemBool.h"

#include <QVariant>

void FlickListStyleItemBool::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemBool::parse(const QString &text)
{
    value = text.toLower() == QLatin1String("true");
}
