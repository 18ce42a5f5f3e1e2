/*
 * Gives every style property subclass setOn, which writes a value into the target's Qt property
 * called name.
 */
#include "FlickListStyleItemBase.h"

#include <QObject>
#include <QVariant>

FlickListStyleItemBase::FlickListStyleItemBase() = default;

FlickListStyleItemBase::~FlickListStyleItemBase() = default;

void FlickListStyleItemBase::setOn(QObject *target, const QVariant &value) const
{
    target->setProperty(name.toLocal8Bit().constData(), value);
}
