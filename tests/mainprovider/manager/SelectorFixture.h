#pragma once

// Helpers of the widget selector's tests: taps through a list view (ListTaps), the log of the
// fixture configurator plug-in, and whether that plug-in is still mapped in the process.

#include "FlickList.h"
#include "IFlickListItem.h"
#include "ListTaps.h"
#include "WidgetsSelector.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsItem>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace SelectorFixture {

using ListTaps::tap;
using ListTaps::tapAfter;

// Two taps on the name line of a row: the first selects it, the second is the click.
inline void tapTwice(FlickList *list, IFlickListItem *row)
{
    tap(list, row, QPointF(20, 5));
    tap(list, row, QPointF(20, 5));
}

// The lines the fixture configurator wrote since the last call; the log is emptied.
inline QStringList takeLog(const QString &file)
{
    QFile log(file);
    QStringList lines;
    if (log.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        log.close();
    }
    QFile::remove(file);
    return lines;
}

// Whether a library whose path holds `name` is mapped into this process.
inline bool libraryMapped(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(maps.readAll()).contains(name);
}

// Runs `steps` with the first visible window of type W as soon as one shows: inside the
// window's own loop when it runs one. Call it before opening the window.
template<typename W>
void whenShown(QObject *context, const std::function<void(W *)> &steps)
{
    auto *poll = new QTimer(context);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, steps] {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            auto *window = qobject_cast<W *>(w);
            if (!window || !window->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            steps(window);
            return;
        }
    });
    poll->start();
}

// Runs `steps` inside the widget selector's own loop as soon as its window shows, then
// closes the window if the steps left it open. Call it before opening the selector.
inline void whenSelectorShown(QObject *context, const std::function<void(WidgetsSelector *)> &steps = {})
{
    whenShown<WidgetsSelector>(context, [steps](WidgetsSelector *selector) {
        if (steps)
            steps(selector);
        if (selector->isVisible())
            selector->close();
    });
}

} // namespace SelectorFixture
