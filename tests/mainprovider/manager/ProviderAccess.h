#pragma once

// The main provider with its parts made reachable, for what its tests look at that no
// script or window shows. A test that has a provider the core loaded reaches the same
// members through pointers to members named via this class:
// `in(provider, &ProviderAccess::layoutSets)` (see the `in` helpers).

#include "KSMainProvider.h"
#include "SwitcherAccess.h"

class ProviderAccess : public KSMainProvider
{
public:
    using KSMainProvider::catalogue;
    using KSMainProvider::instances;
    using KSMainProvider::layoutSets;
    using KSMainProvider::place;
    using KSMainProvider::placement;
    using KSMainProvider::readCatalogue;
    using KSMainProvider::snapping;
    using KSMainProvider::switcher;
    using KSMainProvider::widgetsBar;
    using KSMainProvider::windows;
};

// A member of any main provider, by a pointer to member named through ProviderAccess:
// in(provider, &ProviderAccess::place).layoutCount().
template <typename T>
T &in(KSMainProvider *provider, T KSMainProvider::*member)
{
    return provider->*member;
}

// A member of a main provider's layout switcher, by a pointer to member named through
// SwitcherAccess: in(provider, &SwitcherAccess::transitioning).
template <typename T>
T &in(KSMainProvider *provider, T LayoutSwitcher::*member)
{
    return (provider->*(&ProviderAccess::switcher)).*member;
}
