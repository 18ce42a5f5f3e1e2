#pragma once

// Helpers shared by the list classes and the windows built on them; not exported.

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QWidget>

#include <cmath>

#include "IApplication.h"
#include "ListScreen.h"

Q_DECLARE_LOGGING_CATEGORY(lcLists)

// The application directory, ending in "/". Without an application object it is the
// directory of the running program, which is where the launcher keeps its data.
inline QString listsAppPath()
{
    if (IApplication *app = IApplication::instance())
        return app->appPath();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// A size or a number read from a list style: no number, infinity and anything beyond a
// million pixels either way would overflow when rows turn it into whole pixels, so those
// become 0 or the bound.
inline double listsBoundedNumber(double value)
{
    const double bound = 1000000;
    if (!std::isfinite(value))
        return 0;
    return value < -bound ? -bound : (value > bound ? bound : value);
}

// Lays out a full-screen list window: the soft-key bar (when there is one) along the
// bottom, the list over the rest. Returns the height the list got.
inline int placeListWindow(QWidget *window, QWidget *list, QWidget *menuBar)
{
    int listHeight = window->height();
    if (menuBar)
        listHeight -= listsPlaceSoftKeys(window, menuBar);
    if (list)
        list->setGeometry(0, 0, window->width(), listHeight);
    return listHeight;
}
