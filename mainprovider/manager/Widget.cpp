/*
 * Checks whether a widget's unique id is usable and whether its icon file names a file.
 */
#include "Widget.h"

#include "ControlCharacters.h"

#include <QStringList>

Widget::Widget(QObject *parent) : QObject(parent) {}

bool Widget::isValidUniqueId(const QString &id)
{
    if (id.isEmpty())
        return false;
    // An id fails when it is empty, holds any of these substrings, e.g. "a->b" or "x.y", or holds
    // a control character.
    static const QStringList forbidden{QStringLiteral("."), QStringLiteral("%"), QStringLiteral(";"),
                                       QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("\\"),
                                       QStringLiteral("->")};
    for (const QString &part : forbidden) {
        if (id.contains(part))
            return false;
    }
    return !hasControlCharacter(id);
}

bool Widget::hasIcon() const
{
    // A name ending in a slash or backslash names only a directory, so it counts as no icon.
    return !iconFile.isEmpty() && !iconFile.endsWith(QLatin1Char('/')) && !iconFile.endsWith(QLatin1Char('\\'));
}
