#pragma once

#include "KivSafeFileWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivtest {

// A folder on a full disk, holding the files it is given. Where this process
// may mount one (root with the right to mount), it is a small tmpfs filled to
// its last byte with a file "filler"; elsewhere it is an ordinary folder in
// which the safe writer's writes and syncs fail as a full disk's do, with
// ENOSPC. Either way a save there fails only when its bytes meet the disk.
class FullFolder {
public:
    explicit FullFolder(const std::map<std::string, std::string>& files, const std::string& name = "full")
        : m_path(m_parent.file(name))
    {
        ::mkdir(m_path.c_str(), 0755);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0;
        for (const auto& [name, bytes] : files)
            writeFileBytes(file(name), bytes);
        if (m_mounted)
            fill();
        else
            setFolderFull(m_path + "/");
    }
    ~FullFolder()
    {
        setFolderFull(std::string());
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    const std::string& path() const { return m_path; }
    // The folder it lies in, on a disk with room.
    const std::string& parent() const { return m_parent.path(); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    bool mounted() const { return m_mounted; }

    // Every name in the folder, the filler's included.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    found.insert(e->d_name);
            ::closedir(dir);
        }
        return found;
    }

    // Room again: the filler goes, or writes stop failing.
    void makeRoom()
    {
        if (m_mounted)
            ::unlink(file("filler").c_str());
        else
            setFolderFull(std::string());
    }

    // Full again, as it was made: the filler takes every byte left, or
    // writes fail again.
    void fillAgain()
    {
        if (m_mounted)
            fill();
        else
            setFolderFull(m_path + "/");
    }

    // On the tmpfs, room for bytes (a multiple of its pages) more.
    void leaveRoom(off_t bytes)
    {
        struct stat st {};
        ASSERT_TRUE(m_mounted);
        ASSERT_EQ(::stat(file("filler").c_str(), &st), 0);
        ASSERT_EQ(::truncate(file("filler").c_str(), st.st_size > bytes ? st.st_size - bytes : 0), 0);
    }

private:
    void fill()
    {
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // What is left below a page takes a byte at a time.
        while (::write(fd, "f", 1) == 1) {
        }
        const int why = errno;
        ::close(fd);
        ASSERT_EQ(why, ENOSPC);
    }

    // The folder (ending in "/") whose saves fail; empty for none.
    static void setFolderFull(const std::string& folder)
    {
        static std::string full;
        full = folder;
        KIVNS::KivSafeFileWriter::setFaultHook(folder.empty() ? nullptr : +[](KIVNS::KivSafeFileWriter::Step step,
                                                                              const std::string& target) {
            if (step == KIVNS::KivSafeFileWriter::Step::Rename || target.compare(0, full.size(), full) != 0)
                return false;
            errno = ENOSPC;
            return true;
        });
    }

    TempDir m_parent;
    std::string m_path;
    bool m_mounted = false;
};

} // namespace kivtest
