// The model as glTF 2.0: a GLB (binary container) or a .gltf (one JSON file
// with the buffer as a base64 data URI). Both hold one buffer in which each
// accessor and each image has a bufferView of its own, 4-byte aligned.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "gltf/model.h"
#include "platform/byte_sink.h"

namespace vintrax::gltf {

// A GLB states its length in 32 bits: it must stay below this.
inline constexpr std::uint64_t kGlbSizeLimit = std::uint64_t{1} << 32;
// A buffer past this size makes a .gltf whose base64 text most readers
// refuse or take long over; callers refuse it and suggest a GLB.
inline constexpr std::uint64_t kGltfBufferLimit = std::uint64_t{256} << 20;

// A model the writer cannot express: an index or accessor out of range, an
// empty or ragged accessor, a number that is not finite. Thrown before
// anything is written.
class ModelError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A GLB that would reach kGlbSizeLimit: thrown before anything is written.
class GlbTooLarge : public ModelError {
public:
    using ModelError::ModelError;
};

// The bytes of the one buffer, as its byteLength states them.
std::uint64_t BufferSize(const Model& model);

// The exact size WriteGlb writes.
std::uint64_t GlbSize(const Model& model);

// Throws ModelError (GlbTooLarge when the file would reach kGlbSizeLimit)
// before writing anything, or what the sink throws. Its JSON is made once:
// a model of many nodes spends most of its writing there.
void WriteGlb(const Model& model, platform::ByteSink& sink);

// Writes whatever BufferSize is; refusing a large one is the caller's choice.
void WriteGltf(const Model& model, platform::ByteSink& sink);

// A float as the shortest decimal that reads back as the same double the
// float widens to. Readers parse JSON numbers as doubles and then narrow: the
// float's own shortest text can round twice (once to double, once to float)
// and land on a neighbouring float. Throws ModelError when not finite.
void AppendFloat(std::string& out, float value);

}  // namespace vintrax::gltf
