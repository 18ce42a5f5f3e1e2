/*
 * Reads and writes the one kept sound setting, the "Type" dword under key(), through Registry. get
 * and set accept only AllEvents, and get hands back a fresh SoundInfo holding nothing but the
 * type.
 */
#include "SoundProfile.h"

#include "Registry.h"

namespace {

const LONG EFail = static_cast<LONG>(0x80004005);
const LONG EInvalidArg = static_cast<LONG>(0x80070057);

} // namespace

const char *SoundProfile::key()
{
    return "Software\\KestroX\\Device\\Sound";
}

LONG SoundProfile::get(DWORD event, SoundInfo &info)
{
    if (event != AllEvents)
        return EInvalidArg;
    Registry::Value v;
    // An absent value reads as On, but a value of another registry type fails instead of falling
    // back.
    DWORD type = On;
    if (Registry::value(Registry::HKEY_CURRENT_USER, key(), "Type", v)) {
        if (v.type != Registry::DWord)
            return EFail;
        type = v.dword;
    }
    info = SoundInfo();
    info.type = type;
    return 0;
}

LONG SoundProfile::set(DWORD event, const SoundInfo &info, DWORD)
{
    if (event != AllEvents)
        return EInvalidArg;
    return Registry::setDWord(Registry::HKEY_CURRENT_USER, key(), "Type", info.type) ? 0 : EFail;
}
