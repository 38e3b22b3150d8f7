#pragma once

#include "CloudHeader.h"
#include "FileOperationImpl.h"
#include "FormatTable.h"
#include "KivSafeFileWriter.h"
#include "MappedFile.h"
#include "PlanarKernels.h"
#include "PlanarPayload.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

// Reads header lines up to a recognised DATA line. False for a line that
// cannot be read or trusted, and for input that ends before DATA.
bool readCloudHeader(ByteReader& in, CloudFileHeader& header, bool withVersion);

// Maps a PCD, KPT or KTMT file and reads its header and plane layout, leaving
// in at the body: OpenFailed, BadContent for a header that cannot be trusted
// or has no POINTS line, else Ok.
long openCloudFile(const std::wstring& path, MappedFile& file, ByteReader& in, CloudFileHeader& header,
                   PlaneLayout& layout, bool withVersion);

// The optional field groups a writer stores, in this order.
struct FieldGroups {
    bool normals = false;
    bool colors = false;
    bool faces = false;
    bool faceNormals = false;
    bool faceColors = false;
};

// The header of a written file: the first lines as given (comment and
// VERSION), the FIELDS, SIZE, TYPE and COUNT lines of the groups, then for a
// cloud (faces < 0) WIDTH, HEIGHT, VIEWPOINT and POINTS, for a mesh POINTS
// and FACES, and last "DATA " and the body kind.
std::string cloudFileHeader(std::string_view firstLines, const FieldGroups& groups, int points, int faces,
                            std::string_view dataKind);

// The planes of a point-major group written by PCD, KPT and KTMT: x, y, z,
// then nx, ny, nz when normals is given, then the colour words when colors
// is given. With invalidAsNaN points that are not finite are stored as the
// missing-point mark.
void addPointPlanes(PlanarPayload& payload, int n, const KIVNS::KivVector3dArray& points,
                    const KIVNS::KivVector3dArray* normals, const cv::Mat* colors, ColorWord rule, bool invalidAsNaN);

// Packs a raw payload in a lossless mode at the writer's end, each chunk
// read through source by the worker that packs it and written as soon as
// the chunks before it are, so the write runs beside the packing and
// neither the whole raw payload nor the packed one is held. packed
// receives the packed size. False when the codec or a read fails.
bool writeLossless(KIVNS::KivSafeFileWriter& out, const std::function<bool(size_t offset, void* to, size_t length)>& source,
                   uint64_t rawSize, int mode, uint64_t* packed);
bool writeLossless(KIVNS::KivSafeFileWriter& out, const PlanarPayload& raw, int mode, uint64_t* packed);

// The same for one LZF stream packed in pieces on all cores, each piece of
// the payload made by fill(offset, out, length) in its worker's room.
bool writeLzfStream(KIVNS::KivSafeFileWriter& out,
                    const std::function<bool(uint64_t offset, void* to, size_t length)>& fill, uint64_t rawSize,
                    uint64_t* packed);

// Writes a packed body at the writer's end; packed receives its size.
using BodyWriter = std::function<bool(KIVNS::KivSafeFileWriter& out, uint64_t* packed)>;

// Writes the header and the 32-bit words through the safe writer, then the
// body writeBody packs, and puts the body's packed size in words[sizeWord]:
// OpenFailed when the file cannot be opened, packFailed when packing fails
// or the packed size is 0 or does not fit the word, writeFailed when a byte
// does not reach the disk, else Ok.
long writeCloudFile(const std::wstring& path, const std::string& header, std::initializer_list<uint32_t> words,
                    size_t sizeWord, const BodyWriter& writeBody, long packFailed, long writeFailed);

// The n bytes that lie at at inside the file's map, read into the context's
// second buffer by read calls in parallel pieces: a first touch of a large
// stretch of the map costs more page-table work than the copy. Null when a
// read fails.
const char* readBody(FileOperationImpl& work, const MappedFile& file, const char* at, size_t n);

// Largest raw payload that compressed bytes of the given length can honestly
// stand for: LZF expands at most 88 times, the lossless modes far more.
uint64_t rawLimitLzf(uint64_t compressed);
uint64_t rawLimitLossless(uint64_t compressed);

// Where the planes of a planar payload go: the readers name one target per
// group they read, and every other plane is passed over.
class PlaneTargets {
public:
    PlaneTargets(const CloudFileHeader& header, const PlaneLayout& layout) : m_header(header), m_layout(layout) {}

    // Fields pos, pos + 1 and pos + 2 (reals of 4 or 8 bytes) into n float triples.
    void triples(int pos, int n, float* out);
    // Fields pos, pos + 1 and pos + 2 (32-bit words) into n int triples;
    // inRange turns false when a word stored does not lie in [0, bound).
    void indices(int pos, int n, int* out, int bound, std::atomic<bool>& inRange);
    // Field pos (colour words) into the n pixels of a continuous 8-bit matrix.
    void colors(int pos, int n, ColorWord rule, cv::Mat& out);

