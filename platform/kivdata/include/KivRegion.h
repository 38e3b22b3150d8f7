#pragma once

#include "KivExport.h"

#include <vector>

namespace KIVNS {

class KivVarArray;

// One run of a region: the pixels of row `row` from `firstColumn` to
// `lastColumn`, both inclusive.
struct KivRegionRun {
    int row = 0;
    int firstColumn = 0;
    int lastColumn = 0;
};

// A pixel region of an image of Width() x Height(), held as its runs in
// the order they were appended.
class KIV_EXPORT KivRegion {
public:
    KivRegion();
    // Negative sizes count as 0.
    KivRegion(int width, int height);
    KivRegion(const KivRegion& other);
    KivRegion& operator=(const KivRegion& other);
    ~KivRegion();

    int Width() const;
    int Height() const;
    // Number of runs.
    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    const KivRegionRun& operator[](int index) const;

    // Refuses (false) a run outside the image or with lastColumn below
    // firstColumn.
    bool AppendRun(int row, int firstColumn, int lastColumn);
    // Removes every run; the size stays.
    void Clear();

    // Fills the three arrays with the runs' rows, first and last columns as
    // int values, one place per run. Null arrays are skipped.
    void GetRegionRuns(KivVarArray* rows, KivVarArray* firstColumns, KivVarArray* lastColumns) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<KivRegionRun> m_runs;
};

} // namespace KIVNS

using KIVNS::KivRegion;
using KIVNS::KivRegionRun;
