#pragma once

#include "IConfiguratorPanel.h"

#include <QList>

class SettingsStore;
class PanelBaseGI;
struct SimpleConfigItem;
class SimplePanelItem;

// A widget's settings panel built from its block of the configurator definitions: one
// row per setting, stacked top to bottom under a root item. Nothing is stored until
// apply(), which saves the rows the user changed.
class SimpleConfiguratorPanel : public IConfiguratorPanel
{
public:
    explicit SimpleConfiguratorPanel(int rowHeight);
    // Deletes the root item and with it every row.
    ~SimpleConfiguratorPanel() override;

    QGraphicsItem *graphicsItem() override;
    void setBasePath(QString path) override;
    void apply() override;
    float height() override;
    void setWidth(float width) override;

    // Adds the row of a setting, showing its current value; a setting of an unknown type
    // gets no row.
    void addItem(SimpleConfigItem *entry);
    // Saves a changed row (after the soft-reset notice when it asks for one).
    void applyItem(SimplePanelItem *row);

    SettingsStore *settingsStore;  // the settings store of "VIRiv"; null when there is none
    int rowHeight;                 // one row's height
    PanelBaseGI *root;             // the panel's root item; owned
    QList<SimplePanelItem *> rows; // the rows in file order; children of the root
};
