/*
 * Converts between pixel regions, stored as runs of columns within a row, and 8-bit pictures.
 * Painting a region clips each run to the picture and fills it; reading an image scans its rows
 * for non-zero stretches, in parallel bands once the image is large. Both directions build the
 * result in a local object and assign it only after the arguments have passed their checks, which
 * is what leaves the output untouched on an error code.
 */
#include "KivRegionConvert.h"

#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KIVNS {

namespace {

// Below this many pixels the rows are scanned on the caller's thread.
constexpr long long kSerialPixels = 1 << 18;

// Both ends of a run are inclusive: the row 0 5 5 0 7 gives columns 1 to 2 and 4 to 4. Differing
// non-zero values do not split a run.
template <class T>
void rowRuns(const cv::Mat& image, int row, std::vector<KivRegionRun>& runs)
{
    const T* p = image.ptr<T>(row);
    const int cols = image.cols;
    int c = 0;
    while (c < cols) {
        while (c < cols && p[c] == 0)
            ++c;
        if (c == cols)
            break;
        const int first = c;
        while (c < cols && p[c] != 0)
            ++c;
        runs.push_back(KivRegionRun{row, first, c - 1});
    }
}

template <class T>
std::vector<KivRegionRun> imageRuns(const cv::Mat& image)
{
    const int rows = image.rows;
    // The product is widened first so that large images cannot overflow int. A 512 x 512 image is
    // exactly at the limit and already goes parallel.
    if (static_cast<long long>(rows) * image.cols < kSerialPixels) {
        std::vector<KivRegionRun> runs;
        for (int r = 0; r < rows; ++r)
            rowRuns<T>(image, r, runs);
        return runs;
    }
    // Each band gathers its own runs; bands are joined in row order.
    const int bands = std::min(rows, 64);
    std::vector<std::vector<KivRegionRun>> parts(static_cast<size_t>(bands));
    // Each band appends only to its own vector, so no lock is needed, and joining by band index
    // gives the same order as the serial scan.
    kiv::parallelFor(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& range) {
        for (int b = range.begin(); b < range.end(); ++b) {
            // Neighbouring bands share this formula, so they meet without gap or overlap: 1000
            // rows in 64 bands start 0, 15, 31. With no more bands than rows, none is empty.
            const int first = static_cast<int>(static_cast<long long>(rows) * b / bands);
            const int end = static_cast<int>(static_cast<long long>(rows) * (b + 1) / bands);
            for (int r = first; r < end; ++r)
                rowRuns<T>(image, r, parts[static_cast<size_t>(b)]);
        }
    });
    size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    std::vector<KivRegionRun> runs;
    runs.reserve(total);
    for (const auto& part : parts)
        runs.insert(runs.end(), part.begin(), part.end());
    return runs;
}

} // namespace

long KivRegionToImage(KivImage* image, KivRegion& region, int inside, int outside, int width, int height)
{
    if (image == nullptr)
        return kRegionConvertNullOutput;
    if (inside < 0 || inside > 255 || outside < 0 || outside > 255 || width < 0 || height < 0)
        return kRegionConvertBadValue;
    if (width == 0 || height == 0) {
        image->Mat() = cv::Mat();
        return 0;
    }
    cv::Mat picture(height, width, CV_8UC1, cv::Scalar(outside));
    const int n = region.Length();
    for (int i = 0; i < n; ++i) {
        const KivRegionRun& run = region[i];
        if (run.row < 0 || run.row >= height)
            continue;
        // With width 3, a run from -3 to 4 becomes 0 to 2. A run wholly outside ends up with first
        // > last and is skipped.
        const int first = std::max(run.firstColumn, 0);
        const int last = std::min(run.lastColumn, width - 1);
        if (first <= last)
            std::memset(picture.ptr<unsigned char>(run.row) + first, inside, static_cast<size_t>(last - first + 1));
    }
    image->Mat() = picture;
    return 0;
}

long KivImageToRegion(KivImage& image, KivRegion* region)
{
    if (region == nullptr)
        return kRegionConvertNullOutput;
    const cv::Mat& m = image.Mat();
    if (m.empty()) {
        *region = KivRegion();
        return 0;
    }
    // type() includes the channel count, so this leaves just two cases and the depth alone can
    // pick the template below.
    if (m.dims != 2 || (m.type() != CV_8UC1 && m.type() != CV_16UC1))
        return kRegionConvertBadImage;
    const std::vector<KivRegionRun> runs =
        m.depth() == CV_8U ? imageRuns<unsigned char>(m) : imageRuns<unsigned short>(m);
    KivRegion made(m.cols, m.rows);
    for (const KivRegionRun& run : runs)
        made.AppendRun(run.row, run.firstColumn, run.lastColumn);
    *region = std::move(made);
    return 0;
}

long KivRegionToBinImage(KivImage* image, KivRegion& region)
{
    return KivRegionToImage(image, region, 255, 0, region.Width(), region.Height());
}

long KivBinImageToRegion(KivImage& image, KivRegion* region)
{
    return KivImageToRegion(image, region);
}

} // namespace KIVNS
