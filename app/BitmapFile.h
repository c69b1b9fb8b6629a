// The settings picture as a Windows bitmap file: 24 bits per pixel, no colour table, rows stored
// bottom-up and each padded to 4 bytes, all numbers little-endian. The file is created exclusively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture in memory: 0x00RRGGBB per pixel, the top row first.
struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The 40-byte info header as the file carries it.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;      // positive: rows bottom-up
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;  // uncompressed
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;      // no colour table at 24 bits
    std::uint32_t clrImportant = 0;
};

inline constexpr std::uint32_t kBitmapFileHeaderSize = 14;
inline constexpr int kMaxBitmapSide = 8192;  // larger pictures are refused

// The info header for a picture, or false for a picture of no size, a side over the limit, or
// pixels that do not match its size.
bool CreateBitmapInfo(const BitmapPixels& picture, BitmapInfoHeader& info);
// The whole file's bytes: file header, info header, rows.
std::vector<std::uint8_t> EncodeBitmapFile(const BitmapPixels& picture);
// Creates the file (never over an existing file or through a link), mode 0640, and writes the
// picture; false when any step fails, and then no partial file is left.
bool SaveBitmapToFile(const std::string& path, const BitmapPixels& picture);
// The same for a file's bytes, the file named relative to an open folder (or AT_FDCWD).
bool WriteBitmapFileAt(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes);
