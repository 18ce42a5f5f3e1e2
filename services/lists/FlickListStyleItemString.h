#pragma once

#include <QString>

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// A text style property: the text unchanged.
class KESTROSERVICES_EXPORT FlickListStyleItemString : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    QString value; // the value rows receive
};
