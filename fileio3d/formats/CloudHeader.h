#pragma once

#include "MappedFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv3dio {

// Tokens of one header line: at most 30 tokens of at most 32 characters.
struct HeaderTokens {
    static constexpr int kSlots = 30;
    static constexpr int kTokenChars = 32;

    char text[kSlots][kTokenChars];
    unsigned char length[kSlots] = {};
    int count = 0;

    // Slots beyond the line read so far answer an empty token.
    std::string_view token(int i) const
    {
        return (i >= 0 && i < count) ? std::string_view(text[i], length[i]) : std::string_view();
    }
};

// Reads one header line, byte by byte, leaving the reader on the first byte
// of the next line. Comments ("#" first) give one empty token and carriage
// returns are dropped. False at end of input, for a token longer than 32
// characters and for a line of more than 30 tokens.
bool readHeaderLine(ByteReader& in, HeaderTokens& tokens);

struct CloudField {
    std::string name;
    char type = '\0';
    int size = 0;
    int count = 0;
};

// The header of a PCD, KPT or KTMT file.
struct CloudFileHeader {
    static constexpr int kMaxFields = 14;

    bool valid = false;
    bool seenSize = false, seenType = false, seenCount = false, seenWidth = false, seenHeight = false,
         seenViewpoint = false, seenPoints = false, seenFaces = false, seenData = false;
    CloudField fields[kMaxFields];
    int fieldCount = 0;
    int width = 0, height = 0, points = 0, faces = 0;
    int posX = -1, posNx = -1, posRgb = -1, posFa = -1, posFnx = -1, posFrgb = -1;
    bool binary = false;
    bool compressed = false;
    int compressionMode = 1;
    bool ascii = false;
    std::string version;
};

// Applies one header line to the header. False for a line that cannot be
// trusted: more than 14 fields, fewer SIZE/TYPE/COUNT values than fields,
// a count that is negative or not a number. withVersion lets VERSION lines
// count (KPT and KTMT).
bool applyHeaderLine(const HeaderTokens& tokens, CloudFileHeader& header, bool withVersion);

// Where each field's plane lies in a planar payload, after checking the
// fields the readers use.
struct PlaneLayout {
    uint64_t offset[CloudFileHeader::kMaxFields] = {};
    uint64_t total = 0;        // bytes of the whole payload
    uint64_t pointRecord = 0;  // bytes of one point in a point-major body
};

// Checks the header as the readers rely on it: "x" with "y" and "z" right
// after it, likewise the normal, face and face-normal groups; coordinate and
// normal fields of type F and size 4 or 8; colour and index fields of size
// 4; every field of size and count at least 1. Computes the plane offsets
// over all fields. False when the header cannot be trusted.
bool planeLayout(const CloudFileHeader& header, PlaneLayout& layout);

} // namespace kiv3dio
