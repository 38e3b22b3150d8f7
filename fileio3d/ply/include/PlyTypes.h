#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivply {

// Value types by code; 0 stands for a type name the library does not know.
enum PlyScalarType : int {
    PlyUnknown = 0,
    PlyChar = 1,
    PlyShort = 2,
    PlyInt = 3,
    PlyUchar = 4,
    PlyUshort = 5,
    PlyUint = 6,
    PlyFloat = 7,
    PlyDouble = 8,
};

// Body encodings.
enum PlyFileType : int {
    PlyAscii = 1,
    PlyBinaryBigEndian = 2,
    PlyBinaryLittleEndian = 3,
};

// The byte order of this machine in the terms of the file type.
constexpr int kPlyNativeType = PlyBinaryLittleEndian;

// A value, a list count or a list item that cannot be stored, read or
// written. The library never ends the process; its callers turn this into
// their status codes.
class PlyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PlyPropertyDesc {
    std::string name;
    int externalType = PlyUnknown; // in the file
    int internalType = PlyUnknown; // in the caller's record
    int offset = 0;                // of the field; for a list, of the item-array address
    int isList = 0;
    int countExternal = PlyUnknown;
    int countInternal = PlyUnknown;
    int countOffset = 0;
};

struct PlyElementDesc {
    std::string name;
    int count = 0;
    std::vector<PlyPropertyDesc> props;
    // 1 for a property the caller stores in its record.
    std::vector<char> store;
    int otherOffset = -1;
    int otherSize = 0;
};

// Bytes of a value of the type; 0 for an unknown code.
int ply_type_size(int type);
// Code of a type name or its sized name ("uchar", "uint8"); 0 when unknown.
int ply_type_code(const std::string& name);

} // namespace kivply
