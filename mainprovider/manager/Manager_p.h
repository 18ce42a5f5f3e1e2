#pragma once

// Helpers shared by the widget manager's classes; not exported.

#include "ControlCharacters.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcManager)

// Whether the text holds a control character (below U+0020): no name the engine keeps
// (a unique id, a path in a record or a journal) may.
inline bool hasControlCharacter(const QString &text)
{
    return hasControlCharacter(text.utf16(), std::size_t(text.size()));
}
