/*
 * Resizes the array's item storage in place.
 */
#include "KivVarArray.h"

namespace KIVNS {

void KivVarArray::SetSize(int size)
{
    // Unclamped, -1 would become a huge size_t.
    m_items.resize(size > 0 ? static_cast<size_t>(size) : 0);
}

} // namespace KIVNS
