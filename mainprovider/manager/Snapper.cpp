#include "Snapper.h"

#include "SnapEntry.h"

#include <QtGlobal>

#include <cstdlib>

Snapper *Snapper::_instance = nullptr;

// A neighbour that cannot snap counts as this far away.
static const int Unsnappable = 999999;
// Best distances before anything snapped.
static const int NothingYet = 99999999;

static int pointCount(const SnapEntry *entry)
{
    return qBound(0, entry->count, MaxSnapPoints);
}

Snapper::Snapper()
{
    _instance = this;
}

Snapper::~Snapper()
{
    // Only the edges are ours. The entries belong to widget instances, which may be gone
    // already: an entry that outlives us keeps its stale flag, and since no snapper lists
    // it, every snapper treats it as unregistered.
    xEdges.clear();
    yEdges.clear();
    entries.clear();
    if (_instance == this)
        _instance = nullptr;
}

void Snapper::reserve(int n)
{
    if (reserved)
        return;
    xEdges.reserve(n + 20);
    yEdges.reserve(n + 20);
    reserved = true;
}

bool Snapper::holds(const SnapEntry *entry) const
{
    return entry->registered && entries.contains(const_cast<SnapEntry *>(entry));
}

void Snapper::add(SnapEntry *entry)
{
    if (holds(entry)) {
        update(entry);
        return;
    }
    const int n = pointCount(entry);
    for (int i = 0; i < n; ++i) {
        const SnapPoint &p = entry->points[i];
        const int x = entry->position.x() + p.position.x();
        const int y = entry->position.y() + p.position.y();
        SnapEdge *ex = xEdges.insert(x);
        ex->entry = entry;
        ex->point = &p;
        ex->other = y;
        entry->xEdges[i] = ex;
        SnapEdge *ey = yEdges.insert(y);
        ey->entry = entry;
        ey->point = &p;
        ey->other = x;
        entry->yEdges[i] = ey;
    }
    entries.append(entry);
    entry->registered = true;
}

// Moves the edges of point i to the entry's position and re-sorts them.
void Snapper::place(SnapEntry *entry, int i)
{
    const SnapPoint &p = entry->points[i];
    const int x = entry->position.x() + p.position.x();
    const int y = entry->position.y() + p.position.y();
    SnapEdge *ex = entry->xEdges[i];
    ex->value = x;
    ex->other = y;
    xEdges.resort(ex);
    SnapEdge *ey = entry->yEdges[i];
    ey->value = y;
    ey->other = x;
    yEdges.resort(ey);
}

void Snapper::update(SnapEntry *entry)
{
    if (!holds(entry)) {
        add(entry);
        return;
    }
    const int n = pointCount(entry);
    for (int i = 0; i < n; ++i)
        place(entry, i);
}

void Snapper::remove(SnapEntry *entry)
{
    if (!holds(entry))
        return;
    const int n = pointCount(entry);
    for (int i = 0; i < n; ++i) {
        xEdges.remove(entry->xEdges[i]);
        yEdges.remove(entry->yEdges[i]);
        entry->xEdges[i] = nullptr;
        entry->yEdges[i] = nullptr;
    }
    entry->registered = false;
    entries.removeOne(entry);
}

void Snapper::clear()
{
    xEdges.clear();
    yEdges.clear();
    for (SnapEntry *entry : qAsConst(entries)) {
        entry->registered = false;
        for (int i = 0; i < MaxSnapPoints; ++i) {
            entry->xEdges[i] = nullptr;
            entry->yEdges[i] = nullptr;
        }
    }
    entries.clear();
}

// One neighbour of `from` at one step of a pass. Answers whether the walk goes on past it
// on its side; `distance` gets its gap along the other axis, or Unsnappable when it cannot
// snap. A neighbour beyond the snap distance ends its side: every edge past it is farther
// still. Edges of the same widget and edges with a conflicting key are walked over.
bool Snapper::probe(const SnapEdge *from, const SnapEdge *neighbour, bool columns, int &distance) const
{
    distance = Unsnappable;
    if (!neighbour || std::abs(neighbour->value - from->value) > snapDistance)
        return false;
    if (neighbour->entry == from->entry)
        return true;
    const int ownKey = columns ? from->point->columnKey : from->point->rowKey;
    const int key = columns ? neighbour->point->columnKey : neighbour->point->rowKey;
    if (ownKey != 0 && key != 0 && ownKey != key)
        return true;
    distance = std::abs(neighbour->other - from->other);
    return true;
}

// Walks outward from the point's edge on one axis (the x list for columns, else the y
// list), one step to each side at a time, and takes every neighbour nearer than the best
// hit so far. At equal distance the following neighbour wins over the preceding one.
void Snapper::pass(const SnapEntry *entry, const SnapPoint &point, const SnapEdge *from, bool columns, Hit &hit,
                   QPoint &out) const
{
    const SnapEdgeList &list = *from->list;
    const int forced = point.forcedDistance;

    // Lines the point up with the neighbour; a forced distance also sets the other axis.
    const auto take = [&](const SnapEdge *n, int d) {
        if (columns) {
            hit.bestColumn = d;
            out.setX(n->value - point.position.x());
            hit.snappedX = true;
            if (forced != -1)
                out.setY(from->other <= n->other ? from->other - point.position.y() - forced
                                                  : from->other - point.position.y() + forced);
        } else {
            hit.bestRow = d;
            out.setY(n->value - point.position.y());
            hit.snappedY = true;
            if (forced != -1 && !hit.snappedX)
                out.setX(from->other <= n->other ? from->other - point.position.x() - forced
                                                  : from->other - point.position.x() + forced);
        }
    };
    const auto nearer = [&](const SnapEdge *n, int d) {
        const int best = columns ? hit.bestColumn : hit.bestRow;
        return d < itemDistance && d < best && n->entry->snapKey == entry->snapKey;
    };

    bool afterOpen = true;
    bool beforeOpen = true;
    for (int k = 1; afterOpen || beforeOpen; ++k) {
        int dAfter = Unsnappable;
        if (afterOpen) {
            const SnapEdge *n = list.at(from->index + k);
            afterOpen = probe(from, n, columns, dAfter);
            if (dAfter != Unsnappable && nearer(n, dAfter))
                take(n, dAfter);
        }
        if (beforeOpen) {
            const SnapEdge *b = list.at(from->index - k);
            int dBefore = Unsnappable;
            beforeOpen = probe(from, b, columns, dBefore);
            if (dBefore != Unsnappable && dBefore < dAfter && nearer(b, dBefore))
                take(b, dBefore);
        }
    }
}

bool Snapper::snap(SnapEntry *entry, QPoint &out)
{
    if (!holds(entry))
        return false;
    out = entry->position;
    Hit hit{NothingYet, NothingYet, false, false};
    const int n = pointCount(entry);
    for (int i = 0; i < n; ++i) {
        place(entry, i);
        const SnapPoint &point = entry->points[i];
        pass(entry, point, entry->xEdges[i], true, hit, out);
        pass(entry, point, entry->yEdges[i], false, hit, out);
    }
    return hit.snappedX || hit.snappedY;
}
