/*
 * Passes GenApi's lock calls to a mutex; Lock waits, TryLock does not.
 */
#include "INodeMap.h"

namespace GenApi {

CLock::CLock() = default;
CLock::~CLock() = default;

bool CLock::Lock()
{
    m_mutex.lock();
    return true;
}

void CLock::Unlock() { m_mutex.unlock(); }

bool CLock::TryLock() { return m_mutex.try_lock(); }

} // namespace GenApi
