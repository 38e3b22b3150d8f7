// The PLY library on its own: value routines, header reading, records in
// every encoding, and the writer.
#include "PlyHandle.h"
#include "PlyItems.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <list>
#include <string>

using namespace kivply;

namespace {

// A named object, because the record routines take this value by address.
const int kNative = kPlyNativeType;

// The handle reads the bytes in place, so they live as long as the test.
std::unique_ptr<PlyHandle> header(const std::string& bytes)
{
    // The handle points into these bytes, so they must neither move nor die. A std::list never
    // relocates its elements when it grows; a vector would, and short strings carry their
    // characters inside the object.
    static std::list<std::string> kept;
    kept.push_back(bytes);
    return ply_read_header(kept.back().data(), kept.back().size());
}

// Describes where a value goes in memory and as what type. Callers add the count fields for a list
// and the file-side types for writing.
PlyPropertyDesc want(const char* name, int type, size_t offset)
{
    PlyPropertyDesc p;
    p.name = name;
    p.internalType = type;
    p.offset = static_cast<int>(offset);
    return p;
}

// Memory layout that the requested offsets point into. For a list, n receives the count and items
// the address of the values; other receives the address of the block with the properties not
// requested.
struct Rec {
    int32_t a;
    int32_t n;
    const int32_t* items;
    double b;
    const unsigned char* other;
};

} // namespace

TEST(PlyItems, AsciiItemsUseFewestDigitsThatReadBack)
{
    std::string out;
    // The value is passed as int, unsigned and double, and the type code picks which one is used.
    // The result is the number of characters added, here 4 for "0.5" and its trailing space.
    EXPECT_EQ(write_ascii_item(out, 0, 0, 0.5, PlyFloat), 4);
    write_ascii_item(out, -3, 0, 0, PlyInt);
    write_ascii_item(out, 0, 200, 0, PlyUchar);
    write_ascii_item(out, 0, 0, 1234.5678, PlyDouble);
    // Widened to double this is about 0.10000000149, but as a PlyFloat it only needs the digits
    // that restore the float.
    write_ascii_item(out, 0, 0, static_cast<double>(0.1f), PlyFloat);
    EXPECT_EQ(out, "0.5 -3 200 1234.5678 0.1 ");
    EXPECT_THROW(write_ascii_item(out, 0, 0, 0, 9), PlyError);
}

TEST(PlyItems, BinaryItemsFollowTheFileByteOrder)
{
    std::string out;
    const int native = 3;
    // 258 is 0x0102, so big endian gives 01 02 and little endian 02 01.
    write_binary_item(out, PlyBinaryBigEndian, 258, 258, 258, PlyShort, &native);
    write_binary_item(out, PlyBinaryLittleEndian, 258, 258, 258, PlyShort, &native);
    EXPECT_EQ(out, std::string("\x01\x02\x02\x01", 4));
    out.clear();
    // A PlyFloat is narrowed before writing: four bytes, those of 0.1f, not the eight of the
    // double.
    write_binary_item(out, PlyBinaryLittleEndian, 0, 0, 0.1, PlyFloat, &native);
    const float f = 0.1f;
    EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(&f), 4));
    EXPECT_THROW(write_binary_item(out, 3, 0, 0, 0, 0, &native), PlyError);
}

TEST(PlyItems, ScalarNamesAndStoredForms)
{
    std::string out;
    write_scalar_type(out, PlyUint);
    EXPECT_EQ(out, "uint");
    EXPECT_THROW(write_scalar_type(out, 9), PlyError);
    EXPECT_EQ(ply_type_code("uint8"), ply_type_code("uchar"));
    EXPECT_EQ(ply_type_code("flaot"), PlyUnknown);

    unsigned char bytes[8] = {};
    // Only the low byte is kept: 300 - 256 = 44.
    store_item(bytes, PlyUchar, 0, 300, 0);
    EXPECT_EQ(bytes[0], 44);
    store_item(bytes, PlyShort, -2, 0, 0);
    int16_t s = 0;
    std::memcpy(&s, bytes, 2);
    EXPECT_EQ(s, -2);
    EXPECT_THROW(store_item(bytes, 0, 0, 0, 0), PlyError);
}

