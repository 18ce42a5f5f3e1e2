/*
 * Builds one widget's settings panel: each setting becomes a row item stacked under the root,
 * which grows by one row height per row added. A row's starting value comes from the settings file
 * for a native setting, otherwise from the settings store, falling back to the default. Rows only
 * mark themselves changed; apply() walks them in file order and saves just those, showing the
 * soft-reset notice first where a row asks for it. setWidth() resizes the root and passes the new
 * width on to every row.
 */
#include "SimpleConfiguratorPanel.h"

#include "IApplication.h"
#include "ISharedSettings.h"
#include "KSMessageBox.h"
#include "PanelBaseGI.h"
#include "PanelBoolean.h"
#include "PanelFile.h"
#include "PanelList.h"
#include "PanelText.h"
#include "SettingsStore.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"

#include <QCoreApplication>
#include <QSettings>

SimpleConfiguratorPanel::SimpleConfiguratorPanel(int rowHeight)
    : settingsStore(nullptr), rowHeight(rowHeight), root(new PanelBaseGI)
{
    // This may leave the store null; a non-native row then shows its default and store() writes
    // nothing for it.
    settingsStore = ISharedSettings::of(IApplication::providerObject(QStringLiteral("VIRiv")));
}

SimpleConfiguratorPanel::~SimpleConfiguratorPanel()
{
    delete root;
}

QGraphicsItem *SimpleConfiguratorPanel::graphicsItem()
{
    return root;
}

void SimpleConfiguratorPanel::setBasePath(QString) {}

void SimpleConfiguratorPanel::apply()
{
    for (SimplePanelItem *row : qAsConst(rows))
        applyItem(row);
}

float SimpleConfiguratorPanel::height()
{
    if (!root)
        return 0;
    // The rows' own bounds are counted too, so a row reaching past the root's rectangle still adds
    // to the height.
    return static_cast<float>(root->boundingRect().united(root->childrenBoundingRect()).height());
}

void SimpleConfiguratorPanel::setWidth(float width)
{
    QRectF r = root->rect();
    r.setWidth(width);
    root->setRect(r);
    for (SimplePanelItem *row : qAsConst(rows))
        row->setWidth(width);
}

void SimpleConfiguratorPanel::addItem(SimpleConfigItem *entry)
{
    const QString widgetId = entry->owner ? entry->owner->uniqueId : QString();
    QVariant value = entry->defaultValue;
    // With neither a native flag nor a store, the value stays the typed default, which may be a
    // null QVariant.
    if (entry->native)
        value = QSettings().value(entry->key + QLatin1Char('/') + entry->configPath, entry->defaultValue);
    else if (settingsStore)
        value = settingsStore->getConfig(widgetId, entry->configPath, entry->defaultValue);

    // The cast drops any fraction, so a width of 240.7 gives rows 240 pixels wide.
    const float width = static_cast<int>(root->rect().width());
    const QString &type = entry->type;
    QGraphicsItem *item = nullptr;
    SimplePanelItem *row = nullptr;
    if (type == QLatin1String("boolean")) {
        auto *r = new PanelBoolean(entry->text, width, rowHeight, root);
        item = r;
        row = r;
    } else if (type == QLatin1String("integer") || type == QLatin1String("decimal") || type == QLatin1String("text")
               || type == QLatin1String("string")) {
        // "text" and "string" both map to kind 0, a plain text that converted() never refuses.
        const int kind = type == QLatin1String("integer") ? 1 : type == QLatin1String("decimal") ? 2 : 0;
        auto *r = new PanelText(entry->text, width, rowHeight, kind, root);
        item = r;
        row = r;
    } else if (type == QLatin1String("list") || type == QLatin1String("editable-list")) {
        auto *r = new PanelList(entry->text, width, rowHeight, root);
        r->widgetId = widgetId;
        if (type == QLatin1String("list")) {
            // Empty parts are kept so positions stay aligned: "a;;b" gives three entries, and
            // shown-text/value pairs stay paired.
            r->items = entry->items.split(QLatin1Char(';'), Qt::KeepEmptyParts);
            r->valuesOnOdd = entry->valuesOnOdd;
        } else {
            r->editable = true;
            r->itemsKey = entry->items;
            // The entries are in the widget's group of the settings store, also for a
            // native setting.
            const QVariant entries =
                settingsStore ? settingsStore->getConfig(widgetId, entry->items, QVariant()) : QVariant();
            if (entries.isValid())
                r->items = entries.toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
        }
        item = r;
        row = r;
    } else if (type == QLatin1String("dir-list") || type == QLatin1String("file-list")) {
        auto *r = new PanelFile(entry->text, width, rowHeight, root);
        r->folderMode = type == QLatin1String("dir-list");
        if (!r->folderMode)
            r->filters = entry->items.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        r->allowBlank = entry->allowBlank;
        item = r;
        row = r;
    } else {
        // An unknown type adds no row and leaves the root's height unchanged.
        return;
    }

    // Each row starts one pixel above the root's current bottom, so its top frame line overlaps
    // the bottom line of the row above.
    item->setPos(0, root->rect().height() - 1);
    row->settingsStore = settingsStore;
    row->value = value;
    // The value must be set before updateDisplay(), which shows it.
    row->updateDisplay();
    row->configPath = entry->configPath;
    row->native = entry->native;
    // store() writes under this group, so a non-native row's setting lands in the widget's own
    // group.
    row->key = entry->native ? entry->key : widgetId;
    row->requiresReset = entry->requiresReset;
    rows.append(row);
    QRectF r = root->rect();
    r.setHeight(r.height() + rowHeight);
    root->setRect(r);
}

void SimpleConfiguratorPanel::applyItem(SimplePanelItem *row)
{
    // Untouched rows are skipped, so apply() never rewrites a value the user left alone.
    if (!row->changed)
        return;
    if (row->requiresReset)
        KSMessageBox::information(
            nullptr, QCoreApplication::translate("KSConfigurators", "Important"),
            QCoreApplication::translate("KSConfigurators",
                                        "Changes to this property will be applied when the device is soft reseted."));
    row->save();
    // The flag is cleared even when save() stored nothing, for instance when the text equals the
    // value.
    row->changed = false;
}
