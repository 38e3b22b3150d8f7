#pragma once

#include "KivExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DeviceLogic {

// A firmware file of ours: a 48-byte header, then the image.
//   0  8 bytes  magic "KIVFWBIN"
//   8  u32 LE   header version, 1
//  12  u32 LE   platform index (the stored firmware platform)
//  16  u64 LE   image size: the file size minus 48, not 0
//  24  u32 LE   CRC-32 (IEEE) of the image
//  28  16 bytes version text, zero-padded, at least one zero byte
//  44  u32 LE   0
class KIV_EXPORT FirmwareImage {
public:
    static constexpr size_t kHeaderSize = 48;
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    // Reads and checks a file: DL_OK, DL_ERR_FILE (missing, unreadable,
    // empty, too large) or DL_ERR_FILE_FORMAT (header, size, CRC, platform).
    int Load(const std::string& path, int platform);

    const std::vector<uint8_t>& Image() const { return m_image; }
    const std::string& Version() const { return m_version; }

    // A file in this format, for tests and tools.
    static std::vector<uint8_t> Make(const std::vector<uint8_t>& image, int platform, const std::string& version);
    static uint32_t Crc32(const uint8_t* data, size_t size);

private:
    std::vector<uint8_t> m_image;
    std::string m_version;
};

} // namespace DeviceLogic
