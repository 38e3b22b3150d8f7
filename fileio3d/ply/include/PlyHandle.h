#pragma once

#include "PlyTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivply {

// Receives the bytes of a written file in order; false when they could not
// be kept.
using PlySink = std::function<bool(const char* bytes, size_t n)>;

// One PLY file being read from its bytes or written to a sink. Item arrays
// of lists and other-properties blocks of read records belong to the handle
// and stay valid until the next record is read.
class PlyHandle {
public:
    PlyHandle() = default;
    PlyHandle(const PlyHandle&) = delete;
    PlyHandle& operator=(const PlyHandle&) = delete;

    int fileType = 0;
    float version = 0.0f;
    std::vector<PlyElementDesc> elements;
    std::vector<std::string> comments;
    std::vector<std::string> objInfo;
    int current = -1;

    // Index of the element of that name, -1 when there is none.
    int findElement(const std::string& name) const;

    // Reading.
    const char* pos = nullptr;
    const char* end = nullptr;
    // Whether the header was closed by "end_header"; a reader that must
    // refuse a header cut off short looks here.
    bool headerEnded = false;
    // The last header line read and its first words, valid while the bytes
    // are.
    std::string_view line;
    std::vector<std::string_view> lineWords;
    // One buffer per list property of the current element, and the block.
    std::vector<std::vector<unsigned char>> listItems;
    std::vector<unsigned char> otherBlock;

    // Writing.
    PlySink sink;
    std::string pending;
};

// Reads the header from the bytes of a whole file. Null when the header is
// refused: no "ply" line, a malformed "format", "element" or "property"
// line, no "format" line, or record counts that the body cannot hold.
std::unique_ptr<PlyHandle> ply_read_header(const char* bytes, size_t size);

// Copies of the element's property descriptions with its record count;
// nothing when the file has no element of that name.
std::optional<std::vector<PlyPropertyDesc>> ply_query_element(const PlyHandle& h, const std::string& element,
                                                               int* count);

// Makes the element current and marks the named properties as stored by the
// caller; names the element lacks are warned about and passed over.
void ply_request_properties(PlyHandle& h, const std::string& element, const PlyPropertyDesc* props, int n);
void ply_request_property(PlyHandle& h, const std::string& element, const PlyPropertyDesc& prop);

// Makes the element current and gives its unrequested properties a block
// whose address the record holds at otherOffset.
void ply_get_other_properties(PlyHandle& h, const std::string& element, int otherOffset);

// Reads the next record of the current element into the record; -1 when it
// cannot be read (end of body, a short line, a bad word, an unknown type, a
// list longer than the rest of the body).
int ply_get_element(PlyHandle& h, void* record, const int* native);

// Ascii bodies read on all cores: the caller cuts the body into bands that
// each begin at a line start and reads each band with these, which touch
// nothing of the handle.

// Whether the records of the current element can be read that way: an
// ascii body, and every property, and every list's count, of a known type;
// every record is then one line.
bool ply_ascii_lines_fit(const PlyHandle& h);

// Lines in [begin, end) as an ascii body splits them (a line feed, a
// carriage return, or both, ends one), counting a last line without an end.
unsigned long long ply_count_ascii_lines(const char* begin, const char* end);

// Where the line count lines after the one at begin starts, or end.
const char* ply_skip_ascii_lines(const char* begin, const char* end, unsigned long long count);

// Reads count records of the current element from the lines that start at
// begin, as ply_get_element would: take(k, record) gets the k-th of them in
// a zeroed record of recordSize bytes, the requested properties stored in
// it; the items of its lists stay valid until take returns. Returns where
// the line after the last record starts, or null when a record cannot be
// read.
using PlyRecordSink = std::function<void(unsigned long long k, const unsigned char* record)>;
const char* ply_read_ascii_lines(const PlyHandle& h, const char* begin, const char* end, unsigned long long count,
                                 size_t recordSize, const PlyRecordSink& take);

// A handle that writes to the sink. Type 4 is taken as binary little endian.
std::unique_ptr<PlyHandle> ply_create_writer(PlySink sink, const std::vector<std::string>& elements, int fileType);
void ply_describe_element(PlyHandle& h, const std::string& element, int count, const PlyPropertyDesc* props, int n);
void ply_append_comment(PlyHandle& h, const std::string& text);
void ply_append_obj_info(PlyHandle& h, const std::string& text);
// Writes the header. PlyError when the sink refuses it.
void ply_header_complete(PlyHandle& h);
void ply_elements_setup(PlyHandle& h, const std::string& element);
// Writes one record of the current element. PlyError for a bad type or when
// the sink refuses the bytes.
void ply_put_record(PlyHandle& h, const void* record, const int* native);
// Hands what is still pending to the sink; PlyError when refused.
void ply_flush(PlyHandle& h);

} // namespace kivply
