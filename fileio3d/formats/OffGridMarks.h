#pragma once

#include "GridAxis.h"
#include "PointRows.h"

#include <opencv2/core/mat.hpp>
#include <tbb/blocked_range.h>

#include <cstdint>
#include <vector>

namespace kiv3dio {

// What a look at the points found: points that lie off the grid, and
// points that lie where holes are written.
struct OffGrid {
    long long off = 0;
    long long holes = 0;
};

// The last look at the points of rows that hold more than one value, once
// the grid is found: each point as it lies on it. Most points lie near
// their place, away from 0, and are told apart from what the first pass
// kept of their row (its steps, its span, its list of measured points);
// the points of rows it cannot so place are read again and judged one
// chunk at a time.
class OffGridMarks {
public:
    // holesBelow: a point nearer 0 than it on both axes that lies off its
    // place lies where holes are written, however many cells from 0 (0:
    // none does so).
    OffGridMarks(const PointRows& rows, const GridAxis& x, const GridAxis& y, float holesBelow = 0.0f);

    // Marks the points off the grid and those where holes are written
    // missing in those heights; what it found.
    OffGrid mark(cv::Mat& heights, const PointRowsAgain& again) const;

private:
    // Per thread that kept rows: the lowest step of each column in 8 and
    // in 16 bits; and how far from their part's line the points of a row
    // not kept may all lie and all be near their place: above spanLow and
    // below spanHigh. Each distance is rounded as the row's were, which
    // keeps their order: a point whose distance lies above its column's
    // lies at or above the column's lowest float within reach.
    struct Reach {
        const PointRows::Held* columns;
        std::vector<int32_t> narrowLow, wideLow, high;
        int32_t spanLow;
        int32_t spanHigh;
    };

    // Per thread: what it found, a chunk of a row split into x, y and
    // heights, and the columns of the chunk to look at one by one.
    struct Judge {
        OffGrid found;
        std::vector<float> split;
        std::vector<int32_t> flags, off;

        void make();
        float* xs() { return split.data(); }
        float* ys() { return split.data() + kSpanChunk; }
        float* hs() { return split.data() + 2 * kSpanChunk; }
    };

    const Reach* reachOf(const PointRows::Held* columns) const;
    // The rows not kept that are read again.
    std::vector<int> rowsToRead() const;
    // A point as GridAxis::lies tells it, but sooner for most.
    void judgeAt(int r, int c, float x, float y, float* z, OffGrid& found) const;
    // The rows of range from what the first pass kept, but for those
    // readAgain flags.
    OffGrid markKept(const tbb::blocked_range<int>& range, OffGrid found, cv::Mat& heights,
                     const std::vector<char>& readAgain) const;
    void markListedRow(int r, float* z, OffGrid& found, std::vector<float>& keep) const;
    void markStepsRow(int r, float* z, OffGrid& found) const;
    void markFloatsRow(int r, float* z, Judge& judge) const;
    // The n points of row r from column at, split in judge, whose heights
    // are z + at.
    void judgeChunk(int r, size_t at, size_t n, float* z, Judge& judge) const;
    OffGrid markReadAgain(const std::vector<int>& rows, cv::Mat& heights, const PointRowsAgain& again) const;

    const PointRows& m_kept;
    const GridAxis& m_x;
    const GridAxis& m_y;
    int m_rowCount;
    int m_cols;
    int m_channels;
    // A point within a quarter of a cell of 0 on both axes, at a place far
    // enough from 0 on one of them, lies where holes are written: so do the
    // points of rows spanned nearer 0 than any a scan measures, on such a grid.
    float m_quarterX;
    float m_quarterY;
    bool m_tinyAreHoles;
    float m_holesBelow;
    std::vector<Reach> m_reaches;
};

} // namespace kiv3dio
