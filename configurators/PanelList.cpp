#include "PanelList.h"

#include "IApplication.h"
#include "ListEditor.h"
#include "SettingsStore.h"

#include <QGraphicsSceneMouseEvent>

PanelList::PanelList(const QString &label, float width, int rowHeight, QGraphicsItem *parent)
    : QGraphicsItem(parent), SimplePanelItem(label, width, rowHeight), valueX(pickedValueX())
{
}

QRectF PanelList::boundingRect() const
{
    return rect;
}

void PanelList::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintPicked(painter, displayText, valueX);
}

void PanelList::setWidth(float width)
{
    prepareGeometryChange();
    resize(width);
}

void PanelList::updateDisplay()
{
    if (!valuesOnOdd) {
        if (value.isValid())
            displayText = value.toString();
        return;
    }
    // Pairs of shown text and value; a last text without a value is passed over.
    const QString current = value.toString();
    for (int i = 0; i + 1 < items.size(); i += 2) {
        if (items.at(i + 1) == current) {
            displayText = items.at(i);
            return;
        }
    }
}

void PanelList::save()
{
    store(value);
    // The entries go where the row reads them when it is made: the widget's group, also
    // for a native list. No entries at all are no setting, since an empty text reads back
    // as one empty entry.
    if (editable && settingsStore) {
        if (items.isEmpty())
            settingsStore->deleteConfig(widgetId, itemsKey);
        else
            settingsStore->setConfig(widgetId, itemsKey, items.join(QLatin1Char(';')));
    }
}

void PanelList::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const bool pairs = valuesOnOdd && !editable;
    if (selectedIndex == -1) {
        const QString current = value.toString();
        if (!pairs) {
            selectedIndex = items.indexOf(current);
        } else {
            for (int i = 0; i + 1 < items.size(); i += 2) {
                if (items.at(i + 1) == current) {
                    selectedIndex = i / 2;
                    break;
                }
            }
        }
    }
    IApplication *app = IApplication::instance();
    ListEditor editor(app ? app->parentWidget() : nullptr);
    // The entries are stored joined by ";".
    if (editable)
        editor.separator = QStringLiteral(";");
    if (editor.show(items, selectedIndex, editable, pairs)) {
        changed = true;
        value = editor.selectedValue;
        displayText = pairs ? items.value(2 * editor.selectedIndex) : editor.selectedValue;
        selectedIndex = editor.selectedIndex;
        if (editable)
            items = editor.items;
    }
    update();
    event->accept();
    ungrabMouse();
}
