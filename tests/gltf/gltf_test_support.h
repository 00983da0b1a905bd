// Reading written files back with tinygltf, and a PNG to embed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tiny_gltf.h>
#include <vector>

namespace vintrax::gltf::test {

// Images are left undecoded unless asked for: most tests embed bytes that only
// stand for an image.
inline bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                               int, void*) {
    // Returning true reports the image as loaded, so tinygltf keeps the raw bytes and does not
    // fail on bytes that are not a real image.
    return true;
}

// Parses a binary glTF held in memory. Throws std::runtime_error with tinygltf's message when the
// load fails or reports an error. Warnings are ignored. The size is narrowed to unsigned int
// because that is the type the loader takes.
inline tinygltf::Model LoadGlb(const std::string& bytes, bool decodeImages = false) {
    tinygltf::TinyGLTF loader;
    if (!decodeImages) loader.SetImageLoader(KeepImageUndecoded, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const bool ok =
        loader.LoadBinaryFromMemory(&model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned int>(bytes.size()));
    if (!ok || !error.empty()) throw std::runtime_error("tinygltf: " + error);
    return model;
}

// Same as LoadGlb but for the JSON form, passing an empty base directory.
inline tinygltf::Model LoadGltf(const std::string& text, bool decodeImages = false) {
    tinygltf::TinyGLTF loader;
    if (!decodeImages) loader.SetImageLoader(KeepImageUndecoded, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const bool ok =
        loader.LoadASCIIFromString(&model, &error, &warning, text.data(), static_cast<unsigned int>(text.size()), "");
    if (!ok || !error.empty()) throw std::runtime_error("tinygltf: " + error);
    return model;
}

// An accessor's floats, tightly packed as the writer lays them out.
inline std::vector<float> Floats(const tinygltf::Model& m, int accessor) {
    const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor));
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    // The element count times the components per element, so 4 VEC3 positions give 12 floats. It
    // reads from buffer 0 only, at the view's offset plus the accessor's offset, and takes no byte
    // stride into account.
    std::vector<float> out(a.count * static_cast<std::size_t>(components));
    std::memcpy(out.data(), m.buffers.at(0).data.data() + v.byteOffset + a.byteOffset, out.size() * sizeof(float));
    return out;
}

// Widens each index to 32 bits. It reads 2 bytes per index for unsigned short and 4 bytes for
// every other component type, and memcpy keeps the reads free of alignment needs.
inline std::vector<std::uint32_t> Indices(const tinygltf::Model& m, int accessor) {
    const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor));
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const unsigned char* at = m.buffers.at(0).data.data() + v.byteOffset + a.byteOffset;
    std::vector<std::uint32_t> out(a.count);
    for (std::size_t i = 0; i < a.count; ++i) {
        if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            std::uint16_t x;
            std::memcpy(&x, at + 2 * i, 2);
            out[i] = x;
        } else {
            std::memcpy(&out[i], at + 4 * i, 4);
        }
    }
    return out;
}

// A 1x1 RGB PNG of one colour: its image data a zlib stream of one stored
// (uncompressed) block.
inline std::string OnePixelPng(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Bitwise CRC-32 over a chunk's type and data, the value each PNG chunk ends with.
    auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= static_cast<std::uint8_t>(c);
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only then, with no branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    // Four bytes, most significant first.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // A chunk is the data length, the type, the data, then the CRC of type plus data.
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    const std::string row{0, static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};  // filter 0
    // Adler-32 of the uncompressed row, which closes a zlib stream: a starts at 1 and s at 0, both
    // kept modulo 65521.
    std::uint32_t a = 1, s = 0;
    for (const char c : row) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        s = (s + a) % 65521;
    }
    // One stored block holding the 4-byte row, ended by the Adler-32 with s in the high 16 bits
    // and a in the low 16.
    const std::string zlib =
        std::string{0x78, 0x01, 0x01, 0x04, 0x00, static_cast<char>(0xFB), static_cast<char>(0xFF)} + row +
        be32((s << 16) | a);
    const std::string ihdr = be32(1) + be32(1) + std::string{8, 2, 0, 0, 0};
    // The 8-byte PNG signature, then IHDR, IDAT and an empty IEND chunk.
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", "");
}

}  // namespace vintrax::gltf::test
