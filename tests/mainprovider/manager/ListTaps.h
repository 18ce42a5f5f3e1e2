#pragma once

// A person's taps on a list view (FlickList): the list goes by a clock of the test's, which
// only the taps move, so that a tap comes as long after the tap before it, and after what
// the program moved meanwhile, as the test says.

#include "FlickList.h"

#include <QGraphicsItem>
#include <QtTest>

namespace ListTaps {

// The clock the lists go by (milliseconds).
inline quint32 &listClock()
{
    static quint32 now = 1000;
    return now;
}

// A tap (press and release without moving) at `local` of `item`, through the list's view,
// scrolled first to show that point when it is out of view, `ms` milliseconds after the
// tap before it.
inline void tapAfter(quint32 ms, FlickList *list, QGraphicsItem *item, const QPointF &local)
{
    list->setClock([] { return listClock(); });
    const QPointF point = item->mapToScene(local);
    list->ensureVisible(QRectF(point, QSizeF(1, 1)), 5, 5);
    // Time passes after the list showed the place: the person sees it before the tap.
    listClock() += ms;
    const QPoint at = list->mapFromScene(point);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// A person's tap: they look at the list before it, so a row the program moved is seen
// where it stands now.
inline void tap(FlickList *list, QGraphicsItem *item, const QPointF &local)
{
    tapAfter(2000, list, item, local);
}

} // namespace ListTaps
