/*
 * Reads and writes an integer feature through Aravis and converts it to and from text. A write
 * fetches minimum, maximum and increment, refuses a value that does not fit them, sets it and, on
 * request, compares what reads back. ToString chooses decimal or dotted bytes by the
 * representation, whereas FromString goes by the shape of the text alone and then uses SetValue,
 * so parsed values meet the same limits.
 */
#include "ArvIntegerNode.h"

#include <charconv>
#include <mutex>
#include <vector>

namespace KIVNS {

namespace {

bool parseInt(const std::string& text, int base, int64_t& out)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first == last)
        return false;
    const auto result = std::from_chars(first, last, out, base);
    // True only when the whole text was used. On false, out may already have changed: "12ab"
    // stores 12 and fails, so callers must test the result. A number too large for int64_t fails
    // as well.
    return result.ec == std::errc() && result.ptr == last;
}

// Dotted decimal bytes, most significant first; count parts exactly.
bool parseDotted(const std::string& text, size_t count, int64_t& out)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        // Empty parts are kept, so "1..2.3" yields four parts and then fails on the empty one,
        // which parseInt refuses.
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != count)
        return false;
    int64_t value = 0;
    for (const std::string& part : parts) {
        int64_t byte = 0;
        if (!parseInt(part, 10, byte) || byte < 0 || byte > 255)
            return false;
        value = (value << 8) | byte;
    }
    // Written only on success, so a failed attempt leaves out as it was.
    out = value;
    return true;
}

// Reverse of parseDotted: with count 4 the shifts are 24, 16, 8 and 0, so 3232235521 gives
// 192.168.0.1. Bytes above the lowest count are dropped.
std::string dotted(int64_t value, int count)
{
    std::string text;
    for (int i = count - 1; i >= 0; --i) {
        // The unsigned cast makes the shift fill with zeros for negative values too.
        text += std::to_string((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
        if (i)
            text += '.';
    }
    return text;
}

} // namespace

void ArvIntegerNode::SetValue(int64_t value, bool verify)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    const int64_t minimum = arv_gc_integer_get_min(Integer(), &error);
    Check(error);
    const int64_t maximum = arv_gc_integer_get_max(Integer(), &error);
    Check(error);
    const int64_t increment = arv_gc_integer_get_inc(Integer(), &error);
    Check(error);
    if (value < minimum || value > maximum)
        throw GenICam::OutOfRangeException("Value = " + std::to_string(value) + " must be between Min = "
                                               + std::to_string(minimum) + " and Max = " + std::to_string(maximum)
                                               + " : " + m_name,
                                           __FILE__, __LINE__);
    // Steps count from the minimum, not from zero: with minimum 16 and increment 8, 24 passes and
    // 20 is refused because 4 is left over. Testing increment > 1 first also avoids a division by
    // zero.
    if (increment > 1 && (value - minimum) % increment != 0)
        throw GenICam::OutOfRangeException("Value = " + std::to_string(value) + " must be a multiple of Inc = "
                                               + std::to_string(increment) + " above Min : " + m_name,
                                           __FILE__, __LINE__);
    arv_gc_integer_set_value(Integer(), value, &error);
    Check(error);
    // The comparison is skipped for a node that cannot be read. A mismatch is reported after the
    // write and does not restore the earlier value.
    if (verify && GenApi::IsReadable(GetAccessMode())) {
        const int64_t back = arv_gc_integer_get_value(Integer(), &error);
        Check(error);
        if (back != value)
            throw GenICam::RuntimeException("Value " + std::to_string(value) + " of " + m_name
                                                + " read back as " + std::to_string(back),
                                            __FILE__, __LINE__);
    }
    Written();
}

int64_t ArvIntegerNode::GetValue(bool, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckReadable();
    GError* error = nullptr;
    const int64_t value = arv_gc_integer_get_value(Integer(), &error);
    Check(error);
    return value;
}

int64_t ArvIntegerNode::GetMin()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const int64_t value = arv_gc_integer_get_min(Integer(), &error);
    Check(error);
    return value;
}

int64_t ArvIntegerNode::GetMax()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const int64_t value = arv_gc_integer_get_max(Integer(), &error);
    Check(error);
    return value;
}

int64_t ArvIntegerNode::GetInc()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const int64_t value = arv_gc_integer_get_inc(Integer(), &error);
    Check(error);
    // Callers get at least 1, so they can step or divide by the result.
    return value < 1 ? 1 : value;
}

GenApi::ERepresentation ArvIntegerNode::GetRepresentation()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    // The codes agree; Aravis's "undefined" is linear by default.
    const int representation = arv_gc_integer_get_representation(Integer());
    if (representation < GenApi::Linear || representation > GenApi::MACAddress)
        return GenApi::Linear;
    return static_cast<GenApi::ERepresentation>(representation);
}

GenApi::gcstring ArvIntegerNode::GetUnit() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    const char* unit = arv_gc_integer_get_unit(Integer());
    return unit ? unit : "";
}

GenApi::gcstring ArvIntegerNode::ToString(bool verify, bool ignoreCache)
{
    // Held over both calls so that the value and its representation come from one state; the calls
    // lock again, which the recursive mutex allows.
    std::lock_guard<GenApi::CLock> guard(Lock());
    const int64_t value = GetValue(verify, ignoreCache);
    switch (GetRepresentation()) {
    case GenApi::IPV4Address:
        return dotted(value, 4);
    case GenApi::MACAddress:
        return dotted(value, 6);
    default:
        return std::to_string(value);
    }
}

void ArvIntegerNode::FromString(const GenApi::gcstring& text, bool verify)
{
    int64_t value = 0;
    const bool parsed = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
                            ? parseInt(text.substr(2), 16, value)
                            : parseInt(text, 10, value) || parseDotted(text, 4, value) || parseDotted(text, 6, value);
    if (!parsed)
        throw GenICam::InvalidArgumentException("'" + text + "' is not an integer value for " + m_name, __FILE__,
                                                __LINE__);
    SetValue(value, verify);
}

} // namespace KIVNS
