#include "BesideMaterialReader.h"

#include "MappedFile.h"

#include <utility>

namespace kiv3dio {

BesideMaterialReader::BesideMaterialReader(std::string folder, MaterialLibrary& colours)
    : m_folder(std::move(folder)), m_colours(colours)
{
}

bool BesideMaterialReader::operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                                      std::map<std::string, int>*, std::string*, std::string*)
{
    MappedFile mapped;
    if (!mapped.open(m_folder + name, false))
        return false;
    m_colours.read(mapped);
    m_loaded = true;
    // The loader wants at least one material back for a file it took;
    // faces find theirs by name in the colours kept here.
    if (materials->empty())
        materials->emplace_back();
    return true;
}

} // namespace kiv3dio
