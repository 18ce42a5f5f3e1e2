#pragma once

// Helpers shared by the source files of KSGraphicEventObjectBase and the objects that hand
// pointer events to scripts themselves (KSLayoutGroup); not exported.

#include <QScriptValue>

// Coordinates reach scripts as numbers from single-precision values, like every real
// number of the core.
inline QScriptValue number(qreal v)
{
    return QScriptValue(static_cast<qsreal>(static_cast<float>(v)));
}

// A handler's answer: nothing, an error or anything but a boolean counts as not handled.
inline bool handled(const QScriptValue &result)
{
    if (!result.isValid() || result.isError())
        return false;
    return result.isBool() && result.toBool();
}
