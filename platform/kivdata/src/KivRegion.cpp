/*
 * Stores a region as horizontal runs of pixels inside a fixed width and height. AppendRun() is the
 * gate that keeps each run within those bounds, and the readers rely on it without checking again.
 * Runs stay in the order they were added; they are neither sorted nor merged.
 */
#include "KivRegion.h"

#include "KivVarArray.h"

#include <stdexcept>

namespace KIVNS {

KivRegion::KivRegion() = default;

// A negative size becomes 0, and a region with a zero side accepts no run.
KivRegion::KivRegion(int width, int height) : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0) {}

KivRegion::KivRegion(const KivRegion& other) = default;
KivRegion& KivRegion::operator=(const KivRegion& other) = default;
KivRegion::~KivRegion() = default;

int KivRegion::Width() const
{
    return m_width;
}

int KivRegion::Height() const
{
    return m_height;
}

int KivRegion::Length() const
{
    return static_cast<int>(m_runs.size());
}

const KivRegionRun& KivRegion::operator[](int index) const
{
    // Negative indexes are caught before the cast to an unsigned type; at() throws the same
    // exception type for an index past the end.
    if (index < 0)
        throw std::out_of_range("KivRegion run index");
    return m_runs.at(static_cast<size_t>(index));
}

bool KivRegion::AppendRun(int row, int firstColumn, int lastColumn)
{
    // Both columns are inclusive: with a width of 10, columns 0 to 9 pass and a last column of 10
    // is refused. A refused run leaves the region unchanged.
    if (row < 0 || row >= m_height || firstColumn < 0 || lastColumn < firstColumn || lastColumn >= m_width)
        return false;
    m_runs.push_back(KivRegionRun{row, firstColumn, lastColumn});
    return true;
}

void KivRegion::Clear()
{
    // Width and height stay, so new runs are checked against the same bounds.
    m_runs.clear();
}

void KivRegion::GetRegionRuns(KivVarArray* rows, KivVarArray* firstColumns, KivVarArray* lastColumns) const
{
    // Each given array is sized before the loop assigns by index; entry i of all three describes
    // run i. Without runs they are set to size 0.
    const int n = Length();
    if (rows != nullptr)
        rows->SetSize(n);
    if (firstColumns != nullptr)
        firstColumns->SetSize(n);
    if (lastColumns != nullptr)
        lastColumns->SetSize(n);
    for (int i = 0; i < n; ++i) {
        const KivRegionRun& run = m_runs[static_cast<size_t>(i)];
        if (rows != nullptr)
            (*rows)[i] = KivVar(run.row);
        if (firstColumns != nullptr)
            (*firstColumns)[i] = KivVar(run.firstColumn);
        if (lastColumns != nullptr)
            (*lastColumns)[i] = KivVar(run.lastColumn);
    }
}

} // namespace KIVNS
