#pragma once

#include <QColor>

#include "FlickListStyleItemBase.h"
#include "kestroservices_export.h"

// A colour style property, written RRGGBB or RRGGBBAA in hexadecimal.
class KESTROSERVICES_EXPORT FlickListStyleItemColor : public FlickListStyleItemBase
{
public:
    void apply(QObject *target, int type) override;
    void parse(const QString &text) override;

    // RRGGBB or RRGGBBAA, two hexadecimal digits each, no prefix; alpha is 255 when the
    // text has no more than six characters. A pair that is not hexadecimal counts as 0.
    static QColor parseColor(const QString &text);

    QColor value; // the value rows receive
};
