/*
 * Draws one view cell from the rectangles CellGrid gives and the Face the window fills in, keeping
 * no state between calls. The cell's background is filled first and the header, buttons, readout
 * line and missing-camera text go over it, so the order of the steps matters. The painter belongs
 * to the caller, which uses it for one cell after another.
 */
#include "CellPainter.h"

#include "CellGrid.h"
#include "KivViewerImageWnd.h"

#include <QPainter>
#include <QPolygonF>

namespace KIVNS {

void CellPainter::paint(QPainter& p, const CellGrid& grid, int cell, const Face& face)
{
    p.fillRect(grid.cell(cell), QColor(KivViewerImageWnd::backgroundColor()));
    p.fillRect(grid.header(cell), QColor(45, 48, 54));
    p.setPen(QColor(220, 220, 220));
    for (int line = 0; line < face.title.size(); ++line)
        p.drawText(grid.title(cell, line), Qt::AlignVCenter | Qt::AlignLeft, face.title[line]);
    if (face.buttons) {
        const QRect start = grid.button(cell, true);
        const QRect stop = grid.button(cell, false);
        // The button that does not apply is drawn in the header's grey.
        const QColor off(96, 100, 108);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(face.startEnabled ? QColor(75, 210, 149) : off);
        const QPolygonF triangle({QPointF(start.left() + 3, start.top() + 2), QPointF(start.right() - 2, start.center().y() + 0.5),
                                  QPointF(start.left() + 3, start.bottom() - 1)});
        p.drawPolygon(triangle);
        p.setBrush(face.stopEnabled ? QColor(217, 56, 58) : off);
        p.drawRect(stop.adjusted(3, 3, -3, -3));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
    }
    const QRect readout = grid.readout(cell);
    p.fillRect(readout, QColor(KivViewerImageWnd::readoutColor()));
    // Drawing the buttons leaves the pen at Qt::NoPen, which would draw no text.
    p.setPen(QColor(KivViewerImageWnd::readoutTextColor()));
    // The 6 pixels at each side match the 12 that fittedReadout takes off the width, so change
    // both together.
    p.drawText(readout.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, face.readout);
    // A cell with a camera has its image window over the picture area.
    if (!face.picture) {
        p.setPen(QColor(120, 120, 120));
        p.drawText(grid.picture(cell), Qt::AlignCenter, KivViewerImageWnd::tr("No camera"));
    }
}

} // namespace KIVNS
