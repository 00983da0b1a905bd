#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/input_text.h"

namespace vintrax::platform {
namespace {

// A regular file is mapped rather than read: nothing is copied, and pages the
// reader and writer are done with can leave memory (Release), so a large
// scene's text never has to be resident as a whole.
class MappedText final : public InputText {
public:
    MappedText(void* base, std::size_t size) : base_(base), size_(size) {}
    ~MappedText() override { ::munmap(base_, size_); }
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

private:
    void* base_;
    std::size_t size_;
};

std::string Reason(int error) { return std::strerror(error); }

std::unique_ptr<InputText> ReadAll(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot open " + name + ": " + Reason(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!standardInput) ::close(fd);
        throw FileError("cannot read " + name + ": it is a directory");
    }
    if (!standardInput && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (base != MAP_FAILED) {
            ::close(fd);
            // Read front to back: ask for pages ahead of the reader.
            ::madvise(base, size, MADV_SEQUENTIAL);
            return std::make_unique<MappedText>(base, size);
        }
        // A file system that cannot map the file is read instead.
    }
    // A regular file is read into a buffer of its size (plus the byte that
    // shows the end); a pipe's buffer grows by half each time it fills.
    std::string text;
    text.resize(S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : (1u << 20));
    std::size_t used = 0;
    while (true) {
        if (used == text.size()) text.resize(text.size() + text.size() / 2);
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (!standardInput) ::close(fd);
            throw FileError("cannot read " + name + ": " + Reason(error));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (!standardInput) ::close(fd);
    text.resize(used);
    return TextFromString(std::move(text));
}

}  // namespace

std::unique_ptr<InputText> ReadInput(const std::string& path) { return ReadAll(path); }

std::int64_t InputSize(const std::string& path) {
    struct stat status {};
    if (path == "-" || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool InputExists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace vintrax::platform
