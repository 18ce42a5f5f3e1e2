#include "ListEditor.h"

#include "FLItem.h"
#include "FlickList.h"
#include "FlickListStyle.h"
#include "IApplication.h"
#include "Lists_p.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QCloseEvent>
#include <QHideEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QResizeEvent>

ListEditor::ListEditor(QWidget *parent) : QWidget(parent, Qt::Dialog) {}

ListEditor::~ListEditor()
{
    // Rows point at the style's pixmaps, so every list view this window made goes
    // before the style: the one still held and one whose deferred deletion has not run.
    const QList<FlickList *> lists = findChildren<FlickList *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(lists);
    list = nullptr;
}

bool ListEditor::show(const QStringList &items, int selected, bool editable, bool valuesOnOdd)
{
    list = new FlickList(this);
    connect(list, &FlickList::clicked, this, &ListEditor::clicked);
    setWindowTitle(tr("Item Selection"));
    setWindowModality(Qt::ApplicationModal);
    this->editable = editable;
    this->items = items;
    result = true;
    this->valuesOnOdd = valuesOnOdd;

    // The soft-key bar. "Cancel" comes first, where the device puts the default key.
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setNativeMenuBar(false);
    actionExit = new QAction(tr("Cancel"), this);
    actionExit->setObjectName(QStringLiteral("actionExit"));
    connect(actionExit, &QAction::triggered, this, &ListEditor::exitSelect);
    menuBar->addAction(actionExit);
    if (editable) {
        actionAdd = new QAction(tr("New Item"), this);
        actionAdd->setObjectName(QStringLiteral("actionAdd"));
        connect(actionAdd, &QAction::triggered, this, &ListEditor::add);
        menuBar->addAction(actionAdd);
        actionDelete = new QAction(tr("Remove Item"), this);
        actionDelete->setObjectName(QStringLiteral("actionDelete"));
        connect(actionDelete, &QAction::triggered, this, &ListEditor::remove);
        menuBar->addAction(actionDelete);
    }

    selectedIndex = selected;

    listStyle = std::make_unique<FlickListStyle>();
    listStyle->load(listsIsVGA() ? QStringLiteral("styles/item_select_list.vga.xml")
                                 : QStringLiteral("styles/item_select_list.xml"));
    list->setStyle(listStyle.get());

    // The row at position `selected` stands for the current value. In a list of pairs a
    // pair is one row, counted the way a tap reports it.
    int position = 0;
    auto addEntry = [&](const QString &text, const QString &value) {
        FLItem *row = addRow(text, value);
        if (position == selected) {
            row->current = true;
            currentRow = row;
            selectedValue = value;
        }
        ++position;
    };
    if (valuesOnOdd && !editable) {
        for (int i = 0; i < items.size() - 1; i += 2)
            addEntry(items.at(i), items.at(i + 1));
    } else {
        for (const QString &item : items)
            addEntry(item, item);
    }

    // Maximised: the whole device screen.
    setGeometry(listsScreenRect());
    QWidget::show();
    placeChildren();
    list->scrollTo(0);
    list->show();

    eventLoop.exec();

    list->deleteLater();
    list = nullptr;
    currentRow = nullptr;
    return result;
}

FLItem *ListEditor::addRow(const QString &text, const QString &value)
{
    auto *row = new FLItem(text); // owned by the list from addItem on
    row->value = value;
    list->addItem(row, -1);
    return row;
}

void ListEditor::placeChildren()
{
    placeListWindow(this, list, menuBar);
}

void ListEditor::clicked(IFlickListItem *item)
{
    const FLItem *row = qobject_cast<FLItem *>(item);
    if (!row)
        return;
    selectedIndex = row->index;
    selectedValue = row->value;
    result = true;
    close();
}

void ListEditor::exitSelect()
{
    result = false;
    close();
}

void ListEditor::add()
{
    // The rows exist only while show() runs; called at any other time there is no list
    // to add to.
    if (!list)
        return;
    IApplication *app = IApplication::instance();
    if (app)
        app->showHideSIP(true);
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QString(), tr("New Value"), QLineEdit::Normal, QString(), &ok);
    if (app)
        app->showHideSIP(false);
    if (!ok || !list)
        return;
    // The caller keeps the entries joined by the separator: an entry holding it would come
    // back split into several.
    if (!separator.isEmpty() && text.contains(separator)) {
        const QString why = tr("An item cannot contain \"%1\": it separates the items when the list is stored.");
        MessageBoxes::show("Error", why.arg(separator).toStdString());
        return;
    }
    if (items.contains(text)) {
        MessageBoxes::show("Error", QCoreApplication::translate("KSMainProvider", "The item already exists").toStdString());
        return;
    }
    addRow(text, text);
    items.append(text);
}

void ListEditor::remove()
{
    if (!list)
        return;
    IFlickListItem *row = list->selected();
    if (!row)
        return;
    selectedIndex = -1;
    selectedValue.clear();
    currentRow = nullptr;
    if (row->index >= 0 && row->index < items.size())
        items.removeAt(row->index);
    list->removeItem(row);
    delete row;
}

void ListEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void ListEditor::closeEvent(QCloseEvent *event)
{
    eventLoop.exit(0);
    QWidget::closeEvent(event);
}

void ListEditor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A window hidden in any way is closed, which ends show().
    close();
}
