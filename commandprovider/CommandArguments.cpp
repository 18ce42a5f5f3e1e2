#include "CommandArguments.h"

#include "DevicePaths.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSMessageBox.h"

#include <QCoreApplication>
#include <QScriptValue>

namespace {

bool isKind(const QScriptValue &value, CommandArguments::Kind kind)
{
    switch (kind) {
    case CommandArguments::Any:
        return true;
    case CommandArguments::String:
        return value.isString();
    case CommandArguments::Number:
        return value.isNumber();
    case CommandArguments::Boolean:
        return value.isBool();
    case CommandArguments::Object:
        return value.isObject();
    case CommandArguments::QObject:
        return value.isQObject();
    case CommandArguments::Function:
        return value.isFunction();
    case CommandArguments::Array:
        return value.isArray();
    }
    return false;
}

} // namespace

bool CommandArguments::matches(const FunctionArguments *args, int minCount, int maxCount,
                               std::initializer_list<Kind> kinds)
{
    const int count = args ? args->count() : 0;
    if (count < minCount || (maxCount != Unbounded && count > maxCount))
        return false;
    int i = 0;
    for (const Kind kind : kinds) {
        if (i >= count)
            break;
        if (!isKind(args->at(i), kind))
            return false;
        ++i;
    }
    return true;
}

bool CommandArguments::check(const FunctionArguments *args, const char *command, int minCount, int maxCount,
                             std::initializer_list<Kind> kinds, bool silent)
{
    if (matches(args, minCount, maxCount, kinds))
        return true;
    if (!silent)
        showInvalid(command);
    return false;
}

void CommandArguments::showInvalid(const char *command)
{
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
    if (path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/')))
        return path;
    IApplication *app = IApplication::instance();
    return app ? app->appPath() + path : path;
}

QString CommandArguments::localPath(const QString &path)
{
    return QString::fromStdString(DevicePaths::localPath(appRelative(path).toStdString()));
}
