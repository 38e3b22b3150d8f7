#pragma once

#include <QString>
#include <QStringList>

class QPainter;

namespace KIVNS {

class CellGrid;

// Draws a view cell around its image window: the header with the title and
// the start and stop buttons, the readout line, and the picture area of a
// cell without an image window.
class CellPainter {
public:
    struct Face {
        // The header's lines, as CellTitle lays them out.
        QStringList title;
        // A cell with a camera has start and stop buttons.
        bool buttons = false;
        bool startEnabled = false;
        bool stopEnabled = false;
        // What the readout line shows.
        QString readout;
        // An image window covers the picture area.
        bool picture = false;
    };

    static void paint(QPainter& p, const CellGrid& grid, int cell, const Face& face);
};

} // namespace KIVNS
