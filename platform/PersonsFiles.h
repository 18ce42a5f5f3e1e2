#pragma once

#include "kestroplatform_export.h"

#include <string>

// The files of an application directory that hold the person's state rather than the
// program: the widget catalogue, the provider list and the settings definitions with the
// installer's working copies of them and of package manifests, and everything inside the
// folders of the layouts, the uninstall records, the packages waiting to install and the
// defaults the last update laid. An update of the program never overwrites them and a
// package never writes them. Names are compared ignoring letter case, as the device's file
// system and the engine's look-ups do: "Layouts/LayoutP0.xml" is the person's layout.
class KESTROPLATFORM_EXPORT PersonsFiles
{
public:
    // Whether `relative` (relative to the application directory, "/" between folders,
    // cleaned) is one of them or one of their folders (that of the layouts aside, which a
    // package may name: only what lies in it is the person's).
    static bool contains(const std::string &relative);
    // Whether it is one the installer itself writes: the three lists, their temporaries,
    // the manifest copies and what lies in the folder of the uninstall records.
    static bool isInstallersOwn(const std::string &relative);
};
