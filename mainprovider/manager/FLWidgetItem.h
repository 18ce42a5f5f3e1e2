#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include "IFlickListItem.h"
#include "ksmainprovider_export.h"

class IConfiguratorPanel;
class OKCancelPanel;
class QPluginLoader;
class StandardPanel;

// A widget's row in the widget selector. Closed, it is one line with the widget's name;
// opened, it grows and shows under the name the standard panel (switch, uninstall,
// About), the settings panel of the widget's configurator plug-in and the Save/Cancel
// line. The row hosts the configurator: each opening loads the plug-in and asks it for a
// panel, each closing destroys the panel and then unloads the plug-in.
class KSMAINPROVIDER_EXPORT FLWidgetItem : public IFlickListItem
{
    Q_OBJECT

public:
    // `rowHeight` is one line: 80 on VGA screens, else 40.
    FLWidgetItem(QString friendlyName, QString configurator, QString uniqueId, bool enabled, QString description,
                 int rowHeight);
    ~FLWidgetItem() override;

    // The name line and the open panels together.
    float height() override;
    // Passed on to the open panels.
    void setWidth(float width) override;
    // Draws the name line only.
    void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                   bool pixmapDrawn) override;
    QRectF boundingRect() const override;

    // Opens the panels, unless they are open already.
    void openPanels();
    // Closes the panels; with `commit` the settings panel stores its values first.
    void closePanels(bool commit);

    QString uniqueId;                              // the widget's unique id ("main": the application)
    QString description;                           // the widget's About text
    int rowHeight;                                 // height of one line
    QFont font;                                    // the name's font
    QString friendlyName;                          // the name shown
    float itemHeight;                              // current height, panels included
    float itemWidth = 200.0f;                      // the list's width
    QString configurator;                          // configurator plug-in; empty for none
    bool enabled;                                  // the widget is enabled in the catalogue
    IConfiguratorPanel *configuratorPanel = nullptr; // the plug-in's settings panel while open
    StandardPanel *standardPanel = nullptr;        // while open, except for "main"
    OKCancelPanel *okCancelPanel = nullptr;        // while a settings panel is open
    QPluginLoader *loader = nullptr;               // the configurator plug-in while open

private:
    // Takes the settings panel out of the row and the scene and destroys it.
    void destroyConfiguratorPanel();
};
