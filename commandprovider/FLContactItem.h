#pragma once

#include "FLPickerItem.h"
#include "kscommandprovider_export.h"

#include <QFont>
#include <QString>

// A row of the contact picker: the contact's display name. Its height keeps fractions.
class KSCOMMANDPROVIDER_EXPORT FLContactItem : public FLPickerItem
{
    Q_OBJECT

public:
    FLContactItem(const QString &text, const QFont &font);
    ~FLContactItem() override;

    int oid = 0; // the contact's object id
};
