// The new file is written where it cannot be seen (an O_TMPFILE file, which
// has no name until it is complete), then linked under a temporary name and
// renamed over the target: a kill at any moment leaves the old file or the
// new one, and at most a temporary file from the short window between the
// link and the rename. Where a file system has no O_TMPFILE, the temporary
// file has a name from the start. Either way the name says whose it is,
// `.<target>.vintrax-<pid>-<random>.tmp`, so a later run can remove the ones
// a killed run left behind without touching those of a run still going.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/atomic_file.h"

namespace vintrax::platform {
namespace {

std::string Reason(int error) { return std::strerror(error); }

constexpr std::string_view kMarker = ".vintrax-";
constexpr std::string_view kSuffix = ".tmp";

// --- Removing named temporary files when a signal ends the run -------------
//
// The handler may only use async-signal-safe calls, so the names live in fixed
// slots it can read at any moment: a slot is filled, then marked active.
// Several files may be written at once (one per worker).

constexpr int kSlotCount = 64;
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kActive = 2;
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot g_slots[kSlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWatchedCount = sizeof(kWatchedSignals) / sizeof(kWatchedSignals[0]);
std::mutex g_watchMutex;
int g_watchers = 0;
struct sigaction g_previous[kWatchedCount];
bool g_watched[kWatchedCount] = {};

extern "C" void RemoveTempsAndDie(int signal) {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive) unlink(slot.path);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

// A signal the caller chose to ignore (nohup ignores SIGHUP) stays ignored: the
// run goes on and the file is written as usual. The caller's own handlers come
// back once no file is being written.
void StartWatching() {
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watchers++ > 0) return;
    for (int i = 0; i < kWatchedCount; ++i) {
        g_watched[i] = false;
        if (sigaction(kWatchedSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction watch {};
        watch.sa_handler = RemoveTempsAndDie;
        sigemptyset(&watch.sa_mask);
        g_watched[i] = sigaction(kWatchedSignals[i], &watch, nullptr) == 0;
    }
}

void StopWatching() {
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (--g_watchers > 0) return;
    for (int i = 0; i < kWatchedCount; ++i) {
        if (g_watched[i]) sigaction(kWatchedSignals[i], &g_previous[i], nullptr);
        g_watched[i] = false;
    }
}

// A name that finds no free slot is not removed on a signal; the next run in
// its folder removes it instead.
void Watch(const std::string& path) {
    StartWatching();
    if (path.size() >= PATH_MAX) return;
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kActive);
        return;
    }
}

void Unwatch(const std::string& path) {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive && path == slot.path) {
            slot.state.store(kFree);
            break;
        }
    }
    StopWatching();
}

// --- Names ------------------------------------------------------------------

std::uint64_t RandomBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    // Without the system's randomness, the clock and a counter still differ
    // from one try to the next; the pid in the name does the rest.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x9E3779B97F4A7C15ull + counter.fetch_add(1);
}

std::string TempName(const std::string& folder, const std::string& base) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(RandomBits()));
    return folder + "/." + base + std::string(kMarker) + tail + std::string(kSuffix);
}

