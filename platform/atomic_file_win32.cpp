#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

// Temporary files not yet committed. The console control handler runs on a
// thread of its own, while files are written on the pool's threads, so each
// file has its own entry and the list has a lock. Commit holds the lock while
// it replaces the target, so that a Ctrl-C then can neither remove the file
// being put in place nor miss one still pending.
std::mutex g_pendingLock;
std::vector<std::wstring> g_pending;

BOOL WINAPI RemovePendingFiles(DWORD) {
    const std::lock_guard<std::mutex> lock(g_pendingLock);
    for (const std::wstring& path : g_pending) DeleteFileW(path.c_str());
    g_pending.clear();
    // The process then ends as it would have without this handler.
    return FALSE;
}

void Watch(const std::wstring& path) {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(RemovePendingFiles, TRUE); });
    const std::lock_guard<std::mutex> lock(g_pendingLock);
    g_pending.push_back(path);
}

// Called with g_pendingLock held.
void UnwatchLocked(const std::wstring& path) {
    const auto found = std::find(g_pending.begin(), g_pending.end(), path);
    if (found != g_pending.end()) g_pending.erase(found);
}

std::string Reason() { return SystemErrorText(GetLastError()); }

void WriteAll(HANDLE file, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            throw FileError("cannot write " + name + ": " + Reason());
        bytes.remove_prefix(written);
    }
}

std::wstring FullPath(const std::wstring& path, const std::string& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) throw FileError("cannot write " + name + ": " + Reason());
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

std::atomic<unsigned> g_tempCount{0};

}  // namespace

void StandardOutputSink::Write(std::string_view bytes) {
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes, "standard output");
}

struct AtomicFile::State {
    std::string target;
    std::string temp;
    std::wstring wideTarget;
    std::wstring wideTemp;
    HANDLE file = nullptr;  // the temporary file while open
    bool committed = false;
};

AtomicFile::AtomicFile(const std::string& target) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = target;
    s.wideTarget = FullPath(Widen(target), target);
    const DWORD attributes = GetFileAttributesW(s.wideTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw FileError("cannot write " + target + ": it is a directory");
        // Windows would refuse the replacement only at the very end.
        if (attributes & FILE_ATTRIBUTE_READONLY) throw FileError("cannot write " + target + ": the file is read-only");
    }

    // ".scene.obj.vintrax-<process>-<n>.tmp": what it is, and whose.
    const std::size_t separator = s.wideTarget.find_last_of(L"\\/");
    const std::wstring folder = s.wideTarget.substr(0, separator + 1);
    const std::wstring base = s.wideTarget.substr(separator + 1);
    const std::wstring stem = folder + L"." + base + L".vintrax-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (;;) {
        std::wstring temp = stem + std::to_wstring(++g_tempCount) + L".tmp";
        // Shared for deletion, so that the console handler can remove it while
        // it is open.
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            s.file = file;
            s.wideTemp = std::move(temp);
            break;
        }
        // A file of that name left by an earlier process of the same number.
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        const std::string folderName = Narrow(separator <= 2 ? folder : folder.substr(0, separator));
        throw FileError("cannot create a temporary file in " + folderName + " to write " + target + ": " + Reason());
    }
    try {
        s.temp = Narrow(s.wideTemp);
        Watch(s.wideTemp);
    } catch (...) {
        // Out of memory: no destructor runs for a constructor that throws.
        CloseHandle(s.file);
        DeleteFileW(s.wideTemp.c_str());
        throw;
    }
}

AtomicFile::~AtomicFile() {
    State& s = *state_;
    if (!s.committed) Discard();
}

void AtomicFile::Discard() noexcept {
    State& s = *state_;
    if (s.file != nullptr) CloseHandle(s.file);
    s.file = nullptr;
    if (s.wideTemp.empty()) return;
    const std::lock_guard<std::mutex> lock(g_pendingLock);
    DeleteFileW(s.wideTemp.c_str());
    UnwatchLocked(s.wideTemp);
    s.wideTemp.clear();
    s.temp.clear();
}

void AtomicFile::Write(std::string_view bytes) {
    State& s = *state_;
    if (s.file == nullptr) throw FileError("cannot write " + s.target + ": the file is closed");
    WriteAll(s.file, bytes, s.target);
}

void AtomicFile::Commit() {
    State& s = *state_;
    if (s.file == nullptr) throw FileError("cannot write " + s.target + ": the file is closed");
    if (!FlushFileBuffers(s.file)) throw FileError("cannot flush " + s.target + " to disk: " + Reason());
    HANDLE file = s.file;
    s.file = nullptr;
    if (!CloseHandle(file)) throw FileError("cannot write " + s.target + ": " + Reason());

    const std::lock_guard<std::mutex> lock(g_pendingLock);
    // ReplaceFileW keeps the target's attributes, security and creation time;
    // a new target needs none of that. Both leave the target as it was when
    // they fail.
    const bool replaced =
        GetFileAttributesW(s.wideTarget.c_str()) != INVALID_FILE_ATTRIBUTES
            ? ReplaceFileW(s.wideTarget.c_str(), s.wideTemp.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
            : MoveFileExW(s.wideTemp.c_str(), s.wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) throw FileError("cannot replace " + s.target + ": " + Reason());
    UnwatchLocked(s.wideTemp);
    s.committed = true;
    s.wideTemp.clear();
    s.temp.clear();
}

}  // namespace vintrax::platform
