#include "WidgetsInstallWindow.h"

#include "InstallThread.h"
#include "Installer.h"
#include "InstallerMessageBox.h"
#include "ListScreen.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

WidgetsInstallWindow::WidgetsInstallWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog),
      thread(new InstallThread(this)),
      progressBar(new QProgressBar(this)),
      label(new QLabel(this))
{
}

WidgetsInstallWindow::~WidgetsInstallWindow()
{
    thread->wait();
}

bool WidgetsInstallWindow::install()
{
    setWindowTitle(QStringLiteral("Widgets Installer"));
    setWindowModality(Qt::ApplicationModal);
    const QString app = installerAppPath();
    // Whatever stands there: a folder of that name would stop every install.
    removeInstallerScratch(app + QStringLiteral("manifest.xml"));
    // Below 2 entries ("." and ".." count) there is no folder.
    if (QDir(app + QStringLiteral("install")).count() < 2)
        return false;

    connect(thread, &InstallThread::onprogress, this, &WidgetsInstallWindow::progress, Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &QWidget::close, Qt::QueuedConnection);

    // Maximised over the device screen, which Qt's own screen may exceed.
    setGeometry(listsScreenRect());
    progressBar->setRange(0, 100);
    progressBar->setGeometry(20, 100, width() - 40, 30);
    progressBar->setValue(0);
    label->setLineWidth(0);
    label->setGeometry(20, 60, width() - 40, 30);
    label->setText(QCoreApplication::translate("KSMainProvider", "Installing new Widgets.."));

    show();
    QCoreApplication::processEvents();
    thread->start();
    eventLoop.exec();

    // The loop also ends when the application quits while the thread still works: the
    // thread stops at the next entry of its package (the next start finishes the work), a
    // box it hands over is answered at once, and the window returns only once the thread
    // has ended.
    if (!thread->isFinished()) {
        setInstallerStopRequested(true);
        setInstallerBoxesCancelled(true);
        thread->wait();
        setInstallerBoxesCancelled(false);
        setInstallerStopRequested(false);
    }
    thread->wait();
    return true;
}

void WidgetsInstallWindow::progress(int percent)
{
    progressBar->setValue(percent);
    QCoreApplication::processEvents();
}

void WidgetsInstallWindow::closeEvent(QCloseEvent *event)
{
    eventLoop.quit();
    QWidget::closeEvent(event);
}
