#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// The soft input panel's state record, kept in the device folder file "sip".
struct SIPINFO
{
    DWORD cbSize = 48;
    DWORD fdwFlags = 0;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize = 0;
    void *pvImData = nullptr;
};

class KESTROPLATFORM_EXPORT InputPanel
{
public:
    static bool getInfo(SIPINFO &info);
    static bool setInfo(const SIPINFO &info);
};
