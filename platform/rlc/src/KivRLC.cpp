/*
 * Finds contours with OpenCV, renumbers them parent before child, and flattens them into the
 * caller's vectors. The search yields contours plus a table of links between them; preOrder walks
 * those links to fix the output order and each contour's depth. That order then drives the points,
 * starts, nesting and optional measurements, so entry k describes the same contour in each of
 * them. Results gather in locals and are moved out at the end, once no check can fail.
 */
#include "KivRLC.h"

#include <opencv2/imgproc.hpp>

#include <utility>

namespace {

using Contours = std::vector<std::vector<cv::Point>>;
using Hierarchy = std::vector<cv::Vec4i>;

// Visiting order: every outer contour followed by everything nested in it,
// so that contour 0 is an outer one. Also gives each contour's depth.
void preOrder(const Hierarchy& h, std::vector<int>& order, std::vector<int>& depth)
{
    const int n = static_cast<int>(h.size());
    order.clear();
    depth.assign(static_cast<size_t>(n), 0);
    int first = -1;
    // With no contours, first stays -1 and order stays empty.
    for (int i = 0; i < n && first < 0; ++i) {
        if (h[static_cast<size_t>(i)][3] < 0)
            first = i;
    }
    // The top-level contour found first need not head its chain, so step back through the previous
    // links; starting mid-chain would lose the ones before it.
    while (first >= 0 && h[static_cast<size_t>(first)][1] >= 0)
        first = h[static_cast<size_t>(first)][1];
    std::vector<std::pair<int, int>> stack; // contour, depth
    for (int root = first; root >= 0; root = h[static_cast<size_t>(root)][0]) {
        stack.emplace_back(root, 0);
        // If 0 has children 1 and 2, and 1 has child 3, the order is 0, 1, 3, 2 with depths 0, 1,
        // 2, 1.
        while (!stack.empty()) {
            const auto [c, d] = stack.back();
            stack.pop_back();
            order.push_back(c);
            depth[static_cast<size_t>(c)] = d;
            // Children pushed last to first, so they come out in their own order.
            std::vector<int> children;
            for (int k = h[static_cast<size_t>(c)][2]; k >= 0; k = h[static_cast<size_t>(k)][0])
                children.push_back(k);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(*it, d + 1);
        }
    }
}

} // namespace

long KivRLC::FindContours(const cv::Mat& image, unsigned char foreground, std::vector<cv::Point>* points,
                          std::vector<int>* starts, std::vector<int>* nesting, std::vector<double>* areas,
                          std::vector<cv::Rect>* boxes, std::vector<int>* holeFlags, bool withHoles,
                          int maxContours, int maxPoints, int step, bool allPoints)
{
    if (image.empty() || image.type() != CV_8UC1 || image.dims != 2)
        return kBadImage;
    if (points == nullptr || starts == nullptr || nesting == nullptr)
        return kNoOutput;
    if (step < 1)
        return kBadArgument;

    cv::Mat binary = image;
    if (foreground != 1) {
        binary = image >= foreground;
    }
    Contours contours;
    Hierarchy hierarchy;
    cv::findContours(binary, contours, hierarchy, withHoles ? cv::RETR_TREE : cv::RETR_EXTERNAL,
                     allPoints ? cv::CHAIN_APPROX_NONE : cv::CHAIN_APPROX_SIMPLE);
    const int n = static_cast<int>(contours.size());
    if (maxContours >= 0 && n > maxContours)
        return kTooMany;

    std::vector<int> order;
    std::vector<int> depth;
    preOrder(hierarchy, order, depth);

    // Inverts order, which must hold all n contours: order {2, 0, 1} gives newIndex {1, 2, 0}, so
    // a link to old contour 2 becomes 0.
    std::vector<int> newIndex(static_cast<size_t>(n), -1);
    for (int k = 0; k < n; ++k)
        newIndex[static_cast<size_t>(order[static_cast<size_t>(k)])] = k;
    const auto mapped = [&](int old) { return old < 0 ? -1 : newIndex[static_cast<size_t>(old)]; };

    std::vector<cv::Point> outPoints;
    std::vector<int> outStarts;
    std::vector<int> outNesting;
    outStarts.reserve(static_cast<size_t>(n) + 1);
    outNesting.reserve(static_cast<size_t>(n) * 4);
    long long total = 0;
    for (int old : order) {
        const std::vector<cv::Point>& c = contours[static_cast<size_t>(old)];
        // Rounds up, as the loop below keeps point 0 and then every step-th: 10 points at step 3
        // keep 0, 3, 6 and 9, and (10 + 2) / 3 is 4.
        total += (static_cast<long long>(c.size()) + step - 1) / step;
    }
    // The limit applies to the points kept after thinning, not to those found.
    if (maxPoints >= 0 && total > maxPoints)
        return kTooMany;
    outPoints.reserve(static_cast<size_t>(total));
    for (int old : order) {
        const std::vector<cv::Point>& c = contours[static_cast<size_t>(old)];
        outStarts.push_back(static_cast<int>(outPoints.size()));
        for (size_t p = 0; p < c.size(); p += static_cast<size_t>(step))
            outPoints.push_back(c[p]);
        const cv::Vec4i& h = hierarchy[static_cast<size_t>(old)];
        for (int e = 0; e < 4; ++e)
            outNesting.push_back(mapped(h[e]));
    }
    // Contour k spans starts[k] up to starts[k + 1]; without contours, starts is just {0}.
    outStarts.push_back(static_cast<int>(outPoints.size()));

    if (areas != nullptr || boxes != nullptr || holeFlags != nullptr) {
        std::vector<double> a;
        std::vector<cv::Rect> b;
        std::vector<int> f;
        for (int old : order) {
            // Measured on the unthinned contour, so step does not alter area or box. The area is
            // that of the polygon through pixel centres: a filled 3x3 square gives 4, while its
            // box is 3x3.
            const std::vector<cv::Point>& c = contours[static_cast<size_t>(old)];
            if (areas != nullptr)
                a.push_back(cv::contourArea(c));
            if (boxes != nullptr)
                b.push_back(cv::boundingRect(c));
            // Shapes and holes alternate by level, so odd depths are holes; without holes every
            // depth is 0.
            if (holeFlags != nullptr)
                f.push_back(depth[static_cast<size_t>(old)] % 2);
        }
        if (areas != nullptr)
            *areas = std::move(a);
        if (boxes != nullptr)
            *boxes = std::move(b);
        if (holeFlags != nullptr)
            *holeFlags = std::move(f);
    }
    *points = std::move(outPoints);
    *starts = std::move(outStarts);
    *nesting = std::move(outNesting);
    return 0;
}
