#pragma once

#include "Kiv3DShapeArray.h"
#include "KivExport.h"
#include "KivPointCloud.h"
#include "KivTriangleMesh.h"
#include "KivVar.h"

namespace KIVNS {

// Loads and saves 3D values, choosing the format by the exact,
// case-sensitive text after the last "." of the path. The path is a narrow
// (UTF-8) or wide text KivVar. Every operation returns 0 or a status code:
// 30603101 unsupported suffix, 30603102 the file cannot be opened, 30603103
// unusable content, 30603104 nothing valid to write, 306032xx
// format-specific failures. A failed Save leaves no file behind and leaves
// a file already at the path as it was.
class KIV_EXPORT Kiv3DFileOperation {
public:
    Kiv3DFileOperation();
    ~Kiv3DFileOperation();
    Kiv3DFileOperation(const Kiv3DFileOperation&) = default;
    Kiv3DFileOperation& operator=(const Kiv3DFileOperation&);

    // Shape arrays: "ksp".
    long Load(Kiv3DShapeArray* shapes, KivVar& path);
    long Save(Kiv3DShapeArray& shapes, KivVar& path);

    // Point clouds: "asc", "xyz", "txt", "xyzn", "xyzrgb", "kpt", "KPT",
    // "pcd", "PCD". compression (1 or 2) is the variant of "kpt" files.
    long Load(KivPointCloud* cloud, KivVar& path, bool withNormals, bool withColors);
    long Save(KivPointCloud& cloud, KivVar& path, bool withNormals, bool withColors, int compression);

    // Triangle meshes: "ktmt", "KTMT". compression (1 or 2) is the variant
    // of "ktmt" files.
    long Load(KivTriangleMesh* mesh, KivVar& path, bool withNormals, bool withColors);
    long Save(KivTriangleMesh& mesh, KivVar& path, bool withNormals, bool withColors, int compression);
};

} // namespace KIVNS
