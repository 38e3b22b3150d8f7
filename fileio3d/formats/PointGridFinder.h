#pragma once

#include "FormatTable.h"
#include "GridAxis.h"
#include "GridLineValues.h"
#include "OffGridMarks.h"
#include "PointRows.h"

#include <opencv2/core/mat.hpp>

#include <utility>
#include <vector>

namespace kiv3dio {

// The grid that the points of a range image lie on, found from all of
// them, whatever noise the program that wrote them left in their
// coordinates. Each column's x and each row's y is the median of its
// measured points (those where holes are written left out), sampled along
// it wherever they lie; a line along each axis through those values,
// fitted to the values near it, gives the resolution and offset. A point
// keeps its height when it lies within half a cell of its place on that
// grid, or, where the file keeps its coordinates more coarsely than that,
// within the step of the values it keeps there; a point farther off loads
// missing. A point within half a cell of 0 at a point that is not the
// origin's (and nearer 0 than its own place) is where other programs write
// holes: it loads missing, and counts neither for nor against the grid; so
// does a point off its place nearer 0 than the least power of two above the
// sampled points below the threshold the grid was found above, where the
// grid's nearest place lies at least twice as far from 0 (holes many cells
// from 0). An
// axis whose points all lie at one index shows no step: it takes
// resolution 1 and the offset that keeps its coordinate.
//
// The points are given a few rows at a time (addRows), each row once, from
// any threads at once, in any order (PointRows keeps what the grid is found
// from); what finish finds depends on the points alone.
class PointGridFinder {
public:
    // bits: the significant bits the file keeps of a coordinate; 0 judges
    // every point by half a cell alone, as a writer judges its save.
    // Without readAgain (rows cost as much to have again as to decode a
    // compressed file), rows not kept whole are kept as steps too where
    // they have more points off their bounds than they list, but for those
    // whose points all lie nearer 0 than any point a scan measures.
    PointGridFinder(int rows, int cols, int channels, int bits, bool readAgain = true);

    // Continuous rows [first, first + count). Their heights go to heights,
    // -FLT_MAX for a missing point. With stay, the points stay unchanged
    // where they are until the finder is done, and are not copied.
    void addRows(int first, int count, const float* points, float* heights, bool stay = false);

    // The X and Y resolutions and offsets into header; false when the points
    // lie on no grid of a resolution above 0 and no larger than 1000, or
    // when rows asked for again could not be had (rowsLost).
    // heights: the whole image of heights addRows wrote.
    bool finish(RangeHeader& header, const cv::Mat& heights, const PointRowsAgain& again = {});

    // Marks the points off the grid and those where holes are written
    // missing in those heights.
    OffGrid markOffGrid(cv::Mat& heights, const PointRowsAgain& again = {}) const;

    // Whether the grid holds at least half of the points that are not
    // missing and not where holes are written.
    bool holdsMostPoints(const OffGrid& found) const;

    // Whether rows asked for again could not be had: what finish and
    // markOffGrid found then is not to be used.
    bool rowsLost() const { return m_kept.lost(); }

private:
    // Sampled points on a grid tried, and off it.
    struct OnGrid {
        long long on = 0;
        long long off = 0;
    };
    // What a grid tried at a threshold came to; Deferred: its rows lie off
    // the grid they give, so it cannot be taken, and its columns wait.
    enum class Tried { Taken, Kept, Failed, Lost, Deferred };
    // A grid kept, and the place of its threshold among those tried.
    struct KeptGrid {
        size_t at;
        GridAxis x, y;
    };

    std::vector<PointRows::Held> mergedColumns() const;
    bool fitHeldLines(const std::vector<PointRows::Held>& columns);
    bool findNoisyGrid(const cv::Mat& heights, const PointRowsAgain& again);
    Tried tryGrid(const cv::Mat& heights, float threshold, size_t at, bool mayDefer, const PointRowsAgain& again,
                  std::vector<KeptGrid>& tried);
    size_t takeMostHeld(std::vector<KeptGrid>& tried, const cv::Mat& heights);
    static bool linesOnAxis(const std::vector<AxisValue>& values, const GridAxis& axis);
    OnGrid sampleOnGrid(const cv::Mat& heights) const;
    float holeBound(const cv::Mat& heights, float threshold) const;
    OffGrid markHeldLines(cv::Mat& heights) const;
    void findHolesBelow(float threshold);

    PointRows m_kept;
    GridLineValues m_values;
    int m_rows;
    int m_cols;
    int m_bits;
    // The values held when every column and row held one.
    std::vector<float> m_columnValue;
    std::vector<float> m_rowValue;
    GridAxis m_x, m_y;
    long long m_points = 0;
    bool m_clean = true;
    bool m_linesOff = false;
    std::vector<int> m_rowsNearZero;
    // Below it a point off its place is a hole (see OffGridMarks).
    float m_holesBelow = 0.0f;
};

} // namespace kiv3dio
