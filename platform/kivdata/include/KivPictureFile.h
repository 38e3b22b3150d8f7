#pragma once

#include "KivExport.h"

#include <opencv2/core.hpp>

#include <string>

namespace KIVNS {

// Reads and decodes a picture file of any format the image codecs take.
// Empty when the file cannot be read or is damaged, and when it only
// pretends to be a picture: a header declaring more pixels than its bytes
// can hold is refused before anything is allocated (an arithmetic-coded
// JPEG, whose coder packs alike blocks into next to no bytes, is held to
// the pixel cap alone), and a JPEG whose decoder reports corrupt or missing
// data is refused instead of being made up.
// imreadFlags are cv::imdecode's for the formats other than JPEG, which
// comes as 8-bit grey or BGR.
KIV_EXPORT cv::Mat KivReadPictureFile(const std::string& utf8Path, int imreadFlags);

} // namespace KIVNS
