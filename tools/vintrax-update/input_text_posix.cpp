/*
 * Reads an input file, or all of standard input, into a string with POSIX calls, and wraps that
 * string or any string already in memory as an InputText. Because the object owns the string, its
 * view stays at one address for the object's life. ReadAll opens, sizes, reads and closes the
 * descriptor itself, and turns each failure into a FileError that names the file. Standard input
 * is read but never closed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/vintrax-update/input_text.h"

namespace vintrax::objtool {
namespace {

// Owns its string, so the view it returns points into text_ and does not move while the object
// lives.
class StringText final : public InputText {
public:
    explicit StringText(std::string text) : text_(std::move(text)) {}
    std::string_view View() const override { return text_; }

private:
    std::string text_;
};

std::string Reason(int error) { return std::strerror(error); }

std::string ReadAll(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot open " + name + ": " + Reason(errno));
    std::string text;
    struct stat info {};
    // A directory is refused with its own message before any read is tried; the descriptor is
    // closed first unless it is standard input.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!standardInput) ::close(fd);
        throw FileError("cannot read " + name + ": it is a directory");
    }
    // A regular file is read into a buffer of its size (plus the byte that
    // shows the end); a pipe's buffer grows by half each time it fills.
    text.resize(S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : (1u << 20));
    std::size_t used = 0;
    while (true) {
        // A full buffer grows by half, so a pipe's 1 MiB becomes 1.5 MiB, then 2.25 MiB. A regular
        // file's spare byte gives the final read room to return 0, so a file of its stated size
        // never grows here.
        if (used == text.size()) text.resize(text.size() + text.size() / 2);
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            const int error = errno;
            if (!standardInput) ::close(fd);
            throw FileError("cannot read " + name + ": " + Reason(error));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (!standardInput) ::close(fd);
    // Cuts the buffer down to exactly the bytes read.
    text.resize(used);
    return text;
}

}  // namespace

std::unique_ptr<InputText> TextFromString(std::string text) { return std::make_unique<StringText>(std::move(text)); }

std::unique_ptr<InputText> ReadInput(const std::string& path) { return TextFromString(ReadAll(path)); }

bool InputExists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace vintrax::objtool
