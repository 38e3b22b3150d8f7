#pragma once

#include "BatchWriter.h"
#include "FormatTable.h"

#include <string>

namespace kiv3dio {

// "ksp" shape-record files: one keyword line and its data lines per shape.
ShapeResult loadShapeRecords(FileOperationImpl& work, KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);
ShapeResult saveShapeRecords(FileOperationImpl& work, const KIVNS::Kiv3DShapeArray& shapes,
                             const std::wstring& path);

// Appends the record of one shape. False for a kind that has no record.
bool appendShapeRecord(PieceText& out, const KIVNS::Kiv3DShape& shape);

} // namespace kiv3dio
