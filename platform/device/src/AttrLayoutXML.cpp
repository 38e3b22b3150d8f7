/*
 * Keeps a description and its suffix, moved in at construction; the getters return references that
 * live as long as the object.
 */
#include "AttrLayoutXML.h"

namespace DeviceLogic {

AttrLayoutXML::AttrLayoutXML(std::string content, std::string suffix)
    : m_content(std::move(content)), m_suffix(std::move(suffix))
{
}

const std::string& AttrLayoutXML::GetSuffix() const { return m_suffix; }

const std::string& AttrLayoutXML::GetContent() const { return m_content; }

} // namespace DeviceLogic
