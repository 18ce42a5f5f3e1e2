#pragma once

#include "FLWidgetItem.h"

#include <QEvent>
#include <QPointer>

// Posted by the widget selector to itself: uninstall the widget of this row once the tap
// that asked for it has been handled. The row may be gone by then.
class UninstallEvent : public QEvent
{
public:
    UninstallEvent(int type, FLWidgetItem *row) : QEvent(static_cast<QEvent::Type>(type)), row(row) {}

    QPointer<FLWidgetItem> row; // the widget's row; null once it is deleted
};
