#pragma once

// The main provider's snapping with the members its tests look at made reachable, named
// through this class: `in(provider, &ProviderAccess::snapping).isOn()` (see the `in` helper in
// ProviderAccess.h).

#include "WidgetSnapping.h"

class SnappingAccess : public WidgetSnapping
{
public:
    using WidgetSnapping::on;
};
