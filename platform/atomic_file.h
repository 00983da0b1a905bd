// Writing the output so that a failure or a kill never leaves a half-written
// file, or a damaged input.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_sink.h"
#include "platform/file_error.h"

namespace vintrax::platform {

// Unbuffered writes to standard output, as bytes.
class StandardOutputSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override;
};

// Writes go to a temporary file in the target's folder; Commit() flushes it to
// disk and renames it over the target. Until then the target is untouched, and
// the temporary file is removed when the object dies uncommitted (also on
// SIGINT, SIGTERM and SIGHUP; on Windows, on Ctrl-C, Ctrl-Break and a closed
// console). A target that exists keeps its permission bits (and group, where
// allowed; on Windows its attributes); a symbolic link target is written
// through. On POSIX systems a target that is not a regular file (a device such
// as /dev/null, a FIFO) is written directly: there is no file to replace.
class AtomicFile final : public ByteSink {
public:
    explicit AtomicFile(const std::string& target);
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes) override;
    void Commit();

private:
    void Discard() noexcept;

    struct State;  // the platform's own
    std::unique_ptr<State> state_;
};

}  // namespace vintrax::platform
