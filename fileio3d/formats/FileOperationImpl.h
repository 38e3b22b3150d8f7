#pragma once

#include "KivTaskGroup.h"

#include <cstddef>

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
    unsigned char* payload(size_t n) { return m_payload.sized(n); }
    // A second buffer of n bytes, for compressed bytes.
    unsigned char* packed(size_t n) { return m_packed.sized(n); }

    // Has the kernel map the pages of a large buffer on the group's workers
    // while the caller already fills it from the front; the contents are
    // not touched.
    static void populate(kiv::TaskGroup& group, unsigned char* bytes, size_t n);

    // Bytes that are never cleared: every caller fills what it uses. Large
    // buffers come straight from the kernel on huge pages, which saves most
    // of the page faults of a first touch.
    class Scratch {
    public:
        Scratch() = default;
        ~Scratch() { release(); }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        unsigned char* sized(size_t n);

    private:
        void release();
        unsigned char* m_bytes = nullptr;
        size_t m_size = 0;
        bool m_mapped = false;
    };

private:
    Scratch m_payload;
    Scratch m_packed;
};

} // namespace kiv3dio
