#pragma once

// The main provider's layout switcher with the members its tests look at made reachable,
// named through this class: `in(provider, &SwitcherAccess::currentWindow)` (see the `in`
// helper in ProviderAccess.h).

#include "LayoutSwitcher.h"

class SwitcherAccess : public LayoutSwitcher
{
public:
    using LayoutSwitcher::currentLayout;
    using LayoutSwitcher::currentWindow;
    using LayoutSwitcher::pageWindowDelay;
    using LayoutSwitcher::pageWindowTimer;
    using LayoutSwitcher::pendingSwitches;
    using LayoutSwitcher::savedDragLock;
    using LayoutSwitcher::timerEvent;
    using LayoutSwitcher::transitioning;
    using LayoutSwitcher::transitionInstantRedraw;
    using LayoutSwitcher::windowOfSet;
};
