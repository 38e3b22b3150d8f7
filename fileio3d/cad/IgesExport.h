#pragma once

#include "FormatTable.h"
#include "IgesEntity.h"
#include "KivMatrix4.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

// Turns shapes into the IGES entities 116 (point), 110 (line), 100
// (circular arc) and 124 (transformation matrix) and lays out the file:
// start, global, directory, parameter and terminate sections. The file goes
// to a sink in order as it is made; only the parameter section waits in
// memory until the directory is complete.
class IgesExport {
public:
    // Takes the next bytes of the file; false stops the export.
    using Sink = std::function<bool(std::string_view)>;

    // Hands the start and global sections to the sink at once. stamp is the
    // YYMMDD.HHMMSS time, author the user name.
    IgesExport(Sink sink, const std::string& utf8Path, const std::string& stamp, const std::string& author);

    // Appends the entities of one shape. Kinds without an IGES form add
    // nothing. Returns 0, Kiv3DAxisTransform's InvalidArgument for a shape
    // without a direction (a circle without a normal, a ray or unbounded
    // line through two equal points), or NothingToWrite for a shape an
    // entity of which would have a number that is not finite or lies past
    // float.
    long addShape(const KIVNS::Kiv3DShape& shape);

    // True for the kinds that addShape writes.
    static bool writesKind(KIVNS::Kiv3DShapeType kind);

    const std::vector<IgesEntity>& entities() const { return m_entities; }

    // Hands the rest of the file to the sink. False when a section outgrew
    // its sequence numbers or the sink refused bytes.
    bool finish();

    // The global section's text before it is cut into lines.
    static std::string globalText(const std::string& utf8Path, const std::string& stamp,
                                  const std::string& author);

private:
    long addEntities(const KIVNS::Kiv3DShape& shape);
    // Appends a real to the record being built, marking the shape as
    // unplaced when it does not fit a float.
    void appendReal(double v);
    void addPoint(const KIVNS::KivVector3d& p);
    void addLine(const KIVNS::KivVector3d& a, const KIVNS::KivVector3d& b, int form);
    // The 124 entity of a frame; returns its directory line.
    int addMatrix(const KIVNS::KivMatrix4& m);
    void addArc(int matrixLine, const KIVNS::KivVector3d& centre, float x1, float y1, float x2, float y2);
    void addEntity(int type, int form, int matrixLine, const std::string& record);
    void addEdges(const KIVNS::KivVector3d* corners, const int (*edges)[2], int count);

    void flushDirectory();

    Sink m_sink;
    int m_globalLines = 0;
    std::vector<IgesEntity> m_entities;
    std::string m_directory;
    std::string m_parameters;
    int m_parameterLines = 0;
    bool m_failed = false;
    bool m_unplaced = false;
    std::string m_record;
};

// The shape-array Save for IGES files.
ShapeResult saveIgesShapes(FileOperationImpl& work, const KIVNS::Kiv3DShapeArray& shapes,
                           const std::wstring& path);

} // namespace kiv3dio
