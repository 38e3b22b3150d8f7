#include "ArvFloatNode.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace KIVNS {

void ArvFloatNode::SetValue(double value, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    const double minimum = arv_gc_float_get_min(Float(), &error);
    Check(error);
    const double maximum = arv_gc_float_get_max(Float(), &error);
    Check(error);
    if (!std::isfinite(value) || value < minimum || value > maximum)
        throw GenICam::OutOfRangeException("Value = " + std::to_string(value) + " must be between Min = "
                                               + std::to_string(minimum) + " and Max = " + std::to_string(maximum)
                                               + " : " + m_name,
                                           __FILE__, __LINE__);
    arv_gc_float_set_value(Float(), value, &error);
    Check(error);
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
    const double value = GetValue(verify, ignoreCache);
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void ArvFloatNode::FromString(const GenApi::gcstring& text, bool verify)
{
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != last)
        throw GenICam::InvalidArgumentException("'" + text + "' is not a number for " + m_name, __FILE__, __LINE__);
    SetValue(value, verify);
}

} // namespace KIVNS
