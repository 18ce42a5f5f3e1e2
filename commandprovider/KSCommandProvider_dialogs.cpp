/*
 * Runs the settings commands (set, get and delete through the shared SettingsStore) and the input
 * dialogs: file browsing, text, number and list input. setConfig, getConfig and deleteConfig may
 * run on the command thread, so they read only args->plain and rely on readArguments to have
 * turned object keys and sections into text. The dialogs run on the GUI thread, read script values
 * and show the input panel around the text and number dialogs. Every command answers through
 * ScriptCallback, and the settings commands do nothing when BeginInitialize found no store.
 * listInput shows either an array given with the call or a stored setting split by a separator,
 * and in the stored form it can write the edited list back.
 */
#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "FileSelector.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSCommandProvider_p.h"
#include "ListEditor.h"
#include "PlainValue.h"
#include "ScriptCallback.h"
#include "SettingsStore.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>
#include <QVariantList>

#include <cmath>
#include <functional>
#include <limits>

// ---------------------------------------------------------------------------------------
// Settings and input dialogs.

void KSCommandProvider::setConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    // The call is a section followed by key-value pairs, so it needs at least three arguments and
    // an odd count; for example ("s", "k1", 1, "k2", true) has five. matches shows no box of its
    // own, so the box is shown here.
    if (!A::matches(a, 3, A::Unbounded, {A::String}) || a.size() % 2 == 0) {
        A::showInvalid("setConfig");
        return;
    }
    if (!settingsStore)
        return;
    // Keys and values that were objects came as their texts (see readArguments).
    const QString section = a.at(0).toString();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        const QVariant value = a.at(i + 1);
        QVariant stored;
        // Numbers are stored as doubles and booleans as booleans; anything else is stored as its
        // text, for example 3 as 3.0 and an array as its text.
        if (PlainValue::isNumber(value))
            stored = value.toDouble();
        else if (PlainValue::isBool(value))
            stored = value.toBool();
        else
            stored = PlainValue::toString(value);
        settingsStore->setConfig(section, PlainValue::toString(a.at(i)), stored);
    }
}

void KSCommandProvider::getConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    // The arguments are the section (of any type), the callback's this object, the callback, and
    // then one or more keys.
    if (!A::check(a, "getConfig", 4, A::Unbounded, {A::Any, A::Object, A::Function}))
        return;
    if (!settingsStore)
        return;
    // A section that was an object came as its text (see readArguments).
    const QString section = PlainValue::toString(a.at(0));
    QVariantList values;
    for (int i = 3; i < a.size(); ++i) {
        const QVariant key = a.at(i);
        const QVariant value =
            PlainValue::isString(key) ? settingsStore->getConfig(section, key.toString(), QVariant()) : QVariant();
        switch (static_cast<int>(value.userType())) {
        case QMetaType::UnknownType:
            values << ScriptCallback::null();
            break;
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
            values << value;
            break;
        default:
            values << value.toDouble();
        }
    }
    // All the answers go to the callback as a single array argument, one entry per key in the
    // order the keys were given.
    ScriptCallback::callPlain(a.at(1), a.at(2), {QVariant(values)});
}

void KSCommandProvider::deleteConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "deleteConfig", 1, 2, {A::String, A::String}))
        return;
    if (!settingsStore)
        return;
    // With only a section, the store is passed an empty key.
    settingsStore->deleteConfig(a.at(0).toString(), a.size() == 2 ? a.at(1).toString() : QString());
}

void KSCommandProvider::browseFiles(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "browseFiles", 2, 6, {}))
        return;
    const int count = args->count();
    // The browser starts in the application's folder unless argument 2 is a string.
    const QString start = count >= 3 && args->at(2).isString() ? A::appRelative(args->at(2).toString())
                                                                : application->appPath();
    const QString filters = count >= 4 && args->at(3).isString() ? args->at(3).toString() : QString();
    const bool selectFolder = count == 6 && args->at(5).isBool() && args->at(5).toBool();
    // Folders are shown by default. A boolean at argument 4 decides otherwise, but selecting a
    // folder always shows them; for example (this, cb, dir, "*.txt", false, true) shows folders.
    const bool showFolders = count >= 5 && args->at(4).isBool() ? args->at(4).toBool() || selectFolder : true;
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);

    QString path;
    {
        FileSelector selector(nullptr);
        selector.show(start, showFolders, filters, selectFolder, false, QString());
        path = selector.selectedPath;
    }
    // A cancelled browser answers null instead of an empty path.
    ScriptCallback::call(thisObj, callback, {path.isEmpty() ? ScriptCallback::null() : QVariant(path)});
}

