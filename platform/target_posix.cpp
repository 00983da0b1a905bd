// A link planted in a shared folder (/tmp) must not send the tool's output
// into another user's file, whatever the machine's fs.protected_* settings: the
// path is walked one component at a time on folder descriptors, and each link
// is judged by the rule the kernel's protection applies, before it is followed.
#include "platform/target_posix.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <string_view>
#include <vector>

#include "platform/file_error.h"

namespace vintrax::platform {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.release());
    return *this;
}

void Descriptor::Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

std::string Show(ShowPath show, std::string_view path) { return show != nullptr ? show(path) : std::string(path); }

// The kernel follows at most 40 links in one lookup.
constexpr int kMostLinks = 40;

bool SharedSticky(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// What the protection of sticky world-writable folders allows: an entry there
// is trusted when it is the user's own or the folder owner's.
bool Trusted(const struct stat& folder, const struct stat& entry) {
    return !SharedSticky(folder) || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

Descriptor OpenFolder(int at, const char* name) {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder we may search but not list is still a folder to write in.
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return Descriptor(fd);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Split(std::string_view path, std::deque<std::string>& into, bool front) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (front) {
        into.insert(into.begin(), parts.begin(), parts.end());
    } else {
        into.insert(into.end(), parts.begin(), parts.end());
    }
}

// False, with errno set, when the link cannot be read.
bool ReadLinkText(int folder, const std::string& name, std::string& to) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            to.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ReadLink(int folder, const std::string& name, const std::string& shown) {
    std::string to;
    if (!ReadLinkText(folder, name, to)) throw FileError("cannot write " + shown + ": " + Reason(errno));
    return to;
}

std::string ForeignLink(ShowPath show, const std::string& link, const struct stat& info) {
    return "the symbolic link " + Show(show, link) + " belongs to another user (uid " + std::to_string(info.st_uid) +
           ") in a folder anyone may write to; it is not followed";
}

// The links of /proc (/proc/self, /proc/self/fd/N, which /dev/stdin and
// /dev/fd lead to) name what the process already holds, often no path at all
// (a pipe): only the kernel can follow them.
bool KernelsOwnLinks(int folder) {
    struct statfs fileSystem {};
    return ::fstatfs(folder, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

std::string Owner(uid_t uid, gid_t gid) {
    std::string text;
    char buffer[4096];
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(uid, &user, buffer, sizeof buffer, &foundUser) == 0 && foundUser != nullptr) {
        text = foundUser->pw_name;
    } else {
        text = std::to_string(uid);
    }
    group grp{};
    group* foundGroup = nullptr;
    text += ':';
    if (::getgrgid_r(gid, &grp, buffer, sizeof buffer, &foundGroup) == 0 && foundGroup != nullptr) {
        text += foundGroup->gr_name;
    } else {
        text += std::to_string(gid);
    }
    return text;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return identity;
}

ResolvedTarget ResolveTarget(const std::string& path, ShowPath show, bool create) {
    const std::string shown = Show(show, path);
    if (path.empty()) throw FileError("cannot write an empty file name");
    if (path.back() == '/') throw FileError("cannot write " + shown + ": it names a directory");
    ResolvedTarget target;
    std::deque<std::string> pending;
    Split(path, pending, false);
    if (pending.empty()) throw FileError("cannot write " + shown + ": it is a directory");
    const bool absolute = path.front() == '/';
    target.folder = OpenFolder(AT_FDCWD, absolute ? "/" : ".");
    target.folderPath.assign(absolute ? 1 : 0, '/');
    if (target.folder.get() < 0) throw FileError("cannot write " + shown + ": " + Reason(errno));
    struct stat folderInfo {};
    if (::fstat(target.folder.get(), &folderInfo) != 0) throw FileError("cannot write " + shown + ": " + Reason(errno));
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (part == "..") {
            if (last) throw FileError("cannot write " + shown + ": it is a directory");
            Descriptor parent = OpenFolder(target.folder.get(), "..");
            if (parent.get() < 0 || ::fstat(parent.get(), &folderInfo) != 0)
                throw FileError("cannot write " + shown + ": " + Reason(errno));
            target.folder = std::move(parent);
            target.folderPath = Join(target.folderPath, part);
            continue;
        }
        struct stat info {};
        if (::fstatat(target.folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && last) {
                target.name = part;
                return target;
            }
            throw FileError("cannot write " + shown + ": " + Reason(error));
        }
        if (S_ISLNK(info.st_mode)) {
            const std::string link = Join(target.folderPath, part);
            if (!Trusted(folderInfo, info))
                throw FileError("cannot write " + shown + ": " + ForeignLink(show, link, info));
            if (++links > kMostLinks)
                throw FileError("cannot write " + shown + ": the symbolic links at " + Show(show, link) + " loop");
            const std::string to = ReadLink(target.folder.get(), part, shown);
            if (to.empty())
                throw FileError("cannot write " + shown + ": the symbolic link " + Show(show, link) + " is empty");
            if (to.front() == '/') {
                target.folder = OpenFolder(AT_FDCWD, "/");
                target.folderPath.assign(1, '/');
                if (target.folder.get() < 0 || ::fstat(target.folder.get(), &folderInfo) != 0)
                    throw FileError("cannot write " + shown + ": " + Reason(errno));
            }
            Split(to, pending, true);
            if (to.back() == '/' && last) throw FileError("cannot write " + shown + ": it names a directory");
            if (pending.empty()) throw FileError("cannot write " + shown + ": it is a directory");
            continue;
        }
        if (last) {
            if (S_ISDIR(info.st_mode)) throw FileError("cannot write " + shown + ": it is a directory");
            const bool fifo = S_ISFIFO(info.st_mode);
            if ((fifo || (create && S_ISREG(info.st_mode))) && !Trusted(folderInfo, info)) {
                throw FileError("cannot write " + shown + ": " + Show(show, Join(target.folderPath, part)) +
                                (fifo ? " is a FIFO" : " is a file") + " of another user (uid " +
                                std::to_string(info.st_uid) + ") in a folder anyone may write to; it is left alone");
            }
            target.name = part;
            target.exists = true;
            target.info = info;
            return target;
        }
        if (!S_ISDIR(info.st_mode)) throw FileError("cannot write " + shown + ": " + Reason(ENOTDIR));
        Descriptor next = OpenFolder(target.folder.get(), part.c_str());
        if (next.get() < 0 || ::fstat(next.get(), &folderInfo) != 0)
            throw FileError("cannot write " + shown + ": " + Reason(errno));
        target.folder = std::move(next);
        target.folderPath = Join(target.folderPath, part);
    }
    throw FileError("cannot write " + shown + ": it is a directory");
}

Descriptor OpenToRead(const std::string& path, ShowPath show, int flags, std::string* why) {
    const auto fail = [why](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return Descriptor();
    };
    if (path.empty()) return fail(Reason(ENOENT));
    flags |= O_CLOEXEC;
    std::deque<std::string> pending;
    Split(path, pending, false);
    // "/" or "." hold no link; the reader refuses the folder as such.
    if (pending.empty()) return Descriptor(::open(path.c_str(), flags));
    bool folderWanted = path.back() == '/';
    const bool absolute = path.front() == '/';
    Descriptor folder = OpenFolder(AT_FDCWD, absolute ? "/" : ".");
    std::string folderPath(absolute ? 1 : 0, '/');
    struct stat folderInfo {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0) return fail(Reason(errno));
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (part == "..") {
            Descriptor parent = OpenFolder(folder.get(), "..");
            if (parent.get() < 0 || ::fstat(parent.get(), &folderInfo) != 0) return fail(Reason(errno));
            folder = std::move(parent);
            folderPath = Join(folderPath, part);
            if (last) return Descriptor(::openat(folder.get(), ".", flags));
            continue;
        }
        struct stat info {};
        if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(Reason(errno));
        if (S_ISLNK(info.st_mode)) {
            const std::string link = Join(folderPath, part);
            if (!Trusted(folderInfo, info)) return fail(ForeignLink(show, link, info));
            if (++links > kMostLinks) return fail("the symbolic links at " + Show(show, link) + " loop");
            if (KernelsOwnLinks(folder.get())) {
                if (last) {
                    Descriptor file(::openat(folder.get(), part.c_str(), flags));
                    return file.get() >= 0 ? std::move(file) : fail(Reason(errno));
                }
                Descriptor next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (next.get() < 0 || ::fstat(next.get(), &folderInfo) != 0) return fail(Reason(errno));
                folder = std::move(next);
                folderPath = link;
                continue;
            }
            std::string to;
            if (!ReadLinkText(folder.get(), part, to)) return fail(Reason(errno));
            if (to.empty()) return fail(Reason(ENOENT));
            if (to.front() == '/') {
                folder = OpenFolder(AT_FDCWD, "/");
                folderPath.assign(1, '/');
                if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0) return fail(Reason(errno));
            }
            if (last && to.back() == '/') folderWanted = true;
            Split(to, pending, true);
            // A link to "." or "/": the folder it leads to.
            if (pending.empty()) return Descriptor(::openat(folder.get(), ".", flags));
            continue;
        }
        if (last) {
            // Swapped for a link since it was looked at: refused, not followed.
            Descriptor file(
                ::openat(folder.get(), part.c_str(), flags | O_NOFOLLOW | (folderWanted ? O_DIRECTORY : 0)));
            return file.get() >= 0 ? std::move(file) : fail(Reason(errno));
        }
        if (!S_ISDIR(info.st_mode)) return fail(Reason(ENOTDIR));
        Descriptor next = OpenFolder(folder.get(), part.c_str());
        if (next.get() < 0 || ::fstat(next.get(), &folderInfo) != 0) return fail(Reason(errno));
        folder = std::move(next);
        folderPath = Join(folderPath, part);
    }
    return fail(Reason(ENOENT));
}

