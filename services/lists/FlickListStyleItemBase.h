#pragma once

#include <QString>

#include "kestroservices_export.h"

class QObject;
class QVariant;

// One property of a list style: the value that rows of one kind receive in the named Qt
// property. Each subclass holds a value of one type and reads it from the style file's
// text.
class KESTROSERVICES_EXPORT FlickListStyleItemBase
{
public:
    FlickListStyleItemBase();
    virtual ~FlickListStyleItemBase();
    FlickListStyleItemBase(const FlickListStyleItemBase &) = delete;
    FlickListStyleItemBase &operator=(const FlickListStyleItemBase &) = delete;

    // Sets the property `name` of `target` to the value; `type` is the row kind.
    virtual void apply(QObject *target, int type) = 0;
    // Reads the value from a style file's Value text.
    virtual void parse(const QString &text) = 0;

    QString name;        // the Qt property to set on rows
    int applyToType = 0; // the row kind the property is for

protected:
    void setOn(QObject *target, const QVariant &value) const;
};
