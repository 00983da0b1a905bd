// A descriptor path is found by walking the path one component at a time, the
// way the kernel does, and stopping where the walk enters a process's table
// of descriptors: from there on the kernel's "links" are not names but the
// open files themselves, and what they lead to is judged by the descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <vector>

#include "platform/descriptors.h"

namespace vintrax::platform {
namespace {

struct OpenAtStart {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

std::once_flag g_recorded;
// Written once, under g_recorded, before anything reads it.
std::vector<OpenAtStart>* g_atStart = nullptr;

void Record() {
    static std::vector<OpenAtStart> atStart;
    g_atStart = &atStart;
    // Listing /proc/self/fd opens one more descriptor, the listing's own: it
    // is the one that fstat finds closed again afterwards.
    std::vector<int> open;
    if (DIR* folder = ::opendir("/proc/self/fd"); folder != nullptr) {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != own && fd >= 0 && fd <= INT_MAX)
                open.push_back(static_cast<int>(fd));
        }
        ::closedir(folder);
    } else {
        for (int fd = 0; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0) open.push_back(fd);
        }
    }
    for (const int fd : open) {
        struct stat info {};
        if (::fstat(fd, &info) == 0) atStart.push_back({fd, info.st_dev, info.st_ino});
    }
    // A standard descriptor closed at start would otherwise be the number the
    // next file opened gets, and the scene or a report meant for the stream
    // would land in that file. /dev/null holds the place; the stream still
    // counts as closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        const int placeholder = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
    }
}

const OpenAtStart* AtStart(int fd) {
    RecordDescriptorsAtStart();
    for (const OpenAtStart& entry : *g_atStart) {
        if (entry.fd == fd) return &entry;
    }
    return nullptr;
}

bool Number(const std::string& text, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

void PushFront(std::deque<std::string>& rest, const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// /proc/PID/fd or /proc/PID/task/TID/fd, on the proc file system itself.
bool DescriptorTable(const std::vector<std::string>& at, long& pid) {
    long tid = 0;
    const bool shaped = (at.size() == 3 && at[0] == "proc" && Number(at[1], pid) && at[2] == "fd") ||
                        (at.size() == 5 && at[0] == "proc" && Number(at[1], pid) && at[2] == "task" &&
                         Number(at[3], tid) && at[4] == "fd");
    if (!shaped) return false;
    struct statfs system {};
    constexpr long kProcMagic = 0x9fa0;
    return ::statfs(Joined(at).c_str(), &system) == 0 && static_cast<long>(system.f_type) == kProcMagic;
}

struct Walk {
    bool table = false;  // the path passes through a descriptor table
    long pid = 0;
    long fd = -1;         // -1: the entry is no number
    bool beyond = false;  // more components follow the descriptor
};

Walk WalkPath(const std::string& path) {
    std::deque<std::string> rest;
    PushFront(rest, path);
    std::vector<std::string> at;
    if (path.empty() || path[0] != '/') {
        std::array<char, PATH_MAX> current{};
        if (::getcwd(current.data(), current.size()) == nullptr) return {};
        std::deque<std::string> here;
        PushFront(here, current.data());
        at.assign(here.begin(), here.end());
    }
    // The kernel follows at most 40 links in one lookup.
    int links = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (!at.empty()) at.pop_back();
            continue;
        }
        if (long pid = 0; DescriptorTable(at, pid)) {
            Walk walk{true, pid, -1, !rest.empty()};
            if (long fd = 0; Number(part, fd)) walk.fd = fd;
            return walk;
        }
        at.push_back(std::move(part));
        struct stat info {};
        if (::lstat(Joined(at).c_str(), &info) != 0) return {};
        if (!S_ISLNK(info.st_mode)) continue;
        if (++links > 40) return {};
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(Joined(at).c_str(), target.data(), target.size() - 1);
        if (length <= 0) return {};
        const std::string link(target.data(), static_cast<std::size_t>(length));
        at.pop_back();
        if (link[0] == '/') at.clear();
        PushFront(rest, link);
    }
    return {};
}

bool SameAsAtStart(const struct stat& info, int fd) {
    const OpenAtStart* entry = AtStart(fd);
    return entry != nullptr && entry->device == info.st_dev && entry->inode == info.st_ino;
}

}  // namespace

void RecordDescriptorsAtStart() noexcept {
    try {
        std::call_once(g_recorded, Record);
    } catch (...) {
        // Without memory at start nothing counts as open then: every
        // descriptor path is refused, which is safe.
        static std::vector<OpenAtStart> none;
        g_atStart = &none;
    }
}

std::optional<FileKey> FileKeyOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileKey{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

OutputLead LeadOf(const std::string& path) {
    const Walk walk = WalkPath(path);
    if (walk.table) {
        if (walk.pid != static_cast<long>(::getpid())) return {-1, "it is another process's descriptor"};
        if (walk.fd < 0) return {-1, "it names no descriptor"};
        const int fd = static_cast<int>(walk.fd);
        const OpenAtStart* entry = AtStart(fd);
        if (entry == nullptr)
            return {-1, "descriptor " + std::to_string(fd) + " is not open (none the tool was started with)"};
        if (walk.beyond) return {-1, "it leads through descriptor " + std::to_string(fd) + " into a folder"};
        struct stat info {};
        info.st_dev = entry->device;
        info.st_ino = entry->inode;
        return {SameAsAtStart(info, 1) ? 1 : SameAsAtStart(info, 2) ? 2 : fd, {}};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    if (SameAsAtStart(info, 1)) return {1, {}};
    if (SameAsAtStart(info, 2)) return {2, {}};
    return {};
}

bool LeadsIntoDescriptorTable(const std::string& path) { return WalkPath(path).table; }

bool WasOpenAtStart(int fd) { return AtStart(fd) != nullptr; }

bool EntryInCurrentFolder(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

}  // namespace vintrax::platform
