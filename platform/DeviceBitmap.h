#pragma once

#include <cstdint>
#include <vector>

// What a bitmap handle (HBITMAP) points to on this machine: width x height pixels of 32
// bits, 0xAARRGGBB, rows top-down. The one who made the bitmap owns it.
struct DeviceBitmap
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // width * height entries
};