TEST(PlyItems, OtherBlockPlacesLargestValuesFirst)
{
    PlyElementDesc el;
    PlyPropertyDesc x, red, idx, t;
    x.name = "x";
    x.externalType = PlyFloat;
    red.name = "red";
    red.externalType = PlyUchar;
    idx.name = "idx";
    idx.isList = 1;
    idx.countExternal = PlyUchar;
    idx.externalType = PlyInt;
    t.name = "t";
    t.externalType = PlyDouble;
    el.props = {x, red, idx, t};
    // None of the properties is marked as stored by the caller, so all four go into the block.
    el.store = {0, 0, 0, 0};
    assign_other_offsets(el);
    // The list's pointer takes bytes 0 to 7, the double 8 to 15, the float 16 to 19, red 20 and
    // the one-byte list count 21. Going from large to small needs no padding between them, and the
    // size stays 22 without rounding up.
    EXPECT_EQ(el.props[2].offset, 0);
    EXPECT_EQ(el.props[3].offset, 8);
    EXPECT_EQ(el.props[0].offset, 16);
    EXPECT_EQ(el.props[1].offset, 20);
    EXPECT_EQ(el.props[2].countOffset, 21);
    EXPECT_EQ(el.otherSize, 22);
}

TEST(PlyHeader, AcceptedAndRefusedHeaders)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Unknown lines and a missing end_header are tolerated, while a bad magic word, format, count
    // or property line is not. Counts are checked against the body: two float vertices need 8
    // bytes and "1234567" has 7. Records without properties take no bytes, yet five of them are
    // refused too.
    const Case cases[] = {
        {"ply\nformat binary_little_endian  1.0 \nend_header\n", true},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\n", true}, // no end_header
        {"ply\nformat ascii 1.0\n\nwhatever words\nend_header\n", true},
        {"ply\r\nformat ascii 1.0\r\nend_header\r\n", true},
        {"", false},
        {"\nformat ascii 1.0\nend_header\n", false},
        {"plyx\nformat ascii 1.0\nend_header\n", false},
        {"ply\nformat ascii 1.0 extra\nend_header\n", false},
        {"ply\nformat utf8 1.0\nend_header\n", false},
        {"ply\nelement vertex 0\nend_header\n", false}, // no format line
        {"ply\nformat ascii 1.0\nelement vertex\nend_header\n", false},
        {"ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", false},
        {"ply\nformat ascii 1.0\nelement vertex 99999999999\nend_header\n", false},
        {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", false},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float\nend_header\n", false},
        {"ply\nformat ascii 1.0\nelement face 0\nproperty list uchar vertex_indices\nend_header\n", false},
        // More records than the body can hold.
        {"ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nend_header\n1234567", false},
        {"ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\nend_header\n1\n", false},
        {"ply\nformat binary_little_endian 1.0\nelement vertex 5\nend_header\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header(c.text) != nullptr, c.accepted) << c.text;
}

TEST(PlyHeader, CommentsKeepTheirLineAndBodyStartsAfterEveryLineEnd)
{
    auto h = header("ply\nformat ascii 1.0\ncomment  two  words\tand tab\nobj_info x\nend_header\n");
    ASSERT_TRUE(h);
    ASSERT_EQ(h->comments.size(), 1u);
    // Leading blanks go, the double space inside stays, and the tab comes back as a space.
    EXPECT_EQ(h->comments[0], "two  words and tab");
    EXPECT_EQ(h->objInfo[0], "x");
    // The single body byte is itself a carriage return, so a reader that skips one line-end
    // character too many would lose it, above all after a bare "\r".
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        const std::string bytes = "ply\nformat binary_little_endian 1.0\nelement v 1\nproperty uchar a\nend_header"
                                + end + "\x0d";
        auto b = header(bytes);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->end - b->pos, 1);
        EXPECT_EQ(*b->pos, '\x0d');
    }
}

