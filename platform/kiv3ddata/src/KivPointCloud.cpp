/*
 * Groups points with optional normals and colours. The setters move their argument in without
 * comparing lengths, so the IsValid calls decide on demand whether an attribute matches the
 * points.
 */
#include "KivPointCloud.h"

#include <utility>

namespace KIVNS {

KivPointCloud::KivPointCloud(KivVector3dArray points, KivColorArray colors, KivVector3dArray normals)
    : m_points(std::move(points)), m_normals(std::move(normals)), m_colors(std::move(colors))
{
}

void KivPointCloud::Clear()
{
    m_points.Clear();
    m_normals.Clear();
    m_colors.Clear();
}

void KivPointCloud::SetPoints(KivVector3dArray points)
{
    m_points = std::move(points);
}

void KivPointCloud::SetColors(KivColorArray colors)
{
    m_colors = std::move(colors);
}

bool KivPointCloud::IsValidNormal() const
{
    return m_points.Length() > 0 && m_normals.Length() == m_points.Length();
}

bool KivPointCloud::IsValidColor() const
{
    // Needs one colour pixel for each point and 8-bit samples; an empty cloud has no valid
    // colours.
    return m_points.Length() > 0 && m_colors.Length() == m_points.Length()
           && m_colors.Mat().depth() == CV_8U;
}

} // namespace KIVNS
