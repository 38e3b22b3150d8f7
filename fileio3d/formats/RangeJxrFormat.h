#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// Range images as JPEG XR: the x, y, z float points this library writes
// (with a fourth constant float), from which the reader recovers the X and
// Y resolutions and offsets, or grey float heights alone.
long readRangeImageJxr(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageJxr(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

} // namespace kiv3dio
