#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// The mail application's screens: show a message, switch to an account's message list,
// open the compose screen. This machine has no mail application; each call is written to
// the device journal (kinds "mail.display", "mail.switchToAccount", "mail.compose") with
// the fields it was given, so a person or a test can see what would have opened.
class KESTROPLATFORM_EXPORT MailScreens
{
public:
    static bool displayMessage(const std::string &entryId);
    static bool switchToAccount(const std::string &account, DWORD flags);
    static bool composeMessage(const std::string &to, const std::string &account);
};
