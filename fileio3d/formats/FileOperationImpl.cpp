#include "FileOperationImpl.h"

namespace kiv3dio {

unsigned char* FileOperationImpl::Scratch::sized(size_t n)
{
    if (size < n) {
        bytes.reset(new unsigned char[n]);
        size = n;
    }
    return bytes.get();
}

unsigned char* FileOperationImpl::payload(size_t n)
{
    return m_payload.sized(n);
}

unsigned char* FileOperationImpl::packed(size_t n)
{
    return m_packed.sized(n);
}

} // namespace kiv3dio
