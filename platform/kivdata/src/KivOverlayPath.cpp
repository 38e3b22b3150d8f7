#include "KivOverlayPath.h"

#include <stdexcept>

namespace KIVNS {

KivOverlayPath::KivOverlayPath() = default;
KivOverlayPath::KivOverlayPath(const KivOverlayPath& other) = default;
KivOverlayPath& KivOverlayPath::operator=(const KivOverlayPath& other) = default;
KivOverlayPath::~KivOverlayPath() = default;

int KivOverlayPath::Length() const
{
    return static_cast<int>(m_overlays.size());
}

KivOverlay& KivOverlayPath::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("KivOverlayPath index");
    return m_overlays.at(static_cast<size_t>(index));
}

const KivOverlay& KivOverlayPath::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivOverlayPath index");
    return m_overlays.at(static_cast<size_t>(index));
}

void KivOverlayPath::Append(const KivOverlay& overlay)
{
    m_overlays.push_back(overlay);
}

void KivOverlayPath::AddRect2(const KivPoint& centre, double width, double height, double angle)
{
    KivOverlay overlay;
    overlay.GenRect2(centre, width, height, angle);
    m_overlays.push_back(overlay);
}

void KivOverlayPath::AddTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                              double sweepAngle)
{
    KivOverlay overlay;
    overlay.GenTorus(centre, radius1, radius2, startAngle, sweepAngle);
    m_overlays.push_back(overlay);
}

void KivOverlayPath::Clear()
{
    m_overlays.clear();
}

} // namespace KIVNS
