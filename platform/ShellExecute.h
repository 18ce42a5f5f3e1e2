#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <string>
#include <vector>

// The shell's execute record: what to start or open. A null text means "none".
struct SHELLEXECUTEINFO
{
    DWORD cbSize = 60;
    DWORD fMask = 0;
    HWND hwnd = 0;
    const char *lpVerb = nullptr;
    const char *lpFile = nullptr;       // the file, written the device's way
    const char *lpParameters = nullptr; // the program's parameters, or none
    const char *lpDirectory = nullptr;  // the working folder, or none
    int nShow = 0;
};

enum : int { SW_SHOW = 5 };

// The shell's execute call, without a shell. Every call is journalled ("shell.execute":
// file, parameters and directory as given, each only when there is one, and show), then
// acted on at once and never waited for; paths are taken through the device path rule.
//  - A shortcut (".lnk": "count#target" after any lines starting with ";") starts its
//    target's program (the quoted first token, or the text up to the first blank) with
//    the rest of the target as parameters. A shortcut file beyond MaxShortcutFile bytes,
//    or one that is no regular file, starts nothing.
//  - An executable file, or a bare name found on PATH, is started with the parameters
//    split as a command line: blanks separate arguments, double quotes group them and
//    three double quotes in a row stand for one literal quote.
//  - Any other existing file is handed, as one argument, to the program named by
//    KESTRO_OPEN_WITH, else to "xdg-open".
// The working folder, when given, must exist for anything to start.
class KESTROPLATFORM_EXPORT ShellExecute
{
public:
    // A shortcut is a line of text, perhaps after a few comment lines: a longer file is none.
    static constexpr size_t MaxShortcutFile = 4096;

    // True when something was started.
    static bool execute(const SHELLEXECUTEINFO &info);

    // True for a path (in this machine's form) naming an executable file, or a bare name
    // found on PATH.
    static bool isProgram(const std::string &path);
    // The arguments of a command line, split as described above.
    static std::vector<std::string> splitCommand(const std::string &command);
};
