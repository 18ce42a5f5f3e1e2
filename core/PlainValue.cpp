/*
 * Converts script values to their plain QVariant form and back, and gives kind tests and
 * script-style conversions on plain values. `of` maps each primitive kind to its own QVariant type
 * and wraps every other value in a ScriptHandle. `primitive` rebuilds an engine-free script value
 * for the primitive kinds only. The four conversions go through it, so a handle, list or map
 * converts as an invalid QScriptValue does. Kind tests on a held value read the flags the handle
 * recorded when it was taken.
 */
#include "PlainValue.h"

#include "ScriptHandle.h"

namespace {

// The engine-free script value of a plain primitive; invalid for anything else.
QScriptValue primitive(const QVariant &plain)
{
    // An invalid QVariant reports UnknownType, so undefined comes back as undefined.
    switch (static_cast<int>(plain.userType())) {
    case QMetaType::UnknownType:
        return QScriptValue(QScriptValue::UndefinedValue);
    case QMetaType::Nullptr:
        return QScriptValue(QScriptValue::NullValue);
    case QMetaType::Bool:
        return QScriptValue(plain.toBool());
    case QMetaType::Double:
        return QScriptValue(plain.toDouble());
    case QMetaType::QString:
        return QScriptValue(plain.toString());
    default:
        return QScriptValue();
    }
}

} // namespace

QVariant PlainValue::of(const QScriptValue &value)
{
    // An invalid script value is treated like undefined: both give an invalid QVariant.
    if (!value.isValid() || value.isUndefined())
        return QVariant();
    if (value.isNull())
        return QVariant::fromValue(nullptr);
    if (value.isBool())
        return value.toBool();
    // Every number is stored as a double, which is why isNumber checks only for Double.
    if (value.isNumber())
        return value.toNumber();
    if (value.isString())
        return value.toString();
    return QVariant::fromValue(ScriptHandle(value));
}

bool PlainValue::isNull(const QVariant &plain)
{
    return plain.userType() == QMetaType::Nullptr;
}

bool PlainValue::isObject(const QVariant &plain)
{
    const int type = plain.userType();
    // Lists and maps count as objects, yet isFunction and isQObject answer false for them, since
    // handle() gives an empty handle.
    return type == qMetaTypeId<ScriptHandle>() || type == QMetaType::QVariantMap || type == QMetaType::QVariantList;
}

bool PlainValue::isFunction(const QVariant &plain)
{
    return handle(plain).isFunction();
}

bool PlainValue::isArray(const QVariant &plain)
{
    // A read array (QVariantList) carries no handle, so it is tested by its type; a held array
    // answers from its recorded flag.
    return plain.userType() == QMetaType::QVariantList || handle(plain).isArray();
}

bool PlainValue::isQObject(const QVariant &plain)
{
    return handle(plain).isQObject();
}

ScriptHandle PlainValue::handle(const QVariant &plain)
{
    return plain.userType() == qMetaTypeId<ScriptHandle>() ? plain.value<ScriptHandle>() : ScriptHandle();
}

QScriptValue PlainValue::scriptValue(const QVariant &plain)
{
    if (plain.userType() == qMetaTypeId<ScriptHandle>())
        return plain.value<ScriptHandle>().value();
    return primitive(plain);
}

QString PlainValue::toString(const QVariant &plain)
{
    return primitive(plain).toString();
}

double PlainValue::toNumber(const QVariant &plain)
{
    return primitive(plain).toNumber();
}

qint32 PlainValue::toInt32(const QVariant &plain)
{
    return primitive(plain).toInt32();
}

bool PlainValue::toBool(const QVariant &plain)
{
    return primitive(plain).toBool();
}
