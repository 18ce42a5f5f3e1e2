/*
 * Reports the row's kind as its type and truncates style heights, 30.7 becoming 30.
 */
#include "FLFileItem.h"

FLFileItem::FLFileItem(const QString &text) : FLPickerItem(text, defaultFont()) {}

FLFileItem::~FLFileItem() = default;

int FLFileItem::type()
{
    return kind;
}

float FLFileItem::heightValue(qreal height) const
{
    return static_cast<float>(static_cast<int>(height));
}
