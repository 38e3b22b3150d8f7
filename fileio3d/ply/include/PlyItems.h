#pragma once

#include "PlyTypes.h"

#include <cstdint>
#include <string>

namespace kivply {

// Stores the value at the address in the memory form of the type: codes 1
// to 3 from the int value, 4 to 6 from the unsigned value, 7 and 8 from the
// double. PlyError for a code outside 1 to 8.
void store_item(unsigned char* at, int type, int32_t i, uint32_t u, double d);

// Reads a value stored in the memory form of the type in all three forms.
void get_stored_item(const unsigned char* at, int type, int32_t* i, uint32_t* u, double* d);

// Appends the value as text and one blank; floats and doubles are written
// with the fewest digits that read back as the same value. Returns the
// number of characters appended.
int write_ascii_item(std::string& out, int32_t i, uint32_t u, double d, int type);

// Appends the bytes of the value in the type's file form, reversed when the
// file type differs from *native.
void write_binary_item(std::string& out, int fileType, int32_t i, uint32_t u, double d, int type,
                       const int* native);

// Appends the header name of the type.
void write_scalar_type(std::string& out, int type);

// Gives every property the caller does not store a place in the element's
// other-properties block, largest values first so that each is aligned to
// its size, and sets the block's size.
void assign_other_offsets(PlyElementDesc& element);

} // namespace kivply