TEST(PlyRecords, BinaryValuesInBothByteOrders)
{
    for (const bool big : {true, false}) {
        std::string bytes = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian")
                          + " 1.0\nelement v 1\nproperty int16 a\nend_header\n";
        bytes += "\x01\x02";
        auto h = header(bytes);
        ASSERT_TRUE(h);
        const PlyPropertyDesc a = want("a", PlyInt, offsetof(Rec, a));
        ply_request_property(*h, "v", a);
        Rec r{};
        ASSERT_EQ(ply_get_element(*h, &r, &kNative), 0);
        // The bytes 01 02 read as 0x0102 = 258 or 0x0201 = 513, widened from int16 to the int
        // member.
        EXPECT_EQ(r.a, big ? 258 : 513);
        // One record was declared, so a further call reports the end with -1.
        EXPECT_EQ(ply_get_element(*h, &r, &kNative), -1);
    }
}

TEST(PlyRecords, AsciiListsAndOtherProperties)
{
    auto h = header("ply\nformat ascii 1.0\nelement f 3\nproperty list uchar int idx\nproperty double b\n"
                    "property float skip\nend_header\n0 2.5 7\n3 1 -2 3 0.25 8\n2 1\n");
    ASSERT_TRUE(h);
    PlyPropertyDesc idx = want("idx", PlyInt, offsetof(Rec, items));
    // A list needs a second target for its count, with its own type and offset.
    idx.countInternal = PlyInt;
    idx.countOffset = offsetof(Rec, n);
    const PlyPropertyDesc props[] = {idx, want("b", PlyDouble, offsetof(Rec, b))};
    ply_request_properties(*h, "f", props, 2);
    // Called after the requests, since it collects what they left over: here only the float named
    // skip.
    ply_get_other_properties(*h, "f", offsetof(Rec, other));
    Rec r{};
    ASSERT_EQ(ply_get_element(*h, &r, &kNative), 0);
    EXPECT_EQ(r.n, 0);
    // An empty list yields a null pointer, so n must be looked at before items.
    EXPECT_EQ(r.items, nullptr);
    EXPECT_EQ(r.b, 2.5);
    float skip = 0;
    // It is the only property in the block and so starts at byte 0.
    std::memcpy(&skip, r.other, 4);
    EXPECT_EQ(skip, 7.0f);
    ASSERT_EQ(ply_get_element(*h, &r, &kNative), 0);
    ASSERT_EQ(r.n, 3);
    EXPECT_EQ(r.items[1], -2);
    EXPECT_EQ(r.b, 0.25);
    // A list longer than its line fails the record.
    EXPECT_EQ(ply_get_element(*h, &r, &kNative), -1);
    EXPECT_EQ(ply_get_element(*h, &r, &kNative), -1);
}

TEST(PlyRecords, BadRecordsFailWithoutReadingPastTheBody)
{
    // Each header is accepted and the failure comes with the record. The first lacks the word for
    // b although only a is requested. The binary lists claim 255 and 2147483647 ints with two
    // bytes or one behind the count, so the claimed size must be checked against the body before
    // reading.
    const char* bodies[] = {
        // too few words; negative count; unknown value type
        "ply\nformat ascii 1.0\nelement f 1\nproperty int a\nproperty int b\nend_header\n1\n    \n",
        "ply\nformat ascii 1.0\nelement f 1\nproperty list char int a\nend_header\n-1 5 5\n",
        "ply\nformat ascii 1.0\nelement f 1\nproperty flaot a\nend_header\n1\n",
        "ply\nformat binary_little_endian 1.0\nelement f 1\nproperty list uchar int a\nend_header\n\xff\x01\x02",
        "ply\nformat binary_little_endian 1.0\nelement f 1\nproperty list uint int a\nproperty uchar b\n"
        "end_header\n\xff\xff\xff\x7f\x01",
        "ply\nformat binary_little_endian 1.0\nelement f 1\nproperty uchar b\nproperty flaot a\n"
        "end_header\n\x01\x02\x03\x04",
    };
    for (const char* body : bodies) {
        auto h = header(body);
        ASSERT_TRUE(h) << body;
        // Set up as a list target for every body; the header decides whether the property really
        // is a list.
        PlyPropertyDesc a = want("a", PlyInt, offsetof(Rec, items));
        a.countInternal = PlyInt;
        a.countOffset = offsetof(Rec, n);
        ply_request_property(*h, "f", a);
        Rec r{};
        EXPECT_EQ(ply_get_element(*h, &r, &kNative), -1) << body;
    }
}

