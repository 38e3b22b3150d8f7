#include "WrittenLine.h"

#include <utility>

using namespace KIVNS;

namespace kiv3dio {

WrittenLine::WrittenLine(const Kiv3DShape& shape)
{
    shape.Get3DLine(from, through, type);
    if (type == KIV_3D_LINE_RAY_REVERSED)
        std::swap(from, through);
}

bool WrittenLine::placeless() const
{
    return (type == KIV_3D_LINE_INFINITE || type == KIV_3D_LINE_RAY || type == KIV_3D_LINE_RAY_REVERSED)
           && from == through;
}

} // namespace kiv3dio
