/*
 * Keeps, per orientation, a table of the window last shown in each layout set, resized by
 * setLayoutCount and read or written by set index, ignoring indexes outside the table.
 */
#include "ViewPlace.h"

void ViewPlace::setLayoutCount(int layouts)
{
    for (QVector<int> &table : windowOfSet) {
        QVector<int> resized(layouts, 0);
        for (int i = 0; i < qMin(layouts, table.size()); ++i)
            resized[i] = table.at(i);
        table = resized;
    }
}

int ViewPlace::rememberedWindow(int orientation, int set) const
{
    // Any nonzero orientation uses the landscape table.
    const QVector<int> &table = windowOfSet[orientation ? 1 : 0];
    return set >= 0 && set < table.size() ? table.at(set) : 0;
}

void ViewPlace::rememberWindow(int orientation, int window)
{
    QVector<int> &table = windowOfSet[orientation ? 1 : 0];
    if (currentLayout >= 0 && currentLayout < table.size())
        table[currentLayout] = window;
}
