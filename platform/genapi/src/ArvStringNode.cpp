/*
 * Reads and writes a text feature under the map's lock. A write passes the access, length and
 * zero-byte checks before it reaches Aravis, is read back on request and is counted last.
 */
#include "ArvStringNode.h"

#include <mutex>

namespace KIVNS {

void ArvStringNode::SetValue(const GenApi::gcstring& value, bool verify)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    // With a maximum of 16, a text of 15 bytes passes and one of 16 throws; a maximum of 0 or less
    // sets no limit.
    const int64_t maximum = arv_gc_string_get_max_length(ARV_GC_STRING(m_node), &error);
    Check(error);
    // A string register keeps room for its terminating zero.
    if (maximum > 0 && static_cast<int64_t>(value.size()) >= maximum)
        throw GenICam::OutOfRangeException("Text of " + std::to_string(value.size()) + " bytes is too long for "
                                               + m_name + " (at most " + std::to_string(maximum - 1) + ")",
                                           __FILE__, __LINE__);
    // The text is handed on as a C string, which would end at the first zero byte and lose the
    // rest.
    if (value.find('\0') != std::string::npos)
        throw GenICam::InvalidArgumentException("Text for " + m_name + " holds a zero byte", __FILE__, __LINE__);
    arv_gc_string_set_value(ARV_GC_STRING(m_node), value.c_str(), &error);
    Check(error);
    // A write-only node cannot be read back, so it skips this. GetAccessMode locks again on the
    // same thread, so the map's lock must be re-entrant.
    if (verify && GenApi::IsReadable(GetAccessMode())) {
        const char* back = arv_gc_string_get_value(ARV_GC_STRING(m_node), &error);
        Check(error);
        if (value != (back ? back : ""))
            throw GenICam::RuntimeException("Value of " + m_name + " did not read back", __FILE__, __LINE__);
    }
    // Reached only when nothing threw, so a failed or mismatched write is not counted.
    Written();
}

// Both flags are ignored; the value is asked from Aravis on each call.
GenApi::gcstring ArvStringNode::GetValue(bool, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckReadable();
    GError* error = nullptr;
    const char* value = arv_gc_string_get_value(ARV_GC_STRING(m_node), &error);
    Check(error);
    return value ? value : "";
}

// Gives Aravis's own figure; SetValue accepts one byte less.
int64_t ArvStringNode::GetMaxLength()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const int64_t value = arv_gc_string_get_max_length(ARV_GC_STRING(m_node), &error);
    Check(error);
    return value;
}

GenApi::gcstring ArvStringNode::ToString(bool verify, bool ignoreCache) { return GetValue(verify, ignoreCache); }

void ArvStringNode::FromString(const GenApi::gcstring& value, bool verify) { SetValue(value, verify); }

} // namespace KIVNS
