#pragma once

#include "FormatTable.h"
#include "KivThreadLocal.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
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

// What a look at the points found: points that lie off the grid, and
// points that lie where holes are written.
struct OffGrid {
    long long off = 0;
    long long holes = 0;
};

// Hands rows of points once more: again(rows, each) calls each(first,
// count, points) for runs of continuous rows that together hold every row
// of `rows` (ascending), with the floats addRows was given, from any threads
// at once; false when they cannot be had again as they were.
using PointRowsAgain = std::function<bool(const std::vector<int>& rows,
                                          const std::function<void(int first, int count, const float* points)>& each)>;

// The grid that such points lie on, found from all of them, whatever noise
// the program that wrote them left in their coordinates. Each column's x
// and each row's y is the median of its measured points (those where holes
// are written left out), sampled along it wherever they lie; a line along
// each axis through those values, fitted to the values near it, gives the
// resolution and offset. A point keeps its height when it lies within half
// a cell of its place on that grid, or, where the file keeps its
// coordinates more coarsely than that, within the step of the values it
// keeps there; a point farther off loads missing. A point within half a
// cell of 0 at a point that is not the origin's (and nearer 0 than its own
// place) is where other programs write holes: it loads missing, and counts
// neither for nor against the grid. An axis whose points all lie at one
// index shows no step: it takes resolution 1 and the offset that keeps its
// coordinate.
//
// The points are given a few rows at a time (addRows), each row once, from
// any threads at once, in any order; what finish finds depends on the
// points alone. While every column and row a thread has seen holds one
// value, its rows are kept as those values. After that, only the sampled
// rows are kept whole: as their distance in float steps from the first x
// of their column that thread saw and the first y of their row (of the
// same sign), in 8 or 16 bits, the points that do not fit beside them as
// they are, or as floats where those take less room; a row kept of few
// points a scan measures lists those too. Of the other rows the finder
// keeps how far the row's points lie from a line fitted to those first x
// and their y, and a list of the few that lie farther off than most; rows
// that this cannot place on the grid at once are asked for again. Of every
// row it keeps or spans, it keeps the points of the sampled columns.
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
    bool rowsLost() const { return m_lost; }

