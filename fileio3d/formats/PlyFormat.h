/*
 * Declares reading and writing of PLY point clouds and meshes. Each function works through the
 * FileOperationImpl passed first; the readers fill the buffers given as out, and the writers take
 * a const source.
 */
#pragma once

#include "FormatTable.h"

namespace kiv3dio {

long readPlyCloud(FileOperationImpl& work, CloudBuffers& out, const std::wstring& path, bool withNormals,
                  bool withColors);
long writePlyCloud(FileOperationImpl& work, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int compression);
long readPlyMesh(FileOperationImpl& work, MeshBuffers& out, const std::wstring& path, bool withNormals,
                 bool withColors);
long writePlyMesh(FileOperationImpl& work, const MeshSource& in, const std::wstring& path, const MeshGroups& groups,
                  int compression);

} // namespace kiv3dio
