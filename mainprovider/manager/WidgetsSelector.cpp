#include "WidgetsSelector.h"

WidgetsSelector::WidgetsSelector(QWidget *parent) : QWidget(parent, Qt::Dialog) {}

void WidgetsSelector::show(KSMainProvider *) {}
