/*
 * Turns the launcher's argument list into handles and rejects any text not written exactly as the
 * Today item writes it.
 */
#include "LauncherArguments.h"

#include <QRegularExpression>

#include <limits>

namespace {

// A signed decimal number in range, nothing else: no blanks, no sign "+", no base prefix.
bool decimal(const QString &text, qlonglong minimum, qlonglong maximum, qlonglong &value)
{
    // Anchored at both ends, so "12a", " 12" and "+12" fail here before any conversion.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    // A string of digits beyond qlonglong's range, such as 20 digits, leaves ok false.
    value = text.toLongLong(&ok, 10);
    return ok && value >= minimum && value <= maximum;
}

} // namespace

LauncherArguments LauncherArguments::parse(const QStringList &arguments)
{
    LauncherArguments result;
    // Arguments after the third are ignored; every early return leaves valid false.
    if (arguments.size() < 3 || arguments.at(0) != QLatin1String("-today"))
        return result;
    qlonglong window = 0;
    qlonglong instance = 0;
    // The window is bounded by the limits of HWND's type, and the instance only by qlonglong's.
    if (!decimal(arguments.at(1), std::numeric_limits<HWND>::min(), std::numeric_limits<HWND>::max(), window)
        || !decimal(arguments.at(2), std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max(),
                    instance)
        || window == 0)
        return result;
    result.valid = true;
    result.itemWindow = static_cast<HWND>(window);
    result.instance = static_cast<HINSTANCE>(instance);
    return result;
}
