#pragma once

#include "MappedFile.h"

#include <cstddef>
#include <istream>
#include <streambuf>

namespace kiv3dio {

// A stream over a mapped mesh file for the loader, which copies each line
// it reads whole: it is handed only the lines that give the mesh something
// (vertices, faces, materials), each checked first. A line the loader would
// pass over (a comment, normals, names) is skipped at the speed of a byte
// search; a line that cannot be OBJ (a statement that does not begin as
// text, a statement word or a number longer than any, a face corner that
// names no vertex) ends the text at once, refused. So no line costs more
// than the mesh it adds. The text is read in windows and the pages behind
// are let go, so a file read once from start to end never stays resident
// whole.
class ObjLineStream : private std::streambuf, public std::istream {
public:
    explicit ObjLineStream(const MappedFile& file);

    // Where the next byte would be read: behind the line the loader took
    // last, also when it has looked ahead into the next stretch.
    const char* position() const { return gptr() == eback() ? m_lastEnd : gptr(); }

    // Whether a line that cannot be OBJ was met.
    bool refused() const { return m_refused; }

    // Makes the loader see the end of the text at once.
    void stop();

private:
    static constexpr size_t kWindowBytes = size_t(4) << 20;
    static constexpr size_t kPageBytes = 4096;
    // Longer than any statement word, or any number or face corner.
    static constexpr size_t kMaxWord = 4096;
    // Longer than any vertex or material line.
    static constexpr size_t kMaxLine = size_t(64) << 10;

    enum class Verdict { Pass, Skip, Refuse };

    static bool blank(char c) { return c == ' ' || c == '\t'; }
    static bool lineBreak(char c) { return c == '\n' || c == '\r'; }

    // The first CR or LF from p on, or the end of the text, searched a
    // window at a time; the pages of a long line are let go behind.
    const char* lineEnd(const char* p);

    // Reads in the pages of a window from p on at once, unless p lies in
    // the window read in last.
    void readAhead(const char* p);

    // Behind the line break at e, CR LF taken as one as the loader does.
    const char* behindBreak(const char* e) const;

    // The vertex number of a face corner as the loader reads it: a sign,
    // digits, then anything up to the blank; 0 when it is none or does not
    // fit an int.
    static long long cornerNumber(const char* p, const char* e);

    // A face line from p (behind its word) on; its end is set in e. Every
    // corner must name a vertex, as the mesh takes a face: none is 0, and
    // in a face of three corners or more none counts back past the first
    // vertex read so far.
    Verdict faceLine(const char* p, const char*& e);

    // What becomes of the line that starts at p; its end (its line break,
    // or the end of the text) is set in e, except for a refused line.
    Verdict screen(const char* p, const char*& e);

    // Hands the loader the next stretch of lines it takes, up to a window.
    std::streambuf::int_type underflow() override;

    const MappedFile& m_file;
    const char* m_next;
    const char* m_end;
    const char* m_lastEnd;
    // Pages before this have been let go; those up to m_readTo read in.
    const char* m_dropped;
    const char* m_readTo;
    long long m_vertices = 0;
    bool m_refused = false;
};

} // namespace kiv3dio
