#pragma once

#include "PointRows.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace kiv3dio {

// The value of each column (its x) and row (its y) that the axes are fitted
// to: the median of its sampled points that count at a threshold, those
// nearer 0 left out; a line of too few such points in the sample takes all
// of its points, wherever they lie. And the thresholds that holes written
// as tiny values leave below the points of the grid.
class GridLineValues {
public:
    explicit GridLineValues(const PointRows& rows);

    // The median y of each row (NaN for none); rows of too few sampled
    // points are left to gatherSparseLines.
    std::vector<float> rowValues(const cv::Mat& heights, float threshold);
    // Whether every row's value is known without gatherSparseLines.
    bool rowsKnown() const;
    // The median x of each column, as rowValues.
    std::vector<float> columnValues(const cv::Mat& heights, float threshold);
    // The values of the rows rowValues left, into rowMedian, from a look
    // along those rows alone; false when rows asked for again could not be
    // had.
    bool gatherSparseRows(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                          std::vector<float>& rowMedian);
    // The values of the columns columnValues left, into columnMedian, from
    // a look along every row that holds any; false as gatherSparseRows.
    bool gatherSparseColumns(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                             std::vector<float>& columnMedian);
    // The thresholds below which points may be holes written as tiny
    // values, in the order they are tried.
    std::vector<float> holeThresholds(const cv::Mat& heights);
    // The upper ends of the powers of two the sampled points' magnitudes
    // fill, ascending, each with at least a line's worth of them above it
    // (holeThresholds counts them): where holes fill the magnitudes up to
    // the scan's points near 0, leaving no gap, one of them lies just above
    // the holes.
    std::vector<float> powerThresholds() const;
    // The least power of two above every sampled point nearer 0 than
    // threshold that holeThresholds counted; 0 for none.
    float aboveBelow(float threshold) const;

private:
    // The lines whose sampled points that count at a threshold are too few
    // to give their value: those columns, and per column its index among
    // them or -1; per row, whether it is one.
    struct Gathered {
        std::vector<int> columns;
        std::vector<int> at;
        std::vector<char> rows;
    };

    bool anyBetween(const cv::Mat& heights, float low, float high) const;

    template <typename MakeBody>
    bool forRowsAlong(const std::vector<int>& rows, const cv::Mat& heights, float threshold,
                      const PointRowsAgain& again, MakeBody&& make) const;

    const PointRows& m_kept;
    int m_rowCount;
    int m_cols;
    int m_channels;
    Gathered m_gathered;
    // The sampled points in each power of two of their magnitude.
    std::vector<long long> m_magnitudes;
};

} // namespace kiv3dio
