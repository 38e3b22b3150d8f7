#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Point clouds as "v" and "vn" lines, colours on the "v" lines.
long readObjCloud(FileOperationImpl& work, CloudBuffers& out, const std::wstring& path, bool withNormals,
                  bool withColors);
long writeObjCloud(FileOperationImpl& work, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int compression);

// Meshes; triangle colours travel as one material per distinct colour in a
// material file beside the mesh file, and faces name theirs where it changes.
long readObjMesh(FileOperationImpl& work, MeshBuffers& out, const std::wstring& path, bool withNormals,
                 bool withColors);
long writeObjMesh(FileOperationImpl& work, const MeshSource& in, const std::wstring& path, const MeshGroups& groups,
                  int compression);

} // namespace kiv3dio
