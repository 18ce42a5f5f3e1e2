#include "WidgetsBar.h"

#include "IApplication.h"
#include "KSErrorNote.h"
#include "KSAnimation.h"
#include "KSLayoutGroup.h"
#include "KSMaskGroup.h"
#include "KSMessageBox.h"
#include "KSObject.h"
#include "KSMainProvider_p.h"
#include "KSShape.h"
#include "Manager_p.h"
#include "OutsideXmlResult.h"
#include "PictureReader.h"
#include "SettingsStore.h"
#include "SystemMetrics.h"
#include "Widget.h"
#include "WidgetInstance.h"
#include "WidgetSignals.h"

#include <QBrush>
#include <QCoreApplication>
#include <QPixmap>
#include <QSettings>

#include <algorithm>
#include <memory>

// The bar button's picture is two small frames.
static const qint64 MaxBarButtonImageSize = 1024 * 1024;

// The dock side in the settings; a side outside the four reads as the left one.
static int dockSetting()
{
    const int dock = QSettings().value(QStringLiteral("main/currentDock"), 0).toInt();
    return dock >= 0 && dock <= 3 ? dock : 0;
}

// The bar's strip direction (vertical for the left and right docks) and smallest size.
static void setBarLayout(KSObject *bar, bool vertical)
{
    KSLayoutGroup *strip = qobject_cast<KSLayoutGroup *>(bar);
    const KSLayoutGroup::ChildLayoutMode mode = vertical ? KSLayoutGroup::Vertical : KSLayoutGroup::Horizontal;
    if (strip && strip->layout() != mode)
        strip->setLayout(mode);
}

static void setBarMinimumSize(KSObject *bar, const QSize &size)
{
    if (KSLayoutGroup *strip = qobject_cast<KSLayoutGroup *>(bar)) {
        QSize minimum = size;
        strip->setMinimumSize(minimum);
    }
}

WidgetsBar::WidgetsBar(WidgetSignals &widgetSignals) : widgetSignals(widgetSignals) {}

void WidgetsBar::setObject(KSObject *object)
{
    widgetsBar = object;
}

KSObject *WidgetsBar::object() const
{
    return widgetsBar.data();
}