namespace {

// ACLs travel as the system.posix_acl_* attributes; file capabilities
// (security.capability) and security labels never do: the new file gets its
// own from the system.
bool Copied(std::string_view attribute) {
    return attribute.starts_with("user.") || attribute.starts_with("trusted.") ||
           attribute == "system.posix_acl_access";
}

// The old file's attributes, read through a descriptor when it can be opened
// (it may be unreadable to us), else through its /proc name.
class AttributeSource {
public:
    AttributeSource(int folder, const std::string& name) {
        fd_.Reset(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd_.get() >= 0) return;
        fd_.Reset(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd_.get() >= 0) proc_ = "/proc/self/fd/" + std::to_string(fd_.get());
    }
    bool Open() const { return fd_.get() >= 0; }
    ssize_t List(char* buffer, std::size_t size) const {
        return proc_.empty() ? ::flistxattr(fd_.get(), buffer, size) : ::listxattr(proc_.c_str(), buffer, size);
    }
    ssize_t Get(const char* attribute, void* buffer, std::size_t size) const {
        return proc_.empty() ? ::fgetxattr(fd_.get(), attribute, buffer, size)
                             : ::getxattr(proc_.c_str(), attribute, buffer, size);
    }
    int fd() const { return fd_.get(); }

private:
    Descriptor fd_;
    std::string proc_;
};

// What cannot be read or set (a file system without attributes, trusted.*
// for a user without the privilege) is left out: the permission bits still go.
void CopyAttributes(int fd, const AttributeSource& old) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = old.List(nullptr, 0);
        if (size <= 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = old.List(names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return;
        names.clear();
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* attribute = names.data() + at;
        const std::size_t length = ::strnlen(attribute, names.size() - at);
        at += length + 1;
        if (!Copied(std::string_view(attribute, length))) continue;
        const ssize_t size = old.Get(attribute, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = old.Get(attribute, value.data(), value.size());
        if (got < 0) continue;
        ::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(got), 0);
    }
}

}  // namespace

