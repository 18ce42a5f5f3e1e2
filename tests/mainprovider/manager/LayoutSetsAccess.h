#pragma once

// The main provider's layout sets with the delay of their delayed save made reachable,
// so that a test can keep the save from running by itself: `in(provider,
// &LayoutSetsAccess::saveDelay)` (see the `in` helper in ProviderAccess.h).

#include "LayoutSets.h"

class LayoutSetsAccess : public LayoutSets
{
public:
    using LayoutSets::saveDelay;
};
