#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/input_text.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

// The file is read into memory rather than mapped: Windows refuses to replace a
// file while a view of it is mapped, and --in-place replaces the very file the
// scene was read from while the scene is still alive. A plain buffer also
// reaches past the 1 GB a std::string can hold in a 32-bit process.
class BufferText final : public InputText {
public:
    std::string_view View() const override { return {bytes_.get(), used_}; }

    char* Space() { return bytes_.get() + used_; }
    std::size_t Free() const { return capacity_ - used_; }
    void Used(std::size_t count) { used_ += count; }

    // Failing to get the room is running out of memory, whatever the reason.
    void Reserve(std::uint64_t capacity) {
        if (capacity <= capacity_) return;
        if (capacity > SIZE_MAX) throw std::bad_alloc();
        std::unique_ptr<char[]> bigger(new char[static_cast<std::size_t>(capacity)]);
        if (used_ > 0) std::memcpy(bigger.get(), bytes_.get(), used_);
        bytes_ = std::move(bigger);
        capacity_ = static_cast<std::size_t>(capacity);
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

class Handle {
public:
    explicit Handle(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
    ~Handle() {
        if (owned_) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
    bool owned_;
};

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::unique_ptr<InputText> ReadAll(const std::string& path, InputState* state) {
    const bool standardInput = path == "-";
    const std::string name = standardInput                                ? "standard input"
                             : state != nullptr && state->show != nullptr ? state->show(path)
                                                                          : path;
    HANDLE raw = GetStdHandle(STD_INPUT_HANDLE);
    if (!standardInput) {
        const std::wstring wide = Widen(path);
        if (IsDirectory(wide)) throw FileError("cannot read " + name + ": it is a directory");
        // Others may go on reading, writing or renaming the file meanwhile, as
        // they could on Linux.
        raw = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (raw == INVALID_HANDLE_VALUE)
            throw FileError("cannot open " + name + ": " + SystemErrorText(GetLastError()));
    } else if (raw == nullptr || raw == INVALID_HANDLE_VALUE) {
        throw FileError("cannot read standard input: there is none");
    }
    const Handle file(raw, !standardInput);
    if (state != nullptr && state->regularOnly && GetFileType(file.get()) != FILE_TYPE_DISK)
        throw FileError("cannot update " + name + " in place: it is not a file on disk, and only files are replaced");
    BY_HANDLE_FILE_INFORMATION information{};
    if (state != nullptr && !standardInput && GetFileInformationByHandle(file.get(), &information)) {
        state->identity.device = information.dwVolumeSerialNumber;
        state->identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
        state->identity.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
        state->identity.modified =
            static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                      information.ftLastWriteTime.dwLowDateTime);
    }

    // A file on disk is read into a buffer of its size (plus the byte that
    // shows the end); a pipe's buffer grows by half each time it fills.
    auto text = std::make_unique<BufferText>();
    LARGE_INTEGER size{};
    const bool onDisk = GetFileType(file.get()) == FILE_TYPE_DISK;
    if (onDisk && GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        text->Reserve(static_cast<std::uint64_t>(size.QuadPart) + 1);
    } else {
        text->Reserve(1u << 20);
    }
    // A pipe or a device (CON) may never end: its start is judged as soon as
    // it is there.
    constexpr std::size_t kStart = 4096;
    bool startChecked = onDisk || state == nullptr || !state->checkStart;
    for (;;) {
        if (text->Free() == 0) {
            const std::uint64_t used = text->View().size();
            text->Reserve(used + used / 2);
        }
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text->Free(), 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), text->Space(), chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // The writing end of a pipe closed: the end of the input.
            if (error == ERROR_BROKEN_PIPE) break;
            throw FileError("cannot read " + name + ": " + SystemErrorText(error));
        }
        if (got == 0) break;
        text->Used(got);
        if (!startChecked) {
            const std::string_view read = text->View();
            state->checkStart(read.substr(0, kStart));
            startChecked = read.size() >= kStart;
        }
    }
    return text;
}

}  // namespace

std::unique_ptr<InputText> ReadInput(const std::string& path, InputState* state) { return ReadAll(path, state); }

std::int64_t InputSize(const std::string& path) {
    if (path == "-") return -1;
    try {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return -1;
        return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } catch (const FileError&) {
        return -1;
    }
}

bool InputExists(const std::string& path) {
    try {
        const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace vintrax::platform
