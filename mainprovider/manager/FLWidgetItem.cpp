#include "FLWidgetItem.h"

#include "FlickList.h"
#include "IConfiguratorPanel.h"
#include "IWidgetConfigutator.h"
#include "Installer.h"
#include "KSMessageBox.h"
#include "ListScreen.h"
#include "Manager_p.h"
#include "OKCancelPanel.h"
#include "StandardPanel.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPainter>
#include <QPluginLoader>

namespace {

// Takes a panel's item out of its parent row and out of the scene.
void detach(QGraphicsItem *item)
{
    item->setParentItem(nullptr);
    if (QGraphicsScene *scene = item->scene())
        scene->removeItem(item);
}

} // namespace

FLWidgetItem::FLWidgetItem(QString friendlyName, QString configurator, QString uniqueId, bool enabled,
                           QString description, int rowHeight)
    : uniqueId(std::move(uniqueId)), description(std::move(description)), rowHeight(rowHeight),
      friendlyName(std::move(friendlyName)), itemHeight(rowHeight), configurator(std::move(configurator)),
      enabled(enabled)
{
    font.setFamily(QStringLiteral("Tahoma Bold"));
    font.setBold(true);
    font.setPixelSize(rowHeight / 3);
}

FLWidgetItem::~FLWidgetItem()
{
    // The selector closes every row before it lets the list go; should one still be open,
    // its panel goes before the plug-in that made it.
    destroyConfiguratorPanel();
    if (loader)
        loader->unload();
}

float FLWidgetItem::height()
{
    return itemHeight;
}

void FLWidgetItem::setWidth(float width)
{
    prepareGeometryChange();
    itemWidth = width;
    if (standardPanel)
        standardPanel->setWidth(width);
    if (okCancelPanel)
        okCancelPanel->setWidth(width);
    if (configuratorPanel)
        configuratorPanel->setWidth(width);
}

QRectF FLWidgetItem::boundingRect() const
{
    return QRectF(0, 0, itemWidth, itemHeight);
}

void FLWidgetItem::paintItem(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *, bool)
{
    const QRect line(0, 0, static_cast<int>(itemWidth), rowHeight);
    if (isSelected()) {
        painter->fillRect(line, QColor(0, 128, 240));
        painter->setPen(Qt::white);
    } else {
        painter->setPen(Qt::lightGray);
        painter->drawRect(line);
        painter->setPen(Qt::black);
    }
    painter->setFont(font);
    painter->drawText(QRect(10, 0, static_cast<int>(itemWidth), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      friendlyName);
}

void FLWidgetItem::openPanels()
{
    if (standardPanel || okCancelPanel)
        return;
    prepareGeometryChange();
    float standardHeight = 0;
    if (uniqueId != QLatin1String("main")) {
        standardPanel = new StandardPanel(itemWidth, enabled, this, this, scene(), rowHeight, description);
        standardPanel->setPos(0, rowHeight);
        standardHeight = standardPanel->boundingRect().height();
    }
    itemHeight = rowHeight + standardHeight;

    if (!configurator.isEmpty()) {
        if (!loader) {
            loader = new QPluginLoader(configuratorPath(configurator), this);
            // Qt keeps a plug-in mapped by default; this one really goes when the row closes.
            loader->setLoadHints(QLibrary::LoadHints());
        }
        // A missing file, a library that is no plug-in and a plug-in of another kind all
        // leave the row with its standard panel only.
        if (auto *plugin = qobject_cast<IWidgetConfigutator *>(loader->instance())) {
            configuratorPanel = plugin->instancePanel(uniqueId, static_cast<int>(itemWidth), rowHeight);
            if (configuratorPanel) {
                configuratorPanel->setBasePath(listsAppPath());
                QGraphicsItem *item = configuratorPanel->graphicsItem();
                item->setParentItem(this);
                item->setPos(0, rowHeight + standardHeight);
                itemHeight = configuratorPanel->height() + standardHeight + rowHeight;
                okCancelPanel = new OKCancelPanel(itemWidth, this, this, scene(), rowHeight);
                okCancelPanel->setPos(0, itemHeight);
                itemHeight += rowHeight;
            } else {
                // The box is the system's own text: the log says which configurator and
                // which id it was asked for.
                qCWarning(lcManager).noquote() << "the configurator" << loader->fileName()
                                               << "defines no settings panel for the widget" << uniqueId;
                loader->unload();
                delete loader;
                loader = nullptr;
                KSMessageBox::information(
                    nullptr, QStringLiteral("Error"),
                    QCoreApplication::translate("KSMainProvider",
                                                "Configurator is set for the widget, but it's not defined."));
            }
        }
    }
    if (flickList)
        flickList->itemHeightChanged(this);
}

void FLWidgetItem::closePanels(bool commit)
{
    prepareGeometryChange();
    if (commit && configuratorPanel)
        configuratorPanel->apply();
    if (standardPanel) {
        detach(standardPanel);
        delete standardPanel;
        standardPanel = nullptr;
    }
    if (okCancelPanel) {
        // Its own tap may be what closes the row: it goes once that tap is handled.
        detach(okCancelPanel);
        okCancelPanel->deleteLater();
        okCancelPanel = nullptr;
    }
    destroyConfiguratorPanel();
    itemHeight = rowHeight;
    if (flickList)
        flickList->itemHeightChanged(this);
    if (loader) {
        loader->unload();
        loader->deleteLater();
        loader = nullptr;
    }
}

void FLWidgetItem::destroyConfiguratorPanel()
{
    if (!configuratorPanel)
        return;
    detach(configuratorPanel->graphicsItem());
    delete configuratorPanel;
    configuratorPanel = nullptr;
}
