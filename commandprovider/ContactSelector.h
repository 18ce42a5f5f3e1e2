#pragma once

#include "PickerWindow.h"
#include "PimItems.h"
#include "kscommandprovider_export.h"

#include <QChar>
#include <QHash>
#include <QString>

class IFlickListItem;
class KSLineEdit;
class PimStore;

// The modal contact picker: the contacts of the PIM store in the store's order (by
// display name) under a search field. Typing scrolls the list to the first contact whose
// name starts with the text; a second tap on a row picks it. The answer is left in
// selectedOid: the picked contact's oid, or 0 when the window was cancelled, closed or
// hidden.
class KSCOMMANDPROVIDER_EXPORT ContactSelector : public PickerWindow
{
    Q_OBJECT

public:
    explicit ContactSelector(QWidget *parent);
    ~ContactSelector() override;

    // Lists the contacts of `store` (their names: the rows show no pictures), runs the
    // picker and returns when it has closed. No lock is taken: the store may be read from
    // several threads at once.
    void show(PimStore *store);

    int selectedOid = 0; // the answer

public slots:
    // A tap on the selected row picks its contact.
    void clicked(IFlickListItem *item);
    // Scrolls the list to the contacts whose names start with the text.
    void textEdited(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

    KSLineEdit *searchField = nullptr; // above the list while the window is open
    QHash<QChar, int> letterIndex;     // lower-cased first letter -> first position with it
    int searchPosition = -1;           // position (from 1) the search is on; row = position - 1
    QString previousText;              // the search text after the last edit
    PimItems contacts;                 // the contacts listed, read when the window opened

private:
    // The lower-cased display name of the contact at `position`; false when it cannot be read.
    bool nameAt(int position, QString &name) const;
};
