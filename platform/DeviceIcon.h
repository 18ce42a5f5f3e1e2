#pragma once

#include <cstdint>
#include <vector>

// What an icon handle (HICON) points to on this machine: one image of an icon file,
// still encoded, as DeviceIcons found it. The one who got the handle owns it and frees
// it with DeviceIcons::destroyIcon.
struct DeviceIcon
{
    enum Format {
        Png, // a PNG file (also a PNG image inside an ICO file)
        Dib, // an ICO file's device-independent bitmap: header, colours, image, AND mask
        Bmp  // a BMP file
    };

    Format format = Png;
    int width = 0;                   // the size the file states; 0 when it states none
    int height = 0;
    int bitCount = 0;                // an ICO image's colour depth as its directory gives it
    std::vector<std::uint8_t> data;  // the encoded image
};
