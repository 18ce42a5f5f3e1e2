#pragma once

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "kestroservices_export.h"

class FLItem;
class FlickList;
class FlickListStyle;
class IFlickListItem;
class QAction;
class QMenuBar;

// A full-screen modal window that shows a list of strings and lets the user pick one,
// or, when editable, add and remove entries. show() runs the window's own event loop and
// returns when the window closes; the answer is left in the public members.
class KESTROSERVICES_EXPORT ListEditor : public QWidget
{
    Q_OBJECT

public:
    explicit ListEditor(QWidget *parent = nullptr);
    ~ListEditor() override;

    // Shows `items` (with valuesOnOdd and not editable: pairs of text and value) with
    // the row at `selected` marked current, and waits until the window closes. False
    // only when the user chose "Cancel". Called once per editor.
    bool show(const QStringList &items, int selected, bool editable, bool valuesOnOdd);

    QString selectedValue;  // value of the chosen row
    int selectedIndex = -1; // position of the chosen row; -1 after a removal
    QStringList items;      // the list as shown and edited
    // Text that no added entry may hold (the separator of the list where the caller stores
    // it joined); empty: any text. Set before show().
    QString separator;

public slots:
    void clicked(IFlickListItem *item);
    void add();
    void remove();
    void exitSelect();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    FLItem *addRow(const QString &text, const QString &value);
    void placeChildren();

    QEventLoop eventLoop;                       // run by show() until the window closes
    FlickList *list = nullptr;                  // the list view while show() runs
    FLItem *currentRow = nullptr;               // the row marked current, if any
    QAction *actionExit = nullptr;              // "Cancel"
    QMenuBar *menuBar = nullptr;                // the window's soft-key bar
    QAction *actionAdd = nullptr;               // "New Item", editable lists only
    QAction *actionDelete = nullptr;            // "Remove Item", editable lists only
    bool result = false;                        // what show() returns
    bool editable = false;                      // entries can be added and removed
    bool valuesOnOdd = false;                   // entries are pairs of text and value
    std::unique_ptr<FlickListStyle> listStyle;  // the list's style; outlives every list view
};
