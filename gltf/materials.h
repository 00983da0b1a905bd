// Materials of a material library as glTF materials, and the images their
// diffuse maps embed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "gltf/model.h"
#include "obj/mtl.h"

namespace vintrax::gltf {

// What faces without a material are drawn with.
Material DefaultMaterial();

// Kd as base colour and Ke as emission, clamped to [0, 1]; alpha d, else
// 1 - Tr, else 1; not metallic; roughness sqrt(2 / (Ns + 2)), the
// Blinn-Phong exponent's usual match, clamped to [0, 1], or 1 without Ns.
// No texture: see TextureForFile.
Material MaterialFromMtl(const obj::MtlMaterial& mtl);

enum class ImageKind { kPng, kJpeg, kOther };

// By the file's signature, not its name.
ImageKind ClassifyImage(std::string_view bytes);

// Textures made so far, by the caller's key for their file (-1: not an image
// glTF embeds).
using TextureFiles = std::map<std::string, int, std::less<>>;

// The texture showing `bytes`, the contents of the file `key`, embedded in the
// model the first time the key is seen, reused after; -1 when they are neither
// PNG nor JPEG (the caller says so in a note). A caller may look the key up in
// `files` first to spare reading the file again.
int TextureForFile(Model& model, TextureFiles& files, std::string_view key, std::string_view bytes);

}  // namespace vintrax::gltf
