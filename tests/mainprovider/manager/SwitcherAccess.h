#pragma once

// The main provider's layout switcher with the members its tests look at made reachable,
// named through this class: `in(provider, &ProviderAccess::place).window()` (see the `in`
// helper in ProviderAccess.h).

#include "LayoutSwitcher.h"

class SwitcherAccess : public LayoutSwitcher
{
public:
    using LayoutSwitcher::pageWindowDelay;
    using LayoutSwitcher::pageWindowTimer;
    using LayoutSwitcher::pendingSwitches;
    using LayoutSwitcher::timerEvent;
    using LayoutSwitcher::transitioning;
};
