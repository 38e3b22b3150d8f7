/*
 * Reads and writes a floating-point feature through Aravis, with the node lock held around the
 * device calls. A write compares the value with limits fetched at that moment and reaches the
 * device only when it fits. Text conversion uses to_chars and from_chars, so it does not depend on
 * the locale, and text input ends in SetValue with its range check.
 */
#include "ArvFloatNode.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace KIVNS {

namespace {

// The shortest text that reads back as the same number, without an
// exponent where the number has few enough digits to be read as written.
std::string shortest(double value)
{
    char text[64];
    const double magnitude = std::fabs(value);
    // The default form picks the shorter notation, so 5000000 would become 5e+06; fixed form keeps
    // 5000000. Outside the range, 1e15 gives 1e+15. NaN and infinity fail these comparisons and
    // take the default form, which matters for the error text in SetValue.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e15);
    const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

// The flag is unused: the value is not read back and compared.
void ArvFloatNode::SetValue(double value, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    const double minimum = arv_gc_float_get_min(Float(), &error);
    Check(error);
    const double maximum = arv_gc_float_get_max(Float(), &error);
    Check(error);
    // The finite test is needed because NaN compares false with both limits and would otherwise
    // pass.
    if (!std::isfinite(value) || value < minimum || value > maximum)
        throw GenICam::OutOfRangeException("Value = " + shortest(value) + " must be between Min = "
                                               + shortest(minimum) + " and Max = " + shortest(maximum)
                                               + " : " + m_name,
                                           __FILE__, __LINE__);
    arv_gc_float_set_value(Float(), value, &error);
    Check(error);
    Written();
}

double ArvFloatNode::GetValue(bool, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckReadable();
    GError* error = nullptr;
    const double value = arv_gc_float_get_value(Float(), &error);
    Check(error);
    return value;
}

double ArvFloatNode::GetMin()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const double value = arv_gc_float_get_min(Float(), &error);
    Check(error);
    return value;
}

double ArvFloatNode::GetMax()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const double value = arv_gc_float_get_max(Float(), &error);
    Check(error);
    return value;
}

GenApi::ERepresentation ArvFloatNode::GetRepresentation()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    const int representation = arv_gc_float_get_representation(Float());
    // A code outside the GenApi range must not be cast to the enum; it falls back to a plain
    // number.
    if (representation < GenApi::Linear || representation > GenApi::MACAddress)
        return GenApi::PureNumber;
    return static_cast<GenApi::ERepresentation>(representation);
}

GenApi::gcstring ArvFloatNode::GetUnit() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    const char* unit = arv_gc_float_get_unit(Float());
    return unit ? unit : "";
}

GenApi::gcstring ArvFloatNode::ToString(bool verify, bool ignoreCache)
{
    return shortest(GetValue(verify, ignoreCache));
}

void ArvFloatNode::FromString(const GenApi::gcstring& text, bool verify)
{
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, value);
    // The whole text must be consumed: "1,5" stops at the comma and is refused, as are leading
    // spaces. "inf" and "nan" do parse, and SetValue then rejects them as not finite.
    if (text.empty() || result.ec != std::errc() || result.ptr != last)
        throw GenICam::InvalidArgumentException("'" + text + "' is not a number for " + m_name, __FILE__, __LINE__);
    SetValue(value, verify);
}

} // namespace KIVNS
