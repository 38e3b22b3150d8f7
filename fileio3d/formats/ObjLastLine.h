#pragma once

#include "MappedFile.h"

#include <cstdint>

namespace kiv3dio {

// Whether the last line of an OBJ text that ends at byte `end` of the file
// shows that the file was cut inside it. Only a last line without its line
// end can be such a cut: one that ends in a line feed or a carriage return
// is whole, and so is a last line without a line end that is complete, as
// many programs leave it. A last line shows a cut when it is
// - a "v" line with fewer than three values, or fewer than the "v" line
//   before it holds (a coloured vertex cut inside its colour);
// - a "vn" line with fewer than three values;
// - a "vt" line without a value, or with fewer than the "vt" line before it;
// - an "f" line of fewer than three corners, or with a corner that is not
//   an index, an index and a "/", or that is not written as its first
//   corner is (v, v/vt, v//vn or v/vt/vn);
// - one of these lines with a value that is not a whole number.
// The line before is looked for within the 64 KiB before the last line.
// Any other last line (a comment, a name, a material) cannot show a cut.
// The line is read by read calls, a window at a time, so a long last line
// costs no more memory than a window. Throws FileChanged when the file no
// longer holds its bytes.
bool objCutInLastLine(const MappedFile& file, uint64_t end);

} // namespace kiv3dio
