#pragma once

#include <QFont>

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// A font style property, written as key=value parts separated by ";".
class KESTROSERVICES_EXPORT FlickListStyleItemFont : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    // Keys (case-sensitive): Size (a number, "px" for pixels or "pt" for points; without
    // a suffix the unit of an earlier Size, points at first), Bold ("true" = weight 75),
    // Weight (Bold, Black, Normal or a number), Italic ("true"), Family. Starts from
    // Tahoma, 1 point, normal weight, not italic.
    static QFont parseFont(const QString &text);

    QFont value; // the value rows receive
};
