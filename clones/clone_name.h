// How users mark clones and the marker material: by name alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vintrax {

// Opens every clone name; compared with ASCII case folding.
inline constexpr std::string_view kClonePrefix = "vintrax[";
// Closes the source name inside a clone name.
inline constexpr char kSourceNameEnd = ']';
// The whole name of the marker material; compared with ASCII case folding.
inline constexpr std::string_view kMarkerMaterialName = "vintraxMarker";

// Names are read from the host through buffers of these sizes, so an object name
// is seen as at most its first kObjectNameBytesSeen bytes.
inline constexpr int kObjectNameBufferSize = 64;
inline constexpr std::size_t kObjectNameBytesSeen = kObjectNameBufferSize - 1;
inline constexpr int kMaterialNameBufferSize = 256;

// A to Z become a to z; every other byte stays as it is.
constexpr unsigned char FoldAsciiCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Equal byte for byte after folding A-Z to a-z on both sides. No locale takes
// part, and bytes 0x80-0xFF must match exactly: names are in the host's code page,
// whose multi-byte characters must never be folded.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when `name`, as the library reads a material's name from the host (up to
// its first NUL, at most kMaterialNameBufferSize - 1 bytes), is the marker
// material's whole name, letter case aside.
bool IsMarkerMaterialName(std::string_view name);

// True when `name` begins with kClonePrefix (letter case aside).
bool HasClonePrefix(std::string_view name);

// `name` as the library reads it from the host: up to its first NUL, and at most
// its first kObjectNameBytesSeen bytes.
std::string_view NameAsSeen(std::string_view name);

// True when `name` is a clone name: kClonePrefix, then a non-empty source name
// running up to the first ']'. Writes the source name, in the letter case the
// name writes it, to *sourceName only then. Bytes after the first ']' are ignored.
// `name` ends at its first NUL, if it has one.
bool ParseCloneName(std::string_view name, std::string* sourceName);
// The same, the source name being a view into `name`.
bool ParseCloneName(std::string_view name, std::string_view* sourceName);

}  // namespace vintrax