TEST(PlyWriter, HeaderAndAsciiRecords)
{
    std::string file;
    // The sink receives the output in pieces and returns true for bytes it has taken.
    auto h = ply_create_writer([&](const char* b, size_t n) { file.append(b, n); return true; }, {"v", "f"},
                               PlyAscii);
    ASSERT_TRUE(h);
    const PlyPropertyDesc v[] = {want("b", PlyDouble, offsetof(Rec, b)), want("a", PlyInt, offsetof(Rec, a))};
    PlyPropertyDesc idx = want("idx", PlyInt, offsetof(Rec, items));
    idx.isList = 1;
    idx.countInternal = PlyInt;
    idx.countOffset = offsetof(Rec, n);
    // Copies, so that the file-side types can be set. The file follows this order, b before a, not
    // the order of the members in Rec.
    PlyPropertyDesc vv[2] = {v[0], v[1]};
    vv[0].externalType = PlyDouble;
    vv[1].externalType = PlyUchar;
    idx.externalType = PlyInt;
    idx.countExternal = PlyUchar;
    // All elements and comments must be given before ply_header_complete writes the header; after
    // that each element is selected by name before its records are put.
    ply_describe_element(*h, "v", 1, vv, 2);
    ply_describe_element(*h, "f", 1, &idx, 1);
    ply_append_comment(*h, "made here");
    ply_header_complete(*h);
    const int32_t items[] = {4, -5, 6};
    // One record serves both elements: v takes b and a from it, f takes n and items.
    Rec r{200, 3, items, 0.5, nullptr};
    ply_elements_setup(*h, "v");
    ply_put_record(*h, &r, &kNative);
    ply_elements_setup(*h, "f");
    ply_put_record(*h, &r, &kNative);
    // Flushed before the comparison, so that no output is still held back from the sink.
    ply_flush(*h);
    EXPECT_EQ(file, "ply\nformat ascii 1.0\ncomment made here\nelement v 1\nproperty double b\nproperty uchar a\n"
                    "element f 1\nproperty list uchar int idx\nend_header\n0.5 200 \n3 4 -5 6 \n");
    // Selecting an element that was not named when the writer was created throws.
    EXPECT_THROW(ply_elements_setup(*h, "g"), PlyError);
}

TEST(PlyWriter, RefusedBytesReachTheCaller)
{
    // This sink refuses all bytes, and the refusal must surface as a PlyError from the header
    // call.
    auto h = ply_create_writer([](const char*, size_t) { return false; }, {"v"}, 4);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->fileType, PlyBinaryLittleEndian);
    EXPECT_THROW(ply_header_complete(*h), PlyError);
    // Without a callable sink no writer is created; the result is null rather than an exception.
    EXPECT_FALSE(ply_create_writer(PlySink(), {"v"}, PlyAscii));
}

TEST(PlyRecords, LongLinesStayWhole)
{
    const std::string comment(10000, 'c');
    // The count type is ushort because 3000 does not fit a uchar. The record line grows to 13894
    // characters and must be read as one line, as must the 10000-character comment.
    std::string bytes = "ply\nformat ascii 1.0\ncomment " + comment
                      + "\nelement f 1\nproperty list ushort int idx\nend_header\n3000";
    for (int k = 0; k < 3000; ++k)
        bytes += " " + std::to_string(k);
    bytes += "\n";
    auto h = header(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->comments.at(0), comment);
    PlyPropertyDesc idx = want("idx", PlyInt, offsetof(Rec, items));
    idx.countInternal = PlyInt;
    idx.countOffset = offsetof(Rec, n);
    ply_request_property(*h, "f", idx);
    ply_get_other_properties(*h, "f", offsetof(Rec, other));
    // Every property is requested, so there is no block to hand out.
    EXPECT_EQ(h->elements[0].otherOffset, -1);
    Rec r{};
    ASSERT_EQ(ply_get_element(*h, &r, &kNative), 0);
    ASSERT_EQ(r.n, 3000);
    EXPECT_EQ(r.items[2999], 2999);
    // With no block to hand out the pointer keeps the null it was initialised with.
    EXPECT_EQ(r.other, nullptr);
}
