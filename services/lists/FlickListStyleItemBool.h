#pragma once

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// A boolean style property: true when the text is "true" in any letter case.
class KESTROSERVICES_EXPORT FlickListStyleItemBool : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    bool value = false; // the value rows receive
};
