#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range images as TIFF: grey samples (8-bit, 16-bit, float) or the x, y, z
// float points this library writes, from which the reader recovers the X
// and Y resolutions and offsets.
long readRangeImageTiff(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageTiff(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                         int compression);

// The samples only, for a caller that supplies the calibration itself.
long readRangeImageTiffPlain(FileOperationImpl& work, cv::Mat& samples, const std::wstring& path);

} // namespace kiv3dio
