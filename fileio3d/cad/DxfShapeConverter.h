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
    // The chords (line shapes) that the splines of a file may make: one per
    // 8 bytes of the file, and at least 2^20. A spline takes at least 8
    // bytes a control point in the file (its group 10 and a knot, each a
    // code line and a value line), and its ends and corners need fewer
    // chords than it has control points, so those of every spline fit.
    static constexpr long kSplineChordFloor = 1L << 20;
    static constexpr long kBytesPerSplineChord = 8;

    DxfShapeConverter() = default;
    // Allows the splines of any file only this many chords.
    explicit DxfShapeConverter(long splineChords) : m_splineChords(splineChords) {}

    // Appends the shapes of the file: 0, OpenFailed when the file cannot be
    // opened, BadContent for a drawing cut short or with a code or number
    // line too long to read, for a RAY or XLINE without a direction, or for
    // a coordinate, radius or length that is no number or lies past float,
    // DxfFailed when it cannot be read as DXF or holds a spline of a degree
    // above kMaxSplineDegree, NoMemory when its splines need more chords
    // than allowed. Nothing is appended for a refused file.
    long readShapes(const std::wstring& path, KIVNS::Kiv3DShapeArray& shapes) const;
    long readShapes(const char* data, size_t size, KIVNS::Kiv3DShapeArray& shapes) const;

    // The entities of the shapes, appended to model space: Ok; at a shape
    // that cannot be written, with the entities of the shapes before it,
    // DxfFailed for a ray or unbounded line through two equal points, or
    // NothingToWrite for a shape of any kind with a number that is not
    // finite, or whose entities would have one.
    long addShapes(const KIVNS::Kiv3DShapeArray& shapes, DxfStore& store) const;

    // Writes the shapes as a text DXF file: 0, OpenFailed, the status of
    // addShapes for a shape that cannot be written (no file is made), or
    // DxfFailed when the file cannot be written.
    long writeShapes(const std::wstring& path, const KIVNS::Kiv3DShapeArray& shapes) const;

private:
    // Below 0: by the file's size.
    long m_splineChords = -1;
};

// The shape-array Load and Save for DXF files.
ShapeResult loadDxfShapes(FileOperationImpl& work, KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);
ShapeResult saveDxfShapes(FileOperationImpl& work, const KIVNS::Kiv3DShapeArray& shapes, const std::wstring& path);

} // namespace kiv3dio
