#pragma once

// The main provider's layout switcher with the slide state its tests look at made
// reachable, named through this class: `in(provider, &SwitcherAccess::transitioning)`
// (see the `in` helper in ProviderAccess.h).

#include "LayoutSwitcher.h"

class SwitcherAccess : public LayoutSwitcher
{
public:
    using LayoutSwitcher::pendingSwitches;
    using LayoutSwitcher::transitioning;
};
