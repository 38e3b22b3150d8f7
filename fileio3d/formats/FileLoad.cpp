/*
 * Loads nest as a per-thread stack linked through m_outer, so they must end in reverse order of
 * starting, on the same thread.
 */
#include "FileLoad.h"

namespace kiv3dio {

namespace {

thread_local FileLoad* t_load = nullptr;

} // namespace

FileLoad::FileLoad() : m_outer(t_load)
{
    t_load = this;
}

FileLoad::~FileLoad()
{
    t_load = m_outer;
    if (m_outer == nullptr)
        return;
    if (m_torn.load())
        m_outer->m_torn = true;
    if (m_changed.load())
        m_outer->m_changed = true;
}

FileLoad* FileLoad::current()
{
    return t_load;
}

} // namespace kiv3dio
