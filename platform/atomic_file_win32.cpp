// The temporary file is `.vintrax-<16 hex digits>.tmp` in the target's folder,
// whatever the target's name. Its run holds it open, without sharing deletion,
// from its creation until just before the replacement: a later run deletes
// the files of that shape it can delete, which are those no live run holds
// (a killed run's handles are closed by the system).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/descriptors.h"
#include "platform/test_pause.h"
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
std::vector<HANDLE> g_pendingHandles;

BOOL WINAPI RemovePendingFiles(DWORD) {
    const std::lock_guard<std::mutex> lock(g_pendingLock);
    // Held open without shared deletion, a file goes when its handle closes.
    for (HANDLE handle : g_pendingHandles) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
    }
    for (const std::wstring& path : g_pending) DeleteFileW(path.c_str());
    g_pending.clear();
    g_pendingHandles.clear();
    // The process then ends as it would have without this handler.
    return FALSE;
}

void InstallRemoval() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(RemovePendingFiles, TRUE); });
}

// Called with g_pendingLock held. Both lists grow or neither does: a path
// without its handle would make UnwatchLocked erase the wrong one.
void WatchLocked(const std::wstring& path, HANDLE handle) {
    g_pendingHandles.reserve(g_pendingHandles.size() + 1);
    g_pending.push_back(path);
    g_pendingHandles.push_back(handle);
}

// Called with g_pendingLock held.
void UnwatchLocked(const std::wstring& path) {
    const auto found = std::find(g_pending.begin(), g_pending.end(), path);
    if (found == g_pending.end()) return;
    g_pendingHandles.erase(g_pendingHandles.begin() + (found - g_pending.begin()));
    g_pending.erase(found);
}

void ForgetHandleLocked(HANDLE handle) {
    std::replace(g_pendingHandles.begin(), g_pendingHandles.end(), handle, INVALID_HANDLE_VALUE);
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

// A link (or other reparse point) is written through: the file it leads to
// is the one replaced, and the link stays.
std::wstring FinalPath(const std::wstring& path, const std::string& name) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw FileError("cannot write " + name + ": it is a link to nothing that can be opened (" + Reason() + ")");
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0 || length < final.size()) break;
        final.resize(length);
    }
    CloseHandle(file);
    if (length == 0) throw FileError("cannot write " + name + ": " + Reason());
    final.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\..." as the plain names the rest expects.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
    if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
    return final;
}

bool ReadInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
    HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool read = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return read;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                                  information.ftLastWriteTime.dwLowDateTime);
    return identity;
}

void WritePrevious(HANDLE file, const InputText* previous, std::size_t count, const std::string& name) {
    if (count > 0) WriteAll(file, previous->View().substr(0, count), name);
}

std::uint64_t RandomBits() {
    static std::atomic<std::uint64_t> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t bits = static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 40);
    bits = (bits + counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull;
    return bits ^ (bits >> 29);
}

std::wstring TempName() {
    wchar_t name[32];
    std::swprintf(name, 32, L".vintrax-%016llx.tmp", static_cast<unsigned long long>(RandomBits()));
    return name;
}

