/*
 * Converts single values of the eight scalar types between memory, ascii text and the binary file
 * form, and lays out the block for unrequested properties. A value travels as int, unsigned and
 * double at once and the type code picks the form that is used, so a value read as one type can be
 * stored as another without a case for each pair.
 */
#include "PlyItems.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kivply {

namespace {

// The three tables are indexed by type code and must keep the order of PlyScalarType; entry 0
// fills the place of the unknown type.
const char* const kTypeNames[] = {"", "char", "short", "int", "uchar", "ushort", "uint", "float", "double"};
const char* const kSizedNames[] = {"", "int8", "int16", "int32", "uint8", "uint16", "uint32", "float32", "float64"};
const int kTypeSizes[] = {0, 1, 2, 4, 1, 2, 4, 4, 8};

bool validType(int type)
{
    return type >= PlyChar && type <= PlyDouble;
}

[[noreturn]] void badType(const char* routine, const char* what, int type)
{
    throw PlyError(std::string(routine) + ": bad " + what + " = " + std::to_string(type));
}

} // namespace

int ply_type_size(int type)
{
    return validType(type) ? kTypeSizes[type] : 0;
}

int ply_type_code(const std::string& name)
{
    for (int t = PlyChar; t <= PlyDouble; ++t) {
        if (name == kTypeNames[t])
            return t;
    }
    for (int t = PlyChar; t <= PlyDouble; ++t) {
        if (name == kSizedNames[t])
            return t;
    }
    return PlyUnknown;
}

void store_item(unsigned char* at, int type, int32_t i, uint32_t u, double d)
{
    switch (type) {
    case PlyChar: {
        // Only the low bits are kept, without saturation: an int value of 300 is stored as 44.
        const auto v = static_cast<int8_t>(i);
        std::memcpy(at, &v, 1);
        break;
    }
    case PlyShort: {
        const auto v = static_cast<int16_t>(i);
        std::memcpy(at, &v, 2);
        // Copied as bytes, here and in the other cases, because the address need not be aligned to
        // the type.
        break;
    }
    case PlyInt:
        std::memcpy(at, &i, 4);
        break;
    case PlyUchar: {
        const auto v = static_cast<uint8_t>(u);
        std::memcpy(at, &v, 1);
        break;
    }
    case PlyUshort: {
        const auto v = static_cast<uint16_t>(u);
        std::memcpy(at, &v, 2);
        break;
    }
    case PlyUint:
        std::memcpy(at, &u, 4);
        break;
    case PlyFloat: {
        const auto v = static_cast<float>(d);
        std::memcpy(at, &v, 4);
        break;
    }
    case PlyDouble:
        std::memcpy(at, &d, 8);
        break;
    default:
        badType("store_item", "type", type);
    }
}

void get_stored_item(const unsigned char* at, int type, int32_t* i, uint32_t* u, double* d)
{
    switch (type) {
    // The unsigned form goes by way of the int, so a char of -1 gives 4294967295 there and -1 in
    // the other two.
    case PlyChar: {
        int8_t v;
        std::memcpy(&v, at, 1);
        *i = v;
        *u = static_cast<uint32_t>(*i);
        *d = *i;
        break;
    }
    case PlyShort: {
        int16_t v;
        std::memcpy(&v, at, 2);
        *i = v;
        *u = static_cast<uint32_t>(*i);
        *d = *i;
        break;
    }
    case PlyInt:
        std::memcpy(i, at, 4);
        *u = static_cast<uint32_t>(*i);
        *d = *i;
        break;
    case PlyUchar: {
        uint8_t v;
        std::memcpy(&v, at, 1);
        *u = v;
        *i = static_cast<int32_t>(*u);
        *d = *u;
        break;
    }
    case PlyUshort: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        *u = v;
        *i = static_cast<int32_t>(*u);
        *d = *u;
        break;
    }
    // A value above INT32_MAX turns negative in the int form only: 4294967295 gives -1 there, and
    // itself as unsigned and double.
    case PlyUint:
        std::memcpy(u, at, 4);
        *i = static_cast<int32_t>(*u);
        *d = *u;
        break;
    // Only the double is set here; the integer forms of both floating types follow after the
    // switch.
    case PlyFloat: {
        float v;
        std::memcpy(&v, at, 4);
        *d = v;
        break;
    }
    case PlyDouble:
        std::memcpy(d, at, 8);
        break;
    default:
        badType("get_stored_item", "type", type);
    }
    // An unguarded cast of a double that does not fit is undefined. 3e9 gives INT32_MAX and
    // 3000000000, -2.7 gives -2 and 0, and NaN gives 0 twice.
    if (type == PlyFloat || type == PlyDouble) {
        // Truncation toward zero, saturated where the value does not fit.
        const double t = *d;
        *i = !(t == t) ? 0 : t <= -2147483648.0 ? INT32_MIN : t >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
        *u = !(t > -1.0) ? 0u : t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
    }
}

