/*
 * Copies never take over the source's buffer: a new object starts without it, and assignment
 * releases the target's own.
 */
#include "KivImageOperation.h"

namespace KIVNS {

KivImageOperation::KivImageOperation() = default;

KivImageOperation::~KivImageOperation() = default;

KivImageOperation::KivImageOperation(const KivImageOperation&) {}

KivImageOperation& KivImageOperation::operator=(const KivImageOperation& other)
{
    if (this != &other)
        m_buffer.release();
    return *this;
}

} // namespace KIVNS
