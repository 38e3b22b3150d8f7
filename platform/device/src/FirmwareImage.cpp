/*
 * Reads and builds firmware files: a header of little-endian fields followed by the raw image.
 * Load checks the header against the file size, the caller's platform and the image's checksum,
 * and keeps image and version only when everything matches. Make writes the same layout, so an
 * offset changed in one must change in the other.
 */
#include "FirmwareImage.h"

#include "DeviceLogicTypes.h"
#include "KivInputFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace DeviceLogic {

namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'F', 'W', 'B', 'I', 'N'};

// Starts at the last byte, the most significant one, so the result does not depend on the host's
// byte order: the bytes 34 12 give 0x12, then 0x1234.
uint64_t readLE(const uint8_t* p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void writeLE(uint8_t* p, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr std::array<uint32_t, 256> crcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

// The usual reflected CRC-32, with the table built at compile time. The text "123456789" gives
// 0xCBF43926, and empty data gives 0.
uint32_t FirmwareImage::Crc32(const uint8_t* data, size_t size)
{
    constexpr std::array<uint32_t, 256> table = crcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

int FirmwareImage::Load(const std::string& path, int platform)
{
    // Cleared before the first check, so a failed load leaves no image or version of an earlier
    // file behind.
    m_image.clear();
    m_version.clear();
    KIVNS::KivInputFile file;
    if (!file.open(path))
        return DL_ERR_FILE;
    const uint64_t size = file.size();
    if (size == 0 || size > kMaxFileSize)
        return DL_ERR_FILE;
    if (size <= kHeaderSize)
        return DL_ERR_FILE_FORMAT;
    std::string bytes;
    if (!file.readAll(bytes, kMaxFileSize))
        return DL_ERR_FILE;
    const uint8_t* header = reinterpret_cast<const uint8_t*>(bytes.data());
    // The platform is widened to 64 bits before the comparison, so a negative one matches no
    // four-byte field.
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || readLE(header + 8, 4) != 1
        || readLE(header + 12, 4) != static_cast<uint64_t>(platform) || readLE(header + 44, 4) != 0)
        return DL_ERR_FILE_FORMAT;
    const uint64_t imageSize = readLE(header + 16, 8);
    // The subtraction cannot wrap, as files no longer than the header were turned away above. Both
    // missing and trailing bytes fail here.
    if (imageSize != size - kHeaderSize)
        return DL_ERR_FILE_FORMAT;
    const char* versionText = reinterpret_cast<const char*>(header + 28);
    // The field holds 16 bytes including its terminator, so 15 characters are the longest version;
    // a result of 16 means no terminator was found.
    const size_t versionLength = strnlen(versionText, 16);
    if (versionLength == 16)
        return DL_ERR_FILE_FORMAT;
    std::vector<uint8_t> image(header + kHeaderSize, header + size);
    if (Crc32(image.data(), image.size()) != readLE(header + 24, 4))
        return DL_ERR_FILE_FORMAT;
    m_image = std::move(image);
    m_version.assign(versionText, versionLength);
    return DL_OK;
}

std::vector<uint8_t> FirmwareImage::Make(const std::vector<uint8_t>& image, int platform, const std::string& version)
{
    // The zero fill also supplies the field at offset 44, which Load requires to be 0, and the end
    // of the version text. A version of 20 characters is cut to 15, so its terminator stays.
    std::vector<uint8_t> file(kHeaderSize + image.size(), 0);
    std::memcpy(file.data(), kMagic, sizeof kMagic);
    writeLE(file.data() + 8, 1, 4);
    writeLE(file.data() + 12, static_cast<uint64_t>(platform), 4);
    writeLE(file.data() + 16, image.size(), 8);
    writeLE(file.data() + 24, Crc32(image.data(), image.size()), 4);
    std::memcpy(file.data() + 28, version.data(), std::min<size_t>(version.size(), 15));
    std::copy(image.begin(), image.end(), file.begin() + kHeaderSize);
    return file;
}

} // namespace DeviceLogic
