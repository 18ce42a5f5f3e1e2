#include "Widget.h"

#include <QStringList>

Widget::Widget(QObject *parent) : QObject(parent) {}

bool Widget::isValidUniqueId(const QString &id)
{
    if (id.isEmpty())
        return false;
    static const QStringList forbidden{QStringLiteral("."), QStringLiteral("%"), QStringLiteral(";"),
                                       QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("\\"),
                                       QStringLiteral("->")};
    for (const QString &part : forbidden) {
        if (id.contains(part))
            return false;
    }
    for (const QChar c : id) {
        if (c.unicode() < 0x20)
            return false;
    }
    return true;
}
