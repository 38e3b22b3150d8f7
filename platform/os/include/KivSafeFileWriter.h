#pragma once

#include "KivExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace KIVNS {

// Writes a file under a temporary name beside its target, flushes it to the
// disk and only then renames it into place, so a file already at the target
// stays whole until the new one is. A writer destroyed without commit
// removes its temporary file; temporaries left by a process that died are
// removed by the next writer that opens in their folder.
class KIV_EXPORT KivSafeFileWriter {
public:
    KivSafeFileWriter() = default;
    ~KivSafeFileWriter();
    KivSafeFileWriter(const KivSafeFileWriter&) = delete;
    KivSafeFileWriter& operator=(const KivSafeFileWriter&) = delete;

    // False when the UTF-8 path is empty, the target could not be opened
    // for writing, or the temporary file cannot be created in its folder.
    bool open(const std::string& path);

    // Each returns false once any write has failed.
    bool write(const void* bytes, size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool writeU32(unsigned int value);

    // Bytes written so far.
    uint64_t size() const { return m_written; }
    // Whether a write has failed (the disk took no more).
    bool failed() const { return m_failed; }
    // Why the first step that failed did: its errno, 0 while none has. A
    // folder of the path that is missing is not made; what keeps it from
    // being made (EROFS, EACCES) is the reason, ENOENT when nothing does.
    int error() const { return m_error; }
    // Writes n bytes again over ones already written, from offset on, for
    // a size that is known only once what follows it is written. False once
    // any write has failed, or when they do not lie inside what is written.
    bool writeAt(uint64_t offset, const void* bytes, size_t n);
    bool writeU32At(uint64_t offset, unsigned int value);

    // Flushes to the disk, closes and renames over the target. False leaves
    // no file behind and the old target as it was.
    bool commit();

    // Commits two files that travel together, so that a failure leaves both
    // old files (or neither, when there were none) and success both new
    // ones: the companion is renamed first and put back when the main file
    // cannot follow it. The renames are journalled beside the main file, so
    // when the process dies during them the next writer that opens in that
    // folder completes them.
    static bool commitPair(KivSafeFileWriter& main, KivSafeFileWriter& companion);
    // Completes, as the next writer opening there would, the pair commits
    // that processes which died during them left in the folder of the UTF-8
    // path: a reader of a pair's file then finds both files of one save.
    static void finishInterruptedPairs(const std::string& path);

    // Steps a test can make fail.
    enum class Step { Write, Sync, Rename };
    using FaultHook = bool (*)(Step step, const std::string& target);
    // While a hook is set, a step fails when it returns true, with the errno
    // the hook left (EIO when it left none). For tests only.
    static void setFaultHook(FaultHook hook);

private:
    // Follows a link at the target; false when an existing target is not a
    // regular file this process may write.
    bool resolveTarget();
    // Flushes to the disk and closes, keeping the temporary.
    bool finish();
    bool renameIntoPlace();
    void discard();
    // Keeps errno as the reason, unless an earlier step already failed.
    void noteError();

    std::FILE* m_file = nullptr;
    std::string m_target;
    std::string m_temp;
    bool m_failed = false;
    int m_error = 0;
    uint64_t m_written = 0;
};

} // namespace KIVNS
