/*
 * Builds the VIRiv provider from the widget manager's parts, registers its script commands and
 * runs them. Members are constructed in declaration order, so each part can be handed references
 * to the parts declared before it. InitializeScript numbers each command by its place in one of
 * two tables and stores a member-function pointer at that place; invoke and invokeRet call through
 * those pointers. Each command handler checks its argument count and types and quietly does
 * nothing on anything else, or returns null, undefined or false. Handlers act on the current
 * layout set's instances, the layout store or QSettings.
 */
#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSImage.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "Manager_p.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <QSettings>
#include <QtMath>

#include <cmath>

// The third argument makes warnings the lowest level shown by default, so debug and info messages
// of this category stay off unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcManager, "kestrox.mainprovider.manager", QtWarningMsg)

KSMainProvider::KSMainProvider()
    : settingsStore(new SettingsStore(this)), snapping(place), instances(snapping.snapper(), catalogue, widgetSignals),
      widgetsBar(widgetSignals), layoutSets(place),
      placement(layoutSets, catalogue, instances, windows, place, snapping, widgetsBar),
      switcher(place, layoutSets, placement, windows, snapping, instances),
      iconSwap(layoutSets, placement, widgetsBar, catalogue, place, instances, windows)
{
    // The widgets' drag and iconize signals go to this provider's slots. dropped and
    // transformFinished are not connected here.
    connect(&widgetSignals, &WidgetSignals::iconizing, this, &KSMainProvider::iconizing);
    connect(&widgetSignals, &WidgetSignals::iconized, this, &KSMainProvider::iconized);
    connect(&widgetSignals, &WidgetSignals::dragged, this, &KSMainProvider::dragged);
    connect(&widgetSignals, &WidgetSignals::dragging, this, &KSMainProvider::dragging);
    connect(&widgetSignals, &WidgetSignals::dragFailed, this, &KSMainProvider::dragFailed);
}

KSMainProvider::~KSMainProvider()
{
    // The instances are deleted before the catalogue is emptied here, whereas Unload empties the
    // catalogue first.
    instances.deleteAll();
    catalogue.clear();
}

QString KSMainProvider::name()
{
    return QStringLiteral("VIRiv");
}

void KSMainProvider::InitializeScript(IApplication *application)
{
    // Each part that needs the core is given it before any command can run.
    app = application;
    layoutSets.setApplication(application);
    placement.setApplication(application);
    widgetsBar.setApplication(application);
    switcher.setApplication(application);
    iconSwap.setApplication(application);

    struct VoidCommand
    {
        const char *name;
        bool usesKSObjects;
        VoidHandler handler;
    };
    struct ValueCommand
    {
        const char *name;
        ValueHandler handler;
    };
    // The index of a command is its place in its table; scripts and the core know the
    // commands by these numbers, so the order never changes. Only "vibrate" touches no
    // widget object and may run on the command thread.
    static const VoidCommand voidCommands[] = {
        {"showWidget", true, &KSMainProvider::showWidget},
        {"closeWidget", true, &KSMainProvider::closeWidget},
        {"changeBackground", true, &KSMainProvider::changeBackground},
        {"switchLayout", true, &KSMainProvider::switchLayout},
        {"switchWindow", true, &KSMainProvider::switchWindow},
        {"moveTo", true, &KSMainProvider::moveTo},
        {"showHideWidgetsBar", true, &KSMainProvider::showHideWidgetsBar},
        {"openWidgetsSelector", true, &KSMainProvider::openWidgetsSelector},
        {"openWidgetsInstaller", true, &KSMainProvider::openWidgetsInstaller},
        {"vibrate", false, &KSMainProvider::vibrate},
        {"windowTransfer", true, &KSMainProvider::windowTransfer},
        {"setFullScreen", true, &KSMainProvider::setFullScreen},
        {"setOpenAtStartup", true, &KSMainProvider::setOpenAtStartup},
        {"hideWidget", true, &KSMainProvider::hideWidget},
    };
    static const ValueCommand valueCommands[] = {
        {"onLayout", &KSMainProvider::onLayout},
        {"currentLayout", &KSMainProvider::getCurrentLayout},
        {"currentWindow", &KSMainProvider::getCurrentWindow},
        {"findWidget", &KSMainProvider::findWidget},
        {"getFullScreen", &KSMainProvider::getFullScreen},
    };

    voidHandlers.clear();
    // The index handed to the core is the handler count before the append, so it equals the table
    // position: "showWidget" gets 0 and "hideWidget" gets 13. Clearing first makes a repeated call
    // start again at 0 instead of appending duplicates.
    for (const VoidCommand &command : voidCommands) {
        app->RegisterFunction(this, QString::fromLatin1(command.name), command.usesKSObjects, false,
                              voidHandlers.size());
        voidHandlers.append(command.handler);
    }
    valueHandlers.clear();
    for (const ValueCommand &command : valueCommands) {
        // Value commands have their own numbering: invokeRet's 0 is "onLayout", while invoke's 0
        // is "showWidget". All of them are registered as using widget objects and returning a
        // value.
        app->RegisterFunction(this, QString::fromLatin1(command.name), true, true, valueHandlers.size());
        valueHandlers.append(command.handler);
    }
}

