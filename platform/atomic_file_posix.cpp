// The new file is written where it cannot be seen (an O_TMPFILE file, which
// has no name until it is complete), then linked under a temporary name and
// renamed over the target: a kill at any moment leaves the old file or the
// new one, and at most a temporary file from the short window between the
// link and the rename. Where a file system has no O_TMPFILE, the temporary
// file has a name from the start. Every step works on one open descriptor of
// the target's folder, so a link swapped into the path meanwhile redirects
// nothing.
//
// A temporary file is `.vintrax-<16 hex digits>.tmp`, whatever the target's
// name, so a name at the file system's limit can still be written. Its run
// holds an flock() on it from before it has a name until it is gone; a later
// run removes such files of its own user that nobody holds, and nothing else.
// The lock is the kernel's, so it tells a live run from a dead one whatever
// process id or PID namespace either had (on one machine: a network file
// system's other clients are not covered).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/descriptors.h"
#include "platform/target_posix.h"
#include "platform/test_pause.h"

namespace vintrax::platform {
namespace {

constexpr std::string_view kPrefix = ".vintrax-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kHexDigits = 16;
constexpr std::size_t kTempNameLength = kPrefix.size() + kHexDigits + kSuffix.size();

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
    int folder = -1;
    char name[kTempNameLength + 1];
};
Slot g_slots[kSlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWatchedCount = sizeof(kWatchedSignals) / sizeof(kWatchedSignals[0]);
std::mutex g_watchMutex;
int g_watchers = 0;
struct sigaction g_previous[kWatchedCount];
bool g_watched[kWatchedCount] = {};

// Held while a temporary file is given a name (and watched) and while a file
// is put in place (and recorded): StopReplacements takes it for good, so once
// it has removed the watched names no other appears, and a replacement it
// waited for is recorded before it returns.
std::mutex g_replacing;

extern "C" void RemoveTempsAndDie(int signal) {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive) unlinkat(slot.folder, slot.name, 0);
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
// its folder removes it instead (nobody holds its lock then).
void Watch(int folder, const std::string& name) {
    StartWatching();
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(kActive);
        return;
    }
}

void Unwatch(int folder, const std::string& name) {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive && slot.folder == folder && name == slot.name) {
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
    // Without the system's randomness, the clock, the process and a counter
    // still differ from one try to the next; O_EXCL does the rest.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (now ^ static_cast<std::uint64_t>(::getpid()) << 40) * 0x9E3779B97F4A7C15ull + counter.fetch_add(1);
}

std::string TempName() {
    char name[kTempNameLength + 1];
    std::snprintf(name, sizeof name, ".vintrax-%016llx.tmp", static_cast<unsigned long long>(RandomBits()));
    return name;
}

bool IsTempName(std::string_view name) {
    if (name.size() != kTempNameLength || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    for (const char c : name.substr(kPrefix.size(), kHexDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Removes a temporary file of ours that no run holds. Taking its lock proves
// that nobody does; the name is checked to be the same file again just before
// it goes.
void RemoveIfAbandoned(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
    Descriptor fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) fd.Reset(::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat again {};
    if (::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != info.st_dev ||
        again.st_ino != info.st_ino)
        return;
    ::unlinkat(folder, name, 0);
}

// Each folder is looked at once per run.
void RemoveStaleTemps(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return;
    {
        static std::mutex mutex;
        static std::set<std::pair<dev_t, ino_t>> seen;
        const std::lock_guard<std::mutex> lock(mutex);
        if (!seen.insert({info.st_dev, info.st_ino}).second) return;
    }
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTempName(entry->d_name)) RemoveIfAbandoned(folder, entry->d_name);
    }
    ::closedir(dir);
}

// Linking an O_TMPFILE file by its descriptor needs /proc (or a privilege).
bool CanLinkDescriptors() { return ::access("/proc/self/fd", X_OK) == 0; }

int LinkDescriptor(int fd, int folder, const std::string& name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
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

// The first `count` bytes of `previous`, in pieces released behind them.
void WritePrevious(int fd, const InputText* previous, std::size_t count, const std::string& name) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (std::size_t at = 0; at < count; at += kPiece) {
        const std::size_t size = std::min(kPiece, count - at);
        WriteAll(fd, previous->View().substr(at, size), name);
        previous->Release(at, size);
    }
}

}  // namespace

void StandardStreamSink::Write(std::string_view bytes) {
    const char* name = stream_ == 1 ? "standard output" : "standard error";
    if (!WasOpenAtStart(stream_)) throw FileError(std::string("cannot write ") + name + ": it is closed");
    WriteAll(stream_, bytes, name);
}

struct AtomicFile::State {
    ReplaceOptions options;
    std::string shown;
    ResolvedTarget target;
    int direct = -1;  // a device, a pipe or a descriptor, written as it is
    bool ownsDirect = false;
    Descriptor temp;
    std::string tempName;  // once it has one
    bool watched = false;
    std::size_t matched = 0;  // keepUnchanged: bytes so far equal to the previous ones
    std::size_t written = 0;  // into the temporary file
    std::size_t sentOut = 0;  // of those, how many were handed to writeback
    mode_t mode = 0;          // the new file's permission bits
    std::string ownerChange;
    bool committed = false;

    std::string FolderShown() const {
        const std::string& folder = target.folderPath.empty() ? std::string(".") : target.folderPath;
        return options.show != nullptr ? options.show(folder) : folder;
    }
};

namespace {

// Why the target may not be replaced by this user, or empty. Root may write
// anything, as with a redirection.
std::string Refusal(const ResolvedTarget& target, const std::string& shown) {
    if (!target.exists) return {};
    if (::faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        return "cannot write " + shown + ": " + Reason(errno) + " (it is read-only to you); nothing was written";
    }
    if (target.info.st_nlink > 1) {
        return "cannot write " + shown + ": it has " + std::to_string(target.info.st_nlink) +
               " hard links, and replacing it would part it from the others; nothing was written";
    }
    return {};
}

// The temporary file, locked before it has any name, with the old file's
// owner, attributes and permissions before any content.
void StartTemporaryFile(AtomicFile::State& s) {
    const int folder = s.target.folder.get();
    RemoveStaleTemps(folder);
    if (CanLinkDescriptors()) s.temp.Reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (s.temp.get() >= 0) {
        ::flock(s.temp.get(), LOCK_EX);
    } else {
        // Not every file system has O_TMPFILE: then the file has a name from
        // the start, and is unlocked for the moment between its creation and
        // the flock. A run that looks then finds a file still empty, with no
        // content lost if it removes it: this run then fails to rename it.
        int error = 0;
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = TempName();
            {
                const std::lock_guard<std::mutex> naming(g_replacing);
                Watch(folder, name);
                s.temp.Reset(
                    ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                error = errno;
            }
            if (s.temp.get() >= 0) {
                ::flock(s.temp.get(), LOCK_EX);
                s.tempName = std::move(name);
                s.watched = true;
                break;
            }
            Unwatch(folder, name);
            if (error != EEXIST) break;
        }
        if (s.temp.get() < 0)
            throw FileError("cannot create a temporary file in " + s.FolderShown() + " to write " + s.shown + ": " +
                            Reason(error));
    }
    if (s.target.exists) {
        s.ownerChange = CopyOwnerAndAttributes(s.temp.get(), folder, s.target.name, s.target.info, s.shown);
    } else {
        SetNewFileMode(s.temp.get(), folder, s.shown);
    }
    struct stat info {};
    if (::fstat(s.temp.get(), &info) == 0) s.mode = info.st_mode & 07777;
}

// The disk starts on what is written while the rest is made, so that the
// flush before the rename has little left to wait for. Only a hint: a failure
// shows in that flush.
void SendOut(AtomicFile::State& s, std::size_t bytes) {
    constexpr std::size_t kStep = std::size_t{16} << 20;
    s.written += bytes;
#ifdef __linux__
    if (s.written - s.sentOut < kStep) return;
    ::sync_file_range(s.temp.get(), static_cast<off_t>(s.sentOut), static_cast<off_t>(s.written - s.sentOut),
                      SYNC_FILE_RANGE_WRITE);
    s.sentOut = s.written;
#endif
}

// The new bytes differ from the old ones (or nobody asked): the file will be
// replaced, if this user may.
void Diverge(AtomicFile::State& s) {
    if (const std::string refusal = Refusal(s.target, s.shown); !refusal.empty()) throw FileError(refusal);
    StartTemporaryFile(s);
    WritePrevious(s.temp.get(), s.options.previous, s.matched, s.shown);
    SendOut(s, s.matched);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, const ReplaceOptions& options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = options;
    s.shown = options.show != nullptr ? options.show(target) : target;
    if (const int fd = options.descriptor; fd >= 0) {
        // Written through the descriptor this process has, not reopened: an
        // appending descriptor appends, and nothing replaces what it points at.
        // One that closes on exec cannot have come from whoever started the
        // tool: the tool opened it since (the page's temporary file, say).
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0)
            throw FileError("cannot write " + s.shown + ": descriptor " + std::to_string(fd) + " is not open");
        s.direct = fd;
        return;
    }
    s.target = ResolveTarget(target, options.show, options.create);
    if (options.expected != nullptr && (!s.target.exists || IdentityOf(s.target.info) != *options.expected))
        throw FileError(s.shown +
                        " changed while it was being updated; it is left as the other program made it, "
                        "and nothing was written");
    if (s.target.exists && !S_ISREG(s.target.info.st_mode)) {
        // A device or a pipe is written to as it is: renaming a file over it
        // would put a plain file in its place. A FIFO with no reader waits for
        // one, as a redirection does.
        s.direct = ::openat(s.target.folder.get(), s.target.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (s.direct < 0) throw FileError("cannot open " + s.shown + " for writing: " + Reason(errno));
        s.ownsDirect = true;
        struct stat opened {};
        if (::fstat(s.direct, &opened) != 0 || opened.st_dev != s.target.info.st_dev ||
            opened.st_ino != s.target.info.st_ino) {
            Discard();
            throw FileError("cannot write " + s.shown + ": it was replaced while it was opened");
        }
        return;
    }
    if (options.keepUnchanged) return;  // the temporary file waits for the first byte that differs
    try {
        Diverge(s);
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
    if (s.ownsDirect && s.direct >= 0) ::close(s.direct);
    s.direct = -1;
    s.ownsDirect = false;
    if (!s.tempName.empty()) ::unlinkat(s.target.folder.get(), s.tempName.c_str(), 0);
    if (s.watched) Unwatch(s.target.folder.get(), s.tempName);
    s.watched = false;
    s.tempName.clear();
    s.temp.Reset();
}

void AtomicFile::Write(std::string_view bytes) {
    State& s = *state_;
    if (s.committed) throw FileError("cannot write " + s.shown + ": the file is closed");
    if (s.direct >= 0) return WriteAll(s.direct, bytes, s.shown);
    if (s.temp.get() < 0 && s.options.keepUnchanged) {
        if (SameBytesAt(s.options.previous, s.matched, bytes)) {
            s.matched += bytes.size();
            return;
        }
        Diverge(s);
    }
    if (s.temp.get() < 0) throw FileError("cannot write " + s.shown + ": the file is closed");
    WriteAll(s.temp.get(), bytes, s.shown);
    SendOut(s, bytes.size());
}

bool AtomicFile::WritesDirectly() const { return state_->direct >= 0; }

bool AtomicFile::Replaces() const {
    const State& s = *state_;
    return s.direct >= 0 || s.temp.get() >= 0 || !s.options.keepUnchanged || s.matched != SizeOf(s.options.previous);
}

std::string AtomicFile::OwnerChange() const { return state_->ownerChange; }

namespace {

// A device, a pipe or a descriptor written as it is: nothing to put in place.
void CommitDirect(AtomicFile::State& s) {
    if (s.options.lastCheck) s.options.lastCheck();
    const int fd = s.direct;
    s.direct = -1;
    const std::lock_guard<std::mutex> finishing(g_replacing);
    if (s.ownsDirect && ::close(fd) != 0) throw FileError("cannot write " + s.shown + ": " + Reason(errno));
    s.committed = true;
    if (s.options.onReplaced) s.options.onReplaced();
}

// The temporary file under a temporary name of its own, watched, unless it
// has one already.
void NameTemporaryFile(AtomicFile::State& s) {
    const int folder = s.target.folder.get();
    for (int attempt = 0; s.tempName.empty(); ++attempt) {
        std::string tempName = TempName();
        int error = 0;
        {
            const std::lock_guard<std::mutex> naming(g_replacing);
            Watch(folder, tempName);
            error = LinkDescriptor(s.temp.get(), folder, tempName);
        }
        if (error == 0) {
            s.tempName = std::move(tempName);
            s.watched = true;
            break;
        }
        Unwatch(folder, tempName);
        if (error != EEXIST || attempt == 16) throw FileError("cannot write " + s.shown + ": " + Reason(error));
    }
}

// The last look before the replacement: from here to the rename is the
// one window in which another writer's change can still be lost.
void CheckTargetUnchanged(const AtomicFile::State& s) {
    struct stat now {};
    const bool present = ::fstatat(s.target.folder.get(), s.target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (s.options.expected != nullptr) {
        if (!present || IdentityOf(now) != *s.options.expected)
            throw FileError(s.shown +
                            " changed while it was being updated; it is left as the other program made it, "
                            "and nothing was written");
    } else if (s.target.exists) {
        if (!present || now.st_dev != s.target.info.st_dev || now.st_ino != s.target.info.st_ino)
            throw FileError("cannot write " + s.shown +
                            ": it was replaced by another file meanwhile; nothing was written");
    } else if (present) {
        throw FileError("cannot write " + s.shown + ": a file of that name appeared meanwhile; nothing was written");
    }
}

void PutInPlace(const AtomicFile::State& s) {
    const int folder = s.target.folder.get();
    const std::string& name = s.target.name;
    if (!s.target.exists) {
        // Nothing to replace: the new file takes the name only if it is still
        // free, so nothing that appears meanwhile is overwritten.
        int error = 0;
        if (s.tempName.empty()) {
            error = LinkDescriptor(s.temp.get(), folder, name);
        } else if (::renameat2(folder, s.tempName.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if ((error == EINVAL || error == ENOSYS) &&
                ::linkat(folder, s.tempName.c_str(), folder, name.c_str(), 0) == 0) {
                ::unlinkat(folder, s.tempName.c_str(), 0);
                error = 0;
            } else if (error == EINVAL || error == ENOSYS) {
                error = errno;
            }
        }
        if (error == EEXIST)
            throw FileError("cannot write " + s.shown +
                            ": a file of that name appeared meanwhile; nothing was written");
        if (error != 0) throw FileError("cannot write " + s.shown + ": " + Reason(error));
    } else if (::renameat(folder, s.tempName.c_str(), folder, name.c_str()) != 0) {
        throw FileError("cannot replace " + s.shown + ": " + Reason(errno));
    }
}

}  // namespace

// Everything that needs memory happens before the rename: once the target is
// replaced, nothing may fail and make the run look as if it had not been.
void AtomicFile::Commit() {
    State& s = *state_;
    if (s.committed) throw FileError("cannot write " + s.shown + ": the file is closed");
    if (s.direct >= 0) return CommitDirect(s);
    if (!Replaces()) {
        s.committed = true;
        return;
    }
    if (s.temp.get() < 0) Diverge(s);
    // Writing clears setuid and setgid for whoever lacks the privilege to keep
    // them: the file's own user may have set them on purpose.
    struct stat written {};
    if (::fstat(s.temp.get(), &written) == 0 && (written.st_mode & 07777) != s.mode) ::fchmod(s.temp.get(), s.mode);
    if (::fsync(s.temp.get()) != 0) throw FileError("cannot flush " + s.shown + " to disk: " + Reason(errno));
    if (s.target.exists) NameTemporaryFile(s);

    TestPause("replace");
    std::unique_lock<std::mutex> replacing(g_replacing);
    TestPause("replacing");
    CheckTargetUnchanged(s);
    if (s.options.lastCheck) s.options.lastCheck();
    PutInPlace(s);
    s.committed = true;
    if (s.options.onReplaced) s.options.onReplaced();
    const int folder = s.target.folder.get();
    if (s.watched) Unwatch(folder, s.tempName);
    replacing.unlock();
    s.watched = false;
    s.tempName.clear();
    // The lock goes with the name: the file is the target now.
    s.temp.Reset();
    // Make the rename itself durable. The new file is in place whatever this
    // returns, so a failure here is not reported as a failed write.
    ::fsync(folder);
}

void StopReplacements() noexcept {
    g_replacing.lock();
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive) ::unlinkat(slot.folder, slot.name, 0);
    }
}

}  // namespace vintrax::platform