// The pid in a name made by TempName, or 0 when the name is not one.
long OwnerOf(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return 0;
    name.remove_suffix(kSuffix.size());
    const std::size_t marker = name.rfind(kMarker);
    if (marker == std::string_view::npos || marker < 2) return 0;
    const std::string_view tail = name.substr(marker + kMarker.size());
    const std::size_t dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(tail.data(), tail.data() + dash, pid);
    if (ec != std::errc() || end != tail.data() + dash || pid <= 0) return 0;
    for (const char c : tail.substr(dash + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return pid;
}

// Removes the temporary files in `folder` that a run which has ended left
// behind. A process that still exists (or belongs to someone else, which we may
// not signal) keeps its files. Each folder is looked at once per run.
void RemoveStaleTemps(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!seen.insert(folder).second) return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = OwnerOf(entry->d_name);
        if (pid == 0 || pid == self) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Linking an O_TMPFILE file by its descriptor needs /proc (or a privilege).
bool CanLinkDescriptors() { return ::access("/proc/self/fd", X_OK) == 0; }

int LinkDescriptor(int fd, const std::string& name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

void WriteAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("cannot write " + name + ": " + Reason(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void StandardOutputSink::Write(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes, "standard output"); }

struct AtomicFile::State {
    std::string target;  // symbolic links resolved
    std::string temp;
    int fd = -1;
    bool direct = false;  // the target is a device or a pipe, written as it is
    bool committed = false;
};

AtomicFile::AtomicFile(const std::string& target) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = target;
    // Replace what a link points at, not the link.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
    if (real != nullptr) s.target = real.get();
    struct stat existing {};
    const bool exists = ::stat(s.target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw FileError("cannot write " + target + ": it is a directory");
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe (-o /dev/null, -o /dev/stdout, a FIFO) is written to
        // as it is: renaming a file over it would put a plain file in its place.
        // It holds no earlier contents that a failed run could damage.
        s.fd = ::open(s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (s.fd < 0) throw FileError("cannot open " + target + " for writing: " + Reason(errno));
        s.direct = true;
        return;
    }

    const std::string folder = FolderOf(s.target);
    RemoveStaleTemps(folder);
    try {
        if (CanLinkDescriptors()) s.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // Not every file system has O_TMPFILE: then the file has a name from the start.
        int error = 0;
        for (int attempt = 0; s.fd < 0 && attempt < 16; ++attempt) {
            std::string name = TempName(folder, BaseOf(s.target));
            Watch(name);
            s.temp = std::move(name);
            s.fd = ::open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (s.fd >= 0) break;
            error = errno;
            Unwatch(s.temp);
            s.temp.clear();
            if (error != EEXIST) break;
        }
        if (s.fd < 0)
            throw FileError("cannot create a temporary file in " + folder + " to write " + target + ": " +
                            Reason(error));

        mode_t mode = 0;
        if (exists) {
            mode = existing.st_mode & 07777;
            // Keeping the group needs membership of it; other groups are not an error.
            if (::fchown(s.fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // The file keeps the creator's group.
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(s.fd, mode) != 0)
            throw FileError("cannot set the permissions of the new " + target + ": " + Reason(errno));
    } catch (...) {
        Discard();
        throw;
    }
}

AtomicFile::~AtomicFile() {
    State& s = *state_;
    if (!s.committed) Discard();
}

void AtomicFile::Discard() noexcept {
    State& s = *state_;
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    if (!s.temp.empty()) {
        ::unlink(s.temp.c_str());
        Unwatch(s.temp);
        s.temp.clear();
    }
}

void AtomicFile::Write(std::string_view bytes) {
    State& s = *state_;
    if (s.fd < 0) throw FileError("cannot write " + s.target + ": the file is closed");
    WriteAll(s.fd, bytes, s.target);
}

// Everything that needs memory happens before the rename: once the target is
// replaced, nothing may fail and make the run look as if it had not been.
void AtomicFile::Commit() {
    State& s = *state_;
    if (s.fd < 0) throw FileError("cannot write " + s.target + ": the file is closed");
    if (s.direct) {
        const int fd = s.fd;
        s.fd = -1;
        if (::close(fd) != 0) throw FileError("cannot write " + s.target + ": " + Reason(errno));
        s.committed = true;
        return;
    }
    if (::fsync(s.fd) != 0) throw FileError("cannot flush " + s.target + " to disk: " + Reason(errno));
    const std::string folder = FolderOf(s.target);
    for (int attempt = 0; s.temp.empty(); ++attempt) {
        std::string name = TempName(folder, BaseOf(s.target));
        Watch(name);
        const int error = LinkDescriptor(s.fd, name);
        if (error == 0) {
            s.temp = std::move(name);
            break;
        }
        Unwatch(name);
        if (error != EEXIST || attempt == 16) throw FileError("cannot write " + s.target + ": " + Reason(error));
    }
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0) throw FileError("cannot write " + s.target + ": " + Reason(errno));
    if (::rename(s.temp.c_str(), s.target.c_str()) != 0)
        throw FileError("cannot replace " + s.target + ": " + Reason(errno));
    s.committed = true;
    Unwatch(s.temp);
    s.temp.clear();
    // Make the rename itself durable. The new file is in place whatever this
    // returns, so a failure here is not reported as a failed write.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace vintrax::platform
