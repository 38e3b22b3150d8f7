#pragma once

#include "MaterialLibrary.h"

#include <tiny_obj_loader.h>

#include <map>
#include <string>
#include <vector>

namespace kiv3dio {

// Material files are taken from beside the mesh file, and only when they
// are regular files: a name that reaches a device or a pipe would otherwise
// be read without end. Only their names and diffuse colours are kept: the
// loader's own record of a material takes a kilobyte and more.
class BesideMaterialReader : public tinyobj::MaterialReader {
public:
    BesideMaterialReader(std::string folder, MaterialLibrary& colours);

    bool loaded() const { return m_loaded; }

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>*, std::string*, std::string*) override;

private:
    std::string m_folder;
    MaterialLibrary& m_colours;
    bool m_loaded = false;
};

} // namespace kiv3dio