void KSCommandProvider::textInput(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "textInput", 4, 4, {A::String, A::String, A::Object, A::Function}))
        return;
    const QScriptValue thisObj = args->at(2);
    const QScriptValue callback = args->at(3);
    // The input panel is shown for the dialog and hidden afterwards, whether the dialog was
    // accepted or cancelled.
    application->showHideSIP(true);
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QString(), args->at(0).toString(), QLineEdit::Normal,
                                               args->at(1).toString(), &ok);
    application->showHideSIP(false);
    ScriptCallback::call(thisObj, callback, {ok, text});
}

void KSCommandProvider::numInput(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "numInput", 4, 8, {A::Object, A::Function, A::String, A::Number}))
        return;
    const int count = args->count();
    // The decimal form is chosen when an eighth argument is a boolean of any value, so an eighth
    // argument of false still selects it.
    const bool decimal = count == 8 && args->at(7).isBool();
    // Every number the dialog is given (the value, the bounds and the integer form's step)
    // must be one it can hold: a finite one, and in the integer form one whose whole part
    // is an int; a larger one would reach the dialog cut to 32 bits (1e20 as 1661992960).
    const int given = decimal || count != 7 ? 6 : 7;
    for (int i = 3; i < qMin(count, given); ++i) {
        // An argument that is not a number is skipped here and leaves its default on the lines
        // below.
        if (!args->at(i).isNumber())
            continue;
        const double number = args->at(i).toNumber();
        const bool held = std::isfinite(number)
            && (decimal
                || (std::trunc(number) >= std::numeric_limits<int>::min()
                    && std::trunc(number) <= std::numeric_limits<int>::max()));
        if (!held) {
            A::showInvalid("numInput");
            return;
        }
    }
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    const QString label = args->at(2).toString();
    bool ok = false;
    QVariant value;
    application->showHideSIP(true);
    if (decimal) {
        double minimum = -2147483647.0;
        double maximum = 2147483647.0;
        int decimals = 2;
        // These arguments are read without a count check, since the decimal form always has all
        // eight.
        if (args->at(4).isNumber())
            minimum = args->at(4).toNumber();
        if (args->at(5).isNumber())
            maximum = args->at(5).toNumber();
        if (args->at(6).isNumber())
            decimals = args->at(6).toInt32();
        value = QInputDialog::getDouble(nullptr, QString(), label, args->at(3).toNumber(), minimum, maximum, decimals,
                                        &ok);
    } else {
        int minimum = -2147483647;
        int maximum = 2147483647;
        int step = 1;
        // The integer form checks the count before each argument; for example, five arguments set
        // only the minimum.
        if (count >= 5 && args->at(4).isNumber())
            minimum = args->at(4).toInt32();
        if (count >= 6 && args->at(5).isNumber())
            maximum = args->at(5).toInt32();
        if (count == 7 && args->at(6).isNumber())
            step = args->at(6).toInt32();
        value = QInputDialog::getInt(nullptr, QString(), label, args->at(3).toInt32(), minimum, maximum, step, &ok);
    }
    application->showHideSIP(false);
    ScriptCallback::call(thisObj, callback, {ok, value});
}

// The most entries listInput shows: a list is one row per entry, made before the window
// shows, and a script's array may claim any length up to 2^32 - 1 with hardly an element.
static const int MaxListEntries = 10000;

// Runs the list editor over the application's window; calls back (true, value, index)
// when a row was picked, (false, null, -1) when cancelled. With `store`, the edited list
// is first written back; an entry added to it may not hold `separator`, which joins the
// entries where the list is stored.
static void runListEditor(const QScriptValue &thisObj, const QScriptValue &callback, const QStringList &items,
                          int selection, bool editable, bool valuesOnOdd,
                          const std::function<void(const QStringList &)> &store, const QString &separator = QString())
{
    IApplication *app = IApplication::instance();
    QVariantList result;
    {
        // The editor lives only in this block, so it is gone before the callback runs.
        ListEditor editor(app ? app->parentWidget() : nullptr);
        editor.separator = separator;
        if (editor.show(items, selection, editable, valuesOnOdd)) {
            // store is called only when the list is accepted; cancelling drops every edit.
            if (store)
                store(editor.items);
            result = {true, editor.selectedValue, editor.selectedIndex};
        } else {
            result = {false, ScriptCallback::null(), -1};
        }
    }
    ScriptCallback::call(thisObj, callback, result);
}

