#pragma once

#include <QString>
#include <QVariantList>

#include <initializer_list>

class FunctionArguments;

// The conventions every KSCmd command follows with its arguments: the check of their
// number and kinds with the "Error" box that names the command, and the paths scripts
// write, which are relative to the application directory unless they start with "\" or
// "/" and use "\" between names.
class CommandArguments
{
public:
    // What an argument must be; Any is not tested.
    enum Kind { Any, String, Number, Boolean, Object, QObject, Function, Array };
    // No upper bound for the number of arguments.
    static constexpr int Unbounded = -1;

    // True when the call has from `minCount` to `maxCount` arguments and argument i is of
    // kinds[i] (left to right; kinds beyond the call's arguments are not tested).
    static bool matches(const FunctionArguments *args, int minCount, int maxCount, std::initializer_list<Kind> kinds);
    // The same over the arguments' plain form, which the commands that may run on the
    // command thread read (see PlainValue).
    static bool matches(const QVariantList &plain, int minCount, int maxCount, std::initializer_list<Kind> kinds);
    // matches(); when it fails, the "Error" box "<command>: Invalid function arguments."
    // unless `silent`.
    static bool check(const FunctionArguments *args, const char *command, int minCount, int maxCount,
                      std::initializer_list<Kind> kinds, bool silent = false);
    static bool check(const QVariantList &plain, const char *command, int minCount, int maxCount,
                      std::initializer_list<Kind> kinds, bool silent = false);
    // The "Error" box "<command>: Invalid function arguments.".
    static void showInvalid(const char *command);
    // The "Error" box "<command>: " followed by `text` translated.
    static void showError(const char *command, const char *text);

    // The script's path text with a relative one joined to the application directory; as
    // the script wrote it otherwise.
    static QString appRelative(const QString &path);
    // appRelative() made a path of this machine: every "\" becomes "/".
    static QString localPath(const QString &path);
};
