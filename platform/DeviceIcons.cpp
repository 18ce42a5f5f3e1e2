/*
 * Finds the icon file for a file and icon index, reads it with a size limit, and wraps its
 * still-encoded bytes in heap-allocated DeviceIcon objects that serve as HICON handles.
 * extractIconEx calls the test hook, clears the handles, resolves the path with iconFile, reads
 * the file and passes the bytes to readIcon. For an ICO file, readIcon calls readIco, which picks,
 * for each handle asked for, the directory image matching the system's large or small icon side. A
 * PNG or BMP file is copied whole into each handle asked for. The caller frees every handle with
 * destroyIcon.
 */
#include "DeviceIcons.h"

#include "DeviceIcon.h"
#include "DevicePaths.h"
#include "RegularFile.h"
#include "SystemMetrics.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace {

// An icon file larger than this is not an icon: it is not read at all.
const std::size_t MaxIconFile = 16 * 1024 * 1024;

const std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Guards the hook that hook() holds; setHook and extractIconEx both take it.
std::mutex hookMutex;
DeviceIcons::Hook &hook()
{
    static DeviceIcons::Hook h;
    return h;
}

// ICO and BMP fields are little-endian; the caller must make sure the 2 or 4 bytes exist.
std::uint16_t u16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// PNG header fields are big-endian.
std::uint32_t u32BigEndian(const std::uint8_t *p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

bool isPng(const std::uint8_t *data, std::size_t size)
{
    return size >= sizeof PngSignature && std::memcmp(data, PngSignature, sizeof PngSignature) == 0;
}

// A PNG's size from its header chunk; 0 x 0 when it has none.
void pngSize(const std::uint8_t *data, std::size_t size, int &width, int &height)
{
    width = height = 0;
    // IHDR must be the first chunk: 8 signature bytes, a 4-byte length, the type at 12, the width
    // at 16 and the height at 20, which needs 24 bytes in all.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return;
    const std::uint32_t w = u32BigEndian(data + 16);
    const std::uint32_t h = u32BigEndian(data + 20);
    // A value above INT_MAX would turn negative as an int, so such a header leaves the size at 0 x
    // 0.
    if (w <= 0x7fffffff && h <= 0x7fffffff) {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
}

HICON makeIcon(DeviceIcon::Format format, int width, int height, int bitCount, const std::uint8_t *data,
               std::size_t size)
{
    auto icon = std::make_unique<DeviceIcon>();
    icon->format = format;
    icon->width = width;
    icon->height = height;
    icon->bitCount = bitCount;
    icon->data.assign(data, data + size);
    // The caller owns the object through the returned HICON, and destroyIcon deletes it.
    return icon.release();
}

// Hands out a copy of `icon` through each handle asked for; returns how many.
UINT handOut(const DeviceIcon &icon, HICON *large, HICON *small)
{
    UINT count = 0;
    // Each handle gets its own copy, so each can be destroyed on its own.
    for (HICON *handle : {large, small}) {
        if (handle) {
            *handle = std::make_unique<DeviceIcon>(icon).release();
            ++count;
        }
    }
    return count;
}

struct IcoEntry
{
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The image of the ICO directory that is `side` pixels square, the deepest one when
// there are several; false when there is none.
bool icoEntry(const std::uint8_t *data, std::size_t size, int count, int side, IcoEntry &found)
{
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *e = data + 6 + 16 * i;
        IcoEntry entry;
        // A 0 byte in an ICO directory means 256 pixels.
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.bitCount = u16(e + 6);
        entry.length = u32(e + 8);
        entry.offset = u32(e + 12);
        // The offset is checked first, so size - offset cannot wrap. For example, with size 1000,
        // offset 900 and length 200, 200 > 100 and the entry is skipped.
        if (entry.width != side || entry.height != side || entry.length == 0 || entry.offset > size
            || entry.length > size - entry.offset)
            continue;
        // On equal depth the earlier entry stays. For example, 32x32 entries at 8 and 32 bits give
        // the 32-bit one.
        if (!any || entry.bitCount > found.bitCount)
            found = entry;
        any = true;
    }
    return any;
}

UINT readIco(const std::uint8_t *data, std::size_t size, HICON *large, HICON *small)
{
    // readIcon has checked for 6 bytes. The directory is a 6-byte header plus 16 bytes per entry,
    // and its whole size is checked before icoEntry reads it.
    const int count = u16(data + 4);
    if (count == 0 || size < 6 + 16 * static_cast<std::size_t>(count))
        return 0;
    UINT made = 0;
    const struct
    {
        HICON *handle;
        SystemMetric metric;
    } wanted[] = {{large, SM_CXICON}, {small, SM_CXSMICON}};
    for (const auto &w : wanted) {
        IcoEntry entry;
        if (!w.handle || !icoEntry(data, size, count, SystemMetrics::get(w.metric), entry))
            continue;
        const std::uint8_t *image = data + entry.offset;
        // An ICO image that starts with the PNG signature stays a PNG; any other image is treated
        // as a DIB.
        const DeviceIcon::Format format = isPng(image, entry.length) ? DeviceIcon::Png : DeviceIcon::Dib;
        *w.handle = makeIcon(format, entry.width, entry.height, entry.bitCount, image, entry.length);
        ++made;
    }
    return made;
}

// Reads an icon file: a regular file of a size an icon can have.
bool readFile(const std::string &path, std::string &contents)
{
    return RegularFile::read(path, MaxIconFile, contents);
}

bool endsWithNoCase(const std::string &text, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Only ASCII capitals are folded, which is enough because every suffix passed in is
        // lowercase.
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

std::string DeviceIcons::iconFile(const std::string &file, int index)
{
    const std::string path = DevicePaths::localPath(file);
    struct stat st;
    // An empty result means no icon to extractIconEx.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::string();
    // Only index 0 of a regular .ico, .png or .bmp file names itself. Otherwise
    // "\Windows\calc.exe" with index 2 gives "/Windows/calc.exe.icons/2.ico".
    if (index == 0 && S_ISREG(st.st_mode)
        && (endsWithNoCase(path, ".ico") || endsWithNoCase(path, ".png") || endsWithNoCase(path, ".bmp")))
        return path;
    return path + ".icons/" + std::to_string(index) + ".ico";
}

UINT DeviceIcons::extractIconEx(const std::string &file, int index, HICON *large, HICON *small)
{
    {
        // The hook runs under hookMutex before any check, so it sees calls that find no file too.
        std::lock_guard<std::mutex> lock(hookMutex);
        if (hook())
            hook()(file, index);
    }
    // The handles are cleared first so that every early return leaves them null.
    if (large)
        *large = nullptr;
    if (small)
        *small = nullptr;
    const std::string path = iconFile(file, index);
    std::string contents;
    if (path.empty() || !readFile(path, contents))
        return 0;
    return readIcon(reinterpret_cast<const std::uint8_t *>(contents.data()), contents.size(), large, small);
}

UINT DeviceIcons::readIcon(const std::uint8_t *data, std::size_t size, HICON *large, HICON *small)
{
    // They are cleared again because readIcon can be called directly.
    if (large)
        *large = nullptr;
    if (small)
        *small = nullptr;
    if (!data || size < 6)
        return 0;
    // An ICO header has a reserved 0 word, then type 1.
    if (u16(data) == 0 && u16(data + 2) == 1)
        return readIco(data, size, large, small);
    DeviceIcon icon;
    if (isPng(data, size)) {
        icon.format = DeviceIcon::Png;
        pngSize(data, size, icon.width, icon.height);
    } else if (data[0] == 'B' && data[1] == 'M') {
        // A BMP is recognised only by "BM", and its width and height stay 0.
        icon.format = DeviceIcon::Bmp;
    } else {
        return 0;
    }
    icon.data.assign(data, data + size);
    return handOut(icon, large, small);
}

bool DeviceIcons::destroyIcon(HICON icon)
{
    if (!icon)
        return false;
    delete icon;
    return true;
}

void DeviceIcons::setHook(Hook h)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    // An empty function tests false in extractIconEx, which removes the hook.
    hook() = std::move(h);
}
