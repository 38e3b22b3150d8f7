#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivfuzz {

// The readers a fuzz target can drive, each behind its suffix.
enum class Reader {
    Pcd,
    Kpt,
    Ktmt,
    PointText,
    ShapeRecords,
    PlyCloud,
    PlyMesh,
    StlMesh,
    OffMesh,
    ObjCloud,
    ObjMesh,
    RangeCsv,
    RangeCsvPlain,
    RangeTiff,
    RangeSrt,
    RangeMri,
    RangeEcd,
    RangePcd,
    Dxf,
    Iges,
    RangeJxr,
    RangePng,
    RangeJpg,
    RangeBmp,
};

// Names used for the targets and their corpus folders.
const char* readerName(Reader reader);

// Hands the bytes to the reader as a file and checks what it gives back.
// Returns the reader's status.
long runReader(Reader reader, const uint8_t* data, size_t size);

} // namespace kivfuzz
