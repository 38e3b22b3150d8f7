#pragma once

#include "CloudFileCommon.h"
#include "FormatTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv3dio {

long readPcdCloud(FileOperationImpl& work, CloudBuffers& out, const std::wstring& path, bool withNormals,
                  bool withColors);
long writePcdCloud(FileOperationImpl& work, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int compression);

// Reads the points of a PCD file in any of its body forms. accept sees the
// header before the body is touched; a status other than Ok from it ends
// the read. header is left as the file gave it.
long readPcdPoints(FileOperationImpl& work, CloudBuffers& out, const std::wstring& path, bool withNormals,
                   bool withColors, CloudFileHeader& header,
                   const std::function<long(const CloudFileHeader&)>& accept);

} // namespace kiv3dio
