#pragma once

#include <QPoint>

// A widget has at most this many snap points of its own.
constexpr int MaxSnapPoints = 5;

// One snap point of a widget: where it sits on the widget, which points it may line up
// with, and the gap it forces along the other axis when it lines up.
struct SnapPoint
{
    QPoint position;         // offset from the widget object's origin
    int columnKey = 0;       // 0 none; points on one vertical line with different keys never snap
    int rowKey = 0;          // the same for points on one horizontal line
    int forcedDistance = -1; // gap in pixels forced along the other axis, -1 for none
};
