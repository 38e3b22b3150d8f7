#pragma once

#include "FileLoad.h"
#include "FileOperationImpl.h"

#include "Kiv3DIntArray.h"
#include "Kiv3DShapeArray.h"
#include "KivColorArray.h"
#include "KivVector3dArray.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <string_view>

namespace kiv3dio {

// What a point-cloud reader fills and a point-cloud writer reads.
struct CloudBuffers {
    KIVNS::KivVector3dArray points;
    KIVNS::KivVector3dArray normals;
    KIVNS::KivColorArray colors;
};

// What a point-cloud writer reads: the caller's arrays, never copied.
struct CloudSource {
    const KIVNS::KivVector3dArray& points;
    const KIVNS::KivVector3dArray& normals;
    const KIVNS::KivColorArray& colors;
};

// What a mesh reader fills.
struct MeshBuffers {
    KIVNS::KivVector3dArray vertices;
    KIVNS::KivVector3dArray vertexNormals;
    KIVNS::KivColorArray vertexColors;
    KIVNS::Kiv3DIntArray triangles;
    KIVNS::KivVector3dArray triangleNormals;
    KIVNS::KivColorArray triangleColors;

    void clear()
    {
        vertices.Clear();
        vertexNormals.Clear();
        vertexColors.Clear();
        triangles.Clear();
        triangleNormals.Clear();
        triangleColors.Clear();
    }
};

// What a mesh writer reads: the caller's arrays, never copied.
struct MeshSource {
    const KIVNS::KivVector3dArray& vertices;
    const KIVNS::KivVector3dArray& vertexNormals;
    const KIVNS::KivColorArray& vertexColors;
    const KIVNS::Kiv3DIntArray& triangles;
    const KIVNS::KivVector3dArray& triangleNormals;
    const KIVNS::KivColorArray& triangleColors;
};

// Which optional mesh groups a writer stores.
struct MeshGroups {
    bool vertexNormals = false;
    bool vertexColors = false;
    bool triangleNormals = false;
    bool triangleColors = false;
};

// A shape-array branch reports its status and whether the call writes its
// end record.
struct ShapeResult {
    long status = 0;
    bool endRecord = false;
};

using CloudReader = long (*)(FileOperationImpl&, CloudBuffers&, const std::wstring& path, bool withNormals,
                             bool withColors);
using CloudWriter = long (*)(FileOperationImpl&, const CloudSource&, const std::wstring& path, bool withNormals,
                             bool withColors, int compression);
using MeshReader = long (*)(FileOperationImpl&, MeshBuffers&, const std::wstring& path, bool withNormals,
                            bool withColors);
using MeshWriter = long (*)(FileOperationImpl&, const MeshSource&, const std::wstring& path, const MeshGroups&,
                            int compression);
using ShapeReader = ShapeResult (*)(FileOperationImpl&, KIVNS::Kiv3DShapeArray&, const std::wstring& path);
using ShapeWriter = ShapeResult (*)(FileOperationImpl&, const KIVNS::Kiv3DShapeArray&, const std::wstring& path);

// One row per suffix spelling. A null reader or writer means the suffix is
// not accepted in that direction. takesCompression: the exported Save only
// passes variants 1 and 2 to the writer.
struct CloudFormat {
    const wchar_t* suffix;
    CloudReader read;
    CloudWriter write;
    bool takesCompression;
};

struct MeshFormat {
    const wchar_t* suffix;
    MeshReader read;
    MeshWriter write;
    bool takesCompression;
};

struct ShapeFormat {
    const wchar_t* suffix;
    ShapeReader read;
    ShapeWriter write;
};

// The header values a range-image reader delivers and a writer receives.
// A reader keeps what its file does not carry: the front presets
// resolutions 1, offsets 0, type 0 and P0 to P3 at its marker value.
struct RangeHeader {
    double minValue = 0.0;
    double maxValue = 0.0;
    double resolutionX = 1.0;
    double resolutionY = 1.0;
    double resolutionZ = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double offsetZ = 0.0;
    double parameters[4] = {};
    int type = 0;
};

// What a range-image reader fills: fresh matrices, so a failed read leaves
// the caller's image alone.
struct RangeBuffers {
    cv::Mat samples;
    cv::Mat colors;
    RangeHeader header;
    // Heights alone, without a grid: the image keeps its resolutions and
    // offsets (only for formats that set the image's information themselves).
    bool heightsOnly = false;

    // Heights already in units, on a grid of the given steps from the origin,
    // with no colours: what the metric formats hand back.
    void setMetricHeights(const cv::Mat& heights, double resolutionX, double resolutionY)
    {
        header.minValue = header.maxValue = 0.0;
        header.resolutionX = resolutionX;
        header.resolutionY = resolutionY;
        header.resolutionZ = 1.0;
        header.offsetX = header.offsetY = header.offsetZ = 0.0;
        colors.release();
        samples = heights;
    }
};

// What a range-image writer reads: the image's own samples and colours.
struct RangeSource {
    const cv::Mat& samples;
    const cv::Mat& colors;
    const RangeHeader& header;
};

using RangeReader = long (*)(FileOperationImpl&, RangeBuffers&, const std::wstring& path, bool withColors);
using RangeWriter = long (*)(FileOperationImpl&, const RangeSource&, const std::wstring& path, bool withColors,
                             int compression);

// refusesParameterModel: the format cannot hold a range image of type 1.
// setsOwnInfo: a load sets only the samples and the grid the file carries,
// and answers at once, without the end record.
struct RangeFormat {
    const wchar_t* suffix;
    RangeReader read;
    RangeWriter write;
    bool refusesParameterModel;
    bool setsOwnInfo;
};

// Runs a writer body, or a reader's work on what it has read; an exception
// that escapes it becomes the format's own code, and so does a file that
// changed while it was read for a body that would have succeeded.
template <typename Body>
long guarded(long failed, Body&& body)
{
    try {
        const FileLoad load;
        const long status = body();
        return status != 0 || load.whole() ? status : failed;
    } catch (...) {
        return failed;
    }
}

// Runs a reader body. An exception that escapes it becomes the format's
// read failure, failed. A file of the load seen changed at any moment of it
// gives changed instead, the status a host can retry on, whatever failure
// the change led to: a check that found it, a read or a decoding that
// stopped short, or a body that would have succeeded on bytes a map may
// have mixed. A body that succeeded on bytes read whole before the change
// keeps its success: the file first opened was read.
template <typename Body>
long guardedRead(long failed, long changed, Body&& body)
{
    const FileLoad load;
    long status = failed;
    try {
        status = body();
    } catch (const FileChanged&) {
        return changed;
    } catch (...) {
    }
    if (status == 0 && load.whole())
        return 0;
    return load.changeSeen() ? changed : status;
}

// The row of a suffix, compared exactly and case-sensitively; null when none.
const CloudFormat* findCloudFormat(std::wstring_view suffix);
const MeshFormat* findMeshFormat(std::wstring_view suffix);
const ShapeFormat* findShapeFormat(std::wstring_view suffix);
const RangeFormat* findRangeFormat(std::wstring_view suffix);

} // namespace kiv3dio
