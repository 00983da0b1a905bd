// Writing the output so that a failure or a kill never leaves a half-written
// file, or a damaged input, and so that nobody else's file is written in its
// place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_sink.h"
#include "platform/file_error.h"
#include "platform/file_identity.h"
#include "platform/input_text.h"

namespace vintrax::platform {

// Unbuffered writes to standard output (1) or standard error (2), as bytes.
// A stream that was closed when the process started fails every write.
class StandardStreamSink final : public ByteSink {
public:
    explicit StandardStreamSink(int stream = 1) : stream_(stream) {}
    void Write(std::string_view bytes) override;

private:
    int stream_;
};

struct ReplaceOptions {
    // A descriptor the process was started with, which the target leads to
    // (see LeadOf): written through as it is, appending where it appends,
    // never reopened by name. POSIX only.
    int descriptor = -1;
    // How messages show a path (the target, a link met on the way): the
    // caller escapes what could be hostile text. As it is when null.
    std::string (*show)(std::string_view path) = nullptr;
    // --in-place: the target's bytes as they are now. New bytes equal to them
    // leave the file untouched (no new inode, no new times). Compared pages
    // are released behind the comparison, as the writer releases them.
    bool keepUnchanged = false;
    const InputText* previous = nullptr;
    // --in-place: the file as it was read. If it is not so any more when the
    // new one would replace it, someone else wrote it meanwhile: their file stays.
    const FileIdentity* expected = nullptr;
    // -o: a file of another user in a shared sticky folder is not taken over,
    // as the system's protection of such folders would not let a redirection.
    bool create = false;
    // Called once everything is written, as late as the target's own last
    // check before the replacement (a target written directly: before it is
    // closed). Whatever it throws fails the commit and leaves the target as
    // it was: -o asks whether the input the bytes came from changed meanwhile.
    std::function<void()> lastCheck;
    // Called the moment the new file is in place (a target written directly:
    // complete), under the lock StopReplacements takes: whatever it records is
    // what an interrupt then finds.
    std::function<void()> onReplaced;
};

// Writes go to a temporary file in the target's folder; Commit() flushes it to
// disk and renames it over the target. Until then the target is untouched, and
// the temporary file is removed when the object dies uncommitted (also on
// SIGINT, SIGTERM and SIGHUP; on Windows, on Ctrl-C, Ctrl-Break and a closed
// console). The new file keeps the old one's owner where allowed, its group,
// permission bits, ACLs and extended attributes; a symbolic link is written
// through (as far as the rules of shared sticky folders allow). A target that
// is not a regular file (a device such as /dev/null, a FIFO, a descriptor) is
// written directly: there is no file to replace. Constructing refuses, with a
// FileError, whatever it may not write.
class AtomicFile final : public ByteSink {
public:
    explicit AtomicFile(const std::string& target, const ReplaceOptions& options = {});
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes) override;
    // No temporary file: the bytes go straight into a device, a pipe or a
    // descriptor, and a run ended halfway leaves them there.
    bool WritesDirectly() const;
    // Once everything is written: false when the bytes equal the previous
    // ones and Commit will leave the file as it is.
    bool Replaces() const;
    // Once everything is written: when the new file cannot keep the old one's
    // owner or group, whose it becomes ("was alice:staff, now bob:bob"); else empty.
    std::string OwnerChange() const;
    void Commit();

    struct State;  // the platform's own

private:
    void Discard() noexcept;

    std::unique_ptr<State> state_;
};

// For whoever ends the process on an interrupt, on the way out: waits for a
// replacement under way to finish (and its onReplaced), then removes every
// temporary file not put in place, and lets no file be replaced or given a
// temporary name after it. It never gives its lock back.
void StopReplacements() noexcept;

}  // namespace vintrax::platform
