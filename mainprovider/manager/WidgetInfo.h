#pragma once

#include <QString>

// Where one open widget stands in the current layout set; an entry of the layout store,
// keyed by the widget's instance name. Positions are kept as the texts the layout file
// holds.
struct WidgetInfo
{
    QString x;           // left of the widget in its window, decimal text
    QString y;           // top, decimal text
    QString z;           // depth, decimal text
    QString name;        // instance name, the entry's key
    bool hidden = false; // the widget is put away under the hidden widgets
    int window = 0;      // the window that shows the widget
};
