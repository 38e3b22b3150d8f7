#pragma once

#include <atomic>
#include <stdexcept>

namespace kiv3dio {

// Thrown when a file turns out cut short or rewritten since it was opened,
// or holds other text in a second pass over it than in the first: another
// program changed it while it was read. Every reader runs under a handler
// that turns it into the reader's changed-file status.
class FileChanged : public std::runtime_error {
public:
    FileChanged() : std::runtime_error("file changed while read") {}
};

// One load, from its start to its end on the thread that runs it. A mapped
// file opened meanwhile on that thread tells it, when closed, whether the
// file still looked as at its opening: a rewrite that came after the
// reader's last check of its own still fails the load. A load inside
// another tells the outer one what it saw.
class FileLoad {
public:
    FileLoad();
    ~FileLoad();
    FileLoad(const FileLoad&) = delete;
    FileLoad& operator=(const FileLoad&) = delete;

    // False when a file of the load changed while it was read: what was
    // read of it may mix its old and new content.
    bool whole() const { return !m_torn.load(); }
    void markChanged()
    {
        m_torn = true;
        m_changed = true;
    }
    // Whether a file of the load was seen changed at any moment of it, its
    // bytes read whole before or not.
    bool changeSeen() const { return m_changed.load(); }
    void noticeChange() { m_changed = true; }

    // The innermost load running on this thread; null when none.
    static FileLoad* current();

private:
    FileLoad* m_outer;
    std::atomic<bool> m_torn{false};
    std::atomic<bool> m_changed{false};
};

} // namespace kiv3dio
