#pragma once

// The main provider's snapping with the members its tests look at made reachable, named
// through this class: `in(provider, &SnappingAccess::on)` (see the `in` helper in
// ProviderAccess.h).

#include "WidgetSnapping.h"

class SnappingAccess : public WidgetSnapping
{
public:
    using WidgetSnapping::on;
    using WidgetSnapping::snapper_;
};
