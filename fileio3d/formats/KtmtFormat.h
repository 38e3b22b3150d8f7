/*
 * Declares one mesh format's reader, which fills MeshBuffers, and its writer, which takes a const
 * MeshSource.
 */
#pragma once

#include "FormatTable.h"

namespace kiv3dio {

long readKtmtMesh(FileOperationImpl& work, MeshBuffers& out, const std::wstring& path, bool withNormals,
                  bool withColors);
long writeKtmtMesh(FileOperationImpl& work, const MeshSource& in, const std::wstring& path, const MeshGroups& groups,
                   int compression);

} // namespace kiv3dio
