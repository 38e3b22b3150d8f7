#include "IKivROIPara.h"

namespace KIVNS {

bool IKivROIPara::ImageDataCovert(cv::Mat& source, cv::Mat* destination, int code)
{
    if (destination == nullptr || source.empty() || code != ToEightBit)
        return false;
    const int depth = source.depth();
    const double scale = depth == CV_16U || depth == CV_16S ? 1.0 / 257.0 : 1.0;
    // convertTo reads through its own header, so an in-place call is safe.
    source.convertTo(*destination, CV_8U, scale);
    return true;
}

} // namespace KIVNS
