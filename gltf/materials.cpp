/*
 * Maps MTL statements onto glTF metallic-roughness materials with every channel clamped to [0, 1],
 * and embeds PNG or JPEG texture files once per key, remembering each key's texture index, -1
 * included.
 */
#include "gltf/materials.h"

#include <algorithm>
#include <cmath>

namespace vintrax::gltf {
namespace {

float Unit(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

Material DefaultMaterial() {
    Material m;
    m.baseColor = {0.8f, 0.8f, 0.8f, 1};
    m.metallic = 0;
    m.roughness = 1;
    return m;
}

Material MaterialFromMtl(const obj::MtlMaterial& mtl) {
    Material m;
    m.name = mtl.name;
    const std::array<float, 3> kd = mtl.kd.value_or(std::array<float, 3>{1, 1, 1});
    // d wins over Tr: Tr 0.25 alone gives alpha 0.75.
    const float alpha = mtl.d ? *mtl.d : mtl.tr ? 1 - *mtl.tr : 1;
    m.baseColor = {Unit(kd[0]), Unit(kd[1]), Unit(kd[2]), Unit(alpha)};
    if (mtl.ke) m.emissive = {Unit((*mtl.ke)[0]), Unit((*mtl.ke)[1]), Unit((*mtl.ke)[2])};
    m.metallic = 0;
    // Ns 0 gives sqrt(2 / 2) = 1, and Ns 98 gives sqrt(2 / 100) ≈ 0.14; a negative Ns counts as 0.
    m.roughness = mtl.ns ? Unit(std::sqrt(2 / (std::max(*mtl.ns, 0.0f) + 2))) : 1;
    return m;
}

ImageKind ClassifyImage(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return ImageKind::kPng;
    if (bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return ImageKind::kJpeg;
    return ImageKind::kOther;
}

int TextureForFile(Model& model, TextureFiles& files, std::string_view key, std::string_view bytes) {
    // A known key returns its stored result, -1 included, and its bytes are not looked at, so a
    // non-image file is classified once.
    if (const auto found = files.find(key); found != files.end()) return found->second;
    const ImageKind kind = ClassifyImage(bytes);
    int texture = -1;
    if (kind != ImageKind::kOther) {
        model.images.push_back({kind == ImageKind::kPng ? "image/png" : "image/jpeg", std::string(bytes)});
        model.textures.push_back({static_cast<int>(model.images.size() - 1)});
        texture = static_cast<int>(model.textures.size() - 1);
    }
    files.emplace(std::string(key), texture);
    return texture;
}

}  // namespace vintrax::gltf
