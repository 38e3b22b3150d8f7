#include "KivPointCloud.h"
#include "KivTriangleMesh.h"

#include <gtest/gtest.h>

using namespace KIVNS;

namespace {

KivVector3dArray points(int n)
{
    KivVector3dArray array;
    for (int i = 0; i < n; ++i)
        array.Append(KivVector3d(static_cast<float>(i), 0.0f, 1.0f));
    return array;
}

KivColorArray colors(int n, int channels = 3)
{
    KivColorArray array;
    array.SetSize(1, n, channels);
    return array;
}

Kiv3DIntArray indices(std::initializer_list<int> values)
{
    Kiv3DIntArray array;
    for (int v : values)
        array.Append(v);
    return array;
}

} // namespace

TEST(KivPointCloud, ValidityFollowsCounts)
{
    KivPointCloud cloud;
    EXPECT_EQ(cloud.Length(), 0);
    EXPECT_FALSE(cloud.IsValidNormal());
    EXPECT_FALSE(cloud.IsValidColor());

    cloud.SetPoints(points(4));
    EXPECT_EQ(cloud.Length(), 4);
    EXPECT_FALSE(cloud.IsValidColor());
    cloud.SetColors(colors(3));
    EXPECT_FALSE(cloud.IsValidColor());
    cloud.SetColors(colors(4, 4));
    EXPECT_TRUE(cloud.IsValidColor());

    KivColorArray wrongDepth;
    wrongDepth.Mat().create(1, 4, CV_16UC3);
    cloud.SetColors(wrongDepth);
    EXPECT_FALSE(cloud.IsValidColor());

    const KivPointCloud withNormals(points(2), colors(2), points(2));
    EXPECT_TRUE(withNormals.IsValidNormal());
    EXPECT_TRUE(withNormals.IsValidColor());
    const KivPointCloud shortNormals(points(2), colors(2), points(1));
    EXPECT_FALSE(shortNormals.IsValidNormal());
}

TEST(KivPointCloud, CopiesAndDeepCopiesAreIndependent)
{
    KivPointCloud cloud(points(3), colors(3), points(3));
    KivPointCloud copy = cloud;
    KivVector3dArray copiedPoints = cloud.DeepCopyPoints();
    KivColorArray copiedColors = cloud.DeepCopyColors();
    KivVector3dArray copiedNormals = cloud.DeepCopyNormals();
    copiedPoints[0].x = 42.0f;
    copiedNormals[1].y = 42.0f;
    copiedColors.Mat().at<cv::Vec3b>(0, 2)[1] = 42;
    copy.SetPoints(points(1));

    EXPECT_EQ(cloud.Length(), 3);
    EXPECT_EQ(cloud.Points()[0].x, 0.0f);
    EXPECT_EQ(cloud.Normals()[1].y, 0.0f);
    EXPECT_EQ(cloud.Colors().Mat().at<cv::Vec3b>(0, 2)[1], 0);

    cloud.Clear();
    EXPECT_EQ(cloud.Length(), 0);
    EXPECT_EQ(cloud.Normals().Length(), 0);
    EXPECT_EQ(cloud.Colors().Length(), 0);
}

TEST(KivTriangleMesh, CountsAndValidityPerGroup)
{
    KivTriangleMesh mesh;
    mesh.SetVertices(points(4));
    mesh.SetTriangles(indices({0, 1, 2, 2, 3, 0, 1}));
    EXPECT_EQ(mesh.NumVertices(), 4);
    EXPECT_EQ(mesh.NumTriangles(), 2);
    EXPECT_FALSE(mesh.IsValidVertexNormal());
    EXPECT_FALSE(mesh.IsValidTriangleNormal());
    EXPECT_FALSE(mesh.IsValidVertexColor());
    EXPECT_FALSE(mesh.IsValidTriangleColor());

    mesh.SetVertexColors(colors(4));
    mesh.SetTriangleColors(colors(2));
    EXPECT_TRUE(mesh.IsValidVertexColor());
    EXPECT_TRUE(mesh.IsValidTriangleColor());
    mesh.SetTriangleColors(colors(4));
    EXPECT_FALSE(mesh.IsValidTriangleColor());

    const KivTriangleMesh full(points(4), indices({0, 1, 2, 2, 3, 0}), colors(4), colors(2),
                               points(4), points(2));
    EXPECT_TRUE(full.IsValidVertexNormal());
    EXPECT_TRUE(full.IsValidTriangleNormal());
    EXPECT_TRUE(full.IsValidVertexColor());
    EXPECT_TRUE(full.IsValidTriangleColor());
    const KivTriangleMesh swapped(points(4), indices({0, 1, 2, 2, 3, 0}), colors(4), colors(2),
                                  points(2), points(4));
    EXPECT_FALSE(swapped.IsValidVertexNormal());
    EXPECT_FALSE(swapped.IsValidTriangleNormal());
}

TEST(KivTriangleMesh, CopiesAndDeepCopiesAreIndependent)
{
    KivTriangleMesh mesh(points(3), indices({0, 1, 2}), colors(3), colors(1), points(3), points(1));
    KivTriangleMesh copy = mesh.DeepCopy();
    Kiv3DIntArray triangles = mesh.DeepCopyTriangle();
    KivVector3dArray vertices = mesh.DeepCopyVertex();
    KivVector3dArray vertexNormals = mesh.DeepCopyVertexNormal();
    KivVector3dArray triangleNormals = mesh.DeepCopyTriangleNormal();
    KivColorArray vertexColors = mesh.DeepCopyVertexColor();
    KivColorArray triangleColors = mesh.DeepCopyTriangleColor();
    triangles[0] = 7;
    vertices[0].z = 7.0f;
    vertexNormals[0].z = 7.0f;
    triangleNormals[0].z = 7.0f;
    vertexColors.Mat().at<cv::Vec3b>(0, 0)[0] = 7;
    triangleColors.Mat().at<cv::Vec3b>(0, 0)[0] = 7;
    copy.Clear();

    EXPECT_EQ(mesh.Triangles()[0], 0);
    EXPECT_EQ(mesh.Vertices()[0].z, 1.0f);
    EXPECT_EQ(mesh.VertexNormals()[0].z, 1.0f);
    EXPECT_EQ(mesh.TriangleNormals()[0].z, 1.0f);
    EXPECT_EQ(mesh.VertexColors().Mat().at<cv::Vec3b>(0, 0)[0], 0);
    EXPECT_EQ(mesh.TriangleColors().Mat().at<cv::Vec3b>(0, 0)[0], 0);
    EXPECT_EQ(mesh.NumVertices(), 3);
    EXPECT_EQ(copy.NumVertices(), 0);

    mesh.Clear();
    EXPECT_EQ(mesh.NumTriangles(), 0);
    EXPECT_FALSE(mesh.IsValidVertexColor());
}
