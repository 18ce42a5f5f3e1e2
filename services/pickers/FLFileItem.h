#pragma once

#include "FLPickerItem.h"
#include "kestroservices_export.h"

#include <QFileInfo>
#include <QString>

// A row of the file picker: a folder (kind 1, also the ".." row, whose file information
// stays empty), a file (kind 0), or a link that cannot be resolved (kind 2: neither, not
// picked). The kind is the row's type, so list styles can style folders and files apart.
// Its height is kept in whole pixels.
class KESTROSERVICES_EXPORT FLFileItem : public FLPickerItem
{
    Q_OBJECT

public:
    explicit FLFileItem(const QString &text);
    ~FLFileItem() override;

    int type() override;

    QFileInfo fileInfo; // the entry shown; empty for the ".." row
    int kind = 0;       // 1 folder or "..", 0 file, 2 a link that cannot be resolved

protected:
    float heightValue(qreal height) const override;
};
