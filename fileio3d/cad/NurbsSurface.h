#pragma once

#include "SplineSurface.h"

namespace kiv3dio {

// A rational surface: each control point carries a weight.
class NurbsSurface : public SplineSurface {
public:
    void init(const cv::Mat& net, const std::vector<std::vector<float>>& weights, int nu, int pu, int nv, int pv,
              const std::vector<std::vector<float>>& rowKnots, const std::vector<std::vector<float>>& columnKnots);

protected:
    KIVNS::KivVector3d point(double u, double v, bool checked) const override;

private:
    std::vector<std::vector<float>> m_weights;
};

} // namespace kiv3dio
