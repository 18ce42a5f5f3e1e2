/*
 * Checks a script command's arguments against a count range and a list of kinds, and turns script
 * paths into application-relative and local paths. The FunctionArguments overloads convert each
 * argument to its plain form and hand the list to the QVariantList overloads, so both kinds of
 * caller share one test. check() adds the "Error" box on failure, which showError builds from the
 * command name and a translated text.
 */
#include "CommandArguments.h"

#include "DevicePaths.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSMessageBox.h"
#include "PlainValue.h"

#include <QCoreApplication>

namespace {

bool isKind(const QVariant &plain, CommandArguments::Kind kind)
{
    // Each kind maps to one PlainValue test, and Any accepts every value.
    switch (kind) {
    case CommandArguments::Any:
        return true;
    case CommandArguments::String:
        return PlainValue::isString(plain);
    case CommandArguments::Number:
        return PlainValue::isNumber(plain);
    case CommandArguments::Boolean:
        return PlainValue::isBool(plain);
    case CommandArguments::Object:
        return PlainValue::isObject(plain);
    case CommandArguments::QObject:
        return PlainValue::isQObject(plain);
    case CommandArguments::Function:
        return PlainValue::isFunction(plain);
    case CommandArguments::Array:
        return PlainValue::isArray(plain);
    }
    // Reached only for a value outside the enum, which then never matches.
    return false;
}

// The kinds of script values are those of their plain form.
QVariantList plainOf(const FunctionArguments *args)
{
    QVariantList plain;
    // A null args yields an empty list, so only a minCount of 0 can match it.
    for (int i = 0; args && i < args->count(); ++i)
        plain << PlainValue::of(args->at(i));
    return plain;
}

} // namespace

bool CommandArguments::matches(const FunctionArguments *args, int minCount, int maxCount,
                               std::initializer_list<Kind> kinds)
{
    return matches(plainOf(args), minCount, maxCount, kinds);
}

bool CommandArguments::matches(const QVariantList &plain, int minCount, int maxCount,
                               std::initializer_list<Kind> kinds)
{
    const int count = plain.size();
    // The count is tested before any kind, and with Unbounded only the lower bound applies; for
    // example, 3 arguments with min 1 and max 2 fail here without a kind being looked at.
    if (count < minCount || (maxCount != Unbounded && count > maxCount))
        return false;
    int i = 0;
    // Kinds pair with arguments from the left. Kinds past the last argument are skipped by the
    // break, and arguments past the last kind are not tested.
    for (const Kind kind : kinds) {
        if (i >= count)
            break;
        if (!isKind(plain.at(i), kind))
            return false;
        ++i;
    }
    return true;
}

bool CommandArguments::check(const FunctionArguments *args, const char *command, int minCount, int maxCount,
                             std::initializer_list<Kind> kinds, bool silent)
{
    return check(plainOf(args), command, minCount, maxCount, kinds, silent);
}

bool CommandArguments::check(const QVariantList &plain, const char *command, int minCount, int maxCount,
                             std::initializer_list<Kind> kinds, bool silent)
{
    if (matches(plain, minCount, maxCount, kinds))
        return true;
    // Only a failed match reaches the box, and the return value is false whether or not it is
    // shown.
    if (!silent)
        showInvalid(command);
    return false;
}

void CommandArguments::showInvalid(const char *command)
{
    // QT_TRANSLATE_NOOP only marks the text; showError translates it at run time in the same
    // KSCommandProvider context.
    showError(command, QT_TRANSLATE_NOOP("KSCommandProvider", "Invalid function arguments."));
}

void CommandArguments::showError(const char *command, const char *text)
{
    KSMessageBox::information(nullptr, QStringLiteral("Error"),
                              QLatin1String(command) + QStringLiteral(": ")
                                  + QCoreApplication::translate("KSCommandProvider", text));
}

QString CommandArguments::appRelative(const QString &path)
{
    // A leading slash or backslash marks the path as absolute, and it is returned unchanged.
    if (path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/')))
        return path;
    IApplication *app = IApplication::instance();
    // The application path is prefixed as it stands, with no separator added, so "a\b.txt" becomes
    // appPath() followed by "a\b.txt". Without an application instance the relative text comes
    // back alone.
    return app ? app->appPath() + path : path;
}

QString CommandArguments::localPath(const QString &path)
{
    // The relative path is joined first, so DevicePaths always converts an absolute path.
    return QString::fromStdString(DevicePaths::localPath(appRelative(path).toStdString()));
}
