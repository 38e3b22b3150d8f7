/*
 * Lays out the fixed-column lines of an IGES file. Fields are right-justified by appendField(),
 * and endLine() closes a line with its section letter and sequence number. For an entity,
 * writeParameters() must run before writeDirectory(), since the directory entry states the
 * parameter line count that the former sets. Output is appended as it goes, so after a false
 * result the text holds a broken line and is to be dropped.
 */
#include "IgesEntity.h"

#include "TextNumbers.h"

#include <charconv>

namespace kiv3dio {

namespace {

// A number right-justified in a field of the given width. False when it
// does not fit.
bool appendField(std::string& out, long long value, int width)
{
    // Room for the 20 characters of the longest long long, sign included, so the conversion itself
    // cannot fail.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    const int n = static_cast<int>(r.ptr - digits);
    if (n > width)
        return false;
    out.append(static_cast<size_t>(width - n), ' ');
    out.append(digits, static_cast<size_t>(n));
    return true;
}

bool endLine(std::string& out, char section, int sequence)
{
    if (sequence > kIgesLastSequence)
        return false;
    out += section;
    // The result can be ignored: the check above keeps the number to seven digits.
    appendField(out, sequence, 7);
    out += "\r\n";
    return true;
}

const char kBlanks[] = "        ";

} // namespace

bool IgesEntity::writeDirectory(std::string& out) const
{
    // Every entity is visible and independent: a receiver that honours the
    // status digits transfers no blanked or dependent entity on its own.
    const char* status = "00000000";
    bool ok = appendField(out, type, 8) && appendField(out, firstParameterLine, 8);
    out += "       0       0       0";
    out += kBlanks;
    if (matrixLine != 0)
        ok = appendField(out, matrixLine, 8) && ok;
    else
        out += kBlanks;
    out += kBlanks;
    out += status;
    // The call stands before "&& ok" so that it still runs after an earlier failure; the same
    // order is used below.
    ok = endLine(out, 'D', directoryLine) && ok;
    ok = appendField(out, type, 8) && ok;
    out += "       0       0";
    ok = appendField(out, parameterLineCount, 8) && appendField(out, form, 8) && ok;
    out += kBlanks;
    out += kBlanks;
    out += kBlanks;
    out += "       0";
    return endLine(out, 'D', directoryLine + 1) && ok;
}

bool IgesEntity::writeParameters(std::string_view record, std::string& out)
{
    constexpr size_t kRecordColumns = 64;
    int line = firstParameterLine;
    int count = 0;
    bool ok = true;
    while (!record.empty()) {
        size_t take = record.size();
        if (take > kRecordColumns) {
            // Cut behind the last delimiter that still fits, never inside a
            // parameter.
            const size_t cut = record.substr(0, kRecordColumns).find_last_of(",;");
            // With the last delimiter in column 60, 60 characters are taken and four blanks
            // follow; without one, a long parameter is cut at column 64.
            take = cut == std::string_view::npos ? kRecordColumns : cut + 1;
        }
        out.append(record.data(), take);
        out.append(kRecordColumns - take, ' ');
        ok = appendField(out, directoryLine, 8) && ok;
        ok = endLine(out, 'P', line) && ok;
        record.remove_prefix(take);
        ++line;
        ++count;
    }
    parameterLineCount = count;
    return ok;
}

int writeIgesSectionLines(std::string_view text, char section, int lineBefore, std::string& out)
{
    int lines = 0;
    // The body runs before the test, so empty text still gives one blank numbered line.
    do {
        const size_t take = text.size() < size_t(kIgesDataColumns) ? text.size() : size_t(kIgesDataColumns);
        out.append(text.data(), take);
        out.append(size_t(kIgesDataColumns) - take, ' ');
        if (!endLine(out, section, lineBefore + ++lines))
            return -1;
        text.remove_prefix(take);
    } while (!text.empty());
    return lines;
}

void appendIgesReal(std::string& out, double value)
{
    char buf[64];
    // Adding zero turns -0 into 0.
    out.append(buf, formatDouble(buf, value + 0.0, 15));
}

} // namespace kiv3dio
