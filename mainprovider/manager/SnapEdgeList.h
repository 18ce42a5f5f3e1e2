#pragma once

#include "SnapEdge.h"

#include <memory>
#include <vector>

// The edges of one axis in ascending order of value; every edge knows its own index, so
// a neighbour is one step away and an edge that moved a little is re-sorted by a few
// swaps. Equal values keep their insert order. The list owns its edges.
class SnapEdgeList
{
public:
    // Makes an edge of `value` and puts it after every edge of a value not greater.
    SnapEdge *insert(int value);
    // Takes the edge out and frees it.
    void remove(SnapEdge *edge);
    // Moves the edge to its place after its value changed.
    void resort(SnapEdge *edge);
    // Makes room for n edges (only ever grows).
    void reserve(int n);
    // Frees every edge.
    void clear();

    int count() const { return static_cast<int>(edges.size()); }
    int capacity() const { return static_cast<int>(edges.capacity()); }
    // The edge at index i, or null past either end.
    SnapEdge *at(int i) const { return i >= 0 && i < count() ? edges[static_cast<size_t>(i)].get() : nullptr; }

private:
    std::vector<std::unique_ptr<SnapEdge>> edges; // ascending by value
};
