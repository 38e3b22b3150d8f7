#pragma once

#include <QRect>
#include <QSize>

namespace KIVNS {

// Where the parts of the view cells lie in the image window: the layout's
// cells in a grid, each a header (one line beside the buttons, more under
// them) over its picture and its readout line.
class CellGrid {
public:
    // `cells`: the layout; `titleLines`: the lines of every header;
    // `lineHeight`: the height of a title line under the first.
    CellGrid(QSize window, int cells, int titleLines, int lineHeight);

    // 1, 2, 4, 9 or 16 cells.
    static bool validLayout(int cells);
    // The smallest layout that shows the cell.
    static int layoutShowing(int cell);

    int headerHeight(int lines) const;
    // Empty for a cell outside the layout, and so are its parts.
    QRect cell(int cell) const;
    QRect header(int cell) const;
    QRect picture(int cell) const;
    QRect readout(int cell) const;
    // The width of a line of a cell's title.
    int titleRoom(int cell, int line) const;
    QRect title(int cell, int line) const;
    // The start or the stop button, beside the title's first line.
    QRect button(int cell, bool start) const;

private:
    QSize m_window;
    int m_cells;
    int m_titleLines;
    int m_lineHeight;
};

} // namespace KIVNS
