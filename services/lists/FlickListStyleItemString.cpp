/*
 * Keeps the style text unchanged and sets it on rows as a QString.
 */
#include "FlickListStyleItemString.h"

#include <QVariant>

void FlickListStyleItemString::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemString::parse(const QString &text)
{
    value = text;
}
