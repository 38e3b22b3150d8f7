#pragma once

#include <vector>

namespace kiv3dio {

// The value found for one index of an axis (a column's x, a row's y).
struct AxisValue {
    int at;
    double value;
};

// How a point lies on a grid of two axes: near its place, off it, or where
// other programs write holes.
enum class Lies { On, Off, Hole };

// Where the points of each index of an axis lie: a line through the values
// of its indices, fitted to the values near it.
struct GridAxis {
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
    // Indices whose place is within a quarter of a cell of 0 (none on an
    // axis of one value: see single).
    std::vector<char> origin;
    // The index of an axis of one value (-1 on others): the step along it
    // is made up, so distances from 0 across it are taken in the other
    // axis's cells, and only that index may be the origin's, where its value
    // lies within half such a cell of 0.
    int single = -1;

    // The line most values lie near, of an axis of count indices, values
    // kept to `bits` significant bits (0: judged by half a cell alone);
    // false, the axis unchanged, when there is none of a resolution above 0
    // and no larger than the readers take. One value gives resolution 1
    // and the offset that keeps it.
    bool fit(const std::vector<AxisValue>& values, int count, int bits);

    // Whether index i holds the origin's place, on a grid whose other axis
    // is across.
    bool originAt(int i, const GridAxis& across) const;

    // Whether a point that lies d from its place lies near it: within
    // tolerance, or at any distance across the axis of an image of one row
    // or column, whose step the file cannot show (a profile's jitter).
    bool nearPlace(double d) const;

    // The cell distances from 0 are taken in along this axis: its step, or,
    // on an axis of one value, the other axis's.
    double cell(const GridAxis& across) const;

    // The values of the indices that have one (not NaN).
    static std::vector<AxisValue> valuesOf(const std::vector<float>& held);

    // How the point (x, y) of column c and row r lies on the grid of these
    // axes.
    static Lies lies(const GridAxis& xAxis, const GridAxis& yAxis, float x, float y, int c, int r);
};

} // namespace kiv3dio
