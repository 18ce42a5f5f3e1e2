#pragma once

#include "IProgressHandler.h"

#include <QThread>


// The install window's worker: installs every widget package of the folder "install" of
// the application directory, one after the other, deleting each one that installed. A
// package that fails stays for the next run, after an "Install Error" box shown on the
// GUI thread that names it; one that can never install as it is (no ZIP archive, damaged,
// a wrong manifest) is moved aside as "<name>.bad", said once. One that cannot install as
// the directory stands now (an older version than the one installed, a file where it
// needs a folder) stays, and so does a ".zip" that is no file (a folder): said once each
// (InstallNotices), not at every start. Its progress reaches the
// window through the signal onprogress. It stops at the next entry of a package when the
// installer is asked to stop (setInstallerStopRequested).
class InstallThread : public QThread, public IProgressHandler
{
    Q_OBJECT

public:
    using QThread::QThread;

signals:
    // Every progress report of the installer, in percent.
    void onprogress(int percent) override;

protected:
    void run() override;

private:
    static QString setAside(const QString &path);
    static QString boxText(const QString &error, const QString &path);
};