private:
    enum class Lies { On, Off, Hole };

    // The bits of a float, and back (the low 32 bits of word).
    static uint32_t bitsOf(float v)
    {
        uint32_t word;
        std::memcpy(&word, &v, sizeof word);
        return word;
    }
    static float floatOf(int64_t word)
    {
        const auto w = static_cast<uint32_t>(word);
        float v;
        std::memcpy(&v, &w, sizeof v);
        return v;
    }

    // Whether every valid point of a column (row) holds one coordinate, and
    // which.
    struct Held {
        float value = 0.0f;
        // value's bits.
        uint32_t bits = 0;
        bool any = false;
        bool single = true;

        // False once the values differ.
        bool add(float v)
        {
            if (!any) {
                value = v;
                bits = bitsOf(v);
                any = true;
            } else if (!(v == value)) {
                single = false;
            }
            return single;
        }
        // The same whichever part comes first.
        void merge(const Held& other);
    };
    // A point kept as it is among a row's steps.
    struct Escape {
        int col;
        float x, y;
    };
    // Memory for the rows one thread keeps, taken in blocks.
    class Room {
    public:
        // bytes, aligned for floats; valid until the finder goes.
        void* take(size_t bytes);

    private:
        std::vector<cv::Mat> m_blocks;
        size_t m_used = 0;
        size_t m_size = 0;
    };
    // The columns of the rows one thread was given, and whether they, or
    // those rows, hold more than one value.
    struct Part {
        std::vector<Held> columns;
        // Where each column's points lie, as a line fitted to the columns'
        // first values when the first row not kept comes, and its step.
        std::vector<float> first;
        float step = 0.0f;
        // The last row not kept whose y was found, and that y: rows after
        // it take their step from it.
        int lastRow = -1;
        float lastY = 0.0f;
        bool mixed = false;
        Room room;
        // A row's steps in 16 bits before they are kept.
        std::vector<int16_t> steps;
        // Rows kept as floats since the last kept as steps.
        int floatRows = 0;
        // A chunk of a row's x, y and heights side by side; which points of
        // a row are listed; a row's sampled y.
        std::vector<float> split;
        std::vector<uint8_t> listed;
        std::vector<float> ys;
    };
    // Where the x and y of a row's points are: every `step` floats from
    // points; or, without points, steps from the first values of its part's
    // columns and of the row (`bits` 8 or 16 each, x then y; escapes in
    // column order), or with no steps those values themselves. A row with
    // neither has its sampled columns kept, and its span (Span).
    struct RowPoints {
        const float* points = nullptr;
        int step = 0;
        const Held* columns = nullptr;
        const void* steps = nullptr;
        int bits = 0;
        const Escape* escapes = nullptr;
        int escapeCount = 0;
        // Whether its sampled columns' points are in m_samplePoints.
        bool sampled = false;
        // Of a kept row, its points no nearer 0 than a scan measures, in
        // column order; -1: not listed.
        const Escape* measured = nullptr;
        int measuredCount = -1;
    };
    struct AxisValue {
        int at;
        double value;
    };
    // Where the points of each index of an axis lie.
    struct Axis {
        double resolution = 1.0;
        double offset = 0.0;
        // How far from its place a point keeps its height.
        double tolerance = 0.5;
        std::vector<double> place;
        // The floats within tolerance of each place.
        std::vector<float> low, high;
        // Indices whose place is near enough 0 that a point near it may lie
        // where holes are written.
        std::vector<char> nearZero;
        // Indices whose place is within a quarter of a cell of 0.
        std::vector<char> origin;
    };
    // The x and y of a point.
    struct Point {
        float x, y;
    };
    // How the points of a row not kept are looked at once the grid is
    // found: all by the span; by the span, those nearer 0 than any point a
    // scan measures (marked in the heights) as holes, and a list of others
    // one by one; or read again.
    enum class Look : char { Span, Listed, Again };
    // How far the points of a row that is not kept lie (those the span
    // takes): the least and most of each x less its column's place on its
    // part's line (the part of `columns`), and of each y, as orderOf gives
    // them.
    struct Span {
        const Held* columns = nullptr;
        int32_t low = 0, high = 0;
        int32_t yLow = 0, yHigh = 0;
        Look look = Look::Span;
        // Listed: whether every point but those marked is in the list.
        bool onlyListed = false;
        int listedCount = 0;
        const Escape* listed = nullptr;
    };
    // Sampled points on a grid tried, and off it.
    struct OnGrid {
        long long on = 0;
        long long off = 0;
    };
    // The lines whose sampled points that count at a threshold are too few
    // to give their value: those columns, and per column its index among
    // them or -1; per row, whether it is one.
    struct Gathered {
        std::vector<int> columns;
        std::vector<int> at;
        std::vector<char> rows;
    };

    static bool fitAxis(const std::vector<AxisValue>& values, int count, int bits, Axis& axis);
    static std::vector<AxisValue> valuesOf(const std::vector<float>& held);
    static std::vector<float> columnLine(const std::vector<Held>& columns, float& step);
    Lies lies(float x, float y, int c, int r) const;
    Point pointAt(int r, int c) const;
    // The first of escapes in column order at column col or after it.
    static const Escape* fromColumn(const Escape* begin, const Escape* end, int col);
    template <typename Body>
    void forRowPoints(int r, const float* z, Body&& body) const;
    template <typename Body>
    void forRowRange(int r, const float* z, int from, int to, Body&& body) const;
    template <typename Body>
    void forRowRangeAt(int r, const float* z, int from, int to, float threshold, Body&& body) const;
    template <typename Body>
    void forSampledPoints(int r, const float* z, Body&& body) const;
    void keepRow(Part& part, int r, const float* row, float* z);
    void spanRow(Part& part, int r, const float* row, float* z);
    void keepSamples(int r, const float* row);
    void placeRow(Part& part, int r, const float* row, float* z);
    bool held(int r) const;
    template <typename MakeBody>
    bool forRowsAlong(const std::vector<int>& rows, const cv::Mat& heights, float threshold,
                      const PointRowsAgain& again, MakeBody&& make) const;
    template <typename MakeBody>
    bool forRowsAgain(const std::vector<int>& rows, const PointRowsAgain& again, MakeBody&& make) const;
    bool gatherSparseLines(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                           std::vector<float>& columnMedian, std::vector<float>& rowMedian);
    bool countsAt(int r, float threshold) const;
    bool allHoles(int r) const;
    std::vector<float> holeThresholds(const cv::Mat& heights) const;
    std::vector<float> columnValues(const cv::Mat& heights, float threshold);
    std::vector<float> rowValues(const cv::Mat& heights, float threshold);
    bool linesOnGrid(const std::vector<AxisValue>& columns, const std::vector<AxisValue>& rows) const;
    OnGrid sampleOnGrid(const cv::Mat& heights) const;

    int m_rows;
    int m_cols;
    int m_channels;
    int m_bits;
    bool m_readAgain;
    kiv::ThreadLocal<Part> m_parts;
    std::vector<Held> m_rowHeld;
    std::vector<int> m_rowPoints;
    std::vector<RowPoints> m_rowSource;
    // The largest |x| or |y| of each row's points (0 for none, below 0 until
    // found): a row below a threshold has no point that counts at it.
    std::vector<float> m_rowLargest;
    // The rows (columns) sampled along each column (row): one in each run of
    // that many, at a place that varies from run to run.
    std::vector<int> m_sampledRows, m_sampledCols;
    std::vector<char> m_rowSampled;
    // The x and y of the sampled columns of rows spanned or kept, made when
    // the first such row comes; a missing point's x is kMissingSampleBits.
    cv::Mat m_samplePoints;
    std::once_flag m_samplesMade;
    std::vector<Span> m_spans;
    Gathered m_gathered;
    // The values held when every column and row held one.
    std::vector<float> m_columnValue;
    std::vector<float> m_rowValue;
    Axis m_x, m_y;
    long long m_points = 0;
    bool m_clean = true;
    bool m_linesOff = false;
    std::vector<int> m_rowsNearZero;
    mutable bool m_lost = false;
};

// The heights of an image of points held whole (rows x cols, 3 or 4 floats
// each) and the X and Y resolutions and offsets of their grid, points off
// the grid and holes missing; false when they lie on no grid. bits as the
// finder takes them.
bool heightsOnGrid(const cv::Mat& points, int bits, RangeHeader& header, cv::Mat& heights);

// The significant bits of the coordinates and heights of such points: 24
// for most floats, fewer for the values a coarser coding (JPEG XR's) gives
// back.
int significantBitsOf(const cv::Mat& points);

// Whether a file of these points loads back with the grid of header: the
// grid found from them (by the rows that band(first, count) makes, in
// order, of `channels` floats each) has each end of each axis within half a
// cell of the image's own, and every point that is not missing lies within
// half a cell of its place on it, not where holes are written.
// A null band stops with false.
bool gridLoadsBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header);

// Whether found places each end of an axis of count positions within half a
// cell of the positions of want; an axis of one position shows no step and
// keeps its coordinate.
bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found);

} // namespace kiv3dio
