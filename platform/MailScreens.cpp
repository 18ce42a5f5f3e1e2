/*
 * Each screen request only records a journal entry of its kind with the fields it was given and
 * reports success; the flags are written as a decimal number.
 */
#include "MailScreens.h"

#include "Journal.h"

bool MailScreens::displayMessage(const std::string &entryId)
{
    Journal::record("mail.display", {{"entryId", entryId}});
    return true;
}

bool MailScreens::switchToAccount(const std::string &account, DWORD flags)
{
    Journal::record("mail.switchToAccount", {{"account", account}, {"flags", std::to_string(flags)}});
    return true;
}

bool MailScreens::composeMessage(const std::string &to, const std::string &account)
{
    Journal::record("mail.compose", {{"to", to}, {"account", account}});
    return true;
}
