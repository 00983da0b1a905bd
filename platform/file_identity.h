// What tells one version of a file from another without reading it: the same
// file (device and inode, or volume and file index), of the same size, not
// written or otherwise changed since.
#pragma once

#include <cstdint>

namespace vintrax::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds; the status change time where the system has one

    bool SameFile(const FileIdentity& other) const { return device == other.device && file == other.file; }
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace vintrax::platform