void KSMainProvider::Unload()
{
    // A pending delayed save is cancelled, because the layout is saved directly below when an
    // application is set.
    layoutSets.cancelDelayedSave();
    switcher.stopIndicator();
    // Without InitializeScript having run, neither the drag lock nor the layout is written.
    if (app) {
        QSettings settings;
        SettingsStore::storeSetting(settings, QStringLiteral("main/dragLock"), switcher.userDragLock());
        layoutSets.saveCurrentLayout();
    }
    catalogue.clear();
    instances.deleteAll();
}

void KSMainProvider::invoke(int index, FunctionArguments *args)
{
    // A negative index or one past the table does nothing; invokeRet returns undefined in the same
    // case.
    if (index < 0 || index >= voidHandlers.size())
        return;
    (this->*voidHandlers.at(index))(args);
}

QScriptValue KSMainProvider::invokeRet(int index, FunctionArguments *args)
{
    if (index < 0 || index >= valueHandlers.size())
        return QScriptValue(QScriptValue::UndefinedValue);
    return (this->*valueHandlers.at(index))(args);
}

// ---------------------------------------------------------------------------------------
// Small helpers.

void KSMainProvider::recordPosition(KSObject *object, bool add, int window)
{
    const QString x = QString::number(object->x());
    const QString y = QString::number(object->y());
    // Depth uses 'g' with 6 significant digits: 0.1234567 is stored as "0.123457".
    const QString z = QString::number(object->zValue(), 'g', 6);
    if (add)
        layoutSets.store().add(object->id, x, y, z, window);
    else
        layoutSets.store().update(object->id, x, y, z);
}

// The widget object a script argument wraps, or null.
static KSObject *widgetObject(const QScriptValue &value)
{
    return value.isQObject() ? qobject_cast<KSObject *>(value.toQObject()) : nullptr;
}

// ---------------------------------------------------------------------------------------
// VIRiv commands.

void KSMainProvider::showWidget(FunctionArguments *args)
{
    if (args->count() != 3 || !args->at(0).isString() || !args->at(1).isNumber() || !args->at(2).isNumber())
        return;
    // toInt32 truncates, so 12.7 becomes 12. The position is recorded and the widget is shown, not
    // hidden.
    showWidget(args->at(0).toString(), args->at(1).toInt32(), args->at(2).toInt32(), true, false);
}

