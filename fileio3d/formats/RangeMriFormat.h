#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range image as MRI: a 160-byte header with the grid size and the X and Y
// resolutions, then the heights as LZF-compressed doubles.
long readRangeImageMri(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageMri(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

} // namespace kiv3dio
