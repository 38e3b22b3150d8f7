#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Reads binary and text STL, merging equal corners into shared vertices.
long readStlMesh(FileOperationImpl& work, MeshBuffers& out, const std::wstring& path, bool withNormals,
                 bool withColors);
// Writes binary STL; only vertices and triangles are stored.
long writeStlMesh(FileOperationImpl& work, const MeshSource& in, const std::wstring& path, const MeshGroups& groups,
                  int compression);

} // namespace kiv3dio
