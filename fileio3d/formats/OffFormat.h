#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Reads "OFF", "COFF" (colours per vertex and face) and "NOFF..." files.
long readOffMesh(FileOperationImpl& work, MeshBuffers& out, const std::wstring& path, bool withNormals,
                 bool withColors);
// Writes "OFF" files: vertices and triangles only.
long writeOffMesh(FileOperationImpl& work, const MeshSource& in, const std::wstring& path, const MeshGroups& groups,
                  int compression);

} // namespace kiv3dio
