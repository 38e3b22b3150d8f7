#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range image as an organised PCD point cloud: one x, y, z point per
// sample, WIDTH columns by HEIGHT rows. Missing samples are stored as NaN
// points. The reader takes every PCD body form and gives float samples,
// the missing-sample marker where a point is not finite.
long readRangeImagePcd(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImagePcd(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

} // namespace kiv3dio
