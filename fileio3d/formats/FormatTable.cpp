/*
 * Maps a file suffix to the functions that read and write it, through one constant table for each
 * kind of data: clouds, meshes, shapes and range images. The four lookups share one linear search
 * and return a pointer into a static table, which the caller must not free, or null. The same
 * suffix may stand in several tables with different functions, as ply and obj do, so the kind of
 * data has to be settled before the lookup.
 */
#include "FormatTable.h"

#include "DxfShapeConverter.h"
#include "IgesExport.h"
#include "IgesImport.h"
#include "KptFormat.h"
#include "KtmtFormat.h"
#include "ObjFormat.h"
#include "OffFormat.h"
#include "PcdFormat.h"
#include "PlyFormat.h"
#include "PointTextFormat.h"
#include "RangeCsvFormat.h"
#include "RangeEcdFormat.h"
#include "RangeJxrFormat.h"
#include "RangeMriFormat.h"
#include "RangePcdFormat.h"
#include "RangeSrtFormat.h"
#include "RangeTiffFormat.h"
#include "ShapeRecordFormat.h"
#include "StlFormat.h"

namespace kiv3dio {

namespace {

// A format joins with one row per spelling and one file of its own.
const CloudFormat kCloudFormats[] = {
    {L"asc", readTextCloud, writeTextCloud, false},
    {L"xyz", readTextCloud, writeTextCloud, false},
    {L"txt", readTextCloud, writeTextCloud, false},
    {L"xyzn", readTextCloud, writeTextCloud, false},
    {L"xyzrgb", readTextCloud, writeTextCloud, false},
    {L"kpt", readKptCloud, writeKptCloud, true},
    {L"KPT", readKptCloud, writeKptCloud, true},
    {L"pcd", readPcdCloud, writePcdCloud, false},
    {L"PCD", readPcdCloud, writePcdCloud, false},
    {L"obj", readObjCloud, writeObjCloud, false},
    {L"ply", readPlyCloud, writePlyCloud, false},
};

// Only ktmt has an upper-case row here, so a mesh suffix of "PLY" or "STL" finds nothing.
const MeshFormat kMeshFormats[] = {
    {L"ktmt", readKtmtMesh, writeKtmtMesh, true},
    {L"KTMT", readKtmtMesh, writeKtmtMesh, true},
    {L"ply", readPlyMesh, writePlyMesh, false},
    {L"stl", readStlMesh, writeStlMesh, false},
    {L"off", readOffMesh, writeOffMesh, false},
    {L"obj", readObjMesh, writeObjMesh, false},
};

const ShapeFormat kShapeFormats[] = {
    {L"ksp", loadShapeRecords, saveShapeRecords},
    {L"igs", loadIgesShapes, saveIgesShapes},
    {L"IGS", loadIgesShapes, saveIgesShapes},
    {L"IGES", loadIgesShapes, saveIgesShapes},
    {L"iges", loadIgesShapes, saveIgesShapes},
    {L"dxf", loadDxfShapes, saveDxfShapes},
    // Upper case is read, never written.
    {L"DXF", loadDxfShapes, nullptr},
};

// Picture suffixes (png, jpg, bmp) belong to the range image type itself.
const RangeFormat kRangeFormats[] = {
    {L"srt", readRangeImageSrt, writeRangeImageSrt, false, false},
    {L"csv", readRangeImageCsv, writeRangeImageCsv, false, false},
    {L"mri", readRangeImageMri, writeRangeImageMri, false, false},
    {L"pcd", readRangeImagePcd, writeRangeImagePcd, false, false},
    {L"PCD", readRangeImagePcd, writeRangeImagePcd, false, false},
    // Read only through the Load that takes three numbers.
    {L"ecd", nullptr, writeRangeImageEcd, true, false},
    {L"tif", readRangeImageTiff, writeRangeImageTiff, true, false},
    {L"TIF", readRangeImageTiff, writeRangeImageTiff, true, false},
    {L"tiff", readRangeImageTiff, writeRangeImageTiff, true, false},
    {L"TIFF", readRangeImageTiff, writeRangeImageTiff, true, false},
    {L"jxr", readRangeImageJxr, writeRangeImageJxr, true, true},
    {L"JPEG-XR", nullptr, writeRangeImageJxr, true, true},
    {L"JXR", readRangeImageJxr, writeRangeImageJxr, true, true},
};

// N is deduced from the array, so a new row is searched without any count to update. Rows are
// tried in order: of two with the same suffix, the first would win.
template <typename Row, size_t N>
const Row* find(const Row (&rows)[N], std::wstring_view suffix)
{
    for (const Row& row : rows) {
        // The row's literal becomes a view here, so whole texts are compared, not pointers: "tif"
        // does not match "tiff", and ".ply" with its dot does not match "ply".
        if (suffix == row.suffix)
            return &row;
    }
    return nullptr;
}

} // namespace

const CloudFormat* findCloudFormat(std::wstring_view suffix)
{
    return find(kCloudFormats, suffix);
}

const MeshFormat* findMeshFormat(std::wstring_view suffix)
{
    return find(kMeshFormats, suffix);
}

const ShapeFormat* findShapeFormat(std::wstring_view suffix)
{
    return find(kShapeFormats, suffix);
}

// A row that is found may still lack a direction: "ecd" and "JPEG-XR" have a null reader, so the
// pointer must be checked before it is called.
const RangeFormat* findRangeFormat(std::wstring_view suffix)
{
    return find(kRangeFormats, suffix);
}

} // namespace kiv3dio
