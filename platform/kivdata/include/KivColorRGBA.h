#pragma once

namespace KIVNS {

// A colour of four int components: red, green, blue, alpha.
struct KivColorRGBA {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 255;
};

} // namespace KIVNS

using KIVNS::KivColorRGBA;
