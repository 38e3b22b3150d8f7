#pragma once

#include <functional>
#include <string>

namespace kivtest {

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Sets a file's times `seconds` back. A change made within the clock tick
// of the last one can leave a file's times as they were; one dated back
// shows any change in its times.
bool dateBack(const std::string& path, int seconds);

// Runs `body` in a forked child and returns its result (0 to 255), or -1
// when the child did not exit normally. The child leaves through _exit.
int runInChild(const std::function<int()>& body);

// A row's description as a test name: its words, each begun in capitals,
// of letters, digits and underscores only ("huge X offset -1e30" gives
// "HugeXOffset_1e30").
std::string caseName(const std::string& text);

} // namespace kivtest
