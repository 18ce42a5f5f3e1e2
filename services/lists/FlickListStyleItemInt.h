#pragma once

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// An integer style property (decimal).
class KESTROSERVICES_EXPORT FlickListStyleItemInt : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    int value = 0; // the value rows receive
};
