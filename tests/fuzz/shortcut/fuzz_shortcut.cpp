// Fuzz target of the shell icons' shortcut reader: the input is written as a shortcut file
// (".lnk", as a package puts one in the Programs folder) and followed the way the programs
// menu and extractIcon follow one, as a program's shortcut and as a folder's "icon.lnk".
// A file of more than 4 KB is no shortcut but a file of its own: were it followed anyway
// (another file's icon asked for), the run aborts.
#include "DeviceIcons.h"
#include "FuzzSupport.h"
#include "ShellIcons.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    const QString link = FuzzSupport::write(QStringLiteral("app.lnk"), data, size);
    const std::string self = QFile::encodeName(link).toStdString();
    for (bool folderIcon : {false, true}) {
        bool followed = false;
        DeviceIcons::setHook([&](const std::string &file, int) { followed = followed || file != self; });
        extractShellIcon(link, true, 0, 0, folderIcon);
        DeviceIcons::setHook(nullptr);
        if (size > 4096 && followed) {
            std::fprintf(stderr, "a file of %zu bytes was followed as a shortcut\n", size);
            std::abort();
        }
    }
    return 0;
}
