// A plugin a host unloads right after one call: a range image, a point
// cloud and a drawing saved into the host's folder and loaded back.
#include "Kiv3DFileOperation.h"
#include "UnloadPlugin.h"

#include <opencv2/core.hpp>

#include <string>

using KIVNS::Kiv3DFileOperation;

// Returns 1 when the save fails and 2 when the load does, so a failing host's result tells which
// half went wrong; the pixels read back are not compared.
KIV_PLUGIN_ENTRY pluginRangeSaveLoad(const char* folder)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(64, 80, CV_16UC1);
    // A new cv::Mat of this size holds unset memory, so it is filled first; the upper bound is
    // exclusive, giving depths from 0 to 59999.
    cv::randu(image.Mat(), 0, 60000);
    KivVar path((std::string(folder) + "/range.png").c_str());
    Kiv3DFileOperation files;
    if (files.Save(image, path, false, 0) != 0)
        return 1;
    KivRangeImage back;
    return files.Load(&back, path, false) == 0 ? 0 : 2;
}

KIV_PLUGIN_ENTRY pluginCloudSaveLoad(const char* folder)
{
    KivVector3dArray points;
    points.SetSize(1000);
    // Multiples of a quarter are exact in a float: the last point, i = 999, is (499.5, 2,
    // -249.75).
    for (int i = 0; i < points.Length(); ++i)
        points[i] = KivVector3d(0.5f * static_cast<float>(i), 2.0f, -0.25f * static_cast<float>(i));
    KivPointCloud cloud;
    cloud.SetPoints(points);
    KivVar path((std::string(folder) + "/cloud.pcd").c_str());
    Kiv3DFileOperation files;
    if (files.Save(cloud, path, false, false, 0) != 0)
        return 1;
    KivPointCloud back;
    return files.Load(&back, path, false, false) == 0 ? 0 : 2;
}

KIV_PLUGIN_ENTRY pluginDrawingSaveLoad(const char* folder)
{
    // One shape of each of three kinds, so that a single save and load goes through points, line
    // segments and circles alike.
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    shapes.Add3DLine(KivVector3d(0, 0, 0), KivVector3d(10, 5, 1), KIV_3D_LINE_SEGMENT);
    shapes.Add3DCircle(KivVector3d(4, 4, 0), KivVector3d(0, 0, 1), 2.5f);
    KivVar path((std::string(folder) + "/drawing.dxf").c_str());
    Kiv3DFileOperation files;
    if (files.Save(shapes, path) != 0)
        return 1;
    Kiv3DShapeArray back;
    // As in the other entries, 2 means the file was saved but could not be loaded.
    return files.Load(&back, path) == 0 ? 0 : 2;
}
