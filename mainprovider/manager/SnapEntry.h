#pragma once

#include "SnapPoint.h"

#include <QPoint>
#include <QString>

struct SnapEdge;

// What the snapper knows of one open widget: its points, the edges they stand as while
// registered, and where the widget is. The widget instance owns it; the snapper owns the
// edges.
struct SnapEntry
{
    const SnapPoint *points = nullptr;    // the widget's snap points, `count` of them
    SnapEdge *xEdges[MaxSnapPoints] = {}; // each point's edge in the x list while registered
    SnapEdge *yEdges[MaxSnapPoints] = {}; // each point's edge in the y list while registered
    QString snapKey;                      // only entries with equal keys snap to each other
    int count = 0;                        // number of points
    QPoint position;                      // the widget object's position
    bool registered = false;              // the edges stand in the snapper's lists
};