bool IsTempName(const std::wstring& name) {
    if (name.size() != 29 || name.rfind(L".vintrax-", 0) != 0 || name.substr(25) != L".tmp") return false;
    return std::all_of(name.begin() + 9, name.begin() + 25,
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

// Each folder is looked at once per run. A file a live run holds cannot be
// deleted: only abandoned ones go.
void RemoveStaleTemps(const std::wstring& folder) {
    static std::mutex mutex;
    static std::set<std::wstring> seen;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!seen.insert(folder).second) return;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L".vintrax-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            IsTempName(name))
            DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

void StandardStreamSink::Write(std::string_view bytes) {
    const char* name = stream_ == 1 ? "standard output" : "standard error";
    if (!WasOpenAtStart(stream_)) throw FileError(std::string("cannot write ") + name + ": it is closed");
    WriteAll(GetStdHandle(stream_ == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes, name);
}

struct AtomicFile::State {
    ReplaceOptions options;
    std::string target;
    std::string shown;
    std::wstring wideTarget;
    std::wstring folder;  // with its trailing separator
    std::wstring wideTemp;
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION information{};
    HANDLE file = nullptr;    // the temporary file while open
    HANDLE direct = nullptr;  // a device or a pipe, written as it is
    std::size_t matched = 0;  // keepUnchanged: bytes so far equal to the previous ones
    bool committed = false;

    std::string Folder() const {
        const std::string name = Narrow(folder.size() <= 3 ? folder : folder.substr(0, folder.size() - 1));
        return options.show != nullptr ? options.show(name) : name;
    }
};

namespace {

void StartTemporaryFile(AtomicFile::State& s) {
    if (s.exists) {
        // Windows would refuse the replacement only at the very end.
        if (s.information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            throw FileError("cannot write " + s.shown + ": the file is read-only");
        // ReplaceFileW gives the target's name a new file: other names would
        // keep the old one.
        if (s.information.nNumberOfLinks > 1)
            throw FileError("cannot write " + s.shown + ": it has " + std::to_string(s.information.nNumberOfLinks) +
                            " hard links, and replacing it would part it from the others; nothing was written");
    }
    RemoveStaleTemps(s.folder);
    InstallRemoval();
    // Created and listed under the lock, so that StopReplacements finds every
    // file there is.
    std::unique_lock<std::mutex> lock(g_pendingLock);
    for (;;) {
        std::wstring temp = s.folder + TempName();
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            s.file = file;
            s.wideTemp = std::move(temp);
            break;
        }
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        throw FileError("cannot create a temporary file in " + s.Folder() + " to write " + s.shown + ": " + Reason());
    }
    try {
        WatchLocked(s.wideTemp, s.file);
        lock.unlock();
    } catch (...) {
        // Out of memory: no destructor runs for a constructor that throws.
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(s.file, FileDispositionInfo, &dispose, sizeof dispose);
        CloseHandle(s.file);
        s.file = nullptr;
        s.wideTemp.clear();
        throw;
    }
    WritePrevious(s.file, s.options.previous, s.matched, s.shown);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, const ReplaceOptions& options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = options;
    s.target = target;
    s.shown = options.show != nullptr ? options.show(target) : target;
    s.wideTarget = FullPath(Widen(target), s.shown);
    // NUL, CON, pipes: devices, written as they are.
    if (s.wideTarget.rfind(L"\\\\.\\", 0) == 0) {
        s.direct = CreateFileW(s.wideTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (s.direct == INVALID_HANDLE_VALUE) {
            s.direct = nullptr;
            throw FileError("cannot open " + s.shown + " for writing: " + Reason());
        }
        return;
    }
    DWORD attributes = GetFileAttributesW(s.wideTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        s.wideTarget = FinalPath(s.wideTarget, s.shown);
        attributes = GetFileAttributesW(s.wideTarget.c_str());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw FileError("cannot write " + s.shown + ": it is a directory");
        s.exists = ReadInformation(s.wideTarget, s.information);
    }
    s.folder = s.wideTarget.substr(0, s.wideTarget.find_last_of(L"\\/") + 1);
    if (!options.keepUnchanged) StartTemporaryFile(s);
}

AtomicFile::~AtomicFile() {
    State& s = *state_;
    if (!s.committed) Discard();
}

void AtomicFile::Discard() noexcept {
    State& s = *state_;
    if (s.direct != nullptr) CloseHandle(s.direct);
    s.direct = nullptr;
    const std::lock_guard<std::mutex> lock(g_pendingLock);
    if (s.file != nullptr) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(s.file, FileDispositionInfo, &dispose, sizeof dispose);
        ForgetHandleLocked(s.file);
        CloseHandle(s.file);
    }
    s.file = nullptr;
    if (s.wideTemp.empty()) return;
    DeleteFileW(s.wideTemp.c_str());
    UnwatchLocked(s.wideTemp);
    s.wideTemp.clear();
}

void AtomicFile::Write(std::string_view bytes) {
    State& s = *state_;
    if (s.committed) throw FileError("cannot write " + s.shown + ": the file is closed");
    if (s.direct != nullptr) return WriteAll(s.direct, bytes, s.shown);
    if (s.file == nullptr && s.options.keepUnchanged) {
        if (SameBytesAt(s.options.previous, s.matched, bytes)) {
            s.matched += bytes.size();
            return;
        }
        StartTemporaryFile(s);
    }
    if (s.file == nullptr) throw FileError("cannot write " + s.shown + ": the file is closed");
    WriteAll(s.file, bytes, s.shown);
}

bool AtomicFile::WritesDirectly() const { return state_->direct != nullptr; }

bool AtomicFile::Replaces() const {
    const State& s = *state_;
    return s.direct != nullptr || s.file != nullptr || !s.options.keepUnchanged ||
           s.matched != SizeOf(s.options.previous);
}

// Windows keeps the owner and security settings through ReplaceFileW.
std::string AtomicFile::OwnerChange() const { return {}; }

void AtomicFile::Commit() {
    State& s = *state_;
    if (s.committed) throw FileError("cannot write " + s.shown + ": the file is closed");
    if (s.direct != nullptr) {
        if (s.options.lastCheck) s.options.lastCheck();
        HANDLE direct = s.direct;
        s.direct = nullptr;
        s.committed = true;
        const std::lock_guard<std::mutex> lock(g_pendingLock);
        if (!CloseHandle(direct)) throw FileError("cannot write " + s.shown + ": " + Reason());
        if (s.options.onReplaced) s.options.onReplaced();
        return;
    }
    if (!Replaces()) {
        s.committed = true;
        return;
    }
    if (s.file == nullptr) StartTemporaryFile(s);
    if (!FlushFileBuffers(s.file)) throw FileError("cannot flush " + s.shown + " to disk: " + Reason());
    TestPause("replace");
    BY_HANDLE_FILE_INFORMATION now{};
    const bool present = ReadInformation(s.wideTarget, now);
    if (s.options.expected != nullptr) {
        if (!present || IdentityOf(now) != *s.options.expected)
            throw FileError(s.shown +
                            " changed while it was being updated; it is left as the other program made it, "
                            "and nothing was written");
    } else if (s.exists != present || (present && !IdentityOf(now).SameFile(IdentityOf(s.information)))) {
        throw FileError("cannot write " + s.shown + ": another file took its place meanwhile; nothing was written");
    }
    if (s.options.lastCheck) s.options.lastCheck();

    const std::lock_guard<std::mutex> lock(g_pendingLock);
    // From here to the replacement the file is no longer held: a run that
    // looks for abandoned files just then may take it for one, and the
    // replacement then fails with the target as it was.
    HANDLE file = s.file;
    s.file = nullptr;
    ForgetHandleLocked(file);
    if (!CloseHandle(file)) throw FileError("cannot write " + s.shown + ": " + Reason());
    // ReplaceFileW keeps the target's attributes, security and creation time;
    // a new target needs none of that. Both leave the target as it was when
    // they fail.
    const bool replaced =
        s.exists ? ReplaceFileW(s.wideTarget.c_str(), s.wideTemp.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
                 : MoveFileExW(s.wideTemp.c_str(), s.wideTarget.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced) throw FileError("cannot replace " + s.shown + ": " + Reason());
    UnwatchLocked(s.wideTemp);
    s.committed = true;
    s.wideTemp.clear();
    if (s.options.onReplaced) s.options.onReplaced();
}

void StopReplacements() noexcept {
    g_pendingLock.lock();
    for (HANDLE handle : g_pendingHandles) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
    }
    for (const std::wstring& path : g_pending) DeleteFileW(path.c_str());
}

}  // namespace vintrax::platform
