#pragma once

#include "IProgressHandler.h"

#include <QThread>

#include <atomic>

// The install window's worker: installs every widget package of the folder "install" of
// the application directory, one after the other, deleting each one that installed. A
// package that fails stays for the next run, after an "Install Error" box shown on the
// GUI thread; one that is no ZIP archive at all is moved aside as "<name>.bad". Its progress reaches the window through the signal onprogress.
class InstallThread : public QThread, public IProgressHandler
{
    Q_OBJECT

public:
    using QThread::QThread;

    // Asks the thread to stop before its next package; the current one runs to its end.
    void requestStop() { stopRequested = true; }

signals:
    // Every progress report of the installer, in percent.
    void onprogress(int percent) override;

protected:
    void run() override;

private:
    static QString setAside(const QString &path);

    std::atomic<bool> stopRequested{false}; // set by the window when the application quits
};
