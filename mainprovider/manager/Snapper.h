#pragma once

#include "SnapEdgeList.h"
#include "ksmainprovider_export.h"

#include <QPoint>
#include <QVector>

struct SnapEntry;
struct SnapPoint;

// Lines a dragged widget up with the open widgets around it. Every registered entry
// stands in two sorted edge lists, one per axis, with the coordinates of its snap points;
// snap() walks outward from each point of the dragged entry through both lists and
// returns where the widget's origin must go. Neither snap() nor update() allocates.
// Used on the GUI thread only.
class KSMAINPROVIDER_EXPORT Snapper
{
public:
    // The new snapper becomes instance().
    Snapper();
    // Frees the edges and clears instance() when it names this snapper; the entries are
    // not touched (they may be gone already).
    ~Snapper();
    Snapper(const Snapper &) = delete;
    Snapper &operator=(const Snapper &) = delete;

    // The snapper constructed last, or null once it is gone.
    static Snapper *instance() { return _instance; }

    // First call only: room for n + 20 edges in each list.
    void reserve(int n);
    // Registers the entry's points; an entry already registered is updated instead.
    void add(SnapEntry *entry);
    // Registers the entry when it is not; moves its edges to its current position.
    void update(SnapEntry *entry);
    // Takes a registered entry's edges out and frees them.
    void remove(SnapEntry *entry);
    // Frees every edge and unregisters every entry.
    void clear();
    // The position the entry's origin snaps to, in `out`; true when anything snapped.
    // An unregistered entry never snaps and leaves `out` alone.
    bool snap(SnapEntry *entry, QPoint &out);

    const SnapEdgeList &xEdgeList() const { return xEdges; }
    const SnapEdgeList &yEdgeList() const { return yEdges; }
    int entryCount() const { return entries.size(); }

    int itemDistance = 20; // largest gap along the other axis between points that snap
    int snapDistance = 10; // largest offset on the aligned axis at which points line up

private:
    // The best hit so far of one snap() call.
    struct Hit
    {
        int bestColumn;
        int bestRow;
        bool snappedX;
        bool snappedY;
    };

    // The entry is registered here (its flag may be left over from a snapper now gone).
    bool holds(const SnapEntry *entry) const;
    void place(SnapEntry *entry, int i);
    bool probe(const SnapEdge *from, const SnapEdge *neighbour, bool columns, int &distance) const;
    void pass(const SnapEntry *entry, const SnapPoint &point, const SnapEdge *from, bool columns, Hit &hit,
              QPoint &out) const;

    bool reserved = false;      // the lists had their first capacity
    SnapEdgeList xEdges;        // one edge per registered point, by x
    SnapEdgeList yEdges;        // one edge per registered point, by y
    QVector<SnapEntry *> entries; // the registered entries; not owned

    static Snapper *_instance; // the snapper constructed last
};