std::string CopyOwnerAndAttributes(int fd, int folder, const std::string& name, const struct stat& old,
                                   const std::string& shown) {
    const bool ownerKept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    const bool groupKept = ownerKept || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    const AttributeSource source(folder, name);
    if (source.Open()) CopyAttributes(fd, source);
    mode_t mode = old.st_mode & 07777;
    // A setuid or setgid file of someone else's with this user's content would
    // hand that content their rights.
    if (!ownerKept || !groupKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (::fchmod(fd, mode) != 0)
        throw FileError("cannot set the permissions of the new " + shown + ": " + Reason(errno));
    if (ownerKept) return {};
    struct stat now {};
    if (::fstat(fd, &now) != 0) return {};
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return {};
    return "was " + Owner(old.st_uid, old.st_gid) + ", now " + Owner(now.st_uid, now.st_gid);
}

namespace {

// ACLs as the system.posix_acl_* attributes hold them: a version, then per
// entry a 16-bit tag, 16-bit permissions and a 32-bit id, all little-endian.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned kAclVersion = 2;
constexpr unsigned kAclUserObj = 0x01;
constexpr unsigned kAclUser = 0x02;
constexpr unsigned kAclGroupObj = 0x04;
constexpr unsigned kAclGroup = 0x08;
constexpr unsigned kAclMask = 0x10;
constexpr unsigned kAclOther = 0x20;

unsigned Read16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

void Write16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The folder's default ACL into `acl`, empty when it has none or its file
// system keeps none. False, with errno set, when it cannot be read.
bool ReadDefaultAcl(int folder, std::string& acl) {
    constexpr const char* kName = "system.posix_acl_default";
    const std::string proc = "/proc/self/fd/" + std::to_string(folder);
    const auto get = [&](void* buffer, std::size_t size) {
        const ssize_t got = ::fgetxattr(folder, kName, buffer, size);
        // A folder we may only search is open with O_PATH: read by its /proc name.
        return got < 0 && errno == EBADF ? ::getxattr(proc.c_str(), kName, buffer, size) : got;
    };
    acl.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return errno == ENODATA || errno == ENOTSUP;
        acl.resize(static_cast<std::size_t>(size));
        const ssize_t got = get(acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// What the kernel gives a file it creates with `mode` in a folder whose default
// ACL is `acl`: the owner, other and group-class (the mask, else the owning
// group) entries are limited by the mode and the mode by them; the other
// entries stay. `acl` becomes the file's ACL, or empty when the permission bits
// say all of it. False when `acl` is not a valid ACL.
bool InheritAcl(std::string& acl, mode_t& mode) {
    if (acl.size() < kAclHeader || (acl.size() - kAclHeader) % kAclEntry != 0 || Read16(acl, 0) != kAclVersion)
        return false;
    unsigned bits = mode & 0777;
    bool extended = false;
    std::size_t groupObj = 0;  // where an entry's permissions are; 0 when absent
    std::size_t mask = 0;
    for (std::size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
        const std::size_t perm = at + 2;
        unsigned permissions = Read16(acl, perm);
        switch (Read16(acl, at)) {
            case kAclUserObj:
                permissions &= (bits >> 6) | ~07u;
                bits &= (permissions << 6) | ~0700u;
                Write16(acl, perm, permissions);
                break;
            case kAclOther:
                permissions &= bits | ~07u;
                bits &= permissions | ~07u;
                Write16(acl, perm, permissions);
                break;
            case kAclGroupObj: groupObj = perm; break;
            case kAclMask:
                mask = perm;
                extended = true;
                break;
            case kAclUser:
            case kAclGroup: extended = true; break;
            default: return false;
        }
    }
    const std::size_t group = mask != 0 ? mask : groupObj;
    if (group == 0) return false;
    const unsigned permissions = Read16(acl, group) & ((bits >> 3) | ~07u);
    Write16(acl, group, permissions);
    bits &= (permissions << 3) | ~070u;
    mode = (mode & ~static_cast<mode_t>(0777)) | (bits & 0777);
    if (!extended) acl.clear();
    return true;
}

}  // namespace

// The temporary file was made private (0600); the finished file must be what
// a redirection would have made in its place. In a folder with a default ACL
// the kernel ignores the umask and gives the file that ACL limited by the mode
// asked for: done here by the kernel's own rule from the folder's attribute,
// on the descriptor, so that no probe file needs a name in the folder and
// cleaning up after, and the result is the same with or without O_TMPFILE.
void SetNewFileMode(int fd, int folder, const std::string& shown) {
    const auto fail = [&](int error) {
        throw FileError("cannot set the permissions of the new " + shown + ": " + Reason(error));
    };
    std::string acl;
    if (!ReadDefaultAcl(folder, acl)) fail(errno);
    mode_t mode = 0666;
    if (acl.empty()) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    } else if (!InheritAcl(acl, mode)) {
        fail(EINVAL);
    }
    if (::fchmod(fd, mode) != 0) fail(errno);
    if (!acl.empty() && ::fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) fail(errno);
}

}  // namespace vintrax::platform
