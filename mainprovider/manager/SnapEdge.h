#pragma once

class SnapEdgeList;
struct SnapEntry;
struct SnapPoint;

// One coordinate of one registered snap point, standing in the edge list of its axis.
// The list owns it; the entry keeps a plain pointer to it while it is registered.
struct SnapEdge
{
    int value = 0;                    // the point's coordinate on the list's axis
    int index = 0;                    // its place in the list
    SnapEdgeList *list = nullptr;     // the list that holds it
    SnapEntry *entry = nullptr;       // the widget's entry
    const SnapPoint *point = nullptr; // the widget's snap point
    int other = 0;                    // the point's coordinate on the other axis
};
