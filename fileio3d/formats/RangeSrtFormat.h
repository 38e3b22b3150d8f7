#pragma once

#include "FormatTable.h"

namespace kiv3dio {

// The system's own binary range image: a header with the sample layout, the
// calibration, the model parameters and the type, then the compressed
// samples and optional compressed colours. Writes version 5, reads 1 to 5.
long readRangeImageSrt(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors);
long writeRangeImageSrt(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression);

} // namespace kiv3dio
