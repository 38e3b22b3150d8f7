#pragma once

#include "KivBitmap.h"
#include "KivExport.h"

namespace KIVNS {

// Owner of one bitmap handle: the bitmap is deleted with the object.
class KIV_EXPORT KivBitmapObject {
public:
    KivBitmapObject() = default;
    explicit KivBitmapObject(long handle);
    KivBitmapObject(const KivBitmapObject&) = delete;
    KivBitmapObject& operator=(const KivBitmapObject&) = delete;
    ~KivBitmapObject();

    // Takes the handle over, deleting the bitmap held before.
    void Attach(long handle);
    // Gives the handle back without deleting it.
    long Detach();
    long Handle() const { return m_handle; }

    bool GetBitmap(KivBitmapInfo* info) const;
    // False when nothing was attached or the handle named no bitmap.
    bool DeleteObject();

private:
    long m_handle = 0;
};

} // namespace KIVNS
