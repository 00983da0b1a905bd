#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/input_text.h"
#include "platform/target_posix.h"
#include "platform/test_pause.h"

namespace vintrax::platform {
namespace {

// --- A mapped file cut short ------------------------------------------------
//
// Reading a page of a mapping past the end of its file raises SIGBUS, on the
// reader's or the writer's thread, wherever they are. The handler maps a page
// of zeros over the missing one, so the reading goes on (and finds nonsense,
// or not), and marks the input as shrunk: the tool then fails that file
// before anything else it says about it, and writes nothing from it. Faults
// outside the mappings go to whoever handled SIGBUS before.

constexpr int kMappingSlots = 256;
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kActive = 2;
struct Mapping {
    std::atomic<int> state{kFree};
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::atomic<bool>* shrank = nullptr;
};
Mapping g_mappings[kMappingSlots];
std::uintptr_t g_pageSize = 4096;
struct sigaction g_previousBus;

extern "C" void OnBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Mapping& mapping : g_mappings) {
        if (mapping.state.load() != kActive || address < mapping.begin || address >= mapping.end) continue;
        void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
        if (mmap(page, g_pageSize, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) break;
        mapping.shrank->store(true);
        return;
    }
    // Not ours: the fault happens again on return, for the handler before us.
    sigaction(SIGBUS, &g_previousBus, nullptr);
}

void InstallBusHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction handler {};
        handler.sa_sigaction = OnBusError;
        handler.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGBUS, &handler, &g_previousBus);
    });
}

// A mapping with no free slot is read as before: a shrinking file then ends the run.
Mapping* Register(const void* base, std::size_t size, std::atomic<bool>* shrank) {
    InstallBusHandler();
    for (Mapping& mapping : g_mappings) {
        int expected = kFree;
        if (!mapping.state.compare_exchange_strong(expected, kFilling)) continue;
        mapping.begin = reinterpret_cast<std::uintptr_t>(base);
        mapping.end = mapping.begin + size;
        mapping.shrank = shrank;
        mapping.state.store(kActive);
        return &mapping;
    }
    return nullptr;
}

// A regular file is mapped rather than read: nothing is copied, and pages the
// reader and writer are done with can leave memory (Release), so a large
// scene's text never has to be resident as a whole.
class MappedText final : public InputText {
public:
    // The file is asked for by its name again, as --in-place asks of its
    // target: whatever bears the name now must be the file that was read.
    MappedText(void* base, std::size_t size, std::atomic<bool>* shrank, std::string path, const FileIdentity& opened)
        : base_(base), size_(size), shrank_(shrank), path_(std::move(path)), opened_(opened) {
        if (shrank != nullptr) watch_ = Register(base, size, shrank);
    }
    ~MappedText() override {
        if (watch_ != nullptr) watch_->state.store(kFree);
        ::munmap(base_, size_);
    }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    std::string_view View() const override { return {static_cast<const char*>(base_), size_}; }

    void Release(std::size_t offset, std::size_t length) const override {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        if (offset >= size_) return;
        if (length > size_ - offset) length = size_ - offset;
        // Whole pages inside the range only: bytes around it are still wanted.
        const std::size_t first = (offset + page - 1) / page * page;
        const std::size_t last = offset + length == size_ ? size_ : (offset + length) / page * page;
        if (last <= first) return;
        // Advice only: a failure leaves the pages resident, nothing more.
        ::madvise(static_cast<char*>(base_) + first, last - first, MADV_DONTNEED);
    }

    InputChange Change() const override {
        if (shrank_ != nullptr && shrank_->load()) return InputChange::kShorter;
        struct stat now {};
        if (::stat(path_.c_str(), &now) != 0) return InputChange::kWritten;
        if (static_cast<std::uint64_t>(now.st_size) < size_) return InputChange::kShorter;
        return IdentityOf(now) == opened_ ? InputChange::kNone : InputChange::kWritten;
    }

private:
    void* base_;
    std::size_t size_;
    std::atomic<bool>* shrank_;
    std::string path_;
    FileIdentity opened_;
    Mapping* watch_ = nullptr;
};

const char* Kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::unique_ptr<InputText> ReadAll(const std::string& path, InputState* state) {
    const bool standardInput = path == "-";
    const bool regularOnly = state != nullptr && state->regularOnly;
    const ShowPath show = state != nullptr ? state->show : nullptr;
    const std::string name = standardInput ? "standard input" : show != nullptr ? show(path) : path;
    // Opening a FIFO waits for a writer; one that is refused anyway must not.
    Descriptor owned;
    if (!standardInput) {
        std::string why;
        owned = OpenToRead(path, show, O_RDONLY | (regularOnly ? O_NONBLOCK : 0), &why);
        if (owned.get() < 0) throw FileError("cannot open " + name + ": " + why);
    }
    const int fd = standardInput ? STDIN_FILENO : owned.get();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        throw FileError("cannot read " + name + ": it is a directory");
    if (regularOnly && !S_ISREG(info.st_mode)) {
        throw FileError("cannot update " + name + " in place: it is " + Kind(info.st_mode) +
                        ", and only regular files are replaced");
    }
    if (regularOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool regular = S_ISREG(info.st_mode);
    if (state != nullptr && regular) state->identity = IdentityOf(info);
    if (!standardInput && regular && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (base != MAP_FAILED) {
            // Read front to back: ask for pages ahead of the reader.
            ::madvise(base, size, MADV_SEQUENTIAL);
            auto text = std::make_unique<MappedText>(base, size, state != nullptr ? &state->shrank : nullptr, path,
                                                     IdentityOf(info));
            TestPause("mapped");
            return text;
        }
        // A file system that cannot map the file is read instead.
    }
    // A regular file is read into a buffer of its size (plus the byte that
    // shows the end); a pipe's buffer grows by half each time it fills.
    std::string text;
    text.resize(regular && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : (1u << 20));
    std::size_t used = 0;
    // A pipe or a device may never end: its start is judged as soon as it is there.
    constexpr std::size_t kStart = 4096;
    bool startChecked = regular || state == nullptr || !state->checkStart;
    while (true) {
        if (used == text.size()) text.resize(text.size() + text.size() / 2);
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("cannot read " + name + ": " + Reason(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (!startChecked) {
            state->checkStart(std::string_view(text.data(), std::min(used, kStart)));
            startChecked = used >= kStart;
        }
    }
    text.resize(used);
    return TextFromString(std::move(text));
}

}  // namespace

std::unique_ptr<InputText> ReadInput(const std::string& path, InputState* state) { return ReadAll(path, state); }

std::int64_t InputSize(const std::string& path) {
    struct stat status {};
    if (path == "-" || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool InputExists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace vintrax::platform
