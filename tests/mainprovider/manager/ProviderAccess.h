#pragma once

// The main provider with the members its tests look at made reachable. A test that has a
// provider the core loaded reaches the same members through pointers to members named
// via this class: `provider->*(&ProviderAccess::maxLayouts)` (see the `in` helper).

#include "KSMainProvider.h"
#include "LayoutSetsAccess.h"
#include "SnappingAccess.h"
#include "SwitcherAccess.h"

class ProviderAccess : public KSMainProvider
{
public:
    using KSMainProvider::app;
    using KSMainProvider::catalogue;
    using KSMainProvider::instances;
    using KSMainProvider::layoutSets;
    using KSMainProvider::maxWindows;
    using KSMainProvider::place;
    using KSMainProvider::readCatalogue;
    using KSMainProvider::snapping;
    using KSMainProvider::switcher;
    using KSMainProvider::landscapeChanged;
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
// SwitcherAccess: in(provider, &ProviderAccess::place).window().
template <typename T>
T &in(KSMainProvider *provider, T LayoutSwitcher::*member)
{
    return (provider->*(&ProviderAccess::switcher)).*member;
}

// A member of a main provider's layout sets, by a pointer to member named through
// LayoutSetsAccess: in(provider, &ProviderAccess::layoutSets).store().
template <typename T>
T &in(KSMainProvider *provider, T LayoutSets::*member)
{
    return (provider->*(&ProviderAccess::layoutSets)).*member;
}

// A member of a main provider's snapping, by a pointer to member named through
// SnappingAccess: in(provider, &ProviderAccess::snapping).isOn().
template <typename T>
T &in(KSMainProvider *provider, T WidgetSnapping::*member)
{
    return (provider->*(&ProviderAccess::snapping)).*member;
}
