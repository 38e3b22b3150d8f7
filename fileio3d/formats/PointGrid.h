#pragma once

#include "FormatTable.h"

#include <opencv2/core/mat.hpp>

#include <functional>
#include <vector>

namespace kiv3dio {

// Range images stored as one x, y, z float point per grid position (TIFF,
// JPEG XR). A missing sample is stored as the point (0, 0, 0); a height of
// 0 measured at the origin's point as (0, 0, -0).

// Whether a stored point is a missing sample: (0, 0, 0) with a z that is
// not -0, or a z that is not finite.
bool missingPoint(const float* point);

// The points of a range image, `channels` floats each (3 or 4): x, y, z and,
// with four, `fourth`. Points already of that size and type are filled in
// place. False for a source that is not one channel of the seven sample
// depths. samples may be a band of rows of the image that starts at row
// firstRow.
bool pointsOfRange(const cv::Mat& samples, const RangeHeader& header, int channels, float fourth, cv::Mat& points,
                   int firstRow = 0);

// The heights of such points (3 or 4 floats each), -FLT_MAX for a missing
// point.
cv::Mat heightsOfPoints(const cv::Mat& points);

// The heights of `rows` continuous rows of `cols` such points into z.
void heightsOfRows(const float* points, int channels, int cols, int rows, float* z);

// The X and Y resolution and offset of the grid such points lie on, taken
// along each axis from the two neighbouring points, neither missing,
// nearest the origin, whatever their sign. False when an axis has no such
// neighbours, or its resolution is not above 0 or above 1000.
bool gridOfPoints(const cv::Mat& points, RangeHeader& header);

// Whether the points of these samples under this calibration are floats
// on a grid the readers can take back: finite offsets, X and Y resolutions
// above 0 and no larger than gridOfPoints takes, neighbouring coordinates
// that are normal floats and stay apart, and heights within the floats'
// range.
bool pointGridFits(const cv::Mat& samples, const RangeHeader& header);

// How closely a file keeps a coordinate v: within the larger of
// relative * |v| and absolute.
struct StoredPrecision {
    double relative;
    double absolute;
};

// Whether gridOfPoints takes back the grid of header from points of
// `channels` floats that band(first, count) hands out as continuous rows
// [first, first + count), as a file stores them; bands are asked for in
// order. Taken back means each coordinate within (count + 2) times the
// precision of the largest coordinate of its axis. A null band stops the
// search with true: points that cannot be made are their writer's to
// refuse.
bool gridTakenBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header, const StoredPrecision& precision);

// pointGridFits, and gridTakenBack from the points as pointsOfRange makes
// them: the floats' rounding can carry a step just past what the readers
// take, or, far from the origin, away from the image's.
bool pointGridStorable(const cv::Mat& samples, const RangeHeader& header);

// gridOfPoints over points that arrive a few rows at a time, in runs of
// rows that may be fed at once from different threads.
class PointGridFinder {
public:
    // runs: the first row of each run, ascending, then the row count.
    PointGridFinder(int rows, int cols, int channels, const std::vector<int>& runs);

    // Continuous rows [first, first + count) of run `run`; the rows of a run
    // come in order.
    void addRows(int run, int first, int count, const float* points);

    // What gridOfPoints gives for the whole.
    bool finish(RangeHeader& header) const;

private:
    // A resolution and offset along one axis, once found.
    struct Axis {
        bool found = false;
        double resolution = 0.0;
        double offset = 0.0;
        // The larger magnitude of the two coordinates it was found from.
        float key = 0.0f;
    };
    struct Run {
        int first = 0;
        int end = 0;
        int lastRow = -1;
        Axis x, y;
        // The y of the run's first row, and of the last row it was given;
        // NaN for a missing point.
        std::vector<float> firstY, lastY;
    };

    void keepY(const float* row, std::vector<float>& to) const;
    static void take(Axis& axis, float here, float next, int index);
    static void take(Axis& best, const Axis& other);

    int m_rows;
    int m_cols;
    int m_channels;
    std::vector<Run> m_runs;
};

} // namespace kiv3dio
