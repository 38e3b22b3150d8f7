#pragma once

#include "FormatTable.h"

#include <string>

namespace kiv3dio {

// The shape-array Load for IGES files: points (116), lines (110), circular
// arcs and circles (100) and the transformation matrices (124) that place
// them. Other entities are skipped.
ShapeResult loadIgesShapes(FileOperationImpl& work, KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);

// The same on bytes in memory.
long readIgesShapes(const char* data, size_t size, KIVNS::Kiv3DShapeArray& shapes);

} // namespace kiv3dio
