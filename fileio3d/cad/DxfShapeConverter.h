#pragma once

#include "DxfStore.h"
#include "FormatTable.h"

#include <string>

namespace kiv3dio {

// Turns the model-space entities of DXF drawings into shapes, entity by
// entity as they are read, and shapes into DXF entities. Holds nothing
// between calls.
class DxfShapeConverter {
public:
    // Appends the shapes of the file: 0, OpenFailed when the file cannot be
    // opened, BadContent for a drawing cut short or with a code or number
    // line too long to read, DxfFailed when it cannot be read as DXF.
    // Nothing is appended for a refused file.
    long readShapes(const std::wstring& path, KIVNS::Kiv3DShapeArray& shapes) const;
    long readShapes(const char* data, size_t size, KIVNS::Kiv3DShapeArray& shapes) const;

    // The entities of the shapes, appended to model space; false, with the
    // entities of the shapes before it, at a shape that cannot be written:
    // a ray or unbounded line through two equal points.
    bool addShapes(const KIVNS::Kiv3DShapeArray& shapes, DxfStore& store) const;

    // Writes the shapes as a text DXF file: 0, OpenFailed, or DxfFailed when
    // a shape cannot be written (no file is made) or the file cannot be
    // written.
    long writeShapes(const std::wstring& path, const KIVNS::Kiv3DShapeArray& shapes) const;
};

// The shape-array Load and Save for DXF files.
ShapeResult loadDxfShapes(FileOperationImpl& work, KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);
ShapeResult saveDxfShapes(FileOperationImpl& work, const KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);

} // namespace kiv3dio
