/*
 * Free functions that the list and picker windows share for their screen and layout: each asks the
 * application object first and falls back to the platform's system metrics or the program's own
 * directory when there is none. placeListWindow builds on listsPlaceSoftKeys, giving the list
 * whatever height the bottom bar leaves.
 */
#include "ListScreen.h"

#include "IApplication.h"
#include "SystemMetrics.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>

bool listsIsVGA()
{
    if (IApplication *app = IApplication::instance())
        return app->isVGA();
    return SystemMetrics::isVga();
}

QRect listsScreenRect()
{
    const QRect screen = IApplication::deviceScreen();
    return screen.isValid() ? screen : QRect(0, 0, SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
}

int listsPlaceSoftKeys(QWidget *window, QWidget *menuBar)
{
    const int height = SystemMetrics::get(SM_CYMENU);
    menuBar->setGeometry(0, window->height() - height, window->width(), height);
    QFont font = menuBar->font();
    // Compared first, so a relayout with an unchanged bar height sets no font; a bar 26 pixels
    // tall gets 13-pixel words, and one 25 tall gets 12.
    if (font.pixelSize() != height / 2) {
        font.setPixelSize(height / 2);
        menuBar->setFont(font);
    }
    return height;
}

int placeListWindow(QWidget *window, QWidget *list, QWidget *menuBar)
{
    int listHeight = window->height();
    if (menuBar)
        listHeight -= listsPlaceSoftKeys(window, menuBar);
    if (list)
        list->setGeometry(0, 0, window->width(), listHeight);
    return listHeight;
}

QString listsAppPath()
{
    if (IApplication *app = IApplication::instance())
        return app->appPath();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
