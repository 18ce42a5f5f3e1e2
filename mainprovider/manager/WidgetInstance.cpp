#include "WidgetInstance.h"

#include "KSObject.h"
#include "Snapper.h"
#include "Widget.h"

WidgetInstance::WidgetInstance() = default;

WidgetInstance::~WidgetInstance()
{
    // The provider's instances take the entry out of its snapper before they delete one;
    // this catches an instance deleted any other way.
    if (snapEntry.registered) {
        if (Snapper *snapper = Snapper::instance())
            snapper->remove(&snapEntry);
    }
}
