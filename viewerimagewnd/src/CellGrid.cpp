/*
 * Computes where the view cells and their parts lie from the window size, the layout and the
 * headers' line count. The cell rectangle comes first, and the header, picture and readout are cut
 * out of it, then titles and buttons out of the header. A cell outside the layout gives an empty
 * rectangle throughout.
 */
#include "CellGrid.h"

#include <algorithm>

namespace KIVNS {

namespace {

constexpr int kHeaderHeight = 22;
constexpr int kButtonSize = 16;
constexpr int kGap = 2;
constexpr int kReadoutHeight = 20;

int gridColumns(int cells)
{
    switch (cells) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 2;
    case 9: return 3;
    default: return 4;
    }
}

} // namespace

CellGrid::CellGrid(QSize window, int cells, int titleLines, int lineHeight)
    : m_window(window)
    , m_cells(cells)
    , m_titleLines(titleLines)
    , m_lineHeight(lineHeight)
{
}

bool CellGrid::validLayout(int cells)
{
    return cells == 1 || cells == 2 || cells == 4 || cells == 9 || cells == 16;
}

// The smallest layout that holds the zero-based cell: cell 4 needs 9, since a layout of 4 ends at
// cell 3.
int CellGrid::layoutShowing(int cell)
{
    for (int cells : {1, 2, 4, 9, 16})
        if (cell < cells)
            return cells;
    return 16;
}

int CellGrid::headerHeight(int lines) const
{
    return kHeaderHeight + (lines - 1) * m_lineHeight;
}

QRect CellGrid::cell(int cell) const
{
    if (cell < 0 || cell >= m_cells)
        return {};
    const int cols = gridColumns(m_cells);
    const int rows = (m_cells + cols - 1) / cols;
    const int c = cell % cols;
    const int r = cell / cols;
    // Multiplying before dividing gives neighbours the same edge, so rounding leaves no gap: a
    // width of 100 in 3 columns has edges 0, 33, 66 and 100.
    const int x0 = m_window.width() * c / cols;
    const int x1 = m_window.width() * (c + 1) / cols;
    const int y0 = m_window.height() * r / rows;
    const int y1 = m_window.height() * (r + 1) / rows;
    return QRect(x0, y0, x1 - x0, y1 - y0).adjusted(1, 1, -1, -1);
}

QRect CellGrid::header(int cell) const
{
    const QRect r = this->cell(cell);
    return r.isEmpty() ? QRect()
                       : QRect(r.left(), r.top(), r.width(), std::min(headerHeight(m_titleLines), r.height()));
}

QRect CellGrid::picture(int cell) const
{
    const QRect r = this->cell(cell);
    if (r.isEmpty())
        return {};
    return r.adjusted(kGap, headerHeight(m_titleLines) + kGap, -kGap, -kGap - kReadoutHeight);
}

QRect CellGrid::readout(int cell) const
{
    const QRect r = this->cell(cell);
    if (r.isEmpty())
        return {};
    // QRect::bottom() is the last row inside, so the + 1 makes the strip end exactly on the cell's
    // bottom row.
    return QRect(r.left(), r.bottom() - kReadoutHeight + 1, r.width(), kReadoutHeight);
}

int CellGrid::titleRoom(int cell, int line) const
{
    // The first line beside the buttons, the others under them, the header's
    // whole width.
    const int width = this->cell(cell).width();
    return std::max(0, line == 0 ? width - 6 - (2 * kButtonSize + 16) : width - 12);
}

QRect CellGrid::title(int cell, int line) const
{
    const QRect header = this->header(cell);
    if (header.isEmpty() || line < 0 || line >= m_titleLines)
        return QRect();
    if (line == 0)
        return QRect(header.left() + 6, header.top(), titleRoom(cell, 0), std::min(kHeaderHeight, header.height()));
    const QRect under(header.left() + 6, header.top() + kHeaderHeight + (line - 1) * m_lineHeight,
                      titleRoom(cell, 1), m_lineHeight);
    return under.intersected(header);
}

QRect CellGrid::button(int cell, bool start) const
{
    const QRect h = header(cell);
    if (h.isEmpty())
        return {};
    const int top = h.top() + (std::min(kHeaderHeight, h.height()) - kButtonSize) / 2;
    // The start button lies 20 further left, which leaves 4 between it and the stop button.
    const int right = h.right() - 4 - (start ? kButtonSize + 4 : 0);
    return QRect(right - kButtonSize + 1, top, kButtonSize, kButtonSize);
}

} // namespace KIVNS
