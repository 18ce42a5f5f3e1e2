/*
 * Runs a modal contact picker. show() reads the store's contacts, fills the flick list and a
 * first-letter index, adds the search field and blocks in runWindow() until the window closes. A
 * click stores the row's oid in selectedOid and closes the window. textEdited moves searchPosition
 * through the contacts, starting from the letter index and walking forward or backward as the text
 * grows or shrinks. The list and field are deleted once runWindow returns, and resizeEvent and
 * textEdited test for their null.
 */
#include "ContactSelector.h"

#include "FLContactItem.h"
#include "FlickList.h"
#include "KSLineEdit.h"
#include "PimStore.h"

#include <QResizeEvent>

ContactSelector::ContactSelector(QWidget *parent) : PickerWindow(parent) {}

ContactSelector::~ContactSelector() = default;

void ContactSelector::show(PimStore *store)
{
    // Reset first, so a window closed without a pick leaves 0.
    selectedOid = 0;
    createWindow(tr("Select Contact"), tr("Cancel"));
    loadStyle(QStringLiteral("contacts_list"));
    // A null store or a failed read leaves an empty list.
    if (!store || !store->items(PimStore::Contacts, contacts))
        contacts = PimItems();

    list->beginInitialize();
    const QFont rowFont = FLPickerItem::defaultFont();
    // Store positions start at 1, so letterIndex and searchPosition hold 1-based positions and the
    // list row is position - 1.
    for (int i = 1; i <= contacts.count(); ++i) {
        PimItem contact;
        if (!contacts.item(i, contact))
            continue;
        const QString name = QString::fromStdString(contact.fileAs);
        const QChar first = name.isEmpty() ? QChar() : name.at(0).toLower();
        // Only the first position for each letter is kept, which in the store's order is where
        // that letter begins; an empty name keys a null QChar.
        if (!letterIndex.contains(first))
            letterIndex.insert(first, i);
        auto *row = new FLContactItem(name, rowFont);
        row->oid = contact.oid;
        list->addItem(row, -1);
    }
    list->endInitialize();
    connect(list, &FlickList::clicked, this, &ContactSelector::clicked);

    // The header is 80 pixels on VGA and 40 otherwise. The font is 18 pixels less than the header
    // and the field 12 less, so 40 gives a 22-pixel font in a 28-pixel field.
    headerHeight = isVGA() ? 80 : 40;
    searchField = new KSLineEdit(this);
    QFont searchFont(QStringLiteral("Tahoma"));
    searchFont.setStyleHint(QFont::SansSerif);
    searchFont.setPixelSize(headerHeight - 18);
    searchField->setFont(searchFont);
    searchField->setGeometry(5, 6, width() - 10, headerHeight - 12);
    connect(searchField, &KSLineEdit::textEdited, this, &ContactSelector::textEdited);
    searchPosition = -1;

    runWindow();

    // runWindow has returned, so both are destroyed here, and the nulls keep a later resize or
    // edit from reaching them.
    delete list;
    list = nullptr;
    delete searchField;
    searchField = nullptr;
}

void ContactSelector::resizeEvent(QResizeEvent *event)
{
    PickerWindow::resizeEvent(event);
    // The field exists only while show() is running the window.
    if (searchField)
        searchField->setGeometry(5, 6, width() - 10, headerHeight - 12);
}

void ContactSelector::clicked(IFlickListItem *item)
{
    // Rows of any other type are ignored.
    const auto *row = qobject_cast<FLContactItem *>(item);
    if (!row)
        return;
    selectedOid = row->oid;
    close();
}

bool ContactSelector::nameAt(int position, QString &name) const
{
    PimItem contact;
    if (!contacts.item(position, contact))
        return false;
    name = QString::fromStdString(contact.fileAs).toLower();
    return true;
}

void ContactSelector::textEdited(const QString &text)
{
    if (!list)
        return;
    const QString typed = text.toLower();
    const int length = typed.size();
    const int previousLength = previousText.size();
    // Cleared text scrolls to the top and returns before previousText is updated.
    if (length == 0) {
        list->scrollTo(0);
        return;
    }
    // A single letter jumps straight to the index. A letter that no name starts with sets
    // searchPosition to -1.
    if (length == 1) {
        const auto found = letterIndex.constFind(typed.at(0));
        if (found != letterIndex.constEnd()) {
            searchPosition = found.value();
            list->scrollTo(searchPosition - 1);
        } else {
            searchPosition = -1;
        }
    }
    // Texts shorter than two characters stop here, after the letter jump.
    if (length < 2) {
        previousText = text;
        return;
    }
    // The walks rely on the store's order: ascending by the names ignoring case. Forward
    // they stop at the first name that starts with the text or sorts after it, backward at
    // the first that starts with it or sorts before it.
    const int n = contacts.count();
    QString name;
    // A longer text only walks forward and a shorter one only backward, while an edit of the same
    // length does not move. For example, with "ann", "bea" and "ben" at 1 to 3, "b" puts
    // searchPosition at 2; then "be" stops at once on "bea" and scrolls to row 1.
    if (previousLength < length) {
        int k = searchPosition;
        for (; k < n; ++k) {
            if (!nameAt(k, name))
                continue;
            if (typed < name || name.startsWith(typed))
                break;
            ++searchPosition;
        }
        if (k >= n) {
            // Running off the end scrolls to the last row.
            searchPosition = list->count() - 1;
            list->scrollTo(searchPosition);
        } else {
            list->scrollTo(searchPosition - 1);
        }
    } else if (previousLength > length) {
        int k = searchPosition;
        for (; k > 0; --k) {
            if (!nameAt(k, name))
                continue;
            if (typed > name || name.startsWith(typed))
                break;
            --searchPosition;
        }
        // Walking back to position 0 scrolls to the top.
        if (k <= 0) {
            list->scrollTo(0);
            searchPosition = 0;
        } else {
            list->scrollTo(searchPosition - 1);
        }
    }
    previousText = text;
}
