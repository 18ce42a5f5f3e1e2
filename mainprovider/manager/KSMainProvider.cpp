#include "KSMainProvider.h"

#include "CatalogueFile_p.h"
#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSAnimation.h"
#include "KSErrorNote.h"
#include "KSGroup.h"
#include "KSImage.h"
#include "KSLayoutGroup.h"
#include "KSMaskGroup.h"
#include "KSMessageBox.h"
#include "KSObject.h"
#include "KSShape.h"
#include "KSText.h"
#include "Manager_p.h"
#include "OutsideXml.h"
#include "SettingsFile.h"
#include "StateFile.h"
#include "SystemMetrics.h"
#include "TransformationParam.h"
#include "Widget.h"
#include "WidgetInfo.h"
#include "WidgetInstance.h"
#include "WidgetPackage.h"
#include "WidgetsInstallWindow.h"
#include "WidgetsParser.h"
#include "WidgetsSelector.h"

#include <QBrush>
#include <QDomDocument>
#include <QFont>
#include <QMutexLocker>
#include <QPixmap>
#include <QSettings>
#include <QTimerEvent>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>


Q_LOGGING_CATEGORY(lcManager, "kestrox.mainprovider.manager", QtWarningMsg)

// Upper bounds of "main/maxLayouts" and "main/maxWindows". Every window is a container
// loaded from window.xml at start-up (about 8.5 kB each, so 100,000 windows took 845 MB
// and half a minute) and every layout set a remembered window per orientation; people go
// through both one swipe at a time, so 100 of each is far more than anyone reaches while
// a start costs well under a megabyte. Larger settings count as 100.
static const int LayoutSetLimit = 100;
static const int WindowLimit = 100;
// The widgets-bar file holds a few geometry expressions and a fill: a larger file is none.
static const qint64 MaxBarFileSize = 1024 * 1024;
// The bar button's picture is two small frames.
static const qint64 MaxBarButtonImageSize = 1024 * 1024;

// A count setting kept between 1 and its limit; a value that is no number counts as 0
// and so as 1, one beyond an int as the limit.
static int boundedCount(const QVariant &value, int limit)
{
    bool ok = false;
    const qlonglong whole = value.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound<qlonglong>(1, whole, limit));
    const double number = value.toDouble(&ok);
    if (ok && qIsFinite(number))
        return static_cast<int>(qBound(1.0, number, double(limit)));
    return 1;
}

// Stores a text, number or truth value in the settings unless they hold it already, as
// the same text: QSettings rewrites its file (two flushes to disk) for every value set,
// even one that changes nothing, and the start-up sets several values it read a moment
// before. A value in another form (a list, say) is always set. A write that does not reach
// the file is said.
static void storeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    const int type = value.userType();
    const bool plain = type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Int;
    if (plain && settings.contains(key)) {
        const QVariant stored = settings.value(key);
        const int storedType = stored.userType();
        if ((storedType == QMetaType::QString || storedType == type) && stored.toString() == value.toString())
            return;
    }
    settings.setValue(key, value);
    SettingsFile::write(settings);
}

KSMainProvider::KSMainProvider() = default;

KSMainProvider::~KSMainProvider()
{
    deleteInstances();
    qDeleteAll(catalogue);
}

