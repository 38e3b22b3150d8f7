/*
 * Loads and saves point clouds as text.
 */
#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// The flags choose the columns only when the first line's value count fits no known layout.
long readTextCloud(FileOperationImpl& work, CloudBuffers& out, const std::wstring& path, bool withNormals,
                  bool withColors);
long writeTextCloud(FileOperationImpl& work, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int compression);

} // namespace kiv3dio
