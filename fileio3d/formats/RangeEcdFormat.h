#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range image as ECD: a 10240-byte header with the grid size and the X and
// Y resolutions, then the heights as 32-bit integers in units of 1e-5.
long readRangeImageEcd(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageEcd(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

} // namespace kiv3dio
