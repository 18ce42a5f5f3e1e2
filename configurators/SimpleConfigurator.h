#pragma once

#include <QList>
#include <QString>

struct SimpleConfigItem;

// One widget's block in the configurator definitions: its settings in file order.
struct SimpleConfigurator
{
    QString uniqueId;              // the widget's id ("main": the application)
    QList<SimpleConfigItem *> items; // its settings; owned
};
