#pragma once

#include "FormatTable.h"
#include "IgesEntity.h"
#include "KivMatrix4.h"

#include <string>
#include <vector>

namespace kiv3dio {

// Turns shapes into the IGES entities 116 (point), 110 (line), 100
// (circular arc) and 124 (transformation matrix) and lays out the file:
// start, global, directory, parameter and terminate sections.
class IgesExport {
public:
    // Appends the entities of one shape. Kinds without an IGES form add
    // nothing. Returns 0 or the status of a failing frame computation.
    long addShape(const KIVNS::Kiv3DShape& shape);

    // True for the kinds that addShape writes.
    static bool writesKind(KIVNS::Kiv3DShapeType kind);

    const std::vector<IgesEntity>& entities() const { return m_entities; }

    // The whole file. stamp is the YYMMDD.HHMMSS time, author the user name.
    // False when a section outgrows its sequence numbers.
    bool composeFile(const std::string& utf8Path, const std::string& stamp, const std::string& author,
                     std::string& out) const;

    // The global section's text before it is cut into lines.
    static std::string globalText(const std::string& utf8Path, const std::string& stamp,
                                  const std::string& author);

private:
    void addPoint(const KIVNS::KivVector3d& p);
    void addLine(const KIVNS::KivVector3d& a, const KIVNS::KivVector3d& b, int form);
    // The 124 entity of a frame; returns its directory line.
    int addMatrix(const KIVNS::KivMatrix4& m);
    void addArc(int matrixLine, const KIVNS::KivVector3d& centre, float x1, float y1, float x2, float y2);
    void addEntity(int type, int form, int matrixLine, const std::string& record);
    void addEdges(const KIVNS::KivVector3d* corners, const int (*edges)[2], int count);

    std::vector<IgesEntity> m_entities;
    std::string m_directory;
    std::string m_parameters;
    int m_parameterLines = 0;
    bool m_overflow = false;
    std::string m_record;
};

// The shape-array Save for IGES files.
ShapeResult saveIgesShapes(FileOperationImpl& work, const KIVNS::Kiv3DShapeArray& shapes,
                           const std::wstring& path);

} // namespace kiv3dio
