#pragma once

#include "Kiv3DShapeArray.h"
#include "KivExport.h"
#include "KivImage.h"
#include "KivPointCloud.h"
#include "KivRangeImage.h"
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

    // Shape arrays: "ksp", "igs", "IGS", "iges", "IGES", "dxf"; Load also
    // reads "DXF".
    long Load(Kiv3DShapeArray* shapes, KivVar& path);
    long Save(Kiv3DShapeArray& shapes, KivVar& path);

    // Point clouds: "asc", "xyz", "txt", "xyzn", "xyzrgb", "kpt", "KPT",
    // "pcd", "PCD", "obj", "ply". compression (1 or 2) is the variant of
    // "kpt" files.
    long Load(KivPointCloud* cloud, KivVar& path, bool withNormals, bool withColors);
    long Save(KivPointCloud& cloud, KivVar& path, bool withNormals, bool withColors, int compression);

    // Triangle meshes: "ktmt", "KTMT", "ply", "stl", "off", "obj".
    // compression (1 or 2) is the variant of "ktmt" files.
    long Load(KivTriangleMesh* mesh, KivVar& path, bool withNormals, bool withColors);
    long Save(KivTriangleMesh& mesh, KivVar& path, bool withNormals, bool withColors, int compression);

    // Range images. A failed load leaves the image as it was. Type 1
    // (parameter model) images are refused with 11100029 where the format
    // cannot hold them, and so is a loaded type other than 0 and 1.
    // "ecd" files only, whose samples are heights: the image gets Z resolution 1
    // whatever zResolution says, so a later save does not scale them again.
    // The first two numbers are not used.
    long Load(KivRangeImage* image, KivVar& path, double, double, double zResolution);
    // "png", "jpg", "bmp" (the image type's own pictures), "srt", "csv",
    // "mri", "pcd", "PCD", "tif", "TIF", "tiff", "TIFF", "jxr", "JXR". Save
    // also writes "ecd" and "JPEG-XR" (a JPEG XR file); compression is the
    // "srt" mode 0 to 2 (2 needs 900 samples or more).
    long Load(KivRangeImage* image, KivVar& path, bool withColors);
    // Headerless "csv" sample rows stored at an OpenCV depth 0 to 6
    // (11200001 otherwise), with the given resolutions and offsets 0. A
    // field that is no number reads as 0, but a row without a number, or a
    // zero byte in a field, is no sample row (30603103).
    long Loadcsv(KivRangeImage* image, KivVar& path, int depth, double resolutionX, double resolutionY,
                 double resolutionZ);
    // "tif", "TIF", "tiff", "TIFF": the samples with the given calibration;
    // with withColors the colours come from colorImage when it has the range
    // image's size.
    long Loadtif(KivRangeImage* image, KivImage* colorImage, KivVar& path, double resolutionX, double resolutionY,
                 double resolutionZ, double offsetX, double offsetY, double offsetZ, bool withColors);
    long Save(KivRangeImage& image, KivVar& path, bool withColors, int compression);
    // Bits per sample and samples per pixel of the first image of a "tif",
    // "TIF", "tiff" or "TIFF" file (0 when absent); 30603235 when it cannot
    // be read.
    long read_tiff_head(KivVar& path, int* bitsPerSample, int* samplesPerPixel);
};

} // namespace KIVNS
