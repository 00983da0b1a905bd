// Material library (.mtl) text: the statements a glTF material is made of.
// Plain data, header-usable without linking the OBJ library.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vintrax::obj {

struct MtlMaterial {
    std::string name;
    std::optional<std::array<float, 3>> kd;  // diffuse colour; `Kd g` is (g, g, g)
    std::optional<float> d;                  // dissolve: opacity
    std::optional<float> tr;                 // transparency, 1 - d by another name
    std::optional<std::array<float, 3>> ke;  // emission
    std::optional<float> ns;                 // specular exponent
    std::string mapKd;                       // diffuse texture file, options stripped
};

struct MtlLibrary {
    std::vector<MtlMaterial> materials;  // in file order; a repeated name repeats
    // What was read differently from how it is written: options of map_Kd that
    // are skipped, statements whose numbers could not be read.
    std::vector<std::string> notes;
};

// Reads newmtl, Kd, d, Tr, Ke, Ns and map_Kd; other statements, and any before
// the first newmtl, are ignored. Never throws for the text's sake: a statement
// it cannot read is left out with a note naming `path` and the line.
MtlLibrary ReadMtl(std::string_view text, std::string_view path);

}  // namespace vintrax::obj
