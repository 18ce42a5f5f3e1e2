#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The shell's icon extraction. A program or library keeps its icons beside it, in a
// folder named after the file with ".icons" added, one ICO file per icon index
// ("calc.exe.icons/0.ico", "shellres.dll.icons/-5.ico"); an ICO, PNG or BMP file named
// directly is its own icon 0. The image of an ICO file at the system's large icon size
// (SM_CXICON) is the large icon, its image at the small size (SM_CXSMICON) the small
// one; an ICO file without an image of a size has no icon of that size. A PNG or BMP
// file serves as both. Nothing is decoded here: a handle holds the encoded image.
class KESTROPLATFORM_EXPORT DeviceIcons
{
public:
    // The icon `index` of `file` (a path of this machine; "\" is taken as "/"): fills
    // the handles asked for (either may be null) and returns how many it filled, 0 when
    // the file or its icon does not exist or cannot be read.
    static UINT extractIconEx(const std::string &file, int index, HICON *large, HICON *small);
    // The icon of the bytes of an ICO, PNG or BMP file, as extractIconEx reads a file.
    static UINT readIcon(const std::uint8_t *data, std::size_t size, HICON *large, HICON *small);
    // Frees a handle; false for null.
    static bool destroyIcon(HICON icon);

    // The file that holds icon `index` of `file`; empty when `file` does not exist.
    static std::string iconFile(const std::string &file, int index);

    // Sees every extractIconEx call of this process with the file and index asked for,
    // on the calling thread (tests); an empty hook removes it.
    using Hook = std::function<void(const std::string &file, int index)>;
    static void setHook(Hook hook);
};
