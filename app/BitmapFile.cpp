// Encoding and writing of the 24-bit bitmap file.
#include "app/BitmapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Turns a picture in memory into the bytes of a bitmap file and writes them to a new file.
// CreateBitmapInfo checks the picture and fills the header, and EncodeBitmapFile answers a refused
// picture with an empty vector. WriteBitmapFileAt takes that empty vector as a failure before it
// touches the disk, so SaveBitmapToFile can chain the two without a check between them.
constexpr mode_t kSnapshotMode = 0640;

// The low byte goes first whatever the machine's own byte order: 0x1234 is stored as 34 12.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Bytes of one stored row: 24 bits a pixel, rounded up to a multiple of 32 bits.
std::uint32_t RowBytes(int width)
{
    // A width of 5 gives 120 bits; adding 31 makes 151, clearing the low five bits leaves 128, and
    // that is 16 bytes.
    return ((static_cast<std::uint32_t>(width) * 24 + 31) & ~31u) / 8;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so each turn goes on from what is done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CreateBitmapInfo(const BitmapPixels& picture, BitmapInfoHeader& info)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxBitmapSide || picture.height > kMaxBitmapSide)
        return false;
    if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
        return false;
    info = BitmapInfoHeader{};
    info.width = picture.width;
    info.height = picture.height;
    // The side limit keeps this within 32 bits: 8192 pixels make 24576 bytes a row, and 8192 such
    // rows 201326592 bytes.
    info.sizeImage = RowBytes(picture.width) * static_cast<std::uint32_t>(picture.height);
    return true;
}

std::vector<std::uint8_t> EncodeBitmapFile(const BitmapPixels& picture)
{
    BitmapInfoHeader info;
    if (!CreateBitmapInfo(picture, info)) return {};
    // The pixel rows start right after both headers: 14 + 40 = 54.
    const std::uint32_t offset = kBitmapFileHeaderSize + info.size;
    std::vector<std::uint8_t> out;
    out.reserve(offset + info.sizeImage);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + info.sizeImage);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offset);
    Put32(out, info.size);
    Put32(out, static_cast<std::uint32_t>(info.width));
    Put32(out, static_cast<std::uint32_t>(info.height));
    Put16(out, info.planes);
    Put16(out, info.bitCount);
    Put32(out, info.compression);
    Put32(out, info.sizeImage);
    Put32(out, static_cast<std::uint32_t>(info.xPelsPerMeter));
    Put32(out, static_cast<std::uint32_t>(info.yPelsPerMeter));
    Put32(out, info.clrUsed);
    Put32(out, info.clrImportant);
    // Between 0 and 3 bytes: a width of 5 has 15 bytes of colour in a row of 16, so one zero byte
    // follows.
    const std::uint32_t padding = RowBytes(picture.width) - 3 * static_cast<std::uint32_t>(picture.width);
    for (int row = picture.height - 1; row >= 0; --row) {
        const std::uint32_t* pixel = &picture.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width)];
        for (int x = 0; x < picture.width; ++x) {
            out.push_back(static_cast<std::uint8_t>(pixel[x]));        // blue
            out.push_back(static_cast<std::uint8_t>(pixel[x] >> 8));   // green
            out.push_back(static_cast<std::uint8_t>(pixel[x] >> 16));  // red
        }
        out.insert(out.end(), padding, 0);
    }
    return out;
}

bool SaveBitmapToFile(const std::string& path, const BitmapPixels& picture)
{
    return WriteBitmapFileAt(AT_FDCWD, path, EncodeBitmapFile(picture));
}

bool WriteBitmapFileAt(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty() || name.empty()) return false;
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSnapshotMode);
    if (fd < 0) return false;
    // The umask may have cut the mode given to openat, so fchmod sets it again before the first
    // byte is written.
    const bool written = ::fchmod(fd, kSnapshotMode) == 0 && WriteAll(fd, bytes);
    // Closed even after a failed write, and its result counts, since some file systems report a
    // write error only here.
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    ::unlinkat(folder, name.c_str(), 0);
    return false;
}
