#pragma once

#include "KivColorArray.h"
#include "KivExport.h"
#include "KivVector3dArray.h"

namespace KIVNS {

// A point cloud: points with optional normals and colours, one per point.
// Copies are deep.
class KIV_EXPORT KivPointCloud {
public:
    KivPointCloud() = default;
    KivPointCloud(KivVector3dArray points, KivColorArray colors, KivVector3dArray normals);

    // Number of points.
    int Length() const { return m_points.Length(); }
    void Clear();

    void SetPoints(KivVector3dArray points);
    void SetColors(KivColorArray colors);

    const KivVector3dArray& Points() const { return m_points; }
    const KivVector3dArray& Normals() const { return m_normals; }
    const KivColorArray& Colors() const { return m_colors; }

    KivVector3dArray DeepCopyPoints() const { return m_points; }
    KivVector3dArray DeepCopyNormals() const { return m_normals; }
    KivColorArray DeepCopyColors() const { return m_colors; }

    // Normals are usable when there is one per point (and at least one point).
    bool IsValidNormal() const;
    // Colours are usable when there is one 8-bit pixel per point.
    bool IsValidColor() const;

private:
    KivVector3dArray m_points;
    KivVector3dArray m_normals;
    KivColorArray m_colors;
};

} // namespace KIVNS

using KIVNS::KivPointCloud;
