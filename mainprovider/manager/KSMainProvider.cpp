#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "Manager_p.h"
#include "Widget.h"
#include "WidgetsParser.h"

#include <QFile>
#include <QSettings>
#include <QTimerEvent>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlInputSource>
#include <QXmlSimpleReader>
QT_WARNING_POP

Q_LOGGING_CATEGORY(lcManager, "kestrox.mainprovider.manager", QtWarningMsg)

KSMainProvider::KSMainProvider() = default;

KSMainProvider::~KSMainProvider()
{
    qDeleteAll(catalogue);
}

QString KSMainProvider::name()
{
    return QStringLiteral("VIRiv");
}

void KSMainProvider::InitializeScript(IApplication *application)
{
    app = application;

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
    for (const VoidCommand &command : voidCommands) {
        app->RegisterFunction(this, QString::fromLatin1(command.name), command.usesKSObjects, false,
                              voidHandlers.size());
        voidHandlers.append(command.handler);
    }
    valueHandlers.clear();
    for (const ValueCommand &command : valueCommands) {
        app->RegisterFunction(this, QString::fromLatin1(command.name), true, true, valueHandlers.size());
        valueHandlers.append(command.handler);
    }
}

void KSMainProvider::BeginInitialize() {}

void KSMainProvider::EndInitialize() {}

void KSMainProvider::Unload()
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    if (app) {
        QSettings().setValue(QStringLiteral("main/dragLock"), app->getDragLock());
        layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
    }
    qDeleteAll(catalogue);
    catalogue.clear();
}

void KSMainProvider::invoke(int index, FunctionArguments *args)
{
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
// The settings store.

// The settings key of a group and a key; empty when both are.
static QString configKey(const QString &group, const QString &key)
{
    if (key.isEmpty())
        return group;
    return group + QLatin1Char('/') + key;
}

void KSMainProvider::setConfig(QString group, QString key, QVariant value)
{
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return;
    QChar type;
    switch (value.userType()) {
    case QMetaType::Double:
        type = QLatin1Char('1');
        break;
    case QMetaType::Bool:
        type = QLatin1Char('2');
        break;
    case QMetaType::Int:
        type = QLatin1Char('3');
        break;
    default:
        type = QLatin1Char('4');
        break;
    }
    QSettings().setValue(settingsKey, QString(type) + value.toString());
}

QVariant KSMainProvider::getConfig(QString group, QString key, QVariant defaultValue)
{
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return defaultValue;
    const QVariant stored = QSettings().value(settingsKey, defaultValue);
    if (!stored.isValid() || stored == defaultValue)
        return stored;
    // The first character is taken as the type digit whoever wrote the text.
    const QString text = stored.toString();
    const QChar type = text.isEmpty() ? QChar() : text.at(0);
    const QString rest = text.mid(1);
    if (type == QLatin1Char('1'))
        return rest.toDouble();
    if (type == QLatin1Char('2'))
        return rest == QLatin1String("true");
    if (type == QLatin1Char('3'))
        return rest.toInt(nullptr, 10);
    return rest;
}

void KSMainProvider::deleteConfig(QString group, QString key)
{
    // An empty settings key would name the whole file.
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return;
    QSettings().remove(settingsKey);
}

// ---------------------------------------------------------------------------------------
// Layout files.

QString KSMainProvider::layoutFile(bool landscape, const QString &set) const
{
    return app->appPath() + QStringLiteral("layouts/Layout") + (landscape ? QLatin1Char('L') : QLatin1Char('P')) + set +
           QStringLiteral(".xml");
}

void KSMainProvider::createLayout(bool landscape, QString set)
{
    const int index = landscape && landscapeCache ? 1 : 0;
    layoutStore.clear(index);
    QString background;
    if (app->isVGA())
        background = landscape ? QStringLiteral("images/backgrounds/BackBigL.png")
                               : QStringLiteral("images/backgrounds/BackBigP.png");
    else
        background = landscape ? QStringLiteral("images/backgrounds/BackL.png")
                               : QStringLiteral("images/backgrounds/BackP.png");
    layoutStore.setBackground(background, index);
    if (!set.isEmpty() && landscape == app->landscape())
        layoutStore.currentSet = set;
    layoutStore.save(layoutFile(landscape, set), true, index);
}

void KSMainProvider::setSaveTimer()
{
    if (saveTimer)
        killTimer(saveTimer);
    saveTimer = startTimer(saveDelay);
}

void KSMainProvider::timerEvent(QTimerEvent *event)
{
    if (saveTimer && event->timerId() == saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
        if (app)
            layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
        return;
    }
    QObject::timerEvent(event);
}

// ---------------------------------------------------------------------------------------
// The widget catalogue.

void KSMainProvider::readCatalogue()
{
    // A missing file leaves the catalogue as it is; a malformed one keeps what was read
    // before the fault.
    QFile file(app->appPath() + QStringLiteral("widgets.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source(&file);
    QXmlSimpleReader reader;
    WidgetsParser parser(this);
    reader.setContentHandler(&parser);
    if (!reader.parse(&source))
        qCWarning(lcManager) << "widgets.xml is not well-formed";
    QT_WARNING_POP
}

void KSMainProvider::loadBarIcon(Widget *) {}

// ---------------------------------------------------------------------------------------
// VIRiv commands. Each does nothing until the part of the widget manager it drives is in
// place; the ones with a result answer undefined.

void KSMainProvider::showWidget(FunctionArguments *) {}
void KSMainProvider::closeWidget(FunctionArguments *) {}
void KSMainProvider::changeBackground(FunctionArguments *) {}
void KSMainProvider::switchLayout(FunctionArguments *) {}
void KSMainProvider::switchWindow(FunctionArguments *) {}
void KSMainProvider::moveTo(FunctionArguments *) {}
void KSMainProvider::showHideWidgetsBar(FunctionArguments *) {}
void KSMainProvider::openWidgetsSelector(FunctionArguments *) {}
void KSMainProvider::openWidgetsInstaller(FunctionArguments *) {}
void KSMainProvider::vibrate(FunctionArguments *) {}
void KSMainProvider::windowTransfer(FunctionArguments *) {}
void KSMainProvider::setFullScreen(FunctionArguments *) {}
void KSMainProvider::setOpenAtStartup(FunctionArguments *) {}
void KSMainProvider::hideWidget(FunctionArguments *) {}

QScriptValue KSMainProvider::onLayout(FunctionArguments *)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

QScriptValue KSMainProvider::getCurrentLayout(FunctionArguments *)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

QScriptValue KSMainProvider::getCurrentWindow(FunctionArguments *)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

QScriptValue KSMainProvider::findWidget(FunctionArguments *)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

QScriptValue KSMainProvider::getFullScreen(FunctionArguments *)
{
    return QScriptValue(QScriptValue::UndefinedValue);
}
