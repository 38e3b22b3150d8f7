#pragma once

#include <string>
#include <string_view>

namespace kiv3dio {

// IGES files in their fixed 80-column form: 72 data columns, the section
// letter in column 73, the line's sequence number in columns 74 to 80, and
// every line ended by CR LF.
constexpr int kIgesDataColumns = 72;
constexpr int kIgesLastSequence = 9999999;

// One entity of an IGES file: where its directory entry and its parameter
// lines are, and what the directory entry says about it.
struct IgesEntity {
    int type = 0;
    int form = 0;
    // Directory line of the transformation matrix entity that places this
    // entity (0: none).
    int matrixLine = 0;
    // Number of the entity's first directory line (odd: two lines each).
    int directoryLine = 0;
    int firstParameterLine = 0;
    int parameterLineCount = 0;

    // Appends the two directory lines of the entity. False when a number
    // does not fit its columns.
    bool writeDirectory(std::string& out) const;
    // Appends the parameter record as parameter lines numbered from
    // firstParameterLine, each pointing back at the directory line, and sets
    // parameterLineCount. False when a line number does not fit.
    bool writeParameters(std::string_view record, std::string& out);
};

// Appends text cut into lines of 72 columns (the last one padded with
// blanks), each with the section letter and its sequence number counted on
// from lineBefore. Returns the number of lines written, or -1 when a
// sequence number would not fit.
int writeIgesSectionLines(std::string_view text, char section, int lineBefore, std::string& out);

// Appends the IGES real form of a value: at most 15 significant digits.
void appendIgesReal(std::string& out, double value);

} // namespace kiv3dio