void KSMainProvider::deleteInstances()
{
    for (QHash<QString, WidgetInstance *> &half : instances) {
        for (WidgetInstance *instance : qAsConst(half)) {
            snapper.remove(&instance->snapEntry);
            delete instance;
        }
        half.clear();
    }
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

void KSMainProvider::Unload()
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    if (pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
    }
    if (app) {
        // While a slide runs the engine's lock is the slide's; the user's is kept aside.
        QSettings settings;
        storeSetting(settings, QStringLiteral("main/dragLock"), transitioning ? savedDragLock : app->getDragLock());
        saveCurrentLayout();
    }
    qDeleteAll(catalogue);
    catalogue.clear();
    deleteInstances();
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
    QSettings settings;
    settings.setValue(settingsKey, QString(type) + value.toString());
    SettingsFile::write(settings);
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
    QSettings settings;
    settings.remove(settingsKey);
    SettingsFile::write(settings);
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


int KSMainProvider::layoutSetSetting(bool landscape)
{
    const QString key = QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P'));
    QSettings settings;
    const QString text = settings.value(key, QStringLiteral("0")).toString();
    bool ok = false;
    const int set = text.toInt(&ok, 10);
    if (ok && set >= 0 && set < maxLayouts)
        return set;
    // The set becomes part of a layout file's name: anything but a set number is
    // replaced, in the settings too.
    settings.setValue(key, QStringLiteral("0"));
    SettingsFile::write(settings);
    return 0;
}

void KSMainProvider::saveCurrentLayout()
{
    layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
}

void KSMainProvider::setSaveTimer()
{
    if (saveTimer)
        killTimer(saveTimer);
    saveTimer = startTimer(saveDelay);
}

void KSMainProvider::timerEvent(QTimerEvent *event)
{
    if (pageWindowTimer && event->timerId() == pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
        if (KSObject *indicator = findObject(QStringLiteral("MAIN.PageWindow")))
            indicator->setVisible(false);
        return;
    }
    if (saveTimer && event->timerId() == saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
        if (app)
            saveCurrentLayout();
        return;
    }
    QObject::timerEvent(event);
}

// ---------------------------------------------------------------------------------------
// Small helpers.

KSObject *KSMainProvider::findObject(const QString &path)
{
    QString copy = path;
    return app ? app->FindObject(copy) : nullptr;
}

KSObject *KSMainProvider::container(int window) const
{
    if (window < 0 || window >= containers.size())
        return nullptr;
    return containers.at(window).data();
}

WidgetInstance *KSMainProvider::instanceOf(KSObject *object) const
{
    if (!object || !object->userData)
        return nullptr;
    // userData is any loader's pointer: it names one of our instances only when it is
    // one that is still open.
    for (const QHash<QString, WidgetInstance *> &half : instances) {
        for (WidgetInstance *instance : half) {
            if (static_cast<void *>(instance) == object->userData)
                return instance;
        }
    }
    return nullptr;
}

bool KSMainProvider::isHidden(KSObject *object) const
{
    return object && hiddenWidgets && object->parent == hiddenWidgets.data();
}

void KSMainProvider::callScript(KSObject *object, const QString &function, bool wait)
{
    if (!object || object->isMarkedForDeletion())
        return;
    app->CallFunction(object, function, QList<QScriptValue>(), !wait);
}

void KSMainProvider::unload(KSObject *object, bool callOnUnload)
{
    if (!object || object->isMarkedForDeletion())
        return;
    app->UnLoad(object, callOnUnload);
}

int KSMainProvider::rememberedWindow(int orientation, int set) const
{
    const QVector<int> &table = windowOfSet[orientation ? 1 : 0];
    return set >= 0 && set < table.size() ? table.at(set) : 0;
}

void KSMainProvider::recordPosition(KSObject *object, bool add, int window)
{
    const QString x = QString::number(object->x());
    const QString y = QString::number(object->y());
    const QString z = QString::number(object->zValue(), 'g', 6);
    if (add)
        layoutStore.add(object->id, x, y, z, window);
    else
        layoutStore.update(object->id, x, y, z);
}

QString KSMainProvider::uniqueIdOf(const QString &instanceId)
{
    if (instanceId.endsWith(QLatin1Char('%')))
        return instanceId.left(instanceId.indexOf(QLatin1Char('%')));
    return instanceId.left(instanceId.size() - 1);
}

// An integer from a layout file's position text: its integer part, 0 for no number.
static int integerPart(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    const double number = text.toDouble(&ok);
    if (!ok || !qIsFinite(number))
        return 0;
    return static_cast<int>(qBound(double(INT_MIN), number, double(INT_MAX)));
}

// An object that a script unloaded (or that was never loaded).
static bool gone(KSObject *object)
{
    return !object || object->isMarkedForDeletion();
}

// The widget object a script argument wraps, or null.
static KSObject *widgetObject(const QScriptValue &value)
{
    return value.isQObject() ? qobject_cast<KSObject *>(value.toQObject()) : nullptr;
}

// The first instance of a widget that is still open in one half.
static WidgetInstance *firstInstance(Widget *widget, int half)
{
    for (const QPointer<WidgetInstance> &instance : qAsConst(widget->instances[half])) {
        if (instance)
            return instance;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Start-up.

void KSMainProvider::BeginInitialize()
{
    // An install or uninstall cut short last time is undone or finished before anything
    // reads the catalogue or a widget's files.
    recoverInterruptedInstall();
    QSettings settings;
    // With the cache each orientation has its own half of the layout store and of the
    // instance tables; without it both share the first half and a turn of the view reads
    // the other orientation's layout file again.
    landscapeCache = settings.value(QStringLiteral("main/landscapeCache"), true).toBool();
    app->setThreadedCommands(settings.value(QStringLiteral("main/threadedCommands"), true).toBool());
    transitionInstantRedraw = settings.value(QStringLiteral("main/transitionInstantRedraw"), true).toBool();
    maxLayouts = boundedCount(settings.value(QStringLiteral("main/maxLayouts"), 4), LayoutSetLimit);
    // One remembered window per layout set, whatever their number.
    windowOfSet[0] = QVector<int>(maxLayouts, 0);
    windowOfSet[1] = QVector<int>(maxLayouts, 0);

    app->loadTranslator(app->appPath() + QStringLiteral("language/ksmainprovider_"));

    app->setHapticFeedbackTime(settings.value(QStringLiteral("main/hapticFeedbackTime"), 50).toInt());
    app->setPlaySounds(settings.value(QStringLiteral("main/playSounds"), true).toBool());
    app->setSensorsEnabled(settings.value(QStringLiteral("main/sensors"), true).toBool());

    app->Load(app->appPath() + QStringLiteral("main.xml"), QStringLiteral("MAIN"), true, nullptr);
    widgetsCache = findObject(QStringLiteral("MAIN.WidgetsCache"));
    hiddenWidgets = findObject(QStringLiteral("MAIN.HiddenWidgets"));
    widgetsBar = findObject(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBar"));

    // Without a window no widget could be shown.
    maxWindows = boundedCount(settings.value(QStringLiteral("main/maxWindows"), 3), WindowLimit);
    containers = QVector<QPointer<KSObject>>(maxWindows);
    KSObject *mask = findObject(QStringLiteral("MAIN.WidgetsContainerMask"));
    for (int i = 0; i < maxWindows; ++i) {
        KSObject *window = app->Load(app->appPath() + QStringLiteral("window.xml->WC"), mask,
                                     QStringLiteral("WidgetsContainer") + QString::number(i), true, nullptr);
        if (!window)
            continue;
        // Windows stack in number order above the background.
        window->setZValue((i + 1) / 10.0);
        containers[i] = window;
        connect(window, &KSObject::dropped, this, &KSMainProvider::dropped);
        connect(window, &KSObject::transformFinished, this, &KSMainProvider::transformFinished);
    }
    if (KSObject *first = container(0))
        first->setVisible(true);

    const bool landscape = app->landscape();
    const QString key = QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P'));
    const int set = layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    const QString file = layoutFile(landscape, setText);
    const int index = landscape && landscapeCache ? 1 : 0;
    // A layout file that cannot be read (or used) is created anew, as a missing one.
    const bool exists = layoutStore.load(file, index);
    if (exists)
        layoutStore.currentSet = setText;
    storeSetting(settings, key, setText);
    currentLayout = set;
    layoutStore.currentIndex = index;
    if (!exists)
        createLayout(landscape, setText);
    if (landscapeCache) {
        // The other orientation's set waits in the other half; it changes neither the
        // current set nor currentLayout.
        const QString otherSet = QString::number(layoutSetSetting(!landscape));
        const QString otherFile = layoutFile(!landscape, otherSet);
        if (!layoutStore.load(otherFile, 1 - index))
            createLayout(!landscape, otherSet);
    }

    connect(app, &IApplication::gesture, this, &KSMainProvider::gesture);
    connect(app, &IApplication::landscapeChanged, this, &KSMainProvider::landscapeChanged);
    connect(app, &IApplication::dragLockChanging, this, &KSMainProvider::dragLockChanging);
    connect(app, &IApplication::fullscreenChanged, this, &KSMainProvider::fullscreenChanged, Qt::QueuedConnection);
}

void KSMainProvider::EndInitialize()
{
    currentDock = 0;
    readBarFile();

    KSShape *back = qobject_cast<KSShape *>(findObject(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack")));
    barBackIsShape = back != nullptr;
    if (back) {
        QBrush brush(barFillColor);
        back->setBrush(brush);
        back->setOpacity(barFillOpacity);
    }

    if (app->isVGA()) {
        if (KSObject *text = findObject(QStringLiteral("MAIN.PageWindow.Text"))) {
            text->setPos(14, 0);
            if (KSText *kind = qobject_cast<KSText *>(text)) {
                QFont font = kind->getFont();
                font.setPixelSize(28);
                kind->setFont(font);
            }
        }
        if (KSShape *indicatorBack = qobject_cast<KSShape *>(findObject(QStringLiteral("MAIN.PageWindow.Back")))) {
            QList<int> points{0, 0, 100, 0, 90, 38, 10, 38};
            indicatorBack->setValues(points);
        }
    }

    readCatalogue();

    QSettings settings;
    snapping = settings.value(QStringLiteral("main/snapping"), true).toBool();
    if (snapping)
        snapper.reserve(2 * catalogue.size());
    snapper.snapDistance = settings.value(QStringLiteral("main/snapDistance"), 10).toInt();
    snapper.itemDistance = settings.value(QStringLiteral("main/snapItemDistance"), 20).toInt();

    savedDragLock = settings.value(QStringLiteral("main/dragLock"), false).toBool();
    app->setDragLock(savedDragLock);
    if (settings.contains(QStringLiteral("main/hapticFeedback")))
        app->setHapticOnClick(settings.value(QStringLiteral("main/hapticFeedback")).toBool());

    updateBarButtonMargin();
    updateBarButtonDock(false);
    applyLayout(false);
    if (landscapeCache)
        cacheLayout();
    openStartupWidgets();
    showHideWidgetsBar(QSettings().value(QStringLiteral("main/barVisible"), true).toBool());
    showPW();
    openWidgetsInstaller(nullptr);
}

// A bar fill colour: hexadecimal pairs red, green, blue and, from the seventh character
// on, alpha; a pair that is no hexadecimal number counts as 0.
static QColor fillColor(const QString &text)
{
    const auto pair = [&text](int at) {
        const QString digits = text.mid(at, 2);
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && QStringLiteral("0123456789abcdefABCDEF").contains(c);
        return ok ? digits.toInt(nullptr, 16) : 0;
    };
    return QColor(pair(0), pair(2), pair(4), text.size() < 7 ? 255 : pair(6));
}

void KSMainProvider::readBarFile()
{
    // A missing file is read as an empty one, silently; one that is there but cannot be
    // used (no regular file, or larger than a bar's geometry can be) is said as a file
    // that does not parse.
    const QString path =
        app->appPath() + (app->isVGA() ? QStringLiteral("widgetsbar.vga.xml") : QStringLiteral("widgetsbar.xml"));
    QByteArray bytes;
    QString error;
    const StateFile::Status status = StateFile::read(path, MaxBarFileSize, bytes, &error);
    if (status == StateFile::Missing)
        return;
    QDomDocument document;
    int line = 0;
    if (status == StateFile::Unusable || !OutsideXml::setContent(&document, bytes, &error, &line)) {
        const QString where = line ? QStringLiteral(" line %1").arg(line) : QString();
        qCWarning(lcManager).noquote() << "widgets-bar file" << path + where << error;
        KSMessageBox::information(nullptr, QStringLiteral("Error"), tr("Error reading widgetsbar.xml"));
        return;
    }
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Dimentions")) {
            const QString docking = e.attribute(QStringLiteral("Docking"));
            int side = 0;
            if (docking == QLatin1String("right"))
                side = 1;
            else if (docking == QLatin1String("top"))
                side = 2;
            else if (docking == QLatin1String("bottom"))
                side = 3;
            if (e.hasAttribute(QStringLiteral("X")))
                barXExpr[side] = e.attribute(QStringLiteral("X"));
            if (e.hasAttribute(QStringLiteral("Y")))
                barYExpr[side] = e.attribute(QStringLiteral("Y"));
            if (e.hasAttribute(QStringLiteral("Width")))
                barWidthExpr[side] = e.attribute(QStringLiteral("Width"));
            if (e.hasAttribute(QStringLiteral("Height")))
                barHeightExpr[side] = e.attribute(QStringLiteral("Height"));
        } else if (e.tagName() == QLatin1String("Fill")) {
            if (e.hasAttribute(QStringLiteral("FillColor")))
                barFillColor = fillColor(e.attribute(QStringLiteral("FillColor")));
            if (e.hasAttribute(QStringLiteral("Opacity")))
                barFillOpacity = e.attribute(QStringLiteral("Opacity")).toDouble();
        }
    }
}

void KSMainProvider::updateBarButtonMargin()
{
    barButtonMargin = app->isVGA() ? 40.0f : 20.0f;
    QSettings settings;
    if (settings.contains(QStringLiteral("main/barButtonMargin")))
        barButtonMargin = settings.value(QStringLiteral("main/barButtonMargin")).toInt();
    else if (!app->fullscreen())
        barButtonMargin += SystemMetrics::get(SM_CYMENU);
}

// The dock side in the settings; a side outside the four reads as the left one.
static int dockSetting()
{
    const int dock = QSettings().value(QStringLiteral("main/currentDock"), 0).toInt();
    return dock >= 0 && dock <= 3 ? dock : 0;
}

void KSMainProvider::updateBarButtonDock(bool forceImage)
{
    if (KSObject *button = findObject(QStringLiteral("MAIN.WidgetsBarButton"))) {
        QString image = QStringLiteral("images/app/WidgetsBarButton");
        bool changes = false;
        if (app->isVGA()) {
            image += QStringLiteral(".big");
            changes = true;
        }
        currentDock = dockSetting();
        switch (currentDock) {
        case 0:
            if (changes || forceImage) {
                image += QStringLiteral(".left");
                changes = true;
            }
            break;
        case 1:
            image += QStringLiteral(".right");
            changes = true;
            break;
        case 2:
            image += QStringLiteral(".top");
            changes = true;
            break;
        default:
            image += QStringLiteral(".bottom");
            changes = true;
            break;
        }
        KSAnimation *animation = qobject_cast<KSAnimation *>(button);
        if (changes && animation) {
            // Read as the other files of the start are: a pipe in its place does not hold it.
            const QString file = app->appPath() + image + QStringLiteral(".png");
            QByteArray bytes;
            QString problem;
            auto pixmap = std::make_unique<QPixmap>();
            if (StateFile::read(file, MaxBarButtonImageSize, bytes, &problem) == StateFile::Read)
                pixmap->loadFromData(bytes, "PNG");
            if (pixmap->isNull()) {
                qCWarning(lcManager).noquote() << "bar button image" << file
                                               << (problem.isEmpty() ? QStringLiteral("cannot be read") : problem);
            } else {
                const QSizeF frame(pixmap->width() / 2, pixmap->height());
                // The shared image takes the pixmap over unless the name is known already;
                // the animation keeps its own reference once it shows it.
                QPixmap *offered = pixmap.release();
                app->CreateImageResource(offered, image);
                QPixmap *stored = app->GetImageResource(image);
                if (stored != offered)
                    delete offered;
                animation->setAnimation(image, frame, 2, 2, 1, 1, false, 0, 1);
                app->RemoveResource(image);
                app->RemoveResource(image);
            }
        }
        if (KSObject *bar = widgetsBar.data()) {
            setBarLayout(bar, currentDock < 2);
            // Along the strip, with a kinetic fling.
            bar->dragType = currentDock < 2 ? KSObject::Y | KSObject::KineticDrag : KSObject::X | KSObject::KineticDrag;
            bar->setPos(0, 0);
        }
    }
    resizeObjects();
}

// The integer part of a script expression's value; 0 for an empty or failing one.
static int evaluate(IApplication *app, const QString &expression)
{
    if (expression.trimmed().isEmpty())
        return 0;
    const QScriptValue value = app->Execute(expression, false);
    if (!value.isValid() || value.isError())
        return 0;
    return value.toInt32();
}

void KSMainProvider::resizeObjects()
{
    const int w = app->width();
    const int h = app->height();
    if (KSObject *mask = findObject(QStringLiteral("MAIN.WidgetsBarMask"))) {
        barX = evaluate(app, barXExpr[currentDock]);
        barY = evaluate(app, barYExpr[currentDock]);
        barWidth = evaluate(app, barWidthExpr[currentDock]);
        barHeight = evaluate(app, barHeightExpr[currentDock]);
        QRect area(0, 0, barWidth, barHeight);
        if (barBackIsShape) {
            if (KSShape *back = qobject_cast<KSShape *>(findObject(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack")))) {
                QList<int> values{0, 0, barWidth, barHeight};
                back->setValues(values);
                // The new outline is filled from the shape's own colours: the bar's fill
                // goes on again.
                QBrush brush(barFillColor);
                back->setBrush(brush);
            }
        }
        if (KSMaskGroup *clip = qobject_cast<KSMaskGroup *>(mask))
            clip->setArea(area);
        mask->setPos(barX, barY);
        if (KSObject *bar = widgetsBar.data()) {
            bar->stopTransformation();
            bar->setDragBounds(area);
            setBarMinimumSize(bar, area.size());
            // The scrolled strip stays inside the mask.
            if (bar->y() > 0)
                bar->setY(0);
            else if (bar->y() + bar->height() < area.height())
                bar->setY(area.height() - bar->height());
            if (bar->x() > 0)
                bar->setX(0);
            else if (bar->x() + bar->width() < area.width())
                bar->setX(area.width() - bar->width());
        }
    }
    if (KSMaskGroup *windows = qobject_cast<KSMaskGroup *>(findObject(QStringLiteral("MAIN.WidgetsContainerMask")))) {
        QRect area(0, 0, w, h);
        windows->setArea(area);
    }
    for (int i = 0; i < containers.size(); ++i) {
        KSObject *window = containers.at(i).data();
        if (!window)
            continue;
        if (KSGroup *group = qobject_cast<KSGroup *>(window)) {
            QSize size(w, h);
            group->setSize(size);
        }
        window->setPos(i == currentWindow ? 0 : w, 0);
    }
    showHideWidgetsBar(QSettings().value(QStringLiteral("main/barVisible"), true).toBool());
    if (KSObject *indicator = findObject(QStringLiteral("MAIN.PageWindow")))
        indicator->setPos(w - (app->isVGA() ? 120 : 60), 0);
}

void KSMainProvider::showHideWidgetsBar(bool show)
{
    KSObject *mask = findObject(QStringLiteral("MAIN.WidgetsBarMask"));
    if (!mask)
        return;
    KSObject *button = findObject(QStringLiteral("MAIN.WidgetsBarButton"));
    const int w = app->width();
    const int h = app->height();
    switch (currentDock) {
    case 0:
        mask->setX(show ? barX : -(mask->width() + barX));
        if (button) {
            button->setX(mask->x() + mask->width() - 1);
            button->setY(static_cast<int>((h - button->height()) - barButtonMargin));
        }
        break;
    case 1:
        mask->setX(show ? barX : w);
        if (button) {
            button->setX(mask->x() - button->width());
            button->setY(static_cast<int>((h - button->height()) - barButtonMargin));
        }
        break;
    case 2:
        mask->setY(show ? barY : -(mask->height() + barY));
        if (button) {
            button->setX((w - button->width()) / 2);
            button->setY(mask->y() + mask->height());
        }
        break;
    default:
        mask->setY(show ? barY : h);
        if (button) {
            button->setX((w - button->width()) / 2);
            button->setY(mask->y() - button->height());
        }
        break;
    }
    if (KSAnimation *animation = qobject_cast<KSAnimation *>(button))
        animation->gotoFrame(show ? 1 : 0);
    QSettings settings;
    storeSetting(settings, QStringLiteral("main/barVisible"), show);
}

void KSMainProvider::showPW()
{
    if (pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
    }
    if (KSText *text = qobject_cast<KSText *>(findObject(QStringLiteral("MAIN.PageWindow.Text"))))
        text->setText(QString::number(currentWindow) + QStringLiteral(" | ") + QString::number(currentLayout));
    KSObject *indicator = findObject(QStringLiteral("MAIN.PageWindow"));
    if (!indicator)
        return;
    indicator->setVisible(true);
    pageWindowTimer = startTimer(pageWindowDelay);
}

void KSMainProvider::dragLockChanging(bool v)
{
    // The lock a slide forces on (and gives back) is not the user's: only the user's own
    // lock is remembered across a restart.
    if (slideLocking)
        return;
    QSettings settings;
    storeSetting(settings, QStringLiteral("main/dragLock"), v);
}

void KSMainProvider::setSlideDragLock(bool locked)
{
    slideLocking = true;
    app->setDragLock(locked);
    slideLocking = false;
}

void KSMainProvider::fullscreenChanged(bool fullscreen)
{
    updateBarButtonMargin();
    resizeObjects();
    QString event = QStringLiteral("FullscreenChanged");
    app->RaiseEvent(event, QList<QScriptValue>() << QScriptValue(fullscreen));
}

void KSMainProvider::openWidgetsSelector(FunctionArguments *)
{
    {
        WidgetsSelector selector(app->parentWidget());
        selector.show(this);
    }

    QSettings settings;
    app->setFullscreen(settings.value(QStringLiteral("main/fullscreen"), false).toBool());
    app->configChanged();
    if (settings.contains(QStringLiteral("main/hapticFeedback")))
        app->setHapticOnClick(settings.value(QStringLiteral("main/hapticFeedback")).toBool());
    app->setPlaySounds(settings.value(QStringLiteral("main/playSounds"), true).toBool());
    app->setSensorsEnabled(settings.value(QStringLiteral("main/sensors"), true).toBool());
    app->setHapticFeedbackTime(settings.value(QStringLiteral("main/hapticFeedbackTime"), 50).toInt());

    if (dockSetting() != currentDock) {
        updateBarButtonDock(true);
        showHideWidgetsBar(settings.value(QStringLiteral("main/barVisible"), true).toBool());
    }

    snapping = settings.value(QStringLiteral("main/snapping"), true).toBool();
    if (snapping)
        snapper.reserve(2 * catalogue.size());
    snapper.snapDistance = settings.value(QStringLiteral("main/snapDistance"), 10).toInt();
    snapper.itemDistance = settings.value(QStringLiteral("main/snapItemDistance"), 20).toInt();

    SettingsFile::write(settings);

    const int layouts = boundedCount(settings.value(QStringLiteral("main/maxLayouts"), 4), LayoutSetLimit);
    if (layouts != maxLayouts) {
        // The sets that remain keep their remembered window; added ones start at 0.
        for (QVector<int> &table : windowOfSet) {
            QVector<int> resized(layouts, 0);
            for (int i = 0; i < qMin(layouts, table.size()); ++i)
                resized[i] = table.at(i);
            table = resized;
        }
        maxLayouts = layouts;
    }

    transitionInstantRedraw = settings.value(QStringLiteral("main/transitionInstantRedraw"), false).toBool();
    app->setThreadedCommands(settings.value(QStringLiteral("main/threadedCommands"), true).toBool());
    if (!app->getThreadedCommands())
        app->clearCommands();

    QString event = QStringLiteral("ConfigChanged");
    app->RaiseEvent(event, QList<QScriptValue>());
    emit configChanged();
}

void KSMainProvider::openWidgetsInstaller(FunctionArguments *)
{
    WidgetsInstallWindow window(app->parentWidget());
    if (window.install())
        updateWidgetsBar();
}

void KSMainProvider::updateWidgetsBar()
{
    readCatalogue();
}

void KSMainProvider::readCatalogue()
{
    // A missing file leaves the catalogue as it is; a malformed one keeps what was read
    // before the fault. Either way widgets may be installed that the catalogue does not
    // know, so until a read gets through the whole file no layout entry or start-up
    // entry is dropped for naming a widget the catalogue lacks.
    const QString path = app->appPath() + QStringLiteral("widgets.xml");
    const QString name = QStringLiteral("widgets.xml");
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = CatalogueFile::read(app->appPath(), bytes, &problem);
    if (status != StateFile::Read) {
        catalogueComplete = false;
        if (status == StateFile::Unusable) {
            // A file that is no catalogue (a pipe, a device, a huge file) is not read at all,
            // and said as a catalogue that breaks off at its start.
            KSErrorNote::show(app->scene(), name, 1, 1, problem);
            qCWarning(lcManager).noquote() << path << ":" << problem
                                           << "- no widget of it is read; widgets keep their places in the layouts";
        }
        return;
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    WidgetsParser parser(this);
    catalogueComplete = OutsideXml::parse(bytes, &parser, &parser);
    QT_WARNING_POP
    // The person sees where the file broke off, as for an object file: the widgets after it
    // are missing from the bar until the file is mended. A whole read tells of the first
    // entry left out as a duplicate; a whole read without one takes the note away.
    if (!catalogueComplete) {
        KSErrorNote::show(app->scene(), name, parser.errorLine, parser.errorColumn, parser.errorMessage);
        qCWarning(lcManager).nospace() << path << " line " << parser.errorLine << ": " << parser.errorMessage
                                       << "; widgets after it are not read and keep their places in the layouts";
    } else if (parser.ids.hasDuplicate()) {
        KSErrorNote::show(app->scene(), name, parser.ids.duplicateLine, parser.ids.duplicateColumn,
                          parser.ids.duplicateMessage());
        qCWarning(lcManager).nospace() << path << " line " << parser.ids.duplicateLine << ": "
                                       << parser.ids.duplicateMessage();
    } else {
        KSErrorNote::dismiss(app->scene(), name);
    }
}

void KSMainProvider::removeOrphans(const QStringList &names, int half)
{
    if (!catalogueComplete)
        return;
    for (const QString &name : names)
        layoutStore.remove(name, half);
}

// ---------------------------------------------------------------------------------------
// Layouts, the drag-lock widget and full screen.

void KSMainProvider::applyLayout(bool fromSwitch)
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const int setWindow = rememberedWindow(app->landscape() ? 1 : 0, currentLayout);

    // Open instances that the layout does not hold close; the drag-lock widget stays
    // while the lock is on.
    QList<QPointer<WidgetInstance>> closing;
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (savedDragLock && instance->id == QLatin1String("WLOCKW"))
            continue;
        if (!layoutStore.get(instance->id))
            closing << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(closing))
        closeWidget(instance, false, false, false, false);

    if (fromSwitch)
        app->clearCommands();

    applyingLayout = true;
    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(c);
    for (const WidgetInfo &e : entries) {
        int window = e.window;
        if (!container(window)) {
            // A window this screen does not have: the widget opens in the first one.
            window = 0;
            layoutStore.setWindow(e.name, window);
        }
        QPointer<WidgetInstance> instance = instances[c].value(e.name);
        if (instance && gone(instance->object)) {
            // Its object was unloaded by a script: the entry opens it anew.
            removeWidgetInstance(instance);
            instance = nullptr;
        }

        WidgetInstance *cached = landscapeCache && !instance ? instances[o].value(e.name) : nullptr;
        if (cached && !gone(cached->object)) {
            // Open in the other orientation only: this half shares its object.
            KSObject *object = cached->object;
            instance = createWidgetInstance(e.name, window);
            instance->object = object;
            object->userData = instance.data();
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            if (parent)
                app->Reparent(object, parent);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            Widget *widget = instance->widget;
            if (!e.hidden && widget && !widget->generator) {
                if (window == setWindow)
                    addToSnapper(instance);
                unload(widget->barIcon, true);
            }
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }

        if (!instance) {
            Widget *widget = catalogue.value(uniqueIdOf(e.name));
            if (!widget) {
                orphans << e.name;
                continue;
            }
            const bool takesIcon = !widget->generator && !e.hidden;
            if (takesIcon && widget->barIcon) {
                callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(widget->barIcon, true);
            }
            instance = createWidgetInstance(e.name, window);
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            KSObject *object =
                parent ? app->Load(widget->objectFile, parent, e.name, true, instance.data()) : nullptr;
            if (!instance)
                continue;
            if (!object) {
                // Nothing to show: no instance, and the icon goes back into the bar. The
                // entry stays for the next start.
                if (takesIcon)
                    loadWidgetIcon(instance);
                removeWidgetInstance(instance);
                continue;
            }
            completeWidgetInstance(object, true);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            if (!e.hidden && window == setWindow)
                addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }

        placeInstance(instance, e, window, setWindow);
    }

    // Entries of widgets that are no longer installed go with the next save.
    removeOrphans(orphans, c);

    if (KSImage *background = qobject_cast<KSImage *>(findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutStore.background());

    WidgetInstance *otherLock = landscapeCache ? instances[o].value(QStringLiteral("WLOCKW")) : nullptr;
    showDragLockWidget(otherLock ? otherLock->object.data() : nullptr, false);
    applyingLayout = false;
}

void KSMainProvider::placeInstance(WidgetInstance *instance, const WidgetInfo &e, int window, int setWindow)
{
    KSObject *object = instance->object;
    if (gone(object))
        return;
    const bool wasHidden = isHidden(object);
    if (!e.hidden) {
        KSObject *target = container(window);
        // A shared object may stand in the other orientation's window or in the cache.
        if (target && (instance->window != window || wasHidden || object->parent != target))
            app->Reparent(object, target);
    } else if (!wasHidden && hiddenWidgets) {
        app->Reparent(object, hiddenWidgets);
    }
    instance->window = window;
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    if (!e.hidden && window == setWindow)
        addToSnapper(instance);
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    if (!wasHidden && e.hidden) {
        if (!generator)
            loadWidgetIcon(instance);
    } else if (wasHidden && !e.hidden && !generator && widget && widget->barIcon) {
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(widget->barIcon, true);
    }
    if (!(wasHidden && e.hidden)) {
        if (wasHidden)
            callScript(object, QStringLiteral("onWidgetLoad"));
        if (e.hidden)
            callScript(object, QStringLiteral("onUnload"));
    }
}

void KSMainProvider::showDragLockWidget(KSObject *shared, bool closeIcon)
{
    const int c = layoutStore.currentIndex;
    const QString lockId = QStringLiteral("WLOCKW");
    WidgetInstance *lock = instances[c].value(lockId);
    if (!savedDragLock || lock) {
        if (layoutStore.get(lockId) && lock && lock->object)
            app->BringToFront(lock->object);
        return;
    }
    // While the user's drag lock is on, the drag-lock widget stands in every layout.
    Widget *widget = catalogue.value(QStringLiteral("WLOCK"));
    KSObject *window = container(currentWindow);
    if (!widget || !window)
        return;
    if (!gone(shared)) {
        WidgetInstance *instance = createWidgetInstance(lockId, currentWindow);
        instance->object = shared;
        app->Reparent(shared, window);
        app->BringToFront(shared);
        shared->setPos(100, 100);
        addToSnapper(instance);
        unload(widget->barIcon, true);
        shared->userData = instance;
        callScript(shared, QStringLiteral("onWidgetLoad"));
        return;
    }
    if (closeIcon)
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
    QPointer<WidgetInstance> instance = createWidgetInstance(lockId, currentWindow);
    KSObject *object = app->Load(widget->objectFile, window, lockId, true, instance.data());
    if (object && instance) {
        unload(widget->barIcon, true);
        completeWidgetInstance(object, true);
        object->setPos(100, 100);
        app->BringToFront(object);
        addToSnapper(instance);
        callScript(object, QStringLiteral("onWidgetLoad"));
    } else if (instance) {
        removeWidgetInstance(instance);
    }
}

// ---------------------------------------------------------------------------------------
// Turns of the view and the landscape cache.

void KSMainProvider::landscapeChanged(bool landscape)
{
    // A slide still running would go on moving containers the turn places anew and
    // would hand the slide's drag lock to the new orientation as the user's: it ends
    // here, where it was going, and switches queued behind it start after the turn.
    const bool slideEnded = finishSlideNow(!landscape);
    resizeObjects();
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    // The half shown so far goes to the file of the orientation left.
    layoutStore.save(layoutFile(!landscape, layoutStore.currentSet), false);

    const int set = layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    snapper.clear();
    savedDragLock = app->getDragLock();
    if (!landscapeCache) {
        const QString file = layoutFile(landscape, setText);
        if (layoutStore.load(file, 0))
            layoutStore.currentSet = setText;
        else
            createLayout(landscape, setText);
        QSettings settings;
        storeSetting(settings, QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P')),
                     setText);
        currentLayout = set;
        applyLayout(false);
    } else {
        layoutStore.currentSet = setText;
        currentLayout = set;
        loadCachedLayout(landscape);
    }

    QString layoutChanged = QStringLiteral("LayoutChanged");
    app->RaiseEvent(layoutChanged, QList<QScriptValue>());

    const int remembered = rememberedWindow(landscape ? 1 : 0, currentLayout);
    if (remembered != currentWindow && container(remembered)) {
        if (KSObject *old = container(currentWindow)) {
            old->setVisible(false);
            old->setPos(0, app->height());
        }
        currentWindow = remembered;
        KSObject *shown = container(remembered);
        shown->setPos(0, 0);
        shown->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    showPW();
    if (slideEnded)
        endSlide();
}

void KSMainProvider::cacheLayout()
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const bool otherLandscape = !app->landscape();
    layoutStore.load(layoutFile(otherLandscape, QString::number(layoutSetSetting(otherLandscape))), o);

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(o);
    for (const WidgetInfo &e : entries) {
        Widget *widget = catalogue.value(uniqueIdOf(e.name));
        if (!widget) {
            orphans << e.name;
            continue;
        }
        WidgetInstance *shown = layoutStore.contains(e.name, c) ? instances[c].value(e.name) : nullptr;
        QPointer<WidgetInstance> instance = createWidgetInstance(o, e.name, e.window);
        if (shown) {
            // Both orientations hold the widget: one object serves them.
            instance->object = shown->object;
            continue;
        }
        KSObject *object =
            widgetsCache ? app->Load(widget->objectFile, widgetsCache, e.name, true, instance.data()) : nullptr;
        if (!instance || !object)
            continue;
        instance->object = object;
        object->rareToSet().dropKey += widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
        if (widget->generator)
            connect(object, &KSObject::dragFailed, this, &KSMainProvider::dragFailed, Qt::UniqueConnection);
        connect(object, &KSObject::dragged, this, &KSMainProvider::dragged, Qt::UniqueConnection);
        connect(object, &KSObject::dragging, this, &KSMainProvider::dragging, Qt::UniqueConnection);
        connect(object, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
        connect(object, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
        object->setIconizeObjectFile(widget->iconFile, false);
        object->userData = instance.data();
    }
    removeOrphans(orphans, o);
}

void KSMainProvider::loadCachedLayout(bool landscape)
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const int setWindow = rememberedWindow(landscape ? 1 : 0, currentLayout);
    const QString lockId = QStringLiteral("WLOCKW");

    // Widgets the new orientation does not hold wait in the cache; their instances stay
    // for the turn back.
    QList<QPointer<WidgetInstance>> leaving;
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (savedDragLock && instance->id == lockId)
            continue;
        if (!layoutStore.contains(instance->id, o))
            leaving << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(leaving)) {
        if (!instance || gone(instance->object))
            continue;
        KSObject *object = instance->object;
        // A widget put away among the hidden ones had its "onUnload" when it was hidden.
        if (!isHidden(object))
            callScript(object, QStringLiteral("onUnload"));
        if (!instance || gone(instance->object))
            continue;
        if (widgetsCache)
            app->Reparent(instance->object, widgetsCache);
        Widget *widget = instance->widget;
        if (!layoutStore.isHidden(instance->id, c) && widget && !widget->generator)
            loadWidgetIcon(instance);
    }

    app->clearCommands();

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(o);
    for (const WidgetInfo &e : entries) {
        int window = e.window;
        if (!container(window)) {
            window = 0;
            layoutStore.setWindow(e.name, window);
        }
        WidgetInstance *old = instances[c].value(e.name);
        QPointer<WidgetInstance> instance = instances[o].value(e.name);
        if (!old) {
            Widget *widget = catalogue.value(uniqueIdOf(e.name));
            if (!widget) {
                orphans << e.name;
                continue;
            }
            if (!instance)
                continue;
            if (!widget->generator && !e.hidden && widget->barIcon) {
                callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(widget->barIcon, true);
            }
            if (!instance || gone(instance->object))
                continue;
            KSObject *object = instance->object;
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            if (parent)
                app->Reparent(object, parent);
            instance->window = window;
            object->userData = instance.data();
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            if (!e.hidden && window == setWindow)
                addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }
        // Open in both orientations: the shared object moves to where the new one keeps
        // it, and from now on names the new orientation's instance.
        if (gone(old->object))
            continue;
        if (!instance) {
            instance = createWidgetInstance(o, e.name, old->window);
            instance->object = old->object;
        }
        instance->object->userData = instance.data();
        placeInstance(instance, e, window, setWindow);
    }
    removeOrphans(orphans, o);

    // The drag-lock widget that stood in the old orientation without an entry goes over
    // to the new one instead of being loaded twice.
    WidgetInstance *oldLock = instances[c].value(lockId);
    QPointer<KSObject> lockObject = oldLock ? oldLock->object : nullptr;
    if (oldLock && !layoutStore.contains(lockId, c))
        removeWidgetInstance(oldLock);

    layoutStore.currentIndex = o;
    if (KSImage *background = qobject_cast<KSImage *>(findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutStore.background());
    showDragLockWidget(lockObject, !oldLock);
}

// ---------------------------------------------------------------------------------------
// Windows and layout sets.

void KSMainProvider::slide(KSObject *window, int x, int y, int duration)
{
    TransformationParam target;
    target.translate = true;
    target.x = x;
    target.y = y;
    window->createTransformation(&target, duration, 20, QStringLiteral("EaseOutCurve"), true);
}

void KSMainProvider::switchLayout(int set, bool reverse)
{
    KSObject *window = container(currentWindow);
    bool queued = false;
    {
        // The slide counts as running before anything is called out: a script reacting to
        // the drag lock, the indicator or an event queues its switch.
        QMutexLocker locker(&switchMutex);
        if (transitioning) {
            pendingSwitches.enqueue(PendingSwitch{set, false});
            queued = true;
        } else if (!window) {
            // Without the container no slide would ever end.
            return;
        } else {
            transitioning = true;
            windowSlide = false;
        }
    }
    if (queued) {
        showPW();
        return;
    }
    savedDragLock = app->getDragLock();
    setSlideDragLock(true);

    // Up (the next set comes from below) going forward, down going back.
    const bool up = reverse ? currentLayout >= set : currentLayout < set;
    currentLayout = set;
    const bool landscape = app->landscape();
    QSettings settings;
    settings.setValue(QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P')),
                      QString::number(set));
    SettingsFile::write(settings);
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    slide(window, 0, up ? -app->height() : app->height(), 300);
    window->setTransformInstantRedraw(transitionInstantRedraw);
    window->playTransformation();
    showPW();
}

void KSMainProvider::switchWindow(int window, bool reverse)
{
    KSObject *from = container(currentWindow);
    KSObject *to = container(window);
    bool queued = false;
    {
        QMutexLocker locker(&switchMutex);
        if (transitioning) {
            pendingSwitches.enqueue(PendingSwitch{window, true});
            queued = true;
        } else if (window == currentWindow || !from || !to) {
            return;
        } else {
            transitioning = true;
            windowSlide = true;
            pendingSlides = 2;
        }
    }
    if (queued) {
        showPW();
        return;
    }
    savedDragLock = app->getDragLock();
    setSlideDragLock(true);

    QVector<int> &remembered = windowOfSet[app->landscape() ? 1 : 0];
    if (currentLayout >= 0 && currentLayout < remembered.size())
        remembered[currentLayout] = window;
    int d = currentWindow - window;
    if (reverse)
        d = -d;
    if (snapping)
        snapper.clear();

    // Forward the new window comes in from the right and the old one leaves to the
    // left; backward the other way round. Both follow the new window's time line.
    const int w = app->width();
    const int start = d < 1 ? w : -w;
    to->setPos(start, 0);
    slide(to, 0, 0, 400);
    to->playTransformation();
    TransformationParam away;
    away.translate = true;
    away.x = -start;
    away.y = 0;
    from->createTransformation(&away, to);
    from->playTransformation();
    previousWindow = currentWindow;
    currentWindow = window;
    to->setVisible(true);
    if (snapping) {
        for (WidgetInstance *instance : qAsConst(instances[layoutStore.currentIndex]))
            addToSnapper(instance);
    }
    showPW();
}

void KSMainProvider::transformFinished(KSObject *o, KSObjectTransformation *)
{
    bool isWindowSlide = false;
    {
        QMutexLocker locker(&switchMutex);
        if (!transitioning)
            return;
        isWindowSlide = windowSlide;
    }
    if (isWindowSlide) {
        if (--pendingSlides > 0)
            return;
        if (KSObject *left = container(previousWindow))
            left->setVisible(false);
        if (!savedDragLock)
            setSlideDragLock(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
        endSlide();
        return;
    }

    KSObject *sliding = container(currentWindow);
    if (!o || o != sliding)
        return;
    if (slidingIn) {
        // The new set has slid in.
        endSlide();
        return;
    }

    // The old set has slid out: the new one is applied and slides in, from the side
    // opposite to where the old one left.
    const int y0 = sliding->y();
    sliding = enterLayoutSet(app->landscape());
    sliding->setPos(sliding->x(), y0 >= 0 ? -app->height() : app->height());
    slide(sliding, sliding->x(), 0, 300);
    sliding->setTransformInstantRedraw(transitionInstantRedraw);
    sliding->playTransformation();
    QString layoutChanged = QStringLiteral("LayoutChanged");
    app->RaiseEvent(layoutChanged, QList<QScriptValue>());
}

KSObject *KSMainProvider::enterLayoutSet(bool landscape)
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    saveCurrentLayout();
    const QString setText = QString::number(currentLayout);
    layoutStore.currentSet = setText;
    if (!layoutStore.load(layoutFile(landscape, setText)))
        createLayout(landscape, setText);
    if (!savedDragLock)
        setSlideDragLock(false);
    if (snapping)
        snapper.clear();
    slidingIn = true;
    applyLayout(true);

    KSObject *sliding = container(currentWindow);
    const int remembered = rememberedWindow(landscape ? 1 : 0, currentLayout);
    if (remembered != currentWindow && container(remembered)) {
        sliding->setVisible(false);
        sliding->setPos(app->width(), 0);
        currentWindow = remembered;
        sliding = container(remembered);
        sliding->setPos(0, sliding->y());
        sliding->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    return sliding;
}

bool KSMainProvider::finishSlideNow(bool landscape)
{
    bool isWindowSlide = false;
    {
        QMutexLocker locker(&switchMutex);
        if (!transitioning)
            return false;
        isWindowSlide = windowSlide;
    }
    if (isWindowSlide) {
        // The old window follows the new one's time line: it lets go of it first.
        KSObject *from = container(previousWindow);
        KSObject *to = container(currentWindow);
        if (from)
            from->stopTransformation();
        if (to) {
            to->stopTransformation();
            to->setPos(0, 0);
        }
        if (from && from != to)
            from->setVisible(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    } else if (KSObject *sliding = container(currentWindow)) {
        sliding->stopTransformation();
        if (!slidingIn) {
            // Cut short while the old set left: the new set is entered all the same, so
            // that the store holds the set "main/currentLayoutSet" names.
            sliding = enterLayoutSet(landscape);
            QString layoutChanged = QStringLiteral("LayoutChanged");
            app->RaiseEvent(layoutChanged, QList<QScriptValue>());
        }
        sliding->setPos(sliding->x(), 0);
    }
    {
        QMutexLocker locker(&switchMutex);
        transitioning = false;
        windowSlide = false;
        slidingIn = false;
    }
    if (!savedDragLock)
        setSlideDragLock(false);
    return true;
}

void KSMainProvider::endSlide()
{
    PendingSwitch next;
    {
        QMutexLocker locker(&switchMutex);
        transitioning = false;
        windowSlide = false;
        slidingIn = false;
        if (pendingSwitches.isEmpty()) {
            locker.unlock();
            if (!savedDragLock)
                setSlideDragLock(false);
            return;
        }
        next = pendingSwitches.dequeue();
    }
    if (next.isWindow)
        switchWindow(next.index, false);
    else
        switchLayout(next.index, false);
}

void KSMainProvider::gesture(GestureParam *p)
{
    if (!p || p->handled)
        return;
    // The target stays in range also when the current set lies beyond a reduced number
    // of sets; a wrap keeps the direction of the motion.
    const int lastLayout = maxLayouts - 1;
    const int lastWindow = maxWindows - 1;
    switch (p->gesture) {
    case 1:
        if (currentLayout <= 0)
            switchLayout(lastLayout, true);
        else if (currentLayout > lastLayout)
            switchLayout(lastLayout, false);
        else
            switchLayout(currentLayout - 1, false);
        break;
    case 2:
        if (currentLayout >= lastLayout)
            switchLayout(0, true);
        else
            switchLayout(currentLayout + 1, false);
        break;
    case 3:
        if (currentWindow <= 0)
            switchWindow(lastWindow, true);
        else
            switchWindow(qMin(currentWindow - 1, lastWindow), false);
        break;
    case 4:
        if (currentWindow >= lastWindow)
            switchWindow(0, true);
        else
            switchWindow(currentWindow + 1, false);
        break;
    default:
        break;
    }
    p->handled = true;
}

void KSMainProvider::setFullScreen(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isBool())
        return;
    app->setFullscreen(args->at(0).toBool());
}

QScriptValue KSMainProvider::getFullScreen(FunctionArguments *)
{
    return QScriptValue(app->fullscreen());
}

// ---------------------------------------------------------------------------------------
// Widget instances.

WidgetInstance *KSMainProvider::createWidgetInstance(QString id, int window)
{
    return createWidgetInstance(layoutStore.currentIndex, id, window);
}

WidgetInstance *KSMainProvider::createWidgetInstance(int half, const QString &id, int window)
{
    if (WidgetInstance *old = instances[half].value(id)) {
        qCWarning(lcManager) << "instance" << id << "replaced";
        if (Widget *widget = old->widget)
            widget->instances[half].removeAll(QPointer<WidgetInstance>(old));
        instances[half].remove(id);
        snapper.remove(&old->snapEntry);
        if (old->object && old->object->userData == old)
            old->object->userData = nullptr;
        delete old;
    }
    auto *instance = new WidgetInstance;
    instance->widget = catalogue.value(uniqueIdOf(id));
    instance->window = window == -1 ? currentWindow : window;
    instance->id = id;
    if (instance->widget)
        instance->widget->instances[half].append(instance);
    instances[half].insert(id, instance);
    return instance;
}

void KSMainProvider::completeWidgetInstance(KSObject *object, bool full)
{
    if (!object)
        return;
    WidgetInstance *instance = instances[layoutStore.currentIndex].value(object->id);
    if (!instance)
        return;
    instance->object = object;
    object->userData = instance;
    if (!full)
        return;
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    object->rareToSet().dropKey = generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    if (generator)
        connect(object, &KSObject::dragFailed, this, &KSMainProvider::dragFailed, Qt::UniqueConnection);
    if (widget)
        object->setIconizeObjectFile(widget->iconFile, false);
    connect(object, &KSObject::dragged, this, &KSMainProvider::dragged, Qt::UniqueConnection);
    connect(object, &KSObject::dragging, this, &KSMainProvider::dragging, Qt::UniqueConnection);
    connect(object, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
    connect(object, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
}

void KSMainProvider::removeWidgetInstance(WidgetInstance *instance)
{
    if (!instance)
        return;
    const int c = layoutStore.currentIndex;
    if (Widget *widget = instance->widget) {
        widget->instances[c].removeAll(QPointer<WidgetInstance>(instance));
        widget->instances[c].removeAll(QPointer<WidgetInstance>());
    }
    if (instances[c].value(instance->id) == instance)
        instances[c].remove(instance->id);
    snapper.remove(&instance->snapEntry);
    if (instance->object && instance->object->userData == instance)
        instance->object->userData = nullptr;
    delete instance;
}

KSObject *KSMainProvider::showWidget(QString uniqueId, int x, int y, bool record, bool hidden)
{
    const QString id = uniqueId + QLatin1Char('W');
    const int c = layoutStore.currentIndex;
    WidgetInstance *existing = instances[c].value(id);
    if (existing && gone(existing->object)) {
        // Its object was unloaded by a script: the widget opens anew.
        removeWidgetInstance(existing);
        existing = nullptr;
    }
    // Hidden by the layout, or opened hidden at start-up (which records nothing).
    if (existing && !layoutStore.isHidden(id) && !isHidden(existing->object))
        return nullptr;
    Widget *widget = catalogue.value(uniqueId);
    if (!widget || widget->generator)
        return nullptr;

    const bool wasHidden = existing != nullptr;
    QPointer<WidgetInstance> instance = wasHidden ? existing : createWidgetInstance(id, -1);
    KSObject *object = instance->object;

    if (!hidden && widget->barIcon) {
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(widget->barIcon, true);
    }

    const int o = 1 - c;
    WidgetInstance *cached = landscapeCache ? instances[o].value(id) : nullptr;
    if (!cached) {
        if (!wasHidden) {
            KSObject *parent = hidden ? hiddenWidgets.data() : container(currentWindow);
            object = parent ? app->Load(widget->objectFile, parent, id, true, nullptr) : nullptr;
            if (!instance)
                return nullptr;
            if (!object) {
                // Nothing to show: no instance, and the icon goes back into the bar.
                if (!hidden)
                    loadWidgetIcon(instance);
                removeWidgetInstance(instance);
                return nullptr;
            }
            completeWidgetInstance(object, true);
            app->BringToFront(object);
            object->setPos(x, y);
            if (!hidden)
                addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (hidden)
                callScript(object, QStringLiteral("onUnload"));
        } else if (!hidden) {
            // The hidden object comes back where it was.
            if (KSObject *window = container(currentWindow))
                app->Reparent(object, window);
            addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
        }
    } else {
        // The other orientation keeps the widget's object: this instance shares it.
        object = cached->object;
        if (!object)
            return nullptr;
        completeWidgetInstance(object, false);
        if (hidden) {
            if (hiddenWidgets)
                app->Reparent(object, hiddenWidgets);
        } else {
            if (KSObject *window = container(currentWindow))
                app->Reparent(object, window);
            addToSnapper(instance);
        }
        app->BringToFront(object);
        object->setPos(x, y);
        callScript(object, QStringLiteral("onWidgetLoad"));
        if (hidden)
            callScript(object, QStringLiteral("onUnload"));
    }

    if (!object || object->isMarkedForDeletion())
        return nullptr;
    if (record)
        recordPosition(object, true, currentWindow);
    layoutStore.setHidden(id, hidden);
    return object;
}

void KSMainProvider::hideWidget(WidgetInstance *instance, bool saveLayout)
{
    if (!instance || isHidden(instance->object))
        return;
    layoutStore.setHidden(instance->id, true);
    closeWidget(instance, false, saveLayout, false, true);
}

void KSMainProvider::closeWidget(QPointer<WidgetInstance> instance, bool callClosing, bool saveLayout, bool forget,
                                 bool hide)
{
    if (!instance)
        return;
    if (callClosing)
        callScript(instance->object, QStringLiteral("onWidgetClosing"));
    if (!instance)
        return;
    const QString id = instance->id;
    Widget *widget = instance->widget;
    KSObject *object = instance->object;

    if (widget && widget->generator) {
        if (forget)
            layoutStore.remove(id);
        if (saveLayout)
            saveCurrentLayout();
        unload(object, true);
        removeWidgetInstance(instance);
        return;
    }

    const int o = 1 - layoutStore.currentIndex;
    const bool cached = landscapeCache && instances[o].contains(id);
    const bool wasHidden = isHidden(object);
    if (hide) {
        if (wasHidden)
            return;
        if (!gone(object)) {
            callScript(object, QStringLiteral("onUnload"), true);
            if (!instance)
                return;
            if (hiddenWidgets && !gone(instance->object))
                app->Reparent(instance->object, hiddenWidgets);
        }
        snapper.remove(&instance->snapEntry);
        loadWidgetIcon(instance);
        if (forget)
            layoutStore.remove(id);
        if (saveLayout)
            saveCurrentLayout();
        return;
    }

    if (!cached) {
        unload(object, !wasHidden);
    } else if (!gone(object)) {
        if (!wasHidden)
            callScript(object, QStringLiteral("onUnload"), true);
        if (widgetsCache && !gone(object)) {
            app->Reparent(object, widgetsCache);
            object->userData = instances[o].value(id);
        }
    }
    if (forget)
        layoutStore.remove(id);
    if (saveLayout)
        saveCurrentLayout();
    if (!instance)
        return;
    if (!wasHidden)
        loadWidgetIcon(instance);
    removeWidgetInstance(instance);
}

KSObject *KSMainProvider::findWidget(QString uniqueId)
{
    WidgetInstance *instance = instances[layoutStore.currentIndex].value(uniqueId + QLatin1Char('W'));
    if (!instance || !instance->object || instance->object->isMarkedForDeletion() || isHidden(instance->object))
        return nullptr;
    return instance->object;
}

bool KSMainProvider::removeWidget(QString uniqueId)
{
    // Out of the catalogue first: the scripts run while its objects unload find it gone.
    Widget *widget = catalogue.take(uniqueId);
    if (!widget)
        return true;
    const int c = layoutStore.currentIndex;
    // With the landscape cache both orientations' instances may share one object: it
    // unloads, with its "onUnload", once.
    QList<KSObject *> unloaded;
    for (const int half : {c, 1 - c}) {
        const QList<QPointer<WidgetInstance>> open = widget->instances[half];
        widget->instances[half].clear();
        for (const QPointer<WidgetInstance> &instance : open) {
            if (!instance)
                continue;
            KSObject *object = instance->object;
            if (object && !unloaded.contains(object)) {
                unloaded << object;
                unload(object, true);
            }
            if (!instance)
                continue;
            if (instances[half].value(instance->id) == instance)
                instances[half].remove(instance->id);
            layoutStore.remove(instance->id, half);
            snapper.remove(&instance->snapEntry);
            delete instance.data();
        }
    }
    unload(widget->barIcon, true);
    delete widget;
    return true;
}

void KSMainProvider::openStartupWidgets()
{
    QSettings settings;
    const QString key = QStringLiteral("main/loadAtStartup");
    const QStringList items = settings.value(key, QString()).toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    QStringList kept;
    for (const QString &item : items) {
        const QStringList fields = item.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        Widget *widget = catalogue.value(fields.at(0));
        // Entries of widgets that are not installed go, unless the catalogue could not
        // be read whole: then they may name widgets it did not reach.
        if (!widget) {
            if (!catalogueComplete)
                kept << item;
            continue;
        }
        kept << item;
        if (!firstInstance(widget, layoutStore.currentIndex) && fields.size() == 4)
            showWidget(fields.at(0), fields.at(1).toInt(nullptr, 10), fields.at(2).toInt(nullptr, 10), false,
                       fields.at(3) == QLatin1String("Y"));
    }
    storeSetting(settings, key, kept.join(QLatin1Char(';')));
}

void KSMainProvider::addToSnapper(WidgetInstance *instance)
{
    if (!snapping || !instance || !instance->object || instance->window != currentWindow)
        return;
    Widget *widget = instance->widget;
    if (!widget)
        return;
    KSObject *object = instance->object;
    if (widget->snapPointCount == 0) {
        // The four corners: right edges line up with right edges, left with left, tops
        // with tops and bottoms with bottoms.
        const int left = object->cdx();
        const int top = object->cdy();
        const int right = left + object->cwidth();
        const int bottom = top + object->cheight();
        const struct
        {
            QPoint position;
            int columnKey;
            int rowKey;
        } corners[4] = {{{right, bottom}, 1, 2}, {{right, top}, 1, 1}, {{left, bottom}, 2, 2}, {{left, top}, 2, 1}};
        for (int i = 0; i < 4; ++i) {
            widget->snapPoints[i].position = corners[i].position;
            widget->snapPoints[i].columnKey = corners[i].columnKey;
            widget->snapPoints[i].rowKey = corners[i].rowKey;
        }
        widget->snapPointCount = 4;
    }
    SnapEntry &entry = instance->snapEntry;
    if (!entry.registered) {
        entry.count = widget->snapPointCount;
        entry.points = widget->snapPoints;
        entry.snapKey = widget->snapKey;
    }
    // Where the object stands now, also when a script or a layout moved it since the
    // entry was first filled.
    entry.position = QPoint(object->x(), object->y());
    instance->entryFilled = true;
    snapper.add(&entry);
}

// ---------------------------------------------------------------------------------------
// The widgets bar, iconizing and drops.

void KSMainProvider::loadBarIcon(Widget *widget)
{
    KSObject *icon = app->Load(widget->iconFile, widget->uniqueId + QLatin1Char('W'), true, nullptr);
    if (!icon)
        return;
    icon->rareToSet().dropKey = widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    icon->dragTarget = icon;
    icon->dragType = KSObject::All;
    icon->setIconizeObjectFile(widget->objectFile, true);
    widget->barIcon = icon;
    addToBar(icon);
    connect(icon, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
    connect(icon, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
    callScript(icon, QStringLiteral("onWidgetLoad"));
}

void KSMainProvider::loadWidgetIcon(WidgetInstance *instance)
{
    if (!instance || !widgetsBar)
        return;
    Widget *widget = instance->widget;
    // One icon per widget: a generator's icon never leaves the bar.
    if (!widget || (widget->barIcon && !widget->barIcon->isMarkedForDeletion()))
        return;
    if (KSObject *icon = app->Load(widget->iconFile, widgetsBar, instance->id, true, nullptr))
        initWidgetIcon(instance, icon);
}

void KSMainProvider::initWidgetIcon(WidgetInstance *instance, KSObject *icon)
{
    Widget *widget = instance ? instance->widget.data() : nullptr;
    if (!widget || !icon)
        return;
    widget->barIcon = icon;
    icon->rareToSet().dropKey = widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    icon->dragTarget = icon;
    icon->dragType = KSObject::All;
    icon->setIconizeObjectFile(widget->objectFile, true);
    callScript(icon, QStringLiteral("onWidgetLoad"));
    connect(icon, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
    connect(icon, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
}

void KSMainProvider::iconizing(bool toIcon, KSObject *o, void **userData, bool *, QString *newId,
                               KSObject **newObject)
{
    if (!o)
        return;
    callScript(o, QStringLiteral("onWidgetClosing"));
    const int c = layoutStore.currentIndex;
    QString id = o->id;
    iconizingId = id;
    iconizingInstance = nullptr;
    if (toIcon) {
        // The other orientation's layout keeps the widget: its object stays for it.
        if (landscapeCache && layoutStore.contains(id, 1 - c))
            *newId = id;
        return;
    }

    WidgetInstance *existing = instances[c].value(id);
    if (existing && (layoutStore.isHidden(id) || isHidden(existing->object)) && hiddenWidgets) {
        // The hidden widget comes back instead of a new copy.
        if (KSObject *hidden = app->FindObject(hiddenWidgets, id)) {
            *newObject = hidden;
            return;
        }
    }
    if (landscapeCache && widgetsCache) {
        if (KSObject *cached = app->FindObject(widgetsCache, id))
            *newObject = cached;
    }
    const QString uniqueId = id.left(id.size() - 1);
    Widget *widget = catalogue.value(uniqueId);
    if (!widget)
        return;
    if (widget->generator) {
        // A new instance id for every object a generator's icon gives: unique among the
        // children of every window.
        const QString prefix = uniqueId + QLatin1Char('%') + QString::number(currentLayout) + QLatin1Char('%') +
                               QString::number(currentWindow) +
                               (app->landscape() ? QStringLiteral("L%") : QStringLiteral("P%"));
        for (int n = 0;; ++n) {
            QString candidate = prefix + QString::number(n) + QLatin1Char('%');
            bool taken = false;
            for (const QPointer<KSObject> &window : qAsConst(containers))
                taken = taken || (window && app->FindObject(window.data(), candidate));
            if (!taken) {
                id = candidate;
                break;
            }
        }
        *newId = id;
    }
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        instance = createWidgetInstance(id, -1);
    *userData = instance;
    iconizingInstance = instance;
}

void KSMainProvider::iconized(bool toIcon, KSObject *newObject)
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    if (!toIcon) {
        QPointer<WidgetInstance> pending = iconizingInstance;
        iconizingInstance = nullptr;
        if (!newObject) {
            // The widget's object file did not load: no instance, the icon back.
            if (pending && gone(pending->object)) {
                loadWidgetIcon(pending);
                removeWidgetInstance(pending);
            }
            return;
        }
        WidgetInstance *instance = instances[c].value(newObject->id);
        // A hidden widget's object that came back is complete already.
        if (!instance || instance->object != newObject)
            completeWidgetInstance(newObject, !(landscapeCache && instances[o].contains(newObject->id)));
        animateDrop(newObject);
        return;
    }

    const QString id = newObject ? newObject->id : iconizingId;
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        return;
    if (landscapeCache && instances[o].contains(id) && !gone(instance->object)) {
        callScript(instance->object, QStringLiteral("onUnload"));
        if (widgetsCache && !gone(instance->object)) {
            app->Reparent(instance->object, widgetsCache);
            // The object waits for the other orientation, not for the instance that goes.
            instance->object->userData = instances[o].value(id);
        }
    }
    if (newObject)
        initWidgetIcon(instance, newObject);
    removeWidgetInstance(instance);
    layoutStore.remove(id);
    setSaveTimer();
}

void KSMainProvider::animateDrop(KSObject *object)
{
    if (applyingLayout || gone(object))
        return;
    // The widget grows from 0.7 past its size to 1.1 and settles at 1.0.
    object->scale(0.7, 0.7, object->cmiddleX(), object->cmiddleY());
    TransformationParam grow;
    grow.scale = true;
    grow.xscale = 1.1f;
    grow.yscale = 1.1f;
    grow.axisX = object->cwidth() / 2 + object->cdx();
    grow.axisY = object->cheight() / 2 + object->cdy();
    object->createTransformation(&grow, 300, 17, QStringLiteral("LinearCurve"), false);
    grow.xscale = 1.0f;
    grow.yscale = 1.0f;
    grow.time = 150;
    object->setTransformationPoint(&grow);
    object->playTransformation();
}

void KSMainProvider::dropped(KSObject *o, QPointF &)
{
    if (gone(o))
        return;
    // The drop put the widget's middle under the finger: near an edge most of it would
    // stand out of view (and be stored so). It is moved wholly inside the screen, or to
    // its top left corner when it is larger.
    const int left = o->cdx();
    const int top = o->cdy();
    const int x = std::max(-left, std::min(o->x(), app->width() - o->cwidth() - left));
    const int y = std::max(-top, std::min(o->y(), app->height() - o->cheight() - top));
    if (x != o->x() || y != o->y())
        o->setPos(x, y);
    if (WidgetInstance *instance = instanceOf(o))
        addToSnapper(instance);
    callScript(o, QStringLiteral("onWidgetLoad"));
    if (gone(o))
        return;
    recordPosition(o, true, currentWindow);
    setSaveTimer();
}

void KSMainProvider::dragging(KSObject *o)
{
    if (!snapping || gone(o))
        return;
    WidgetInstance *instance = instanceOf(o);
    if (!instance)
        return;
    instance->snapEntry.position = QPoint(o->x(), o->y());
    QPoint snapped;
    if (snapper.snap(&instance->snapEntry, snapped))
        o->setPos(snapped.x(), snapped.y());
}

void KSMainProvider::dragged(KSObject *o)
{
    if (gone(o))
        return;
    if (snapping) {
        if (WidgetInstance *instance = instanceOf(o)) {
            SnapEntry &entry = instance->snapEntry;
            entry.position = QPoint(o->x(), o->y());
            QPoint snapped;
            if (snapper.snap(&entry, snapped)) {
                entry.position = snapped;
                snapper.update(&entry);
                o->setPos(snapped.x(), snapped.y());
            }
        }
    }
    if (layoutStore.contains(o->id))
        recordPosition(o, false, currentWindow);
    setSaveTimer();
}

void KSMainProvider::dragFailed(KSObject *o, QPointF &, KSObject *)
{
    if (gone(o))
        return;
    Widget *widget = catalogue.value(uniqueIdOf(o->id));
    if (!widget || !widget->generator || o->getIconized())
        return;
    if (WidgetInstance *instance = instances[layoutStore.currentIndex].value(o->id))
        closeWidget(instance, true, true, true, false);
}

// ---------------------------------------------------------------------------------------
// VIRiv commands.

void KSMainProvider::showWidget(FunctionArguments *args)
{
    if (args->count() != 3 || !args->at(0).isString() || !args->at(1).isNumber() || !args->at(2).isNumber())
        return;
    showWidget(args->at(0).toString(), args->at(1).toInt32(), args->at(2).toInt32(), true, false);
}

void KSMainProvider::closeWidget(FunctionArguments *args)
{
    const int n = args->count();
    if (n < 1 || n > 2)
        return;
    const QScriptValue first = args->at(0);
    const bool callClosing = n == 2 && args->at(1).isBool() ? args->at(1).toBool() : true;
    const int c = layoutStore.currentIndex;
    if (first.isString()) {
        const QString text = first.toString();
        const int arrow = text.indexOf(QLatin1String("->"));
        const QString uniqueId = arrow < 0 ? text : text.left(arrow);
        const QString instanceId = arrow < 0 ? QString() : text.mid(arrow + 2);
        Widget *widget = catalogue.value(uniqueId);
        if (!widget)
            return;
        if (!widget->generator) {
            if (WidgetInstance *instance = firstInstance(widget, c))
                closeWidget(instance, true, true, true, false);
        } else {
            WidgetInstance *instance = instances[c].value(instanceId);
            if (instance && instance->widget == widget)
                closeWidget(instance, callClosing, true, true, false);
        }
    } else if (KSObject *object = widgetObject(first)) {
        if (WidgetInstance *instance = instances[c].value(object->id))
            closeWidget(instance, callClosing, true, true, false);
    }
}

void KSMainProvider::hideWidget(FunctionArguments *args)
{
    // The first argument is read only once the count says there is one.
    const int n = args->count();
    if (n < 1 || n > 2)
        return;
    const QScriptValue first = args->at(0);
    const int c = layoutStore.currentIndex;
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
    if (args->count() != 3 || !args->at(1).isNumber() || !args->at(2).isNumber())
        return;
    KSObject *object = widgetObject(args->at(0));
    if (gone(object))
        return;
    object->setPos(args->at(1).toInt32(), args->at(2).toInt32());
    if (WidgetInstance *instance = instanceOf(object))
        addToSnapper(instance);
}

void KSMainProvider::vibrate(FunctionArguments *args)
{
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
    if (gone(object) || isHidden(object) || !number.isNumber() || !(asked >= 0 && asked < maxWindows))
        return;
    const int window = number.toInt32();
    KSObject *target = container(window);
    if (!target)
        return;
    app->Reparent(object, target);
    const bool keep = n == 2 || (args->at(2).isBool() && args->at(2).toBool());
    if (keep && layoutStore.contains(object->id))
        layoutStore.setWindow(object->id, window);
    // Only the widgets of the current window pull a dragged widget.
    if (window != currentWindow) {
        if (WidgetInstance *instance = instanceOf(object))
            snapper.remove(&instance->snapEntry);
    }
}

void KSMainProvider::setOpenAtStartup(FunctionArguments *args)
{
    if (args->count() != 3)
        return;
    KSObject *object = widgetObject(args->at(0));
    if (gone(object))
        return;
    const bool open = args->at(1).isBool() ? args->at(1).toBool() : true;
    const bool hidden = args->at(2).isBool() ? args->at(2).toBool() : false;
    const QString id = object->id;
    if (!instances[layoutStore.currentIndex].contains(id))
        return;
    const QString uniqueId = id.left(id.size() - 1);
    QSettings settings;
    const QString key = QStringLiteral("main/loadAtStartup");
    QStringList items = settings.value(key, QString()).toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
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
    KSObject *mask = findObject(QStringLiteral("MAIN.WidgetsBarMask"));
    if (!mask)
        return;
    bool shown = true;
    if (currentDock == 0 || currentDock == 1)
        shown = mask->x() == barX;
    else if (currentDock == 2 || currentDock == 3)
        shown = mask->y() == barY;
    showHideWidgetsBar(!shown);
}

void KSMainProvider::changeBackground(FunctionArguments *args)
{
    if (args->count() < 1 || !args->at(0).isString())
        return;
    KSImage *background = qobject_cast<KSImage *>(findObject(QStringLiteral("MAIN.Background")));
    if (!background)
        return;
    layoutStore.setBackground(args->at(0).toString());
    background->setImage(layoutStore.background());
    setSaveTimer();
}

// The set or window a command names: exactly one finite number whose integer part lies
// from 0 to `count` - 1; -1 for anything else.
static int commandIndex(FunctionArguments *args, int count)
{
    if (args->count() != 1 || !args->at(0).isNumber())
        return -1;
    const double number = std::trunc(args->at(0).toNumber());
    if (!qIsFinite(number) || number < 0 || number >= count)
        return -1;
    return static_cast<int>(number);
}

void KSMainProvider::switchLayout(FunctionArguments *args)
{
    const int set = commandIndex(args, maxLayouts);
    if (set >= 0)
        switchLayout(set, false);
}

void KSMainProvider::switchWindow(FunctionArguments *args)
{
    const int window = commandIndex(args, maxWindows);
    if (window >= 0)
        switchWindow(window, false);
}

QScriptValue KSMainProvider::onLayout(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isObject())
        return QScriptValue(false);
    const QScriptValue id = args->at(0).property(QStringLiteral("id"));
    return QScriptValue(id.isValid() && !id.isUndefined() && layoutStore.contains(id.toString()));
}

QScriptValue KSMainProvider::getCurrentLayout(FunctionArguments *)
{
    return QScriptValue(currentLayout);
}

QScriptValue KSMainProvider::getCurrentWindow(FunctionArguments *)
{
    return QScriptValue(currentWindow);
}

// ---------------------------------------------------------------------------------------
// The layout strip of the widgets bar.

void KSMainProvider::addToBar(KSObject *icon)
{
    // At the far end of the strip, past its last icon whatever the gap between icons and
    // whichever way the strip runs (a point 10 pixels inside the end fell on the last icon
    // when the gap was smaller than that, and at the start of a strip across the screen).
    if (KSLayoutGroup *bar = qobject_cast<KSLayoutGroup *>(widgetsBar.data()))
        bar->AddItem(icon, QPointF(bar->width(), bar->height()));
}

void KSMainProvider::setBarLayout(KSObject *bar, bool vertical)
{
    KSLayoutGroup *strip = qobject_cast<KSLayoutGroup *>(bar);
    const KSLayoutGroup::ChildLayoutMode mode = vertical ? KSLayoutGroup::Vertical : KSLayoutGroup::Horizontal;
    if (strip && strip->layout() != mode)
        strip->setLayout(mode);
}

void KSMainProvider::setBarMinimumSize(KSObject *bar, const QSize &size)
{
    if (KSLayoutGroup *strip = qobject_cast<KSLayoutGroup *>(bar)) {
        QSize minimum = size;
        strip->setMinimumSize(minimum);
    }
}
