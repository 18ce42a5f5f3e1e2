#pragma once

#include "FlickListStyle.h"
#include "kestroservices_export.h"

#include <QEventLoop>
#include <QString>
#include <QWidget>

class FlickList;
class QAction;
class QMenuBar;

// The pickers' window (files, contacts, programs): a maximised, application-modal window
// with a kinetic list above a menu bar whose first action, the default soft key, cancels.
// The picker's show() runs the window's own event loop until the window closes; a window
// that gets hidden closes, and so ends as if cancelled.
class KESTROSERVICES_EXPORT PickerWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PickerWindow(QWidget *parent);
    ~PickerWindow() override;

protected:
    // Makes the list, the menu bar ("menuBar") with its exit action ("actionExit", which
    // closes the window) and sets the title and the modality.
    void createWindow(const QString &title, const QString &exitText);
    // A further action of the menu bar.
    QAction *addMenuAction(const QString &objectName, const QString &text);
    // Gives the list the style "styles/<name>.xml", or "<name>.vga.xml" on a VGA screen.
    void loadStyle(const QString &name);
    // Shows the window maximised with the list scrolled to its top, and returns when the
    // window has closed.
    void runWindow();
    // The screen is a VGA one (the application's answer; without one, the screen's width).
    static bool isVGA();
    // Where a folder text is cut to go up one level: the last "/" (before a closing "/"
    // or "\"); -1 when there is none.
    static int upSeparator(const QString &folder);

    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QEventLoop eventLoop;         // runs while the window is open
    FlickList *list = nullptr;    // made by createWindow
    QAction *actionExit = nullptr; // "Cancel"
    QMenuBar *menuBar = nullptr;  // the window's soft-key bar
    FlickListStyle style;         // the list's style; outlives the list (see the destructor)
    int headerHeight = 0;         // a band above the list that the picker fills itself

private:
    void placeChildren();
};
