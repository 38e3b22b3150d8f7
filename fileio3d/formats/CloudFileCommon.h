#pragma once

#include "CloudHeader.h"
#include "FileOperationImpl.h"
#include "FormatTable.h"
#include "MappedFile.h"
#include "PlanarKernels.h"

#include <cstdint>
#include <string>

namespace kiv3dio {

// Reads header lines up to a recognised DATA line. False for a line that
// cannot be read or trusted, and for input that ends before DATA.
bool readCloudHeader(ByteReader& in, CloudFileHeader& header, bool withVersion);

// The FIELDS, SIZE, TYPE and COUNT lines of a writer, groups in this order.
struct FieldGroups {
    bool normals = false;
    bool colors = false;
    bool faces = false;
    bool faceNormals = false;
    bool faceColors = false;
};
std::string fieldLines(const FieldGroups& groups);

// "label value\n".
std::string valueLine(const char* label, long long value);

// Largest raw payload that compressed bytes of the given length can honestly
// stand for: LZF expands at most 88 times, the lossless modes far more.
uint64_t rawLimitLzf(uint64_t compressed);
uint64_t rawLimitLossless(uint64_t compressed);

// Where the planes of a decoded payload lie.
struct PayloadView {
    const char* base = nullptr;
    const CloudFileHeader* header = nullptr;
    const PlaneLayout* layout = nullptr;

    const char* plane(int field) const { return base + layout->offset[field]; }
    int size(int field) const { return header->fields[field].size; }
};

// Copies the x, y, z (and nx, ny, nz when normals is given) planes of n
// elements, starting at the field pos.
void copyTriples(const PayloadView& view, int pos, int n, KIVNS::KivVector3dArray& out);

// Reads the point-major body of a "binary" file: P records of all fields.
// Points always, normals when asked for and present, colours (four
// channels, PCD words) into colors when it is not null.
bool readPointRecords(ByteReader& in, const CloudFileHeader& header, const PlaneLayout& layout, CloudBuffers& out,
                      bool withNormals, cv::Mat* colors);

// Checks an 8-bit colour matrix for n elements of at least minChannels.
bool colorsUsable(const KIVNS::KivColorArray& colors, int n, int minChannels);

} // namespace kiv3dio