void KSMainProvider::closeWidget(FunctionArguments *args)
{
    const int n = args->count();
    if (n < 1 || n > 2)
        return;
    const QScriptValue first = args->at(0);
    // Closing handlers run unless a second, boolean argument is false.
    const bool callClosing = n == 2 && args->at(1).isBool() ? args->at(1).toBool() : true;
    const int c = layoutSets.store().currentIndex;
    if (first.isString()) {
        const QString text = first.toString();
        // "id->instance" splits at the first arrow: "clock->3" gives "clock" and "3". Without an
        // arrow the instance id is empty.
        const int arrow = text.indexOf(QLatin1String("->"));
        const QString uniqueId = arrow < 0 ? text : text.left(arrow);
        const QString instanceId = arrow < 0 ? QString() : text.mid(arrow + 2);
        Widget *widget = catalogue.value(uniqueId);
        if (!widget)
            return;
        // An ordinary widget closes its first instance in the current set and always calls the
        // closing handlers. A generator needs the instance named after the arrow, and that
        // instance must belong to the same widget.
        if (!widget->generator) {
            if (WidgetInstance *instance = firstInstance(widget, c))
                placement.closeWidget(instance, true, true, true, false);
        } else {
            WidgetInstance *instance = instances[c].value(instanceId);
            if (instance && instance->widget == widget)
                placement.closeWidget(instance, callClosing, true, true, false);
        }
    } else if (KSObject *object = widgetObject(first)) {
        if (WidgetInstance *instance = instances[c].value(object->id))
            placement.closeWidget(instance, callClosing, true, true, false);
    }
}

void KSMainProvider::hideWidget(FunctionArguments *args)
{
    // The first argument is read only once the count says there is one.
    const int n = args->count();
    if (n < 1 || n > 2)
        return;
    const QScriptValue first = args->at(0);
    const int c = layoutSets.store().currentIndex;
    // The string form applies only to a single argument. Two arguments, or a non-string, take the
    // object path. Neither path hides a generator's instance.
    if (n == 1 && first.isString()) {
        const QString text = first.toString();
        const int arrow = text.indexOf(QLatin1String("->"));
        Widget *widget = catalogue.value(arrow < 0 ? text : text.left(arrow));
        if (widget && !widget->generator) {
            if (WidgetInstance *instance = firstInstance(widget, c))
                hideWidget(instance, true);
        }
    } else {
        KSObject *object = widgetObject(first);
        WidgetInstance *instance = object ? instances[c].value(object->id) : nullptr;
        if (instance && !(instance->widget && instance->widget->generator))
            hideWidget(instance, true);
    }
}

QScriptValue KSMainProvider::findWidget(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isString())
        return app->nullValue();
    KSObject *object = findWidget(args->at(0).toString());
    return object ? object->scriptThis() : app->nullValue();
}

void KSMainProvider::moveTo(FunctionArguments *args)
{
    // Only the coordinates are type-checked; an object argument that is gone ends the command.
    if (args->count() != 3 || !args->at(1).isNumber() || !args->at(2).isNumber())
        return;
    KSObject *object = widgetObject(args->at(0));
    if (gone(object))
        return;
    object->setPos(args->at(1).toInt32(), args->at(2).toInt32());
    // The moved instance is handed to snapping again so its snap points follow its new place.
    if (WidgetInstance *instance = instances.instanceOf(object))
        snapping.add(instance);
}

void KSMainProvider::vibrate(FunctionArguments *args)
{
    // With no arguments the core gets -1; a first argument that is not a number does nothing.
    if (args->count() == 0)
        app->vibrate(-1);
    else if (args->at(0).isNumber())
        app->vibrate(args->at(0).toInt32());
}

void KSMainProvider::windowTransfer(FunctionArguments *args)
{
    const int n = args->count();
    if (n < 2 || n > 3)
        return;
    KSObject *object = widgetObject(args->at(0));
    const QScriptValue number = args->at(1);
    // A window that exists: the number itself must lie in range before it is truncated.
    const double asked = number.toNumber();
    // The range is checked on the untruncated number: with 3 windows, 2.9 passes and becomes 2,
    // while 3, -0.5 and NaN fail.
    if (gone(object) || windows.isHidden(object) || !number.isNumber() || !(asked >= 0 && asked < windows.count()))
        return;
    const int window = number.toInt32();
    KSObject *target = windows.container(window);
    if (!target)
        return;
    app->Reparent(object, target);
    // With two arguments the layout entry always moves to the new window; with three, it moves
    // only when the third is true.
    const bool keep = n == 2 || (args->at(2).isBool() && args->at(2).toBool());
    if (keep && layoutSets.store().contains(object->id))
        layoutSets.store().setWindow(object->id, window);
    // Only the widgets of the current window pull a dragged widget.
    if (window != place.window()) {
        if (WidgetInstance *instance = instances.instanceOf(object))
            snapping.snapper().remove(&instance->snapEntry);
    }
}

