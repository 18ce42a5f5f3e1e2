#pragma once

// The main provider's layout sets with the members their tests look at made reachable,
// named through this class: `in(provider, &LayoutSetsAccess::saveTimer)` (see the `in`
// helper in ProviderAccess.h).

#include "LayoutSets.h"

class LayoutSetsAccess : public LayoutSets
{
public:
    using LayoutSets::saveDelay;
    using LayoutSets::saveTimer;
    using LayoutSets::timerEvent;
};
