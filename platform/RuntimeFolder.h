#pragma once

#include "kestroplatform_export.h"

#include <string>

// The user's runtime folder (XDG_RUNTIME_DIR), where Qt and session programs keep their
// sockets and locks; a login session gives it. Where none was given (a root shell, a
// container, a service), Qt warns at every start of a program with windows and falls back
// on a folder of its own. settle() gives such a program a private one instead: "runtime"
// in the device folder, made with mode 0700, so the start says nothing that reads as an
// error. A folder the session gave is left as it is.
class KESTROPLATFORM_EXPORT RuntimeFolder
{
public:
    // Sets XDG_RUNTIME_DIR when it is not set; false when it stays unset (the folder could
    // not be made, or one of that name belongs to another user or is open to others).
    // Changes the environment: called first in main(), before any thread starts.
    static bool settle();
    // The folder settle() gives: the device folder's "runtime".
    static std::string fallback();
};
