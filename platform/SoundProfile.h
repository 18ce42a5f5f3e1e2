#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// The shell's sound settings for an event, of which this phone keeps one: the ring
// profile's sound type, the dword "Type" under HKEY_CURRENT_USER
// "Software\KestroX\Device\Sound" (absent reads as On). The sound file itself is not kept.
class KESTROPLATFORM_EXPORT SoundProfile
{
public:
    enum SoundType : DWORD { On = 0, File = 1, Vibrate = 2, None = 3 };
    enum : DWORD { AllEvents = 0 };

    struct SoundInfo
    {
        std::string path;        // the sound file (not kept: always empty when read)
        std::string displayName; // its name for people (not kept)
        DWORD type = On;
    };

    // 0 and the event's sound in `info`; a negative error when the stored type is not a
    // dword or the event is unknown.
    static LONG get(DWORD event, SoundInfo &info);
    // Stores the type of `info`; 0, or a negative error.
    static LONG set(DWORD event, const SoundInfo &info, DWORD flags);
    static const char *key();
};