    // Stores the whole payload, each group on all cores.
    void storeAll(const unsigned char* payload) const;
    // Stores what the stretch [offset, offset + length) of the payload holds;
    // stretches must not cut an element (see piecesFit).
    void store(uint64_t offset, const unsigned char* bytes, uint64_t length) const;
    // A stretch of the payload: where it starts, its bytes and its length.
    struct Stretch {
        uint64_t offset;
        const unsigned char* bytes;
        uint64_t length;
    };
    // The same for count stretches at once: the elements of a group of
    // triples whose three planes all lie in them are put together in one
    // pass.
    void storeGroup(const Stretch* stretches, size_t count) const;

private:
    enum class Kind { Triples, Indices, Colors };
    struct Target {
        Kind kind;
        int pos;
        int n;
        void* out;
        ColorWord rule;
        int channels;
        // Indices only.
        int bound;
        std::atomic<bool>* inRange;
    };

    // Elements [first, last) of a target.
    struct Elements {
        uint64_t first = 0;
        uint64_t last = 0;
    };
    // The elements of t whose three planes lie in the pieces, stored in one
    // pass; none for colours and for triples of reals not of 4 bytes.
    Elements storeWhole(const Target& t, const Stretch* pieces, size_t count) const;
    // As store, leaving out the elements done[i] of target i when done is
    // given.
    void storeExcept(uint64_t offset, const unsigned char* bytes, uint64_t length, const Elements* done) const;

    const CloudFileHeader& m_header;
    const PlaneLayout& m_layout;
    std::vector<Target> m_targets;
};

// True when stretches of the given length, laid end to end from the start,
// never cut an element of any field.
bool piecesFit(const CloudFileHeader& header, const PlaneLayout& layout, uint64_t pieceLength);

// The least stretch length that never cuts an element of any field: the
// common multiple of their sizes. 0 when it is too long for a stream's
// stretches or the planes do not start on whole elements.
uint64_t streamGranule(const CloudFileHeader& header, const PlaneLayout& layout);

// A compressed planar body as it lies in the file: read from it by read
// calls, never through the map.
struct PackedBody {
    const MappedFile* file = nullptr;
    // Where the body starts inside the file's map.
    const char* at = nullptr;
    uint32_t size = 0;
    uint64_t rawSize = 0;
    // The lossless modes in the header's compression mode, else one LZF stream.
    bool lossless = false;
    int mode = 1;
};

// Decodes a body and stores its planes: sizeOutputs sizes the arrays (beside
// the decoding where a whole payload is decoded first), then placeOutputs
// names the targets. A body that decodes in independent chunks goes
// straight from each chunk into the arrays, and an LZF stream from a small
// window as it decodes. False when the body does not decode to exactly its
// raw size or cannot be read; the arrays then hold anything.
bool decodePlanes(FileOperationImpl& work, const PackedBody& body, const CloudFileHeader& header,
                  const PlaneLayout& layout, const std::function<void()>& sizeOutputs,
                  const std::function<void(PlaneTargets&)>& placeOutputs);

// Decodes the planar body of a point cloud: points, normals when asked for
// and present, and colours of the given channel count by the rule when asked
// for and present. False, with the arrays cleared, when the body does not
// decode.
bool decodePointBody(FileOperationImpl& work, const PackedBody& body, const CloudFileHeader& header,
                     const PlaneLayout& layout, CloudBuffers& out, bool withNormals, bool withColors, int channels,
                     ColorWord rule);

// Reads the point-major body of a "binary" file: P records of all fields.
// Points always, normals when asked for and present, colours (four
// channels, PCD words) into colors when it is not null.
// The body is read from the file by read calls; false also when they fail.
bool readPointRecords(const MappedFile& file, ByteReader& in, const CloudFileHeader& header, const PlaneLayout& layout,
                      CloudBuffers& out, bool withNormals, cv::Mat* colors);

// Sizes the arrays a point-major or ascii body fills: points, normals when
// asked for and present, four-channel colours when asked for and present.
// Returns the colour matrix to fill, or null. With fillsEvery, for a body
// that writes every point, points and normals are not marked missing first.
cv::Mat* sizePointArrays(CloudBuffers& out, const CloudFileHeader& header, bool withNormals, bool withColors,
                         bool fillsEvery);

// Where a reader that stores every one of n points writes them.
struct FilledArrays {
    float* points;
    float* normals;        // null unless asked for
    unsigned char* colors; // null unless asked for
};

// Sizes the arrays of a reader that stores every point: points, normals
// when asked for (neither marked missing first), and zeroed colours of the
// given channel count when it is not 0.
FilledArrays sizeFilledArrays(CloudBuffers& out, int n, bool normals, int colorChannels);

// Checks an 8-bit colour matrix for n elements of at least minChannels.
bool colorsUsable(const KIVNS::KivColorArray& colors, int n, int minChannels);

} // namespace kiv3dio
