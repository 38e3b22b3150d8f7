#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range image as comma-separated text: a header line with the type and its
// calibration, then one line per sample row of float heights.
long readRangeImageCsv(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageCsv(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

// Comma-separated sample rows without a header, stored at the OpenCV depth
// 0 to 6; numbers beyond the depth's range are saturated.
long readRangeImageCsvPlain(FileOperationImpl& work, cv::Mat& samples, const std::wstring& path, int depth);

} // namespace kiv3dio
