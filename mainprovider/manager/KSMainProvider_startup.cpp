#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSAnimation.h"
#include "KSGroup.h"
#include "KSMainProvider_p.h"
#include "KSMaskGroup.h"
#include "KSMessageBox.h"
#include "KSObject.h"
#include "KSShape.h"
#include "KSText.h"
#include "Manager_p.h"
#include "PictureReader.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "SystemMetrics.h"
#include "WidgetPackage.h"
#include "WidgetsInstallWindow.h"
#include "WidgetsSelector.h"

#include <QBrush>
#include <QFont>
#include <QPixmap>
#include <QSettings>
#include <QtMath>

#include <memory>

// Upper bounds of "main/maxLayouts" and "main/maxWindows". Every window is a container
// loaded from window.xml at start-up (about 8.5 kB each, so 100,000 windows took 845 MB
// and half a minute) and every layout set a remembered window per orientation; people go
// through both one swipe at a time, so 100 of each is far more than anyone reaches while
// a start costs well under a megabyte. Larger settings count as 100.
static const int LayoutSetLimit = 100;
static const int WindowLimit = 100;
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
    SettingsStore::storeSetting(settings, key, setText);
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
        QBrush brush(barFile.fillColor);
        back->setBrush(brush);
        back->setOpacity(barFile.fillOpacity);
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

void KSMainProvider::readBarFile()
{
    // A missing file is read as an empty one, silently; one that is there but cannot be
    // used (no regular file, or larger than a bar's geometry can be) is said as a file
    // that does not parse.
    const QString path =
        app->appPath() + (app->isVGA() ? QStringLiteral("widgetsbar.vga.xml") : QStringLiteral("widgetsbar.xml"));
    QString error;
    int line = 0;
    if (!barFile.read(path, &error, &line)) {
        const QString where = line ? QStringLiteral(" line %1").arg(line) : QString();
        qCWarning(lcManager).noquote() << "widgets-bar file" << path + where << error;
        KSMessageBox::information(nullptr, QStringLiteral("Error"), tr("Error reading widgetsbar.xml"));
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
            // Decoded as the engine's pictures are, within their pixel bounds.
            PictureReader::Problem problem = PictureReader::Problem::None;
            auto pixmap = std::make_unique<QPixmap>(
                QPixmap::fromImage(PictureReader::readFile(file, QSize(), &problem, MaxBarButtonImageSize)));
            if (pixmap->isNull()) {
                qCWarning(lcManager).noquote() << "bar button image" << file << PictureReader::describe(problem);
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

void KSMainProvider::resizeObjects()
{
    const int w = app->width();
    const int h = app->height();
    if (KSObject *mask = findObject(QStringLiteral("MAIN.WidgetsBarMask"))) {
        const QRect geometry = barFile.geometry(app, currentDock);
        barX = geometry.x();
        barY = geometry.y();
        barWidth = geometry.width();
        barHeight = geometry.height();
        QRect area(0, 0, barWidth, barHeight);
        if (barBackIsShape) {
            if (KSShape *back = qobject_cast<KSShape *>(findObject(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack")))) {
                QList<int> values{0, 0, barWidth, barHeight};
                back->setValues(values);
                // The new outline is filled from the shape's own colours: the bar's fill
                // goes on again.
                QBrush brush(barFile.fillColor);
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
    SettingsStore::storeSetting(settings, QStringLiteral("main/barVisible"), show);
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
    SettingsStore::storeSetting(settings, QStringLiteral("main/dragLock"), v);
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
    emit settingsStore->configChanged();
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
    const QStringList added = catalogue.read(app->appPath());
    if (widgetsBar) {
        for (const QString &id : added) {
            if (Widget *widget = catalogue.value(id))
                loadBarIcon(widget);
        }
    }
    catalogue.tell(app->scene());
}

void KSMainProvider::removeOrphans(const QStringList &names, int half)
{
    if (!catalogue.complete())
        return;
    for (const QString &name : names)
        layoutStore.remove(name, half);
}
