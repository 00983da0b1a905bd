// What a path names, told by what it leads to and never by how it is spelled:
// the streams and descriptors the process was started with, and files by the
// file system's identity. A log that standard output appends to must not be
// replaced because it was also named another way, and a descriptor the tool
// opened for itself must never be taken for one the caller handed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vintrax::platform {

// Notes every descriptor open now (POSIX: its device and inode; Windows: the
// standard handles' volume serial and file ID). The first call counts, so it
// belongs before the process opens anything; later calls do nothing.
void RecordDescriptorsAtStart() noexcept;

// Whether `fd` was open when the process started (Windows: 1 and 2, the
// standard output and error handles).
bool WasOpenAtStart(int fd);

// A file as the file system knows it, whatever path led to it.
struct FileKey {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileKey&) const = default;
};

// The file at `path` (UTF-8), links followed; none when it cannot be opened
// for its identity.
std::optional<FileKey> FileKeyOf(const std::string& path);

// Where an output path leads. `descriptor` is set when the path names one of
// the descriptors open at start, or a file that is, by identity, the one open
// on standard output (1) or standard error (2): writing there means writing
// through that descriptor, never replacing the file behind it. `refusal` says
// why the path may not be written at all (a descriptor the process did not
// start with, another process's descriptor); both empty for a plain path.
struct OutputLead {
    int descriptor = -1;
    std::string refusal;
};
OutputLead LeadOf(const std::string& path);

// True when `path`, resolved one component at a time, passes through a table
// of descriptors (/dev/stdin, /dev/fd/N, /proc/PID/fd/N, in any spelling):
// what it names is whatever a descriptor points at, not a file in a folder.
bool LeadsIntoDescriptorTable(const std::string& path);

// Whether an entry of exactly this name exists in the current folder (a link
// counts, whatever it points at).
bool EntryInCurrentFolder(const std::string& name);

}  // namespace vintrax::platform
