// Finding the file a path names the way the system's protection of shared
// folders would let a redirection find it, for writing and for reading, and
// giving a replacement what the replaced file had. Internal to the POSIX
// platform code.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace vintrax::platform {

// The system's wording for an errno value, for messages.
inline std::string Reason(int error) { return std::strerror(error); }

// Closes its descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// A target as found: its folder, open, and its name in it. Every later step
// (temporary file, checks, rename) works on the folder's descriptor, so no
// link swapped into the path afterwards can redirect it.
struct ResolvedTarget {
    Descriptor folder;
    std::string folderPath;  // for messages
    std::string name;        // the last component, no link
    bool exists = false;
    struct stat info {};  // lstat of name in folder, when it exists
};

// Follows symbolic links, every one of them checked: in a sticky folder anyone
// may write to, a link that belongs neither to the user running nor to the
// folder's owner is refused, as is a FIFO there (and, with `create`, a file
// there: a new file is being made, not an existing one edited). Loops are
// refused. A link to a file that does not exist yet names that file. Throws
// FileError naming the target and the offending link, each as `show` shows it.
using ShowPath = std::string (*)(std::string_view path);
ResolvedTarget ResolveTarget(const std::string& path, ShowPath show, bool create);

// `path` opened with `flags` (and O_CLOEXEC), every symbolic link on the way
// judged as ResolveTarget judges one: another user's link in a sticky folder
// anyone may write to is refused rather than followed, so nobody can make the
// user read (and quote) a file of their choosing. The kernel's own links in
// /proc (where /dev/stdin leads) are followed as the kernel does. On failure
// an invalid descriptor, and in *why the reason (naming a refused link as
// `show` shows it).
Descriptor OpenToRead(const std::string& path, ShowPath show, int flags, std::string* why);

FileIdentity IdentityOf(const struct stat& info);

// Gives the new file `fd` (owned by this process's user, still empty) the old
// file's owner (where this user may: root), group (where a member), ACLs,
// user and trusted extended attributes and permission bits, dropping setuid and
// setgid when owner or group cannot be kept; never file capabilities. `old` is
// `name` in `folder`. Returns "was U:G, now U:G" when owner or group changed,
// else empty. Throws FileError when the permission bits cannot be set.
std::string CopyOwnerAndAttributes(int fd, int folder, const std::string& name, const struct stat& old,
                                   const std::string& shown);

// Gives the new file `fd` in `folder` the permission bits and ACL that
// creating it there with mode 0666 would: the folder's default ACL limited by
// that mode, or without one, 0666 less the umask. Throws FileError when they
// cannot be set.
void SetNewFileMode(int fd, int folder, const std::string& shown);

}  // namespace vintrax::platform
