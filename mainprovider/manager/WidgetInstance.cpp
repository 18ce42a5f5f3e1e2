#include "WidgetInstance.h"

#include "KSObject.h"
#include "Snapper.h"
#include "Widget.h"

WidgetInstance::WidgetInstance() = default;

WidgetInstance::~WidgetInstance()
{
    // The provider takes the entry out of its own snapper before it deletes an instance;
    // this catches an instance deleted any other way.
    if (snapEntry.registered) {
        if (Snapper *snapper = Snapper::instance())
            snapper->remove(&snapEntry);
    }
}
