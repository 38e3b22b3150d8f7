/*
 * Gives tests temporary folders, whole-file reads and writes, file dating, forked runs and
 * readable case names. TempDir owns its folder by path alone and deletes it with all its content.
 * The other functions keep no state between calls.
 */
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivtest {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/kivtest-XXXXXX");
    // The local QTemporaryDir ends with this constructor and would otherwise take the folder with
    // it.
    dir.setAutoRemove(false);
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_path = dir.path().toStdString();
}

TempDir::~TempDir()
{
    QDir(QString::fromStdString(m_path)).removeRecursively();
}

std::string readFileBytes(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool dateBack(const std::string& path, int seconds)
{
    struct timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // Access and modification time both get the same past moment.
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int runInChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Stays 255 when body throws; catching here keeps the child from unwinding into the
        // caller's test run.
        int code = 255;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string caseName(const std::string& text)
{
    std::string name;
    // A separator makes the next letter a capital. "1.5 --2" gives "1_5_2": the second minus adds
    // nothing after an underscore.
    bool wordStart = true;
    for (const char c : text) {
        // The character functions are undefined for negative values, which a plain char may hold.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            name += wordStart ? static_cast<char>(std::toupper(u)) : c;
            wordStart = false;
        } else {
            // A minus or a point inside a number stays visible.
            if ((c == '-' || c == '.') && (name.empty() || name.back() != '_'))
                name += '_';
            wordStart = true;
        }
    }
    return name;
}

} // namespace kivtest
