#include "CloudFileCommon.h"

#include <cstring>
#include <limits>

namespace kiv3dio {

bool readCloudHeader(ByteReader& in, CloudFileHeader& header, bool withVersion)
{
    HeaderTokens tokens;
    while (!in.atEnd()) {
        if (!readHeaderLine(in, tokens) || !applyHeaderLine(tokens, header, withVersion))
            return false;
        if (header.seenData)
            return true;
    }
    return false;
}

std::string fieldLines(const FieldGroups& g)
{
    std::string fields = "FIELDS x y z", size = "SIZE 4 4 4", type = "TYPE F F F", count = "COUNT 1 1 1";
    auto add = [&](bool on, const char* f, const char* s, const char* t, const char* c) {
        if (!on)
            return;
        fields += f;
        size += s;
        type += t;
        count += c;
    };
    add(g.normals, " nx ny nz", " 4 4 4", " F F F", " 1 1 1");
    add(g.colors, " rgb", " 4", " U", " 1");
    add(g.faces, " fa fb fc", " 4 4 4", " U U U", " 1 1 1");
    add(g.faceNormals, " fnx fny fnz", " 4 4 4", " F F F", " 1 1 1");
    add(g.faceColors, " frgb", " 4", " U", " 1");
    return fields + "\n" + size + "\n" + type + "\n" + count + "\n";
}

std::string valueLine(const char* label, long long value)
{
    return std::string(label) + std::to_string(value) + "\n";
}

uint64_t rawLimitLzf(uint64_t compressed)
{
    return compressed * 88 + 64;
}

uint64_t rawLimitLossless(uint64_t compressed)
{
    return compressed * 32768 + 4096;
}

void copyTriples(const PayloadView& view, int pos, int n, KIVNS::KivVector3dArray& out)
{
    gatherTriples(view.plane(pos), view.plane(pos + 1), view.plane(pos + 2), view.size(pos), n, out.Data());
}

namespace {

inline float realAt(const char* p, int size)
{
    if (size == 8) {
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Byte offset of each field inside one point record.
void recordOffsets(const CloudFileHeader& h, size_t* offsets)
{
    size_t at = 0;
    for (int i = 0; i < h.fieldCount; ++i) {
        offsets[i] = at;
        at += static_cast<size_t>(h.fields[i].size) * static_cast<size_t>(h.fields[i].count);
    }
}

} // namespace

bool readPointRecords(ByteReader& in, const CloudFileHeader& h, const PlaneLayout& layout, CloudBuffers& out,
                      bool withNormals, cv::Mat* colors)
{
    const int n = h.points;
    const uint64_t record = layout.pointRecord;
    if (record == 0 || static_cast<uint64_t>(n) > in.remaining() / record)
        return false;
    const char* body = in.skip(static_cast<size_t>(record * static_cast<uint64_t>(n)));
    size_t off[CloudFileHeader::kMaxFields];
    recordOffsets(h, off);
    float* pts = out.points.Data();
    float* nrm = (withNormals && h.posNx >= 0) ? out.normals.Data() : nullptr;
    unsigned char* px = colors != nullptr && h.posRgb >= 0 ? colors->ptr<unsigned char>() : nullptr;
    const int x = h.posX, nx = h.posNx, rgb = h.posRgb;
    forRanges(n, [&, body](int b, int e) {
        for (int i = b; i < e; ++i) {
            const char* r = body + record * static_cast<uint64_t>(i);
            float* t = pts + 3 * static_cast<size_t>(i);
            for (int k = 0; k < 3; ++k)
                t[k] = realAt(r + off[x + k], h.fields[x + k].size);
            if (nrm != nullptr) {
                float* m = nrm + 3 * static_cast<size_t>(i);
                for (int k = 0; k < 3; ++k)
                    m[k] = realAt(r + off[nx + k], h.fields[nx + k].size);
            }
            if (px != nullptr) {
                uint32_t w;
                std::memcpy(&w, r + off[rgb], 4);
                unsigned char* c = px + 4 * static_cast<size_t>(i);
                c[0] = static_cast<unsigned char>(w >> 16);
                c[1] = static_cast<unsigned char>(w >> 8);
                c[2] = static_cast<unsigned char>(w);
                c[3] = static_cast<unsigned char>(w >> 24);
            }
        }
    });
    return true;
}

bool colorsUsable(const KIVNS::KivColorArray& colors, int n, int minChannels)
{
    const cv::Mat& m = colors.Mat();
    return m.depth() == CV_8U && colors.Length() >= n && m.channels() >= minChannels && m.channels() <= 4;
}

} // namespace kiv3dio
