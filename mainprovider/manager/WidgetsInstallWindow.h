#pragma once

#include "ksmainprovider_export.h"

#include <QEventLoop>
#include <QWidget>

class InstallThread;
class QLabel;
class QProgressBar;

// The window that installs the widget packages waiting in the folder "install" of the
// application directory: an application-modal progress window over the device screen
// while the install thread works through the packages. install() returns only after the
// thread has ended, also when the application quits meanwhile.
class KSMAINPROVIDER_EXPORT WidgetsInstallWindow : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the parent widget of the application view; the caller deletes the
    // window after install() returns.
    explicit WidgetsInstallWindow(QWidget *parent);
    ~WidgetsInstallWindow() override;

    // Installs the waiting packages; false when there is no install folder (no window
    // shown), true otherwise, whatever the packages' results.
    bool install();

public slots:
    void progress(int percent);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    InstallThread *thread;     // the worker, owned
    QEventLoop eventLoop;      // runs while the thread works
    QProgressBar *progressBar; // child
    QLabel *label;             // child
};