void KSMainProvider::setOpenAtStartup(FunctionArguments *args)
{
    if (args->count() != 3)
        return;
    KSObject *object = widgetObject(args->at(0));
    if (gone(object))
        return;
    // A non-boolean opening flag counts as true, and a non-boolean hidden flag counts as false.
    const bool open = args->at(1).isBool() ? args->at(1).toBool() : true;
    const bool hidden = args->at(2).isBool() ? args->at(2).toBool() : false;
    const QString id = object->id;
    // Only a widget open in the current layout set is recorded.
    if (!instances[layoutSets.store().currentIndex].contains(id))
        return;
    const QString uniqueId = uniqueIdOf(id);
    QSettings settings;
    const QString key = QStringLiteral("main/loadAtStartup");
    QStringList items = settings.value(key, QString()).toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    // Entries read "uniqueId|x|y|Y" or "…|N". The trailing '|' keeps "clock" from matching
    // "clock2|…", and only the first matching entry is dropped before a new one is appended.
    const QString prefix = uniqueId + QLatin1Char('|');
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).startsWith(prefix)) {
            items.removeAt(i);
            break;
        }
    }
    if (open)
        items << prefix + QString::number(object->x()) + QLatin1Char('|') + QString::number(object->y()) +
                     QLatin1Char('|') + (hidden ? QLatin1Char('Y') : QLatin1Char('N'));
    settings.setValue(key, items.join(QLatin1Char(';')));
    SettingsFile::write(settings);
}

void KSMainProvider::showHideWidgetsBar(FunctionArguments *)
{
    widgetsBar.toggle();
}

void KSMainProvider::changeBackground(FunctionArguments *args)
{
    if (args->count() < 1 || !args->at(0).isString())
        return;
    // Without a background object nothing is stored.
    KSImage *background = qobject_cast<KSImage *>(findObject(app, QStringLiteral("MAIN.Background")));
    if (!background)
        return;
    layoutSets.store().setBackground(args->at(0).toString());
    background->setImage(layoutSets.store().background());
    // The layout file is written later by the delayed save, not here.
    layoutSets.setSaveTimer();
}

// The set or window a command names: exactly one finite number whose integer part lies
// from 0 to `count` - 1; -1 for anything else.
static int commandIndex(FunctionArguments *args, int count)
{
    if (args->count() != 1 || !args->at(0).isNumber())
        return -1;
    // Truncation happens before the range check: 1.9 picks 1 and -0.5 picks 0. Infinity and NaN
    // fail qIsFinite.
    const double number = std::trunc(args->at(0).toNumber());
    if (!qIsFinite(number) || number < 0 || number >= count)
        return -1;
    return static_cast<int>(number);
}

void KSMainProvider::switchLayout(FunctionArguments *args)
{
    const int set = commandIndex(args, place.layoutCount());
    if (set >= 0)
        switcher.switchLayout(set, false);
}

void KSMainProvider::switchWindow(FunctionArguments *args)
{
    const int window = commandIndex(args, windows.count());
    if (window >= 0)
        switcher.switchWindow(window, false);
}

QScriptValue KSMainProvider::onLayout(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isObject())
        return QScriptValue(false);
    const QScriptValue id = args->at(0).property(QStringLiteral("id"));
    // True only when the argument's "id" property is defined and the current layout store holds
    // that id; a non-object argument gives false.
    return QScriptValue(id.isValid() && !id.isUndefined() && layoutSets.store().contains(id.toString()));
}

QScriptValue KSMainProvider::getCurrentLayout(FunctionArguments *)
{
    return QScriptValue(place.layout());
}

QScriptValue KSMainProvider::getCurrentWindow(FunctionArguments *)
{
    return QScriptValue(place.window());
}
