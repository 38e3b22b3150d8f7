#pragma once

// Two random images of one depth and size, as matrices and as KivImage
// values sharing their pixels, an array holding both, and the region of the
// whole image: the inputs of a call, made once outside the timing.
#include "KivImage.h"
#include "KivImageArray.h"
#include "KivROI.h"

#include <opencv2/core.hpp>

struct BenchInputs {
    cv::Mat a, b;
    KivImage ka, kb;
    KivImageArray both;
    KivROI whole;

    void fill(int depth, cv::Size size)
    {
        const double top = depth == CV_8U ? 256.0 : 65536.0;
        a.create(size, depth);
        b.create(size, depth);
        cv::RNG rng(7);
        rng.fill(a, cv::RNG::UNIFORM, 0.0, top);
        rng.fill(b, cv::RNG::UNIFORM, 0.0, top);
        ka.SetMat(a);
        kb.SetMat(b);
        both.Append(ka);
        both.Append(kb);
    }
};
