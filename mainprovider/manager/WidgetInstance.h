#pragma once

#include "SnapEntry.h"
#include "ksmainprovider_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

class KSObject;
class Widget;

// One opened copy of a catalogue widget: the root object loaded from the widget's object
// file into a window container (or among the hidden widgets), with its bookkeeping. Owned
// by the main provider's instance table of its orientation; it never has a Qt parent.
class KSMAINPROVIDER_EXPORT WidgetInstance : public QObject
{
    Q_OBJECT

public:
    WidgetInstance();
    // Takes the snap entry out of the snapper it stands in.
    ~WidgetInstance() override;

    QPointer<KSObject> object; // the widget's root object; null until completed or once deleted
    QPointer<Widget> widget;   // the catalogue record
    QString id;                // the instance id, also the object's id
    int window = 0;            // the window the instance was opened in
    SnapEntry snapEntry;       // the instance's record in the snapper
    bool entryFilled = false;  // the snap entry has been filled
};
