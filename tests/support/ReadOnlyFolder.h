#pragma once

#include "TestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace kivtest {

// A folder on a read-only file system, holding the folders and files it is
// given. Where this process may mount one (root with the right to mount), it
// is a small tmpfs mounted read-only, where making or writing anything fails
// with EROFS; for a user other than root it is an ordinary folder, and the
// given ones, that take no new entry, where the same fails with EACCES.
// error() says which; root without the right to mount has neither (0).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::vector<std::string>& folders = {},
                            const std::map<std::string, std::string>& files = {});
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Why nothing can be made inside: EROFS or EACCES; 0 when this process
    // can have no such folder.
    int error() const;
    // Writable again, and back.
    void makeWritable();
    void makeReadOnly();

    // Runs the named test of this program again, in a mount namespace of its
    // own (and a user namespace, for a user other than root) in which folder
    // (made when missing) is an empty read-only tmpfs, with role() saying
    // `role`: for what the process cannot change in itself, such as the
    // folder its log was given at start. The run's exit code; kForbidden
    // when the machine lets it make no namespace or mount.
    static int runTestOver(const std::string& folder, const std::string& test, const std::string& role);
    static constexpr int kForbidden = 77;
    // The role of a run started by runTestOver; empty in any other.
    static std::string role();

private:
    void setReadOnly(bool readOnly);

    TempDir m_parent;
    std::string m_path;
    std::vector<std::string> m_folders;
    bool m_mounted = false;
};

} // namespace kivtest
