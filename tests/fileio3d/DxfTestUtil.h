#pragma once

#include "DxfShapeConverter.h"

#include <string>

namespace dxftest {

// A drawing of only an ENTITIES section around the given group lines.
inline std::string drawing(const std::string& entities)
{
    return "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

inline long readDxf(const std::string& bytes, KIVNS::Kiv3DShapeArray& shapes)
{
    shapes.Clear();
    return kiv3dio::DxfShapeConverter().readShapes(bytes.data(), bytes.size(), shapes);
}

} // namespace dxftest