void WidgetsBar::setUp()
{
    currentDock = 0;
    readFile();

    KSShape *back = qobject_cast<KSShape *>(findObject(app, QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack")));
    barBackIsShape = back != nullptr;
    if (back) {
        QBrush brush(barFile.fillColor);
        back->setBrush(brush);
        back->setOpacity(barFile.fillOpacity);
    }
}

void WidgetsBar::readFile()
{
    // A missing file is read as an empty one, silently; one that is there but cannot be
    // used (no regular file, or larger than a bar's geometry can be) is said as a file
    // that does not parse.
    const QString path =
        app->appPath() + (app->isVGA() ? QStringLiteral("widgetsbar.vga.xml") : QStringLiteral("widgetsbar.xml"));
    if (const OutsideXmlResult read = barFile.read(path); !read) {
        qCWarning(lcManager).noquote() << "widgets-bar file" << read.toString();
        // The main provider's words, translated with the rest of its own.
        KSMessageBox::information(nullptr, QStringLiteral("Error"),
                                  QCoreApplication::translate("KSMainProvider", "Error reading widgetsbar.xml"));
    }
}

void WidgetsBar::updateButtonMargin()
{
    barButtonMargin = app->isVGA() ? 40.0f : 20.0f;
    QSettings settings;
    if (settings.contains(QStringLiteral("main/barButtonMargin")))
        barButtonMargin = settings.value(QStringLiteral("main/barButtonMargin")).toInt();
    else if (!app->fullscreen())
        barButtonMargin += SystemMetrics::get(SM_CYMENU);
}

bool WidgetsBar::dockSettingChanged() const
{
    return dockSetting() != currentDock;
}

void WidgetsBar::updateButtonDock(bool forceImage)
{
    if (KSObject *button = findObject(app, QStringLiteral("MAIN.WidgetsBarButton"))) {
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
}

void WidgetsBar::resize()
{
    if (KSObject *mask = findObject(app, QStringLiteral("MAIN.WidgetsBarMask"))) {
        const QRect geometry = barFile.geometry(app, currentDock);
        barX = geometry.x();
        barY = geometry.y();
        barWidth = geometry.width();
        barHeight = geometry.height();
        QRect area(0, 0, barWidth, barHeight);
        if (barBackIsShape) {
            KSObject *backObject = findObject(app, QStringLiteral("MAIN.WidgetsBarMask.WidgetsBarBack"));
            if (KSShape *back = qobject_cast<KSShape *>(backObject)) {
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
        keepNotesClear(mask);
    }
}

// The red notes of files that could not be read stand beside the bar's place, as widgets
// do, whether the bar is slid in now or later: under it their words would be cut off.
void WidgetsBar::keepNotesClear(KSObject *mask) const
{
    QGraphicsItem *item = mask->GetItem();
    if (!item || !item->scene())
        return;
    QMargins clear;
    switch (currentDock) {
    case 0:
        clear.setLeft(std::max(0, barX + barWidth));
        break;
    case 1:
        clear.setRight(std::max(0, app->width() - barX));
        break;
    case 2:
        clear.setTop(std::max(0, barY + barHeight));
        break;
    default:
        clear.setBottom(std::max(0, app->height() - barY));
        break;
    }
    KSErrorNote::keepClear(item->scene(), clear);
}

void WidgetsBar::showHide(bool show)
{
    KSObject *mask = findObject(app, QStringLiteral("MAIN.WidgetsBarMask"));
    if (!mask)
        return;
    KSObject *button = findObject(app, QStringLiteral("MAIN.WidgetsBarButton"));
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

void WidgetsBar::toggle()
{
    KSObject *mask = findObject(app, QStringLiteral("MAIN.WidgetsBarMask"));
    if (!mask)
        return;
    showHide(!shown(mask));
}

bool WidgetsBar::shown(KSObject *mask) const
{
    if (currentDock == 0 || currentDock == 1)
        return mask->x() == barX;
    if (currentDock == 2 || currentDock == 3)
        return mask->y() == barY;
    return true;
}

void WidgetsBar::keepClear(KSObject *widget) const
{
    KSObject *mask = findObject(app, QStringLiteral("MAIN.WidgetsBarMask"));
    if (!mask || !shown(mask))
        return;
    const int left = widget->x() + widget->cdx();
    const int top = widget->y() + widget->cdy();
    const int right = left + widget->cwidth();
    const int bottom = top + widget->cheight();
    // Moved only away from the bar's edge and never past the view's other edge.
    switch (currentDock) {
    case 0:
        widget->setX(widget->x() + std::max(0, std::min(barX + barWidth - left, app->width() - right)));
        break;
    case 1:
        widget->setX(widget->x() + std::min(0, std::max(barX - right, -left)));
        break;
    case 2:
        widget->setY(widget->y() + std::max(0, std::min(barY + barHeight - top, app->height() - bottom)));
        break;
    default:
        widget->setY(widget->y() + std::min(0, std::max(barY - bottom, -top)));
        break;
    }
}

// ---------------------------------------------------------------------------------------
// The icons in the strip.

void WidgetsBar::initIcon(Widget *widget, KSObject *icon)
{
    widget->barIcon = icon;
    icon->rareToSet().dropKey = widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    icon->dragTarget = icon;
    icon->dragType = KSObject::All;
    icon->setIconizeObjectFile(widget->objectFile, true);
}

KSObject *WidgetsBar::loadIcon(Widget *widget)
{
    if (!widget->hasIcon())
        return nullptr;
    KSObject *icon = app->Load(widget->iconFile, widget->uniqueId + QLatin1Char('W'), true, nullptr);
    if (!icon)
        return nullptr;
    initIcon(widget, icon);
    add(icon);
    return icon;
}

KSObject *WidgetsBar::loadInstanceIcon(Widget *widget, const QString &instanceId)
{
    if (!widgetsBar)
        return nullptr;
    // One icon per widget: a generator's icon never leaves the bar.
    if (!widget || !widget->hasIcon() || (widget->barIcon && !widget->barIcon->isMarkedForDeletion()))
        return nullptr;
    return app->Load(widget->iconFile, widgetsBar.data(), instanceId, true, nullptr);
}

void WidgetsBar::add(KSObject *icon)
{
    // At the far end of the strip, past its last icon whatever the gap between icons and
    // whichever way the strip runs (a point 10 pixels inside the end fell on the last icon
    // when the gap was smaller than that, and at the start of a strip across the screen).
    if (KSLayoutGroup *bar = qobject_cast<KSLayoutGroup *>(widgetsBar.data()))
        bar->AddItem(icon, QPointF(bar->width(), bar->height()));
}

void WidgetsBar::loadWidgetIcon(WidgetInstance *instance)
{
    if (!instance)
        return;
    if (KSObject *icon = loadInstanceIcon(instance->widget, instance->id))
        readyIcon(instance->widget, icon);
}

void WidgetsBar::readyIcon(Widget *widget, KSObject *icon)
{
    if (!widget || !icon)
        return;
    initIcon(widget, icon);
    callScript(app, icon, QStringLiteral("onWidgetLoad"));
    widgetSignals.watchIcon(icon);
}
