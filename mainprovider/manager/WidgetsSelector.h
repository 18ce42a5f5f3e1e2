#pragma once

#include "ksmainprovider_export.h"

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

class FLWidgetItem;
class FlickList;
class IFlickListItem;
class KSMainProvider;
class QAction;
class QMenuBar;

// The modal window "Widgets Configuration": a row that starts the widget installer, the
// application's own settings, and one row per widget of the catalogue, each of which
// opens to enable or disable the widget, uninstall it, read its description and edit its
// settings. Switching rewrites the catalogue at once; the widgets disabled meanwhile leave
// the running system, and the widgets bar is brought up to date, when the window closes.
class KSMAINPROVIDER_EXPORT WidgetsSelector : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the parent widget of the application view.
    explicit WidgetsSelector(QWidget *parent);
    ~WidgetsSelector() override;

    // Runs the selector for the provider's catalogue and returns when it is closed.
    void show(KSMainProvider *provider);

    // Event types of the two events the selector posts to itself, taken from the
    // application at the first show() of the run; 0 until then.
    static int UninstallEvt;
    static int InstallEvt;

public slots:
    // A tap on the row already selected: the install row starts the installer, a widget
    // row opens or closes its panels.
    void showHidePanel(IFlickListItem *item);
    // "Uninstall Widget.." of a row: done once the tap has been handled, when the person
    // says yes to the question it asks.
    void uninstall(FLWidgetItem *itm);
    // The switch of a row was tapped.
    void enabled(bool enabled, FLWidgetItem *itm);
    // "Save" or "Cancel" of a row.
    void okCancel(bool commit, FLWidgetItem *itm);

protected:
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Rewrites the Disabled attribute of the widget in the catalogue; false, after telling
    // the user, when the catalogue could not be read or written.
    bool writeDisabled(const QString &uniqueId, bool disabled);
    // Asks the person, then closes the row's panels and uninstalls its widget.
    void uninstallRow(FLWidgetItem *row);
    // After an install or an uninstall: the rows follow the catalogue (see
    // WidgetSelectorParser); the rows of widgets it no longer lists go.
    void refreshRows();
    // Uninstalls the rows whose uninstall arrived inside a window opened over the
    // selector, once that window and the tap that opened it are over.
    void uninstallWaitingRows();
    // Scrolls the list to show a row whose panels opened.
    void bringIntoView(FLWidgetItem *row);
    void placeChildren();
    int rowHeight() const;

    QEventLoop eventLoop;          // run by show()
    FlickList *list = nullptr;     // the list view while show() runs
    KSMainProvider *provider = nullptr; // the main provider given to show()
    QSet<QString> disabledIds;     // widgets disabled since show() began
    QAction *closeAction = nullptr; // "Close"
    QMenuBar *menuBar = nullptr;   // the window's soft-key bar
    int loopLevel = 0;             // the thread's event-loop level inside show()'s loop
    QList<QPointer<FLWidgetItem>> waitingUninstalls; // uninstalls held back, oldest first
    QTimer waitingTimer;           // looks whether the held-back uninstalls can be done
};
