#include "FlickListStyleItemInt.h"

#include <QVariant>

void FlickListStyleItemInt::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemInt::parse(const QString &text)
{
    value = text.toInt(); // 0 when the text is no number
}
