/*
 * Reads and writes point cloud files made of a keyword header and a body that may be packed. On
 * reading, openCloudFile parses the header and lays out the planes; decodePlanes then unpacks the
 * body into the caller's arrays through PlaneTargets, while readPointRecords handles bodies stored
 * point by point. On writing, writeCloudFile puts down the header and some size words, lets a body
 * writer run and fills in the packed length afterwards. PlaneTargets keeps raw pointers, so arrays
 * have to be sized before they are registered and must not be resized until the stores are done.
 */
#include "CloudFileCommon.h"

#include "KivDataCompression.h"
#include "LZF.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"

#include "KivTaskGroup.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <numeric>

namespace kiv3dio {

namespace {

// A header has a dozen keyword lines and a comment or two; a file with
// more lines of other kinds than this is not one, whatever it holds next.
constexpr int kMaxForeignLines = 16;

bool isHeaderKeyword(std::string_view key)
{
    for (const char* k : {"VERSION", "FIELDS", "SIZE", "TYPE", "COUNT", "WIDTH", "HEIGHT", "VIEWPOINT", "POINTS",
                          "FACES", "DATA"}) {
        if (key == k)
            return true;
    }
    return false;
}

} // namespace

// Applies line after line until one sets seenData, and leaves the reader behind that line, where
// the body is taken from. A file that ends before then is refused, and header may hold part of the
// values in that case.
bool readCloudHeader(ByteReader& in, CloudFileHeader& header, bool withVersion)
{
    HeaderTokens tokens;
    int foreign = 0;
    while (!in.atEnd()) {
        if (!readHeaderLine(in, tokens) || !applyHeaderLine(tokens, header, withVersion))
            return false;
        if (header.seenData)
            return true;
        // Sixteen foreign lines are let through and the seventeenth ends the attempt, so a big
        // file of another kind is not scanned to its end.
        if (!isHeaderKeyword(tokens.token(0)) && ++foreign > kMaxForeignLines)
            return false;
    }
    return false;
}

// The reader points into the memory of file, so file has to outlive it. After BadContent, header
// and layout may be partly filled and are not to be used.
long openCloudFile(const std::wstring& path, MappedFile& file, ByteReader& in, CloudFileHeader& header,
                   PlaneLayout& layout, bool withVersion)
{
    // Binary bodies, plain or packed, are read by read calls, and ascii
    // ones in bands that read in their own pages: no page of the body is
    // brought in here.
    if (!file.open(path, false))
        return OpenFailed;
    in = ByteReader(file.data(), file.size());
    if (!readCloudHeader(in, header, withVersion) || !header.seenPoints || !planeLayout(header, layout))
        return BadContent;
    return Ok;
}

std::string cloudFileHeader(std::string_view firstLines, const FieldGroups& g, int points, int faces,
                            std::string_view dataKind)
{
    // Every group adds as many entries to one line as to the other three, which keeps the columns
    // matched: with colours alone the lines read "FIELDS x y z rgb" and "SIZE 4 4 4 4". Each piece
    // begins with a blank because it is appended to a line already begun.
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
    std::string out(firstLines);
    out += fields + "\n" + size + "\n" + type + "\n" + count + "\n";
    // A negative face count stands for a cloud without a mesh. Zero is a mesh with no faces and
    // still gets its FACES line.
    if (faces < 0) {
        out += "WIDTH " + std::to_string(points) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\n";
        out += "POINTS " + std::to_string(points) + "\n";
    } else {
        out += "POINTS " + std::to_string(points) + "\nFACES " + std::to_string(faces) + "\n";
    }
    out += "DATA ";
    out += dataKind;
    out += '\n';
    return out;
}

// The planes go in the order in which cloudFileHeader lists the fields, points, normals, colours.
// The header therefore has to be built with the same groups switched on, or a reader would take
// one plane for another. The NaN rule applies to the points only.
void addPointPlanes(PlanarPayload& payload, int n, const KIVNS::KivVector3dArray& points,
                    const KIVNS::KivVector3dArray* normals, const cv::Mat* colors, ColorWord rule, bool invalidAsNaN)
{
    payload.addTriples(points.Data(), n, invalidAsNaN);
    if (normals != nullptr)
        payload.addTriples(normals->Data(), n, false);
    if (colors != nullptr)
        payload.addColors(*colors, n, rule);
}

// Packs rawSize bytes that source delivers on request by offset, and sets packed to head and
// chunks together. On failure packed is left as it was, and the bytes already written stay in out,
// so the caller has to give the file up.
bool writeLossless(KIVNS::KivSafeFileWriter& out, const std::function<bool(size_t, void*, size_t)>& source,
                   uint64_t rawSize, int mode, uint64_t* packed)
{
    // A chunked block's head holds the packed length of every chunk: room
    // is left for it and it is written last.
    const auto raw = static_cast<size_t>(rawSize);
    const size_t headLength = KIVNS::KivDataCompression::LosslessChunkHeadLength(raw);
    const uint64_t headAt = out.size();
    // Zeros hold the place of the head, so the chunks that follow land at their final positions.
    if (headLength > 0)
        out.write(std::string(headLength, '\0'));
    uint64_t chunks = 0;
    std::vector<unsigned char> head;
    KIVNS::KivDataCompression codec;
    if (codec.LosslessCompressFrom(source, raw, mode, &head,
                                   [&](size_t, const unsigned char* bytes, size_t n) {
                                       out.write(bytes, n);
                                       chunks += n;
                                   })
        != 0)
        return false;
    if (headLength > 0) {
        // A head of another length would leave a gap before the first chunk or overwrite its
        // start.
        if (head.size() != headLength)
            return false;
        out.writeAt(headAt, head.data(), head.size());
    } else {
        // No room was kept in this case, so the head goes at the current end of the file.
        out.write(head.data(), head.size());
    }
    *packed = head.size() + chunks;
    return true;
}

// The planes produce the raw bytes as the codec asks for them, so the whole payload need not be
// laid out in memory here.
bool writeLossless(KIVNS::KivSafeFileWriter& out, const PlanarPayload& raw, int mode, uint64_t* packed)
{
    return writeLossless(
        out, [&](size_t offset, void* to, size_t n) { return raw.fill(offset, to, n); }, raw.size(), mode, packed);
}

// Sets packed in either case, to the number of bytes the compressor has handed over, so the
// returned flag has to be looked at first.
bool writeLzfStream(KIVNS::KivSafeFileWriter& out, const std::function<bool(uint64_t, void*, size_t)>& fill,
                    uint64_t rawSize, uint64_t* packed)
{
    uint64_t total = 0;
    const bool ok = LZF::compressStream([&](size_t offset, void* to, size_t n) { return fill(offset, to, n); },
                                        static_cast<size_t>(rawSize), [&](const unsigned char* bytes, size_t n) {
                                            out.write(bytes, n);
                                            total += n;
                                        });
    *packed = total;
    return ok;
}

// Writes the header, the words and the body in that order; sizeWord is the index of the word that
// receives the packed length. Its value in words is only a placeholder, as the length is not known
// until writeBody has run. The failures after opening return before commit is reached.
long writeCloudFile(const std::wstring& path, const std::string& header, std::initializer_list<uint32_t> words,
                    size_t sizeWord, const BodyWriter& writeBody, long packFailed, long writeFailed)
{
    KIVNS::KivSafeFileWriter file;
    if (!file.open(utf8Path(path)))
        return OpenFailed;
    file.write(header);
    for (uint32_t w : words)
        file.writeU32(w);
    uint64_t packed = 0;
    // The length is kept in 32 bits, so a body above 4294967295 bytes is refused, and so is an
    // empty one.
    if (!writeBody(file, &packed) || packed == 0 || packed > std::numeric_limits<uint32_t>::max())
        return packFailed;
    // The words follow the header directly, four bytes each: after a header of 200 bytes, word 1
    // lies at 204.
    file.writeU32At(header.size() + 4 * sizeWord, static_cast<uint32_t>(packed));
    return file.commit() ? Ok : writeFailed;
}

// Uses at only for its distance from the start of the file and fetches the bytes by reading. The
// result lies in the packed buffer of work, so it is good only until that buffer is used again.
// Null means the read failed.
const char* readBody(FileOperationImpl& work, const MappedFile& file, const char* at, size_t n)
{
    constexpr size_t kPieceBytes = size_t(2) << 20;
    auto* out = reinterpret_cast<char*>(work.packed(n));
    return file.readInPieces(static_cast<uint64_t>(at - file.data()), out, n, kPieceBytes) ? out : nullptr;
}

// Largest raw size accepted for a given packed size: 1000 packed bytes allow 88064 raw ones.
uint64_t rawLimitLzf(uint64_t compressed)
{
    return compressed * 88 + 64;
}

// The same kind of bound with a far larger factor: 1000 packed bytes allow 32772096 raw ones.
uint64_t rawLimitLossless(uint64_t compressed)
{
    return compressed * 32768 + 4096;
}

// Only notes where the planes pos, pos + 1 and pos + 2 belong; nothing is copied yet. out needs
// room for 3 * n floats. The colour rule in the record is a filler, as it is read for colour
// targets alone.
void PlaneTargets::triples(int pos, int n, float* out)
{
    m_targets.push_back({Kind::Triples, pos, n, out, ColorWord::Pcd, 0, 0, nullptr});
}

// The flag is lowered and never raised by the stores, so the caller sets it to true beforehand and
// reads it once all of them are done.
void PlaneTargets::indices(int pos, int n, int* out, int bound, std::atomic<bool>& inRange)
{
    m_targets.push_back({Kind::Indices, pos, n, out, ColorWord::Pcd, 0, bound, &inRange});
}

// Both the pointer and the channel count are taken now, so the matrix must already have its final
// size and type.
void PlaneTargets::colors(int pos, int n, ColorWord rule, cv::Mat& out)
{
    m_targets.push_back({Kind::Colors, pos, n, out.ptr<unsigned char>(), rule, out.channels(), 0, nullptr});
}

// Scatters a payload that lies decoded in memory as a whole. The other store methods do the same
// job for stretches of it.
void PlaneTargets::storeAll(const unsigned char* payload) const
{
    const char* base = reinterpret_cast<const char*>(payload);
    for (const Target& t : m_targets) {
        const char* p = base + m_layout.offset[t.pos];
        switch (t.kind) {
        case Kind::Triples:
            gatherTriples(p, base + m_layout.offset[t.pos + 1], base + m_layout.offset[t.pos + 2],
                          m_header.fields[t.pos].size, t.n, static_cast<float*>(t.out));
            break;
        case Kind::Indices:
            if (!gatherIndices(p, base + m_layout.offset[t.pos + 1], base + m_layout.offset[t.pos + 2], t.n, t.bound,
                               static_cast<int*>(t.out)))
                t.inRange->store(false, std::memory_order_relaxed);
            break;
        case Kind::Colors:
            // Each range covers its own elements in both arrays: with b = 1000 and 3 channels,
            // reading starts at byte 4000 of the plane and writing at byte 3000 of the output.
            forRanges(t.n, [&](int b, int e) {
                storeColorWords(p + 4 * static_cast<size_t>(b), e - b, t.rule, t.channels,
                                static_cast<unsigned char*>(t.out) + static_cast<size_t>(b) * t.channels);
            });
            break;
        }
    }
}

void PlaneTargets::store(uint64_t offset, const unsigned char* bytes, uint64_t length) const
{
    storeExcept(offset, bytes, length, nullptr);
}

// Stores the elements whose three components are all present in the pieces, and returns their
// range, first included and last not. An empty range means nothing was stored and storeExcept has
// to do all of it. Colours have a single plane, so there is nothing to bring together.
PlaneTargets::Elements PlaneTargets::storeWhole(const Target& t, const Stretch* pieces, size_t count) const
{
    if (t.kind == Kind::Colors)
        return {};
    const Stretch* holding[3] = {};
    // Starts with every element and is cut down to what each of the three planes has at hand.
    Elements both{0, static_cast<uint64_t>(t.n)};
    for (int k = 0; k < 3; ++k) {
        const int field = t.pos + k;
        // storeTriples is given no component size, so planes of other widths are left to
        // storeExcept.
        if (m_header.fields[field].size != 4)
            return {};
        const uint64_t from = m_layout.offset[field];
        const uint64_t to = from + 4 * static_cast<uint64_t>(t.n);
        for (size_t i = 0; i < count && holding[k] == nullptr; ++i) {
            // The first piece that touches the plane is taken. Should another piece hold more of
            // the same plane, storeExcept stores that part.
            if (pieces[i].offset < to && pieces[i].offset + pieces[i].length > from)
                holding[k] = &pieces[i];
        }
        if (holding[k] == nullptr)
            return {};
        // For a plane of 1000 floats at byte 4000 and a piece covering bytes 4096 to 8192, this
        // gives elements 24 to 1000. The divisions come out even because piecesFit accepted the
        // piece length before.
        both.first = std::max(both.first, (std::max<uint64_t>(from, holding[k]->offset) - from) / 4);
        both.last = std::min(both.last, (std::min<uint64_t>(to, holding[k]->offset + holding[k]->length) - from) / 4);
    }
    if (both.last <= both.first)
        return {};
    const char* planes[3];
    for (int k = 0; k < 3; ++k) {
        // Position of the first common element in the payload; taking off the piece's own offset
        // turns it into a position within its bytes.
        const uint64_t at = m_layout.offset[t.pos + k] + 4 * both.first;
        planes[k] = reinterpret_cast<const char*>(holding[k]->bytes) + (at - holding[k]->offset);
    }
    const auto elements = static_cast<size_t>(both.last - both.first);
    if (t.kind == Kind::Triples) {
        storeTriples(planes[0], planes[1], planes[2], elements, static_cast<float*>(t.out) + 3 * both.first);
        return both;
    }
    storeTriples(planes[0], planes[1], planes[2], elements, static_cast<int*>(t.out) + 3 * both.first);
    // The indices are in the output before they are checked, so a lowered flag means the array
    // holds values outside the bound and must not be used. Relaxed order is enough, since the flag
    // guards no other data and only ever goes to false.
    for (const char* plane : planes) {
        if (!wordsBelow(plane, elements, t.bound))
            t.inRange->store(false, std::memory_order_relaxed);
    }
    return both;
}

void PlaneTargets::storeGroup(const Stretch* pieces, size_t count) const
{
    // The complete elements go first, for every target, because the second loop needs their ranges
    // to know what is left. That loop then covers the colours, the edges where the planes' pieces
    // do not line up, and fields of other widths.
    std::vector<Elements> done(m_targets.size());
    for (size_t i = 0; i < m_targets.size(); ++i)
        done[i] = storeWhole(m_targets[i], pieces, count);
    for (size_t i = 0; i < count; ++i)
        storeExcept(pieces[i].offset, pieces[i].bytes, pieces[i].length, done.data());
}

// Stores one stretch plane by plane, skipping for each target the elements listed in done; a null
// done skips none. The stretch may cover several planes or just part of one.
void PlaneTargets::storeExcept(uint64_t offset, const unsigned char* bytes, uint64_t length,
                               const Elements* done) const
{
    const uint64_t end = offset + length;
    for (size_t ti = 0; ti < m_targets.size(); ++ti) {
        const Target& t = m_targets[ti];
        const Elements skip = done != nullptr ? done[ti] : Elements{};
        const int planes = t.kind == Kind::Colors ? 1 : 3;
        for (int k = 0; k < planes; ++k) {
            const int field = t.pos + k;
            const uint64_t size = static_cast<uint64_t>(m_header.fields[field].size);
            const uint64_t from = m_layout.offset[field];
            const uint64_t to = from + size * static_cast<uint64_t>(t.n);
            // Both ranges exclude their end, so a plane that merely touches the stretch has
            // nothing in it.
            if (to <= offset || from >= end)
                continue;
            // With 4-byte elements from byte 4000 and a stretch of 64 bytes at 4096, these are
            // elements 24 to 40. A stretch that cut an element in two would lose it, which is why
            // piecesFit is asked before any stretch is stored.
            const uint64_t first = (std::max(from, offset) - from) / size;
            const uint64_t last = (std::min(to, end) - from) / size;
            // What is left on either side of the elements already stored.
            Elements parts[2] = {{first, last}, {last, last}};
            // Elements 24 to 100 with 30 to 60 done leave 24 to 30 and 60 to 100. If the done
            // range lies wholly to one side, one part comes out empty or inverted and the test in
            // the loop drops it.
            if (skip.last > skip.first)
                parts[0].last = std::min(last, skip.first), parts[1] = {std::max(first, skip.last), last};
            for (const Elements& part : parts) {
                if (part.last <= part.first)
                    continue;
                // The plane start plus the element's distance is a position in the whole payload,
                // while bytes begins at offset.
                const char* src = reinterpret_cast<const char*>(bytes) + (from + part.first * size - offset);
                const int count = static_cast<int>(part.last - part.first);
                switch (t.kind) {
                case Kind::Triples:
                    // Component k of element e belongs at 3 * e + k, so the three planes can be
                    // stored independently and in any order.
                    storeComponents(src, static_cast<int>(size), count,
                                    static_cast<float*>(t.out) + 3 * part.first + k);
                    break;
                case Kind::Indices:
                    if (!storeIndexComponents(src, count, t.bound, static_cast<int*>(t.out) + 3 * part.first + k))
                        t.inRange->store(false, std::memory_order_relaxed);
                    break;
                case Kind::Colors:
                    storeColorWords(src, count, t.rule, t.channels,
                                    static_cast<unsigned char*>(t.out) + part.first * static_cast<uint64_t>(t.channels));
                    break;
                }
            }
        }
    }
}

// Tells whether cutting the payload every pieceLength bytes leaves each element whole. Both the
// length and the start of each plane must be multiples of the element size: a 4-byte plane that
// begins at byte 1001, behind 1001 single bytes, does not qualify.
bool piecesFit(const CloudFileHeader& h, const PlaneLayout& layout, uint64_t pieceLength)
{
    if (pieceLength == 0)
        return false;
    for (int i = 0; i < h.fieldCount; ++i) {
        const uint64_t element = static_cast<uint64_t>(h.fields[i].size) * static_cast<uint64_t>(h.fields[i].count);
        if (pieceLength % element != 0 || layout.offset[i] % element != 0)
            return false;
    }
    return true;
}

// Finds the shortest piece length that suits all fields, or 0 when the payload cannot be streamed.
// It is the least common multiple of the element sizes: 4 and 12 give 12, 4 and 8 give 8.
uint64_t streamGranule(const CloudFileHeader& h, const PlaneLayout& layout)
{
    constexpr uint64_t kLongest = uint64_t(64) << 10;
    uint64_t granule = 1;
    for (int i = 0; i < h.fieldCount; ++i) {
        const uint64_t element = static_cast<uint64_t>(h.fields[i].size) * static_cast<uint64_t>(h.fields[i].count);
        if (element == 0)
            return 0;
        // Dividing before multiplying keeps the intermediate value from growing beyond the result.
        granule = granule / std::gcd(granule, element) * element;
        if (granule > kLongest)
            return 0;
    }
    // The multiple accounts for the element sizes alone; this last check brings in where the
    // planes start.
    return piecesFit(h, layout, granule) ? granule : 0;
}

// Unpacks a body into the arrays by one of three ways: LZF as a stream, lossless chunks in groups,
// or the whole payload in memory when the layout or the data rules the others out. In each of them
// sizeOutputs finishes before placeOutputs runs, as the latter takes pointers into the arrays. A
// false result can leave the arrays sized and partly filled, and clearing them is up to the
// caller.
bool decodePlanes(FileOperationImpl& work, const PackedBody& body, const CloudFileHeader& header,
                  const PlaneLayout& layout, const std::function<void()>& sizeOutputs,
                  const std::function<void(PlaneTargets&)>& placeOutputs)
{
    PlaneTargets targets(header, layout);
    const auto sinkToTargets = [&](size_t offset, const unsigned char* bytes, size_t n) {
        targets.store(offset, bytes, n);
    };
    // The codecs count from the start of the body, so each read is moved by where the body begins
    // in the file.
    const auto offset = static_cast<uint64_t>(body.at - body.file->data());
    const auto source = [&](size_t from, void* out, size_t n) { return body.file->readAt(offset + from, out, n); };
    KIVNS::KivDataCompression codec;
    // An LZF body with a raw size of 0 skips this and goes through the last way, where nothing is
    // decoded and the result is true.
    if (!body.lossless && body.size > 0 && body.rawSize > 0) {
        if (const uint64_t granule = streamGranule(header, layout); granule != 0) {
            // The stream is read a piece at a time and each decoded stretch
            // goes into the arrays: neither the packed nor the raw payload
            // is held whole.
            sizeOutputs();
            placeOutputs(targets);
            return LZF::decompressStream(source, body.size, body.rawSize, granule, sinkToTargets);
        }
    }
    // A body too short to hold these nine bytes cannot be asked for its piece length and goes to
    // the decoder whole.
    if (body.lossless && body.size >= 9) {
        unsigned char head[9];
        if (!source(0, head, sizeof head))
            return false;
        const uint64_t piece = KIVNS::KivDataCompression::LosslessPieceLength(head, body.size);
        // A piece length of 0, or one that would cut elements apart, also leads to the whole
        // decode below.
        if (piece != 0 && piecesFit(header, layout, piece)) {
            // Each chunk is read and decoded by one worker and goes from its
            // cache into the arrays: no buffer of the whole packed or raw
            // payload is written and read again.
            // Chunks of the same elements of every plane are decoded
            // together, so their stores meet in cache.
            std::vector<size_t> planeStarts(layout.offset, layout.offset + header.fieldCount);
            sizeOutputs();
            placeOutputs(targets);
            // A worker decodes a chunk of each of three planes in a row, so
            // that a point's three floats are written together.
            constexpr size_t kGroup = 3;
            // The decoder reads the chunk table again: a table rewritten
            // by another program since gives pieces the planes were not
            // checked against, which are not stored.
            std::atomic<bool> moved{false};
            const bool decoded =
                codec.LosslessDecompressGroupsFrom(
                    source, body.size, body.rawSize, body.mode,
                    [&](const KIVNS::KivDataCompression::Piece* pieces, size_t n) {
                        PlaneTargets::Stretch stretches[kGroup];
                        for (size_t i = 0; i < n; ++i) {
                            const KIVNS::KivDataCompression::Piece& p = pieces[i];
                            // A piece has to start on a multiple of the length that was checked,
                            // and only the one that ends the payload may be shorter. With pieces
                            // of 65536 bytes and 150000 raw bytes, the third starts at 131072 and
                            // holds 18928.
                            if (p.offset % piece != 0 || (p.length != piece && p.offset + p.length != body.rawSize)) {
                                moved = true;
                                return;
                            }
                            stretches[i] = {p.offset, p.bytes, p.length};
                        }
                        targets.storeGroup(stretches, n);
                    },
                    planeStarts, std::clamp<size_t>(planeStarts.size(), 1, kGroup))
                == 0;
            // Raised here, once the decoder has returned, and ahead of its result: a table that
            // moved counts as a changed file even if every chunk decoded.
            if (moved)
                throw FileChanged();
            return decoded;
        }
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(readBody(work, *body.file, body.at, body.size));
    if (bytes == nullptr)
        return false;
    unsigned char* raw = work.payload(body.rawSize);
    // The arrays are sized while the payload decodes.
    kiv::TaskGroup sizing;
    FileOperationImpl::populate(sizing, raw, body.rawSize);
    sizing.run(sizeOutputs);
    // Stays true for an empty LZF payload, which has nothing to decode.
    bool decoded = true;
    if (body.lossless)
        decoded = codec.LosslessDecompress(bytes, body.size, body.rawSize, body.mode, raw) == 0;
    else if (body.rawSize > 0)
        decoded = LZF::decompress(bytes, body.size, raw, static_cast<unsigned int>(body.rawSize)) == body.rawSize;
    // Has to come before the early return as well as before placeOutputs: the task works on the
    // caller's arrays, and the targets need their final addresses.
    sizing.wait();
    if (!decoded)
        return false;
    placeOutputs(targets);
    targets.storeAll(raw);
    return true;
}

// Normals and colours are delivered only if they are both wanted and present in the file; a
// missing group is no error. The outputs of a group not delivered are left alone on success and
// cleared with the rest on failure.
bool decodePointBody(FileOperationImpl& work, const PackedBody& body, const CloudFileHeader& h,
                     const PlaneLayout& layout, CloudBuffers& out, bool withNormals, bool withColors, int channels,
                     ColorWord rule)
{
    const int n = h.points;
    const bool normals = withNormals && h.posNx >= 0;
    const bool colors = withColors && h.posRgb >= 0;
    const bool decoded = decodePlanes(
        work, body, h, layout,
        // A body that decodes fills every point.
        [&] { sizeFilledArrays(out, n, normals, colors ? channels : 0); },
        [&](PlaneTargets& t) {
            // The groups placed here have to match those sized above, since each target takes its
            // pointer at once.
            t.triples(h.posX, n, out.points.Data());
            if (normals)
                t.triples(h.posNx, n, out.normals.Data());
            if (colors)
                t.colors(h.posRgb, n, rule, out.colors.Mat());
        });
    // The arrays may hold their full length with only part of the values decoded, so all three are
    // emptied.
    if (!decoded) {
        out.points.Clear();
        out.normals.Clear();
        out.colors.Clear();
    }
    return decoded;
}

// Sizes the arrays for a caller that goes on to write every element: points and normals are not
// given a start value to rely on. The pointer of a group not asked for is null. The others hold
// until the arrays are resized.
FilledArrays sizeFilledArrays(CloudBuffers& out, int n, bool normals, int colorChannels)
{
    out.points.SetSizeForOverwrite(n);
    if (normals)
        out.normals.SetSizeForOverwrite(n);
    if (colorChannels > 0)
        out.colors.SetSize(1, n, colorChannels);
    return {out.points.Data(), normals ? out.normals.Data() : nullptr,
            colorChannels > 0 ? out.colors.Mat().ptr<unsigned char>() : nullptr};
}

// Returns the colour matrix inside out, or null when colours are unwanted or absent, in the form
// readPointRecords takes. fillsEvery may be set only if every point is sure to be written.
cv::Mat* sizePointArrays(CloudBuffers& out, const CloudFileHeader& h, bool withNormals, bool withColors,
                         bool fillsEvery)
{
    auto size = [&](KIVNS::KivVector3dArray& a) {
        if (fillsEvery)
            a.SetSizeForOverwrite(h.points);
        else
            a.SetSize(h.points);
    };
    size(out.points);
    if (withNormals && h.posNx >= 0)
        size(out.normals);
    if (!withColors || h.posRgb < 0)
        return nullptr;
    // Four channels, because readPointRecords writes each colour four bytes after the one before.
    out.colors.SetSize(1, h.points, 4);
    return &out.colors.Mat();
}

namespace {

// Byte offset of each field inside one point record.
void recordOffsets(const CloudFileHeader& h, size_t* offsets)
{
    size_t at = 0;
    for (int i = 0; i < h.fieldCount; ++i) {
        offsets[i] = at;
        // A field takes its size times its count: x, y, z and rgb of 4 bytes each start at 0, 4, 8
        // and 12, and a field of 4 bytes with count 3 moves the next one by 12.
        at += static_cast<size_t>(h.fields[i].size) * static_cast<size_t>(h.fields[i].count);
    }
}

} // namespace

// Converts a body in which all fields of a point lie together. The arrays must have been sized for
// h.points already, as sizePointArrays does with the same withNormals. False means the body is too
// short or could not be read.
bool readPointRecords(const MappedFile& file, ByteReader& in, const CloudFileHeader& h, const PlaneLayout& layout,
                      CloudBuffers& out, bool withNormals, cv::Mat* colors)
{
    const int n = h.points;
    const uint64_t record = layout.pointRecord;
    // Dividing what remains avoids a product that a huge point count could overflow: 100 bytes
    // left and records of 16 admit 6 points. A negative count turns into a huge one here and is
    // refused too.
    if (record == 0 || static_cast<uint64_t>(n) > in.remaining() / record)
        return false;
    const auto offset = static_cast<uint64_t>(in.pos - file.data());
    // The reader moves behind the records before they are read, so it stands there even if the
    // read fails.
    in.skip(static_cast<size_t>(record * static_cast<uint64_t>(n)));
    size_t off[CloudFileHeader::kMaxFields];
    recordOffsets(h, off);
    float* pts = out.points.Data();
    float* nrm = (withNormals && h.posNx >= 0) ? out.normals.Data() : nullptr;
    unsigned char* px = colors != nullptr && h.posRgb >= 0 ? colors->ptr<unsigned char>() : nullptr;
    const int x = h.posX, nx = h.posNx, rgb = h.posRgb;
    // Pieces small enough to stay in cache while they are converted.
    constexpr size_t kPieceBytes = size_t(1) << 19;
    return file.forRecordPieces(offset, record, static_cast<size_t>(n), kPieceBytes, [&](size_t from, size_t to,
                                                                                         const char* body) {
        for (size_t i = from; i < to; ++i) {
            // body begins with record from, so the source counts from there while the outputs use
            // the index in the whole cloud. Pieces thus write to separate parts of the arrays.
            const char* r = body + record * (i - from);
            float* t = pts + 3 * static_cast<size_t>(i);
            for (int k = 0; k < 3; ++k)
                t[k] = loadReal(r + off[x + k], h.fields[x + k].size);
            if (nrm != nullptr) {
                float* m = nrm + 3 * static_cast<size_t>(i);
                for (int k = 0; k < 3; ++k)
                    m[k] = loadReal(r + off[nx + k], h.fields[nx + k].size);
            }
            if (px != nullptr)
                storeColorWords(r + off[rgb], 1, ColorWord::Pcd, 4, px + 4 * static_cast<size_t>(i));
        }
    });
}

// Tells whether a writer can take n colours from the array: 8-bit channels, at least minChannels
// and at most four of them. An array longer than n is accepted.
bool colorsUsable(const KIVNS::KivColorArray& colors, int n, int minChannels)
{
    const cv::Mat& m = colors.Mat();
    return m.depth() == CV_8U && colors.Length() >= n && m.channels() >= minChannels && m.channels() <= 4;
}

} // namespace kiv3dio
