#pragma once

// Drives the modal windows of commands from inside their own event loops: a poller finds
// the window once it is shown and acts on it (taps rows, triggers actions, closes it), so
// every modal loop a test starts also ends.

#include "FlickList.h"
#include "IFlickListItem.h"
#include "ListTaps.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

struct ModalAnswerer
{
    QList<QPointer<QTimer>> pollers; // still waiting for their window

    // Calls `act` with the first visible top-level window of kind W, once there is one.
    template<class W>
    void whenShown(const std::function<void(W *)> &act)
    {
        auto *poll = new QTimer;
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            const QList<QWidget *> windows = QApplication::topLevelWidgets();
            for (QWidget *w : windows) {
                W *window = qobject_cast<W *>(w);
                if (!window || !window->isVisible())
                    continue;
                poll->stop();
                poll->deleteLater();
                act(window);
                return;
            }
        });
        poll->start();
        pollers << poll;
    }

    // Stops the pollers whose window never came.
    void stop()
    {
        for (const QPointer<QTimer> &poll : qAsConst(pollers))
            delete poll.data();
        pollers.clear();
    }

    ~ModalAnswerer() { stop(); }

    // A tap on row i of the list (the first selects a row, a second on it clicks it); false
    // when there is no such row. It runs inside a window's loop, where no check can end the
    // test: the test's checks of what the window gave fail then.
    static bool tapRow(FlickList *list, int i)
    {
        IFlickListItem *item = list->item(i);
        if (!item)
            return false;
        ListTaps::tap(list, item, QPointF(20, item->height() / 2));
        return true;
    }
};
