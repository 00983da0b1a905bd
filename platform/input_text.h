// The bytes of an input file, held for as long as a scene read from them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_error.h"
#include "platform/file_identity.h"

namespace vintrax::platform {

// What another program did to an input's file since it was opened.
enum class InputChange { kNone, kShorter, kWritten };

class InputText {
public:
    virtual ~InputText() = default;
    // Valid, at the same address, for the object's whole life.
    virtual std::string_view View() const = 0;
    // The bytes in [offset, offset + length) are not needed again soon. A
    // mapped file may drop them from memory; they stay readable (from the file
    // again) all the same. Whoever reads a large file in one direction calls
    // this behind itself, so the file need not stay resident as a whole.
    virtual void Release(std::size_t /*offset*/, std::size_t /*length*/) const {}
    // A mapped file's bytes are the file's: one cut short or written since it
    // was opened (its size, modification or change time differ) may have
    // given a mix of two versions to whatever was made from them. A write
    // within the file system's timestamp granularity goes unseen. Bytes held
    // in memory never change.
    virtual InputChange Change() const { return InputChange::kNone; }
};

// Whether `bytes` are what `text` holds at `at` (false for no text); the pages
// compared are released again, as whoever wrote the bytes released theirs.
bool SameBytesAt(const InputText* text, std::size_t at, std::string_view bytes);
// The text's size, 0 for no text.
inline std::size_t SizeOf(const InputText* text) { return text != nullptr ? text->View().size() : 0; }

// Bytes already in memory (standard input, tests).
std::unique_ptr<InputText> TextFromString(std::string text);

// What the caller asks of an input, and learns about it while it is in use.
// It must outlive the text.
struct InputState {
    // Anything but a regular file is refused (--in-place replaces files only),
    // without waiting on a FIFO for a writer.
    bool regularOnly = false;
    // How messages show the path (escaped by the caller); as it is when null.
    std::string (*show)(std::string_view path) = nullptr;
    // The file as it was opened (a regular file's).
    FileIdentity identity;
    // A mapped file got shorter while it was read: the bytes past its new end
    // read as zeros instead of ending the process, and nothing read from it
    // may be trusted.
    std::atomic<bool> shrank{false};
    // Given the start of an input that arrives bit by bit (a pipe, a device,
    // standard input), up to its first 4 KiB, each time more of it came; it
    // throws to refuse the input before the rest is read (endless zeros from a
    // device, say).
    std::function<void(std::string_view start)> checkStart;
};

// The whole file at `path` (UTF-8), or all of standard input for "-". Throws
// FileError naming the file. A regular file may be mapped rather than read; if
// it is cut short meanwhile, state->shrank says so.
std::unique_ptr<InputText> ReadInput(const std::string& path, InputState* state = nullptr);

// The size of the regular file at `path` (UTF-8), or -1 when none is known
// before reading: standard input ("-"), a pipe, a device, a missing file.
std::int64_t InputSize(const std::string& path);

// True when `path` (UTF-8) names a file this process can read.
bool InputExists(const std::string& path);

}  // namespace vintrax::platform
