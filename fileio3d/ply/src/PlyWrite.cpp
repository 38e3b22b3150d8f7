/*
 * Writes a PLY file through a caller's sink: text and binary items gather in the handle's
 * `pending` string, and ply_flush passes them on. The elements are named at creation and then
 * described, and comments are added, before ply_header_complete writes the header from them.
 * Records follow the header, each for the element that ply_elements_setup chose last. A missing
 * sink gives a null handle, while later errors are thrown as PlyError.
 */
#include "PlyHandle.h"
#include "PlyItems.h"

#include <cstring>

namespace kivply {

namespace {

// Pending bytes go to the sink in pieces of about this size.
constexpr size_t kFlushSize = size_t(1) << 20;

PlyElementDesc& elementOf(PlyHandle& h, const std::string& name, const char* routine)
{
    const int e = h.findElement(name);
    if (e < 0)
        throw PlyError(std::string(routine) + ": can't find element '" + name + "'");
    return h.elements[static_cast<size_t>(e)];
}

const unsigned char* loadAddress(const unsigned char* at)
{
    const unsigned char* address = nullptr;
    // The bytes at `at` are themselves a pointer inside a caller's record; memcpy reads it
    // whatever its alignment.
    std::memcpy(&address, at, sizeof address);
    return address;
}

// The value passes through i, u and d, so its type in memory and its type in the file may differ.
// Only the binary branch needs `native`.
void putItem(PlyHandle& h, const unsigned char* at, int internalType, int externalType, const int* native)
{
    int32_t i = 0;
    uint32_t u = 0;
    double d = 0.0;
    get_stored_item(at, internalType, &i, &u, &d);
    if (h.fileType == PlyAscii)
        write_ascii_item(h.pending, i, u, d, externalType);
    else
        write_binary_item(h.pending, h.fileType, i, u, d, externalType, native);
}

} // namespace

std::unique_ptr<PlyHandle> ply_create_writer(PlySink sink, const std::vector<std::string>& elements, int fileType)
{
    if (!sink)
        return nullptr;
    auto h = std::make_unique<PlyHandle>();
    h->sink = std::move(sink);
    // Type 4 becomes little-endian binary here, so later code meets a single value for it. Other
    // values are kept as they are, and ply_header_complete throws on one it doesn't know.
    h->fileType = fileType == 4 ? PlyBinaryLittleEndian : fileType;
    h->version = 1.0f;
    for (const std::string& name : elements) {
        PlyElementDesc el;
        el.name = name;
        h->elements.push_back(std::move(el));
    }
    return h;
}

// Replaces any earlier description of the element. `count` goes into the header ahead of the
// records, so it must be known by now.
void ply_describe_element(PlyHandle& h, const std::string& element, int count, const PlyPropertyDesc* props, int n)
{
    PlyElementDesc& el = elementOf(h, element, "ply_describe_element");
    el.count = count;
    el.props.assign(props, props + n);
    // Marks each property as lying in the record itself; ply_put_record looks for one marked 0
    // behind the pointer at otherOffset.
    el.store.assign(static_cast<size_t>(n), 1);
}

void ply_append_comment(PlyHandle& h, const std::string& text)
{
    h.comments.push_back(text);
}

void ply_append_obj_info(PlyHandle& h, const std::string& text)
{
    h.objInfo.push_back(text);
}

void ply_header_complete(PlyHandle& h)
{
    std::string& out = h.pending;
    out += "ply\n";
    switch (h.fileType) {
    case PlyAscii:
        out += "format ascii 1.0\n";
        break;
    case PlyBinaryBigEndian:
        out += "format binary_big_endian 1.0\n";
        break;
    case PlyBinaryLittleEndian:
        out += "format binary_little_endian 1.0\n";
        break;
    default:
        throw PlyError("ply_header_complete: bad file type = " + std::to_string(h.fileType));
    }
    for (const std::string& c : h.comments)
        out += "comment " + c + "\n";
    for (const std::string& c : h.objInfo)
        out += "obj_info " + c + "\n";
    for (const PlyElementDesc& el : h.elements) {
        out += "element " + el.name + " " + std::to_string(el.count) + "\n";
        for (const PlyPropertyDesc& p : el.props) {
            // A list names two types, that of its count and then that of its items; a scalar names
            // one.
            if (p.isList) {
                out += "property list ";
                write_scalar_type(out, p.countExternal);
                out += ' ';
            } else {
                out += "property ";
            }
            write_scalar_type(out, p.externalType);
            out += " " + p.name + "\n";
        }
    }
    out += "end_header\n";
    ply_flush(h);
}

void ply_elements_setup(PlyHandle& h, const std::string& element)
{
    const int e = h.findElement(element);
    if (e < 0)
        throw PlyError("ply_elements_setup: can't find element '" + element + "'");
    h.current = e;
}

void ply_put_record(PlyHandle& h, const void* record, const int* native)
{
    if (h.current < 0)
        throw PlyError("ply_put_record: no element set up");
    const PlyElementDesc& el = h.elements[static_cast<size_t>(h.current)];
    const auto* rec = static_cast<const unsigned char*>(record);
    for (size_t k = 0; k < el.props.size(); ++k) {
        const PlyPropertyDesc& p = el.props[k];
        const unsigned char* base = el.store[k] ? rec : loadAddress(rec + el.otherOffset);
        if (!p.isList) {
            putItem(h, base + p.offset, p.internalType, p.externalType, native);
            continue;
        }
        int32_t i = 0;
        uint32_t u = 0;
        double d = 0.0;
        get_stored_item(base + p.countOffset, p.countInternal, &i, &u, &d);
        putItem(h, base + p.countOffset, p.countInternal, p.countExternal, native);
        const bool signedCount = p.countInternal >= PlyChar && p.countInternal <= PlyInt;
        // A 32-bit unsigned count can exceed int: 4294967295 would turn into -1, so the loop
        // counts in long long. A count of zero or less writes no items.
        const long long count = signedCount ? i : static_cast<long long>(u);
        // For a list, the field at p.offset holds a pointer to the items, not the items: with a
        // 4-byte type and a count of 3 they are read at bytes 0, 4 and 8 from it.
        const unsigned char* items = loadAddress(base + p.offset);
        const int size = ply_type_size(p.internalType);
        for (long long n = 0; n < count; ++n)
            putItem(h, items + n * size, p.internalType, p.externalType, native);
    }
    if (h.fileType == PlyAscii)
        h.pending += '\n';
    // Tested between records only, so a piece may pass 1048576 bytes by part of a record. A
    // smaller remainder waits for a later ply_flush.
    if (h.pending.size() >= kFlushSize)
        ply_flush(h);
}

void ply_flush(PlyHandle& h)
{
    if (!h.pending.empty() && !h.sink(h.pending.data(), h.pending.size())) {
        // Dropped before the throw, so a later flush can't send the same bytes again.
        h.pending.clear();
        throw PlyError(h.fileType == PlyAscii ? "PLY ERROR: fprintf() failed -- aborting."
                                              : "PLY ERROR: fwrite() failed -- aborting.");
    }
    h.pending.clear();
}

} // namespace kivply
