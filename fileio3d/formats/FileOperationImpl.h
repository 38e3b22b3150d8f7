#pragma once

#include <cstddef>
#include <memory>

namespace kiv3dio {

// The work context of one exported call: every reader and writer gets it
// first. It only lends scratch buffers, so a fresh one is as good as any;
// nothing in it outlives the call.
class FileOperationImpl {
public:
    FileOperationImpl() = default;
    FileOperationImpl(const FileOperationImpl&) = delete;
    FileOperationImpl& operator=(const FileOperationImpl&) = delete;

    // A buffer of n bytes for a raw planar payload; contents unspecified.
    unsigned char* payload(size_t n);
    // A second buffer of n bytes, for compressed bytes.
    unsigned char* packed(size_t n);

    // Bytes that are never cleared: every caller fills what it uses.
    struct Scratch {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
        unsigned char* sized(size_t n);
    };

private:
    Scratch m_payload;
    Scratch m_packed;
};

} // namespace kiv3dio
