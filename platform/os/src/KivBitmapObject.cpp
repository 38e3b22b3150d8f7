/*
 * Owns one bitmap handle, 0 meaning none, and deletes it on destruction or when another is
 * attached; Detach gives it up undeleted.
 */
#include "KivBitmapObject.h"

namespace KIVNS {

KivBitmapObject::KivBitmapObject(long handle) : m_handle(handle) {}

KivBitmapObject::~KivBitmapObject()
{
    DeleteObject();
}

void KivBitmapObject::Attach(long handle)
{
    // Attaching the handle already held would otherwise delete its bitmap.
    if (handle == m_handle)
        return;
    DeleteObject();
    m_handle = handle;
}

long KivBitmapObject::Detach()
{
    const long handle = m_handle;
    m_handle = 0;
    return handle;
}

bool KivBitmapObject::GetBitmap(KivBitmapInfo* info) const
{
    return KivGetBitmapInfo(m_handle, info);
}

bool KivBitmapObject::DeleteObject()
{
    const long handle = Detach();
    return KivDeleteBitmap(handle);
}

} // namespace KIVNS
