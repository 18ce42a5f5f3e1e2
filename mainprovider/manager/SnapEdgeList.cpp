/*
 * Keeps one axis of snap edges in a vector of owning pointers sorted by value. After each insert,
 * remove or re-sort it rewrites the stored index of every edge whose slot moved, so edge->index
 * always gives the edge's slot, and neighbours and removal need no search.
 */
#include "SnapEdgeList.h"

#include <algorithm>
#include <utility>

// Capacity grows by this many slots when an insert finds the list full.
static const size_t GrowBy = 20;

SnapEdge *SnapEdgeList::insert(int value)
{
    // When the list is full, capacity grows by exactly GrowBy slots, e.g. from 40 to 60.
    if (edges.size() == edges.capacity())
        edges.reserve(edges.capacity() + GrowBy);
    // upper_bound finds the first edge of a greater value, so an equal value goes after the
    // existing ones: inserting 5 into 3, 5, 7 lands at index 2.
    const auto place = std::upper_bound(edges.begin(), edges.end(), value,
                                        [](int v, const std::unique_ptr<SnapEdge> &e) { return v < e->value; });
    const auto at = edges.insert(place, std::make_unique<SnapEdge>());
    SnapEdge *edge = at->get();
    edge->value = value;
    edge->list = this;
    // Only edges from the new slot onward shifted, so only their indexes are rewritten.
    for (size_t i = static_cast<size_t>(at - edges.begin()); i < edges.size(); ++i)
        edges[i]->index = static_cast<int>(i);
    return edge;
}

void SnapEdgeList::remove(SnapEdge *edge)
{
    // Removal relies on the edge's index being current; erasing its unique_ptr frees the edge.
    const size_t from = static_cast<size_t>(edge->index);
    edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(from));
    for (size_t i = from; i < edges.size(); ++i)
        edges[i]->index = static_cast<int>(i);
}

void SnapEdgeList::resort(SnapEdge *edge)
{
    // The edge moves toward the front while its predecessor is greater, then toward the back while
    // its successor is smaller; an equal neighbour stops it, so ties keep their order. Each
    // displaced neighbour gets its new index, and the edge gets its final one at the end.
    size_t i = static_cast<size_t>(edge->index);
    while (i > 0 && edges[i - 1]->value > edge->value) {
        std::swap(edges[i - 1], edges[i]);
        edges[i]->index = static_cast<int>(i);
        --i;
    }
    while (i + 1 < edges.size() && edges[i + 1]->value < edge->value) {
        std::swap(edges[i + 1], edges[i]);
        edges[i]->index = static_cast<int>(i);
        ++i;
    }
    edge->index = static_cast<int>(i);
}

void SnapEdgeList::reserve(int n)
{
    if (n > 0)
        edges.reserve(static_cast<size_t>(n));
}

void SnapEdgeList::clear()
{
    edges.clear();
}
