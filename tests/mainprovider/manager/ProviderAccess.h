#pragma once

// The main provider with the members its tests look at made reachable.

#include "KSMainProvider.h"

class ProviderAccess : public KSMainProvider
{
public:
    using KSMainProvider::app;
    using KSMainProvider::catalogue;
    using KSMainProvider::createLayout;
    using KSMainProvider::landscapeCache;
    using KSMainProvider::layoutFile;
    using KSMainProvider::layoutStore;
    using KSMainProvider::readCatalogue;
    using KSMainProvider::saveDelay;
    using KSMainProvider::saveTimer;
    using KSMainProvider::setSaveTimer;
};