void KSCommandProvider::listInput(FunctionArguments *args)
{
    using A = CommandArguments;
    const int count = args ? args->count() : 0;
    const QScriptValue thisObj = args ? args->at(0) : QScriptValue();
    const QScriptValue callback = args ? args->at(1) : QScriptValue();

    // The list form: the items come with the call.
    if (count >= 5 && count <= 6 && args->at(4).isArray()) {
        if (!A::check(args, "listInput", 5, 6, {A::Object, A::Function, A::String, A::Number, A::Array}))
            return;
        const bool valuesOnOdd = count == 6 && args->at(5).isBool() && args->at(5).toBool();
        const QScriptValue array = args->at(4);
        // The length is checked before any element is read, so an array claiming a huge length is
        // refused without looping. Each element becomes its script text.
        const quint32 length = array.property(QStringLiteral("length")).toUInt32();
        if (length > quint32(MaxListEntries)) {
            A::showInvalid("listInput");
            return;
        }
        QStringList items;
        for (quint32 i = 0; i < length; ++i)
            items << array.property(i).toString();
        // The list form is never editable and stores nothing.
        runListEditor(thisObj, callback, items, args->at(3).toInt32(), false, valuesOnOdd, nullptr);
        return;
    }

    // The stored form: the items are a setting, one text joined by a separator.
    if (!A::check(args, "listInput", 6, 10, {A::Object, A::Function, A::String, A::Any, A::String, A::String}))
        return;
    QString separator = QStringLiteral(";");
    // valuesOnOdd comes from argument 7, and editable only from a tenth argument.
    const bool valuesOnOdd = count >= 8 && args->at(7).isBool() && args->at(7).toBool();
    const bool editable = count == 10 && args->at(9).isBool() && args->at(9).toBool();
    if (editable && valuesOnOdd) {
        A::showError("listInput", QT_TRANSLATE_NOOP("KSCommandProvider", "Cannot edit with valueOnOdd set to true."));
        return;
    }
    // With fewer than 9 arguments the selection is by index. Otherwise a truthy or null argument 8
    // keeps it by index, and false switches to selection by value.
    const bool byIndex = count < 9 || args->at(8).toBool() || args->at(8).isNull();
    if (byIndex && !args->at(3).isNumber()) {
        A::showError("listInput", QT_TRANSLATE_NOOP("KSCommandProvider", "Invalid Index."));
        return;
    }
    if (count >= 7 && args->at(6).isString())
        separator = args->at(6).toString();
    if (!settingsStore)
        return;
    const QString section = args->at(4).toString();
    const QString key = args->at(5).toString();
    const QVariant stored = settingsStore->getConfig(section, key, QVariant());
    // A missing setting that cannot be edited answers (false, null, 0), with 0 rather than the -1
    // that a cancel gives.
    if (!stored.isValid() && !editable) {
        ScriptCallback::call(thisObj, callback, {false, ScriptCallback::null(), 0});
        return;
    }
    // An editable list with no stored setting starts empty.
    const QStringList items = stored.isValid() ? stored.toString().split(separator) : QStringList();
    if (items.size() > MaxListEntries) {
        A::showInvalid("listInput");
        return;
    }

    int selection = 0;
    if (byIndex) {
        selection = args->at(3).toInt32();
    } else {
        // By value: the row showing the current value; in a list of pairs a pair is one
        // row and its value is the entry at the odd position.
        const QString current = args->at(3).toString();
        if (valuesOnOdd) {
            // Pairs are read from the odd positions. For example, with items ("Red", "r", "Blue",
            // "b") and current "b", i is 3 and the selection is 1; a value that is not found
            // leaves 0.
            for (int i = 1; i < items.size(); i += 2) {
                if (items.at(i) == current) {
                    selection = i / 2;
                    break;
                }
            }
        } else {
            // A value that is not found gives -1 from indexOf, which is raised to the first row.
            selection = qMax(0, items.indexOf(current));
        }
    }
    // The lambda captures the store pointer and copies of the section, key and separator, then
    // joins the edited list with that separator when the list is accepted.
    SettingsStore *store = settingsStore;
    runListEditor(thisObj, callback, items, selection, editable, valuesOnOdd,
                  editable ? std::function<void(const QStringList &)>([store, section, key, separator](
                                 const QStringList &edited) { store->setConfig(section, key, edited.join(separator)); })
                           : nullptr,
                  editable ? separator : QString());
}
