#pragma once

#include "FormatTable.h"

#include <opencv2/core/mat.hpp>
#include <tbb/enumerable_thread_specific.h>

#include <functional>
#include <limits>
#include <vector>

namespace kiv3dio {

// The significant bits of a float.
constexpr int kFloatBits = 24;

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

// The heights of `rows` continuous rows of `cols` such points (3 or 4
// floats each) into z, -FLT_MAX for a missing point.
void heightsOfRows(const float* points, int channels, int cols, int rows, float* z);

// Whether the points of these samples under this calibration are floats
// the readers can place: finite offsets, X and Y resolutions above 0 and
// no larger than the readers take, coordinates that are normal floats
// (or 0), and heights within the floats' range.
bool pointGridFits(const cv::Mat& samples, const RangeHeader& header);

// The grid that such points lie on, found from all of them. Each column's
// x and each row's y is taken as the value most of its points hold; a line
// through those values, checked against the rest, gives the resolution and
// offset of each axis, to the precision the values themselves show. A point
// that is not on that line within that precision is off the grid and loads
// missing. An axis whose points all lie at one index shows no step: it
// takes resolution 1 and the offset that keeps its coordinate.
//
// The points are given a few rows at a time (addRows), each row once, from
// any threads at once; then finish finds the grid.
// When every column and every row held one value, the grid and the
// heights say which points are off the grid (markOffGrid on the heights);
// otherwise each point must be looked at once more (markOffGridRows).
class PointGridFinder {
public:
    // bits: the significant bits the file keeps of a coordinate.
    PointGridFinder(int rows, int cols, int channels, int bits);

    // Continuous rows [first, first + count). Their heights go to heights,
    // when given, -FLT_MAX for a missing point.
    void addRows(int first, int count, const float* points, float* heights);

    // The X and Y resolutions and offsets into header; false when the points
    // lie on no grid of a resolution above 0 and no larger than 1000.
    bool finish(RangeHeader& header);

    // Whether points must be looked at again to tell those off the grid.
    bool needsSecondLook() const { return m_secondLook; }

    // Without a second look: whether some points lie off the grid.
    bool anyOff() const { return m_anyOff; }

    // Marks the points off the grid missing in the heights (rows x cols)
    // without looking at the points again; their count.
    long long markOffGrid(cv::Mat& heights) const;

    // The same from the points of continuous rows [first, first + count) into
    // their heights (none: only counted); may run at once for different
    // rows.
    long long markOffGridRows(int first, int count, const float* points, float* heights) const;

    // Whether the grid holds most of the points that are not missing, given
    // how many of them were found off it.
    bool holdsMostPoints(long long offGrid) const;

private:
    // The value most of the points of one column or row hold, by a running
    // majority vote, and whether every one of them held it.
    struct Vote {
        float first = 0.0f;
        // NaN while no value leads.
        float value = std::numeric_limits<float>::quiet_NaN();
        long long count = 0;
        long long points = 0;
        // Votes for the value held not yet in count and points.
        long long agree = 0;
        bool single = true;

        void add(float v)
        {
            if (v == value)
                ++agree;
            else
                addOther(v);
        }
        void addOther(float v);
        void fold()
        {
            count += agree;
            points += agree;
            agree = 0;
        }
        // Of two folded votes.
        void merge(const Vote& other);
    };
    // Where the points of each index of an axis lie: within tolerance of
    // place.
    struct Axis {
        double resolution = 1.0;
        double offset = 0.0;
        double tolerance = 0.0;
        std::vector<double> place;
        // Indices whose points all lie off the grid.
        std::vector<char> off;
        // The index whose points hold 0 on the grid, or -1.
        int zeroAt = -1;
    };

    static bool findAxis(const std::vector<Vote>& votes, int bits, Axis& axis);

    int m_cols;
    int m_channels;
    int m_bits;
    // Column votes of each thread, row votes.
    tbb::enumerable_thread_specific<std::vector<Vote>> m_columns;
    std::vector<Vote> m_rowVotes;
    Axis m_x, m_y;
    long long m_points = 0;
    bool m_secondLook = false;
    bool m_anyOff = false;
};

// The heights of an image of points held whole (rows x cols, 3 or 4 floats
// each) and the X and Y resolutions and offsets of their grid, points off
// the grid missing; false when they lie on no grid.
bool heightsOnGrid(const cv::Mat& points, RangeHeader& header, cv::Mat& heights);

// Whether a file of these points loads back with the grid of header: the
// grid found from them (by the rows that band(first, count) makes, in
// order, of `channels` floats each) has each end of each axis within half a
// cell of the image's own, and every point that is not missing lies on it.
// A null band stops with false.
bool gridLoadsBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header);

// Whether found places each end of an axis of count positions within half a
// cell of the positions of want; an axis of one position shows no step and
// keeps its coordinate.
bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found);

} // namespace kiv3dio
