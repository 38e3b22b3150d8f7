/*
 * Looks up elements by name and prepares one for reading. A request makes the element current,
 * copies the caller's types and offsets into the handle's own property descriptions and sets the
 * store flag beside each; ply_get_element then reads by these. The block for the remaining
 * properties is laid out from the same flags, so it is asked for after the requests.
 */
#include "PlyHandle.h"
#include "PlyItems.h"

#include <cstdio>

namespace kivply {

int PlyHandle::findElement(const std::string& name) const
{
    for (size_t e = 0; e < elements.size(); ++e) {
        if (elements[e].name == name)
            return static_cast<int>(e);
    }
    return -1;
}

std::optional<std::vector<PlyPropertyDesc>> ply_query_element(const PlyHandle& h, const std::string& element,
                                                               int* count)
{
    const int e = h.findElement(element);
    if (e < 0)
        return std::nullopt;
    *count = h.elements[static_cast<size_t>(e)].count;
    return h.elements[static_cast<size_t>(e)].props;
}

void ply_request_properties(PlyHandle& h, const std::string& element, const PlyPropertyDesc* props, int n)
{
    const int e = h.findElement(element);
    if (e < 0) {
        std::fprintf(stderr, "ply_request_properties: Can't find element '%s'\n", element.c_str());
        return;
    }
    h.current = e;
    PlyElementDesc& el = h.elements[static_cast<size_t>(e)];
    for (int i = 0; i < n; ++i) {
        const PlyPropertyDesc& want = props[i];
        bool found = false;
        for (size_t k = 0; k < el.props.size() && !found; ++k) {
            PlyPropertyDesc& p = el.props[k];
            if (p.name != want.name)
                continue;
            // Only the caller's side is taken over. The file's types and isList stay as the header
            // gave them, since they decide how the body is parsed.
            p.internalType = want.internalType;
            p.offset = want.offset;
            p.countInternal = want.countInternal;
            p.countOffset = want.countOffset;
            el.store[k] = 1;
            found = true;
        }
        if (!found)
            std::fprintf(stderr, "Warning:  Can't find property '%s' in element '%s'\n", want.name.c_str(),
                         element.c_str());
    }
}

void ply_request_property(PlyHandle& h, const std::string& element, const PlyPropertyDesc& prop)
{
    ply_request_properties(h, element, &prop, 1);
}

void ply_get_other_properties(PlyHandle& h, const std::string& element, int otherOffset)
{
    const int e = h.findElement(element);
    if (e < 0) {
        std::fprintf(stderr, "ply_get_other_properties: Can't find element '%s'\n", element.c_str());
        return;
    }
    h.current = e;
    PlyElementDesc& el = h.elements[static_cast<size_t>(e)];
    el.otherOffset = otherOffset;
    assign_other_offsets(el);
    bool unrequested = false;
    for (const char s : el.store)
        unrequested |= s == 0;
    // With every property requested there is nothing to put in a block; -1 makes ply_get_element
    // skip it and leave the record's address field alone.
    if (!unrequested)
        el.otherOffset = -1;
}

} // namespace kivply