int write_ascii_item(std::string& out, int32_t i, uint32_t u, double d, int type)
{
    // The longest text is a double of 24 characters, which leaves room for the blank.
    char buf[40];
    std::to_chars_result r{};
    switch (type) {
    case PlyChar:
    case PlyShort:
    case PlyInt:
        r = std::to_chars(buf, buf + sizeof buf, i);
        break;
    case PlyUchar:
    case PlyUshort:
    case PlyUint:
        r = std::to_chars(buf, buf + sizeof buf, u);
        break;
    case PlyFloat:
        // The cast selects the float overload: 0.1f is written as 0.1, not as the longer digits of
        // its double.
        r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
        break;
    case PlyDouble:
        r = std::to_chars(buf, buf + sizeof buf, d);
        break;
    default:
        badType("write_ascii_item", "type", type);
    }
    *r.ptr++ = ' ';
    out.append(buf, r.ptr);
    return static_cast<int>(r.ptr - buf);
}

void write_binary_item(std::string& out, int fileType, int32_t i, uint32_t u, double d, int type, const int* native)
{
    unsigned char bytes[8];
    if (!validType(type))
        badType("write_binary_item", "type", type);
    store_item(bytes, type, i, u, d);
    const int n = kTypeSizes[type];
    // store_item leaves the bytes in memory order. On a little endian machine the ushort 258 is 02
    // 01 and becomes 01 02 for a big endian file.
    if (fileType != *native && n > 1)
        std::reverse(bytes, bytes + n);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

void write_scalar_type(std::string& out, int type)
{
    if (!validType(type))
        badType("write_scalar_type", "data code", type);
    out += kTypeNames[type];
}

void assign_other_offsets(PlyElementDesc& element)
{
    int size = 0;
    for (size_t k = 0; k < element.props.size(); ++k) {
        if (element.store[k])
            continue;
        // Unrequested properties keep the file's types in memory, so the rounds below can go by
        // the internal types.
        element.props[k].internalType = element.props[k].externalType;
        element.props[k].countInternal = element.props[k].countExternal;
    }
    // For uchar a, float b and a list c with a uchar count, round 8 puts the address of c at 0,
    // round 4 puts b at 8, and round 1 puts a at 12 and the count of c at 13, giving size 14. An
    // unknown type has size 0, matches no round and takes no room.
    for (const int round : {8, 4, 2, 1}) {
        for (size_t k = 0; k < element.props.size(); ++k) {
            if (element.store[k])
                continue;
            PlyPropertyDesc& p = element.props[k];
            if (p.isList) {
                if (round == 8) {
                    p.offset = size;
                    size += 8;
                }
                if (round == ply_type_size(p.countInternal)) {
                    p.countOffset = size;
                    size += round;
                }
            } else if (round == ply_type_size(p.internalType)) {
                p.offset = size;
                size += round;
            }
        }
    }
    element.otherSize = size;
}

} // namespace kivply
