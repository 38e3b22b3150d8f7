#pragma once

#include <string>

namespace kiv3dio {

// Numbers in files are always written and read in the C locale.

// The value as "%.*g" would print it in the C locale; precision 0 means 6.
std::string doubleToString(double value, unsigned precision);
// The same text written at out, which needs 64 bytes of room; returns the
// position behind it.
char* formatDouble(char* out, double value, unsigned precision);

// The text formatDouble writes for the value of a float, for precisions
// of at most 15, worked out in integers rather than by a general printf.
char* formatFloatAsDouble(char* out, float value, unsigned precision);

// Shortest text that reads back as the same float. Needs 32 bytes of room;
// returns the position behind the text.
char* formatFloat(char* out, float value);
char* formatInt(char* out, long long value);

// Like a scanf conversion: skip white space, then read the longest number
// prefix. On success the position moves behind the number; on failure it
// stays behind the white space.
bool scanFloat(const char*& pos, const char* end, float& value);
bool scanInt(const char*& pos, const char* end, int& value);

// White space as the scanf family knows it.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace kiv3dio
