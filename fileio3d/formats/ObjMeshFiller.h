#pragma once

#include "BesideMaterialReader.h"
#include "FormatTable.h"
#include "KivGrowAllocator.h"
#include "MappedFile.h"
#include "MaterialLibrary.h"
#include "ObjLineStream.h"
#include "StatusCodes.h"

#include <tiny_obj_loader.h>

#include <cstddef>
#include <vector>

namespace kiv3dio {

// What the loader hands over while it parses a mesh file, stored straight
// into the output arrays: vertices, triangles of every face (cut as the
// loader cuts them when it triangulates), and the colours of vertices and
// triangles.
class ObjMeshFiller {
public:
    ObjMeshFiller(MeshBuffers& out, const MappedFile& file, ObjLineStream& stream, const MaterialLibrary& materials,
                  const BesideMaterialReader& materialFiles);

    tinyobj::callback_t callbacks() const;

    // The status once the loader is through.
    long finish();

private:
    using Bytes = std::vector<unsigned char, KIVNS::KivGrowAllocator<unsigned char>>;

    // A face of more corners than three that names a vertex not read yet:
    // cut when the file is through, into the slots kept for it.
    struct Pending {
        size_t triangle;
        size_t corner;
        size_t corners;
    };

    void fail();
    void vertex(float x, float y, float z);
    // Colours ride on "v" lines as three more numbers; the loader's stream
    // interface passes them over, so they are read from the line just
    // parsed. One line without them and no vertex has a colour.
    void vertexColour();
    void useMaterial(const char* text);
    void face(const tinyobj::index_t* raw, int n);
    void triangle(int a, int b, int c);
    // Cuts the faces that waited for vertices further on; slots they do not
    // fill go, with their colours.
    void cutPending();
    static void copyColours(const Bytes& bytes, KIVNS::KivColorArray& to, size_t n);

    MeshBuffers& m_out;
    const MappedFile& m_file;
    ObjLineStream& m_stream;
    const MaterialLibrary& m_materials;
    const BesideMaterialReader& m_materialFiles;
    long m_status = Ok;
    size_t m_vertices = 0;
    size_t m_triangles = 0;
    size_t m_highest = 0;
    bool m_faceSeen = false;
    bool m_vertexColoursValid = true;
    Bytes m_vertexColours;
    Bytes m_triangleColours;
    unsigned char m_colour[3] = {0, 0, 0};
    std::vector<int> m_corners;
    std::vector<Pending> m_pending;
    std::vector<int> m_pendingCorners;
};

} // namespace kiv3dio
