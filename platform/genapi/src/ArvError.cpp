/*
 * Maps Aravis error codes to GenICam exception types, with RuntimeException for the rest.
 */
#include "ArvError.h"

#include "GenICamException.h"

namespace KIVNS {

void ThrowArvError(GError* error, const std::string& nodeName)
{
    // Text, domain and code are copied out first because g_error_free also releases the message.
    const std::string text = "[" + nodeName + "] " + (error->message ? error->message : "error");
    const bool gcError = error->domain == arv_gc_error_quark();
    const int code = error->code;
    g_error_free(error);
    // Code numbers have meaning only within their domain, so an equal number from another domain
    // must not reach the switch.
    if (gcError) {
        switch (code) {
        case ARV_GC_ERROR_OUT_OF_RANGE:
        case ARV_GC_ERROR_INVALID_LENGTH:
            throw GenICam::OutOfRangeException(text, __FILE__, __LINE__);
        case ARV_GC_ERROR_READ_ONLY:
            throw GenICam::AccessException(text, __FILE__, __LINE__);
        case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
        case ARV_GC_ERROR_INVALID_SYNTAX:
            throw GenICam::InvalidArgumentException(text, __FILE__, __LINE__);
        case ARV_GC_ERROR_PROPERTY_NOT_DEFINED:
        case ARV_GC_ERROR_PVALUE_NOT_DEFINED:
        case ARV_GC_ERROR_INVALID_PVALUE:
        case ARV_GC_ERROR_NODE_NOT_FOUND:
            throw GenICam::PropertyException(text, __FILE__, __LINE__);
        default:
            break;
        }
    }
    throw GenICam::RuntimeException(text, __FILE__, __LINE__);
}

} // namespace KIVNS
