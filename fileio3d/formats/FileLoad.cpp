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
}

FileLoad* FileLoad::current()
{
    return t_load;
}

} // namespace kiv3dio
