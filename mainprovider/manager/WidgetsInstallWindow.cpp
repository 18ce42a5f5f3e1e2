#include "WidgetsInstallWindow.h"

WidgetsInstallWindow::WidgetsInstallWindow(QWidget *parent) : QWidget(parent, Qt::Dialog) {}

bool WidgetsInstallWindow::install()
{
    return false;
}
