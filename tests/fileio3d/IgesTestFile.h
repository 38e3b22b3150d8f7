#pragma once

// IGES files built line by line, for readers to meet exactly the records
// a test needs.
#include "IgesEntity.h"

#include <cstdio>
#include <string>
#include <vector>

namespace igestest {

inline std::string pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

// A global section that declares millimetres and nothing else.
inline const char* const kMillimetres = "1H,,1H;,,,,,,,,,,,,2,2HMM;";

// An IGES file from raw directory and parameter lines (given without
// section letters and numbers).
inline std::string makeFile(const std::vector<std::string>& directory, const std::vector<std::string>& parameters,
                            const std::string& global = kMillimetres)
{
    std::string out;
    kiv3dio::writeIgesSectionLines("start", 'S', 0, out);
    const int globalLines = kiv3dio::writeIgesSectionLines(global, 'G', 0, out);
    int n = 0;
    for (const std::string& d : directory) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "D%7d\r\n", ++n);
        out += pad(d, 72) + tail;
    }
    n = 0;
    for (const std::string& p : parameters) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "P%7d\r\n", ++n);
        out += pad(p, 72) + tail;
    }
    char terminate[80];
    std::snprintf(terminate, sizeof terminate, "S%7dG%7dD%7dP%7d", 1, globalLines,
                  static_cast<int>(directory.size()), static_cast<int>(parameters.size()));
    kiv3dio::writeIgesSectionLines(terminate, 'T', 0, out);
    return out;
}

// The first directory line of an entity: its type, first parameter line,
// matrix field and status digits.
inline std::string dirA(int type, int firstParameter, const char* matrix = "        ",
                        const char* digits = "00000000")
{
    char b[80];
    std::snprintf(b, sizeof b, "%8d%8d       0       0       0        %s        %s", type, firstParameter, matrix,
                  digits);
    return b;
}

// The second directory line: type, parameter line count and form.
inline std::string dirB(int type, int lines, int form)
{
    char b[80];
    std::snprintf(b, sizeof b, "%8d       0       0%8d%8d                               0", type, lines, form);
    return b;
}

// A parameter line with its back pointer.
inline std::string param(const std::string& record, int pointer)
{
    char b[16];
    std::snprintf(b, sizeof b, "%8d", pointer);
    return pad(record, 64) + b;
}

} // namespace igestest
