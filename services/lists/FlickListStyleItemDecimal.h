#pragma once

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// A decimal style property.
class KESTROSERVICES_EXPORT FlickListStyleItemDecimal : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    double value = 0.0; // the value rows receive
};
