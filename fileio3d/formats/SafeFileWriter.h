#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kiv3dio {

// Writes a file under a temporary name beside its target and renames it into
// place only when every byte reached the disk. Until then a file already at
// the target stays untouched; a writer that is destroyed without commit
// removes its temporary file.
class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // False when the target could not be opened for writing, or the
    // temporary file cannot be created in its folder.
    bool open(const std::wstring& path);

    // Each returns false once any write has failed.
    bool write(const void* bytes, size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool writeU32(unsigned int value);

    // Flushes, closes and renames over the target. False leaves no file behind.
    bool commit();

private:
    // Follows a link at the target; false when an existing target is not a
    // regular file this process may write.
    bool resolveTarget();
    void discard();

    std::FILE* m_file = nullptr;
    std::string m_target;
    std::string m_temp;
    bool m_failed = false;
};

} // namespace kiv3dio
