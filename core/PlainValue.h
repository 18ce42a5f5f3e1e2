#pragma once

#include "kestrocore_export.h"

#include <QScriptValue>
#include <QVariant>

class ScriptHandle;

// The plain form of a script value, which any thread may read: undefined is an invalid
// QVariant, null a QVariant holding nullptr, a boolean a bool, a number a double, a string
// a QString, and any other value (object, array, function, date...) a ScriptHandle. A
// provider's argument reader may also put a QVariantList (an array read) or a QVariantMap
// (an object read) in place of a handle. The kind tests and conversions below follow the
// script language; an object is read on the engine's thread, never here.
class KESTROCORE_EXPORT PlainValue
{
public:
    // The plain form of the value; on the engine's thread only. Nothing of an object is
    // read: it is held as it is.
    static QVariant of(const QScriptValue &value);

    static bool isUndefined(const QVariant &plain) { return !plain.isValid(); }
    static bool isNull(const QVariant &plain);
    static bool isBool(const QVariant &plain) { return plain.userType() == QMetaType::Bool; }
    static bool isNumber(const QVariant &plain) { return plain.userType() == QMetaType::Double; }
    static bool isString(const QVariant &plain) { return plain.userType() == QMetaType::QString; }
    // A held object of any kind (functions and arrays are objects too), or an object read.
    static bool isObject(const QVariant &plain);
    static bool isFunction(const QVariant &plain);
    static bool isArray(const QVariant &plain);
    static bool isQObject(const QVariant &plain);

    // The held value, or an empty handle for a value that holds none.
    static ScriptHandle handle(const QVariant &plain);
    // The script value to hand back to the engine: the held value, or an engine-free value
    // for undefined, null, a boolean, a number or a string; invalid for a list or map.
    static QScriptValue scriptValue(const QVariant &plain);

    // Conversions of undefined, null, booleans, numbers and strings as scripts make them
    // ("null", 1.5, NaN to 0...); anything else converts as an invalid value does.
    static QString toString(const QVariant &plain);
    static double toNumber(const QVariant &plain);
    static qint32 toInt32(const QVariant &plain);
    static bool toBool(const QVariant &plain);
};
